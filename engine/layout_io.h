// What the commands that load layout files share: the library a load extends.
#pragma once

class LibraryDatabase;

// A library whose directory already holds one is read before anything is added to it, so
// that a load extends it instead of starting its data files and cell table anew.
void ReadStoredLibrary(LibraryDatabase &lib);

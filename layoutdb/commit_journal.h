// The one commit point of a library update that replaces more than one directory file (names,
// texts and info): the new files are written out in full beside the old ones, then a journal
// file "commit" listing them is put in place by one rename, and only then are they renamed
// over the old files, the journal removed last. A writer killed before the journal's rename
// leaves the old library (its temporary files are stale); one killed after it leaves the new
// one, which readers take from the journal's files until the next writer completes the renames
// under the library's lock (RollForwardCommit).
//
// Journal: one line per replaced file, "<temporary file> <file>", names inside the library
// directory.
#pragma once

#include <string>
#include <vector>

struct StagedFile {
    std::string temp;  // name of the finished temporary file
    std::string file;  // name of the file it replaces
};

// Puts the journal of the staged files in place: the commit point. Throws Error "Cannot write
// file commit" (domain LIBOUT) when it cannot; nothing is committed then.
void WriteCommitJournal(const std::string &directory, const std::vector<StagedFile> &files);

// Removes the journal once every staged file is in place.
void RemoveCommitJournal(const std::string &directory);

// The path a reader opens for the directory file `file` ("names", "info.gz"): the temporary
// file a journal names for it while that still exists, else the file itself.
std::string CommittedPath(const std::string &directory, const std::string &file);

// Under the library's lock: completes the renames of a journal a killed writer left and removes
// it. True when there was one.
bool RollForwardCommit(const std::string &directory);

// The one commit point of a library update that replaces more than one directory file (names,
// texts and info): the new files are written out in full beside the old ones, then a journal
// file "commit" listing them is put in place by one rename, and only then are they renamed
// over the old files, the journal removed last. A writer stopped before the journal's rename
// (killed, or a failed write) leaves the old library (its temporary files are stale); once the
// journal is in place the staged files are the journal's: a writer killed or failing after it
// deletes none of them, and leaves the new library, which readers take from the journal's files
// until the next writer completes the renames under the library's lock (RollForwardCommit).
// Rolling back is not possible then: `names` may be renamed already.
//
// Journal: a regular file of at most 4096 bytes, one line per replaced file,
// "<file>.<digits>.tmp <file>\n" for the files names, texts, info and info.gz, each at most
// once. A library folder may come from anyone: a journal that is anything else was not written
// here and is never obeyed, since its names could lead out of the folder.
#pragma once

#include <string>
#include <vector>

struct StagedFile {
    std::string temp;  // name of the finished temporary file
    std::string file;  // name of the file it replaces
};

// Puts the journal of the staged files in place: the commit point. Throws Error "Cannot write
// file commit" (domain LIBOUT) when it cannot. `inPlace` tells, also when it throws, whether the
// journal was renamed into place (only flushing its folder failed): the update is committed then.
void WriteCommitJournal(const std::string &directory, const std::vector<StagedFile> &files,
                        bool &inPlace);

// Removes the journal once every staged file is in place.
void RemoveCommitJournal(const std::string &directory);

// The path a reader opens for the directory file `file` ("names", "info.gz"): the temporary
// file a journal names for it while that still exists, else the file itself. A journal this
// library did not write is passed over: the files themselves are the library.
std::string CommittedPath(const std::string &directory, const std::string &file);

// Under the library's lock: completes the renames of a journal a stopped writer left and
// removes it. True when there was one. Throws Error (domain LIBOUT), renaming nothing, for a
// journal this library does not write: "Commit journal <dir>/commit is not one this library
// writes (line N: "<line>")", or "(it is not a regular file)", "(it is over 4096 bytes)";
// and "Cannot write file <file>" when a rename fails, the journal kept for the next writer.
bool RollForwardCommit(const std::string &directory);

// A seam on the steps that make written files last: every data write of a BinaryFile, and every
// fsync and rename of a file replaced whole, calls WatchIoStep first. Tests set a watcher to stop
// the process exactly there (crash points) or to make the step fail (injected write errors).
// Without a watcher the call is one load and one branch.
#pragma once

enum class IoStep { Write, Sync, Rename };

// Called before the step on `path`. Returns 0 to let it go ahead, or the errno value the step
// then fails with.
using IoWatcher = int (*)(IoStep step, const char *path);

// Null removes the watcher. Process-wide; the system starts no threads.
void SetIoWatcher(IoWatcher watcher);

// 0, or the errno value the watcher chose for this step.
int WatchIoStep(IoStep step, const char *path);

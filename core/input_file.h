// Opening a file to read it as input. Only regular files are read: a device or a FIFO can
// hold the open or a read forever, or never end (/dev/zero), where every input of the system
// is a file of a known size.
#pragma once

#include <string>

enum class InputOpen { kOpened, kCannotOpen, kNotRegular };

// Opens the path read-only without waiting for a FIFO's writer, and keeps the descriptor
// (in `fd`, close-on-exec, blocking reads) only when it is a regular file; otherwise nothing
// stays open. kCannotOpen leaves errno as the open left it.
InputOpen OpenInputFile(const std::string &path, int &fd);

// The job dispatcher program: serves the jobs of the file named on its command line, one per
// connection on port 55553, keeps the port for a grace to tell late engines that no job is
// left, then ends.
#pragma once

// The program's main: jobdispatch [--grace S] [--hold S] [--peers N] <DPFile>. Returns the
// exit status: 0 once every job was read by an engine and the grace has passed, or for --help
// and -h (which print the usage, the job file's line format and the settings); 1 for every
// failure (no job file named, a setting out of its range, which is checked first, the port
// cannot be had, a job file that is no regular file, cannot be read, is mistyped or holds no
// job).
int RunJobDispatcher(int argc, char **argv);

// The job dispatcher program: serves the jobs of the file named on its command line, one per
// connection on port 55553, then ends.
#pragma once

// The program's main. Returns the exit status: 0 once every job was read by an engine, or
// for --help and -h (which print the usage and the job file's line format); 1 for every
// failure (no job file named, the port cannot be had, a job file that cannot be read, is
// mistyped or holds no job).
int RunJobDispatcher(int argc, char **argv);

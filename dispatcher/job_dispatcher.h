// The job dispatcher program: serves the jobs of the file named on its command line, one per
// connection on port 55553, then ends.
#pragma once

// The program's main. Returns the exit status, which is 1 whatever happened.
int RunJobDispatcher(int argc, char **argv);

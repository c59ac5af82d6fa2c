// jobdispatch <job file>: hands the jobs of the file to engine processes over TCP.
#include "dispatcher/job_dispatcher.h"

int main(int argc, char **argv) {
    return RunJobDispatcher(argc, argv);
}

// The job-dispatch protocol as both ends share it: the port, the wire record, and the engine's
// side, which fetches one job per connection. The dispatcher's server is
// dispatcher/job_server.h.
#pragma once

#include <netinet/in.h>

#include <cstdint>

constexpr int kDispatchPort = 55553;

// The wire record: five int32 values in host byte order, 20 bytes, in member order.
struct DPJob {
    int32_t cell;
    int32_t x1, y1, x2, y2;
};
static_assert(sizeof(DPJob) == 20, "a job is 20 bytes on the wire");

// The dispatcher's port at the host.
sockaddr_in DispatchAddress(in_addr host);

// Prints the format, which names the failing step and takes the system error number, and
// ends the process with status 1.
[[noreturn]] void SocketFailure(const char *format);

// How one fetch of a job ended.
enum class DPFetch {
    Received,    // the whole job arrived
    BadAddress,  // the address is not dotted IPv4
    NotReached,  // no connection: refused (no dispatcher, or one that ended) or failed
    NoJob,       // connected, but the dispatcher closed without a whole job: none is left
    NoAnswer,    // connected, but neither a job nor a close came within the wait
};

// How long an engine waits for its job once connected. A dispatcher writes a job as soon as
// it takes the connection and takes a waiting one within seconds even at its peer limit, so
// silence this long means a stopped or stuck dispatcher, or something else on its port; the
// engine must not wait on it for ever.
constexpr int kDispatchAnswerSeconds = 120;

// Fetches the next job from the dispatcher at the dotted IPv4 address; job is written only
// when the whole job arrived. For NotReached, error holds the system error number. Gives up
// with NoAnswer when the connection stays silent for answerSeconds; closing it then hands the
// job, if one was on its way, to the next engine. Failing to make a socket prints
// "dpc: socket error %d" and ends the process.
DPFetch FetchJob(const char *address, DPJob &job, int &error,
                 int answerSeconds = kDispatchAnswerSeconds);

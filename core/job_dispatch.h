// Both ends of the job-dispatch protocol: the dispatcher hands out one job (a cell index and an
// area box) per TCP connection on port 55553; an engine process fetches one per request.
#pragma once

#include <cstdint>

constexpr int kDispatchPort = 55553;

// The wire record: five int32 values in host byte order, 20 bytes, in member order.
struct DPJob {
    int32_t cell;
    int32_t x1, y1, x2, y2;
};
static_assert(sizeof(DPJob) == 20, "a job is 20 bytes on the wire");

// How the dispatcher treats its peers over time. The caller checks the values: the grace
// from 0, the hold from 1, the peers from 1 to DPPeerCeiling().
struct DPServeSettings {
    // Seconds the port stays open after the last job was read, each connection in that time
    // answered with an orderly close and no job, so that an engine asking late learns that
    // the jobs are used up rather than finding nobody; 0 ends at once.
    int graceSeconds = 10;
    // Seconds a connection may stay open after its job was written; then it is reset and its
    // job goes to the next connection.
    int holdSeconds = 30;
    // Connections kept at once. Beyond it, the oldest connection whose peer has neither
    // closed nor ended its side, and which has held its job for 3 s, is reset for the new
    // one and its job handed out again.
    int peers = 1000;
};

// The most connections the dispatcher may keep at once: the descriptor limit, raised to what
// the system grants this process, less 16 for the listener, the standard streams and the
// system's own; at least 1.
int DPPeerCeiling();

// The dispatcher side. The listening socket stays open until the owner closes it.
class DPManager {
  public:
    // Listens on port 55553 of every IPv4 interface. Any failure prints its "dpm: ..." line
    // (a failed bind with the system's reason) and ends the process with status 1.
    DPManager();

    // Reads the whole job file, then serves its jobs in file order, one per accepted
    // connection, and returns 0 once every job was read by a peer and the grace has passed.
    // A job goes to the next connection when its peer closed or reset without reading it all
    // (or half-closed and then left bytes unread), when its connection outlives the hold, or
    // when it is reset for a newer one beyond the peer limit. A peer that reads its job and
    // closes is never served again, so an engine never does an area twice; a peer that reads
    // and keeps its connection open past the hold (or 3 s beyond the peer limit) cannot be
    // told from one that never read, and its job may be done twice. Accept failures for want
    // of descriptors or memory are waited out. Returns 1 having served nothing when the job
    // file is not a regular file, cannot be read, holds a line that is not whole jobs of five
    // decimal int32 values (reported with its number), or holds no job.
    int Serve(const char *jobFile, const DPServeSettings &settings);

    int listenSocket = -1;
};

// The engine side: no state.
class DPClient {
  public:
    DPClient() = default;

    // Fetches the next job from the dispatcher at the dotted IPv4 address into the five
    // values and returns 1. Returns 0 when the dispatcher cannot be reached or a value does
    // not arrive whole; the values received before that stay written, none is written in
    // part. Failing to make a socket prints "dpc: socket error %d" and ends the process.
    int Request(const char *address, int32_t &cell, int32_t &x1, int32_t &y1, int32_t &x2,
                int32_t &y2);
};

// How one fetch of a job ended.
enum class DPFetch {
    Received,    // the whole job arrived
    BadAddress,  // the address is not dotted IPv4
    NotReached,  // no connection: refused (no dispatcher, or one that ended) or failed
    NoJob,       // connected, but the dispatcher closed without a whole job: none is left
};

// Fetches the next job from the dispatcher at the dotted IPv4 address; job is written only
// when the whole job arrived. For NotReached, error holds the system error number. Failing to
// make a socket prints "dpc: socket error %d" and ends the process.
DPFetch FetchJob(const char *address, DPJob &job, int &error);

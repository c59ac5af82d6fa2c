// The dispatcher's server: hands out one job (a cell index and an area box) per TCP
// connection on port 55553, in job file order, the wire record of core/job_dispatch.h.
#pragma once

#include "core/job_dispatch.h"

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

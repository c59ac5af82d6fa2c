#include "engine/distributed.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "core/host_lookup.h"
#include "core/job_dispatch.h"
#include "core/message.h"
#include "engine/api.h"
#include "layoutdb/library_database.h"

namespace {
// The dispatchers this process has received a job from: a dispatcher that was there before
// and now refuses has ended, one never reached may be a wrong address.
std::set<std::string> &ServingDispatchers() {
    static std::set<std::string> addresses;
    return addresses;
}
}  // namespace

const char *HostName(API &api) {
    GetHostName(api.hostName);
    return api.hostName;
}

const char *GetIPAddress(API &api, const char *hname) {
    GetHostAddress2(hname, api.ipaddr);
    return api.ipaddr;
}

int32_t GetDPArea(API &api, const char *ipaddr) {
    // A job for no cell of this library is skipped, not taken for the end of the jobs: an
    // engine's loop must go on while jobs remain.
    for (;;) {
        DPJob job;
        int error = 0;
        switch (FetchJob(ipaddr, job, error)) {
            case DPFetch::BadAddress:
                PrintMessage("ERROR: DISPATCH: %s is not a dotted IPv4 address\n", ipaddr);
                return 0;
            case DPFetch::NotReached:
                // A dispatcher that served this engine and then refuses or resets the
                // connection has closed its listener once its jobs ran out; a request queued in
                // its backlog then meets a reset rather than a refusal.
                if ((error == ECONNREFUSED || error == ECONNRESET) &&
                    ServingDispatchers().count(ipaddr)) {
                    PrintMessage("No more jobs from the job dispatcher at %s\n", ipaddr);
                } else {
                    PrintMessage("ERROR: DISPATCH: Job dispatcher at %s could not be reached: %s\n",
                                 ipaddr, std::strerror(error));
                }
                return 0;
            case DPFetch::NoAnswer:
                PrintMessage(
                    "ERROR: DISPATCH: Job dispatcher at %s gave no job and did not close "
                    "within %d s\n",
                    ipaddr, kDispatchAnswerSeconds);
                return 0;
            case DPFetch::NoJob:
                // It accepted, then closed without a job: the jobs are used up (it keeps its port
                // a while to say so), or it ended with this request queued.
                PrintMessage("No more jobs from the job dispatcher at %s\n", ipaddr);
                return 0;
            case DPFetch::Received:
                break;
        }
        ServingDispatchers().insert(ipaddr);
        // The library's cells are known once its directory files are read.
        LibraryDatabase *lib = api.library ? api.ReadyLibrary() : nullptr;
        if (!lib || job.cell < 0 || static_cast<size_t>(job.cell) >= lib->cells.size() ||
            !lib->cells[static_cast<size_t>(job.cell)]) {
            PrintMessage(
                "ERROR: DISPATCH: Job (cell %d, area %d %d %d %d) names no cell of the "
                "library; skipped\n",
                job.cell, job.x1, job.y1, job.x2, job.y2);
            continue;
        }
        api.workingCell = job.cell;
        api.areaBox = Box(job.x1, job.y1, job.x2, job.y2);
        return 1;
    }
}

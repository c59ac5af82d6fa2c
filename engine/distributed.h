// The engine's side of a distributed run: its own host name, the address of a named host, and
// the next area from the job dispatcher (core/job_dispatch.h) as the working cell and area.
// None prints a headline or needs a library, except that a job is taken only for a cell of
// the current library.
#pragma once

#include <cstdint>

class API;

// The first word the command "hostname" prints, kept in the engine's hostName; empty when it
// could not be learned.
const char *HostName(API &api);

// The first IPv4 address of the host in dotted form, kept in the engine's ipaddr. A name that
// cannot be resolved ends the process with status 1 after "GetHostAddress2: GetHostByName
// failed".
const char *GetIPAddress(API &api, const char *hname);

// Fetches the next job from the dispatcher at the dotted address and makes its cell the
// working cell and its box (database units) the area; the working cells of the library slots
// stay. A job meant for another library is reported and skipped, and the next one fetched:
//   "ERROR: DISPATCH: Job (cell C, area x1 y1 x2 y2) names no cell of the library; skipped"
// 1 when a job was taken; 0 only when none can come, with nothing changed and a line that
// tells why:
//   "ERROR: DISPATCH: <address> is not a dotted IPv4 address"
//   "ERROR: DISPATCH: Job dispatcher at <address> could not be reached: <reason>"
//     before this process received any job from it (a wrong address, no dispatcher, or one
//     whose grace after the last job has passed);
//   "No more jobs from the job dispatcher at <address>" once it has no job left: it answers
//     without one in its grace after the last job, or has ended after serving this process.
int32_t GetDPArea(API &api, const char *ipaddr);

// This host's name and the dotted IPv4 address of a host name, which engine processes use to
// find the job dispatcher.
#pragma once

// Size of the callers' host name buffers.
constexpr int kHostNameSize = 128;
// Size of the callers' address buffers: "255.255.255.255" and its terminator.
constexpr int kHostAddressSize = 16;

// Writes this host's name into buffer (kHostNameSize bytes; a longer name is cut to fit) and
// returns its length: 0, with an empty name, when it cannot be learned.
int GetHostName(char *buffer);

// Writes the first IPv4 address of the named host in dotted form into buffer
// (kHostAddressSize bytes) and returns 1. An unresolvable name prints
// "GetHostAddress2: GetHostByName failed" and ends the process with status 1.
int GetHostAddress2(const char *hostName, char *buffer);

// The same for this host; its failure line starts "GetHostAddress:".
int GetHostAddress(char *buffer);

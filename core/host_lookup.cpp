#include "core/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/message.h"

namespace {
// False when the name does not resolve to an IPv4 address.
bool LookUp(const char *hostName, char *buffer) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (!hostName || getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found) return false;
    const auto *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    bool ok = inet_ntop(AF_INET, &address->sin_addr, buffer, kHostAddressSize) != nullptr;
    freeaddrinfo(found);
    return ok;
}

[[noreturn]] void LookUpFailed(const char *who) {
    PrintMessage("%s: GetHostByName failed", who);
    std::exit(1);
}
}  // namespace

int GetHostName(char *buffer) {
    // Room for any name the system can hold; only the first word is kept, as a shell's
    // "hostname" output would give it.
    char name[256];
    buffer[0] = '\0';
    if (gethostname(name, sizeof name) != 0) return 0;
    name[sizeof name - 1] = '\0';
    size_t start = std::strspn(name, " \t\r\n");
    size_t length = std::strcspn(name + start, " \t\r\n");
    if (length > static_cast<size_t>(kHostNameSize - 1)) length = kHostNameSize - 1;
    std::memcpy(buffer, name + start, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

int GetHostAddress2(const char *hostName, char *buffer) {
    if (!LookUp(hostName, buffer)) LookUpFailed("GetHostAddress2");
    return 1;
}

int GetHostAddress(char *buffer) {
    char name[kHostNameSize] = {};
    GetHostName(name);
    if (!LookUp(name, buffer)) LookUpFailed("GetHostAddress");
    return 1;
}

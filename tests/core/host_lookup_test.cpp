/*
 * Checks the host lookup helpers against the system. GetHostName is compared with uname's node
 * name, GetHostAddress2 is tried on names and on dotted text, and GetHostAddress is compared with
 * the address of the host's own name. An unresolvable name must end the process with status 1 and
 * a one-line message.
 */
#include "core/host_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

TEST(HostLookup, HostNameIsTheSystemNodeName) {
    char name[kHostNameSize];
    // Filling the buffer with 'x' means a missing terminator or a short copy would show up in the
    // comparison.
    std::memset(name, 'x', sizeof name);
    int length = GetHostName(name);
    utsname system;
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(std::string(name), std::string(system.nodename));
    EXPECT_EQ(length, static_cast<int>(std::strlen(name)));
    EXPECT_GT(length, 0);
}

TEST(HostLookup, ResolvesNamesAndDottedTextToDottedAddress) {
    struct Case {
        const char *name;
        const char *address;
    };
    // localhost maps to 127.0.0.1 on every host this runs on; dotted text stands for itself.
    const Case cases[] = {
        {"localhost", "127.0.0.1"}, {"127.0.0.1", "127.0.0.1"}, {"10.1.2.3", "10.1.2.3"}};
    for (const Case &c : cases) {
        // The "stale" text proves that the call overwrites the buffer.
        char address[kHostAddressSize] = "stale";
        EXPECT_EQ(GetHostAddress2(c.name, address), 1);
        EXPECT_STREQ(address, c.address) << c.name;
    }
}

TEST(HostLookup, OwnAddressIsThatOfOwnName) {
    char name[kHostNameSize];
    GetHostName(name);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    // Both sides of the comparison depend on the own name resolving over IPv4, so the test is
    // skipped when it cannot.
    if (getaddrinfo(name, nullptr, &hints, &found) != 0)
        GTEST_SKIP() << "own name does not resolve";
    freeaddrinfo(found);
    char own[kHostAddressSize], named[kHostAddressSize];
    EXPECT_EQ(GetHostAddress(own), 1);
    GetHostAddress2(name, named);
    EXPECT_STREQ(own, named);
    in_addr parsed;
    EXPECT_EQ(inet_pton(AF_INET, own, &parsed), 1);
}

// The message must match the whole captured line exactly, and the exit status must be 1.
TEST(HostLookupDeathTest, UnresolvableNameEndsTheProcess) {
    char address[kHostAddressSize];
    // The message goes to standard output; route it where the death test can see it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            GetHostAddress2("no-such-host.invalid", address);
        },
        testing::ExitedWithCode(1), "^GetHostAddress2: GetHostByName failed$");
}

}  // namespace

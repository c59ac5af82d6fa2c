/*
 * Checks the text handles of the script layer and the registry of live objects. MakeHandle writes
 * an underscore, each address byte as two hex digits in memory order, then _p_ and the type name;
 * a null pointer becomes NULL. ParseHandle accepts only that exact lowercase form for the type
 * asked. LiveObjects gives each registered address a type and a serial.
 */
#include "script/handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

void *Address(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

TEST(Handle, DigitsAreTheAddressBytesInMemoryOrder) {
    // Two digits per pointer byte, less the two written out: 14 zeros with 8-byte pointers.
    const std::string zeros(2 * sizeof(void *) - 2, '0');
    EXPECT_EQ(MakeHandle(Address(0x1), kTypeAPI), "_01" + zeros + "_p_API");
    // With the low byte stored first, 0xab00 reads as 00 then ab, so four digits lead and two
    // fewer zeros follow.
    EXPECT_EQ(MakeHandle(Address(0xab00), kTypeTech), "_00ab" + zeros.substr(2) + "_p_Tech");
    EXPECT_EQ(MakeHandle(nullptr, kTypeSList), "NULL");
    EXPECT_EQ(MakeHandle(Address(0x1), kTypeAPI).size(), 1 + 2 * sizeof(void *) + 6);
}

TEST(Handle, ParsesOnlyItsOwnTypeInLowercase) {
    int object = 0;
    std::string handle = MakeHandle(&object, kTypeTech);
    void *address = nullptr;
    ASSERT_TRUE(ParseHandle(handle.c_str(), kTypeTech, &address));
    EXPECT_EQ(address, &object);

    const std::string digits = handle.substr(1, 2 * sizeof(void *));
    const std::string refused[] = {
        "_" + digits + "_p_API",             // another type
        "_" + digits + "_p_Tech ",           // trailing text
        "_" + digits.substr(1) + "_p_Tech",  // one digit short
        "_x" + digits.substr(1) + "_p_Tech",
        "_",
        "",
        "null",
        "_CDAB" + std::string(2 * sizeof(void *) - 4, '0') + "_p_Tech",  // capitals
    };
    for (const std::string &word : refused)
        EXPECT_FALSE(ParseHandle(word.c_str(), kTypeTech, &address)) << word;
    // Bytes cd then ab in memory read back as the address 0xabcd.
    ASSERT_TRUE(
        ParseHandle(("_cdab" + std::string(2 * sizeof(void *) - 4, '0') + "_p_Tech").c_str(),
                    kTypeTech, &address));
    EXPECT_EQ(address, Address(0xabcd));

    // NULL parses as a null address under any type, here API.
    ASSERT_TRUE(ParseHandle("NULL", kTypeAPI, &address));
    EXPECT_EQ(address, nullptr);
}

TEST(LiveObjects, AnEnginesAddressIsAlsoItsSettings) {
    int engine = 0, settings = 0;
    LiveObjects::Add(&engine, kTypeAPI);
    LiveObjects::Add(&settings, kTypeTech);
    EXPECT_TRUE(LiveObjects::IsLiveAs(&engine, kTypeAPI));
    EXPECT_TRUE(LiveObjects::IsLiveAs(&engine, kTypeTech));
    EXPECT_TRUE(LiveObjects::IsLiveAs(&settings, kTypeTech));
    EXPECT_FALSE(LiveObjects::IsLiveAs(&settings, kTypeAPI));
    EXPECT_FALSE(LiveObjects::IsLiveAs(&engine, kTypeSList));

    // Removing an address drops its serial to 0, and adding it again gives a serial other than the
    // first, so a reused address can be told from the earlier object.
    uint64_t first = LiveObjects::SerialAt(&engine);
    LiveObjects::Remove(&engine);
    EXPECT_FALSE(LiveObjects::IsLiveAs(&engine, kTypeAPI));
    EXPECT_EQ(LiveObjects::SerialAt(&engine), 0u);
    LiveObjects::Add(&engine, kTypeAPI);
    EXPECT_NE(LiveObjects::SerialAt(&engine), first);
    LiveObjects::Remove(&engine);
    LiveObjects::Remove(&settings);
}

}  // namespace

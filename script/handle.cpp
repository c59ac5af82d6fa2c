/*
 * Turns object addresses into handle texts and back, and keeps two process-wide tables keyed by
 * address: the live registry, holding each reachable object's type and a serial, and the ownership
 * set. ParseHandle checks only the text's form and exact type name; ConvertObject then asks
 * IsLiveAs whether the address is registered. So an object must be added with LiveObjects::Add
 * before its handle is accepted, and removed once it is destroyed.
 */
#include "script/handle.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

const TypeInfo kTypeAPI = {"_p_API", "API *"};
const TypeInfo kTypeSList = {"_p_SList", "SList *"};
const TypeInfo kTypeTech = {"_p_Tech", "Tech *"};

namespace {

const char kDigits[] = "0123456789abcdef";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct LiveEntry {
    const TypeInfo *type;
    uint64_t serial;
};

std::unordered_map<const void *, LiveEntry> &Registry() {
    static std::unordered_map<const void *, LiveEntry> registry;
    return registry;
}

}  // namespace

std::string MakeHandle(const void *address, const TypeInfo &type) {
    if (!address) return "NULL";
    // The bytes go in memory order, so with 8-byte pointers a handle is "_", 16 hex digits and the
    // type name, such as 23 characters for an API.
    unsigned char bytes[sizeof address];
    memcpy(bytes, &address, sizeof address);
    std::string text = "_";
    for (unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text + type.name;
}

bool ParseHandle(const char *word, const TypeInfo &type, void **address) {
    if (strcmp(word, "NULL") == 0) {
        *address = nullptr;
        return true;
    }
    if (word[0] != '_') return false;
    unsigned char bytes[sizeof(void *)];
    const char *p = word + 1;
    for (unsigned char &b : bytes) {
        int hi = HexValue(p[0]);
        // An invalid first digit, including the terminator, fails before p[1] is read, so a short
        // word is never read past its end.
        int lo = hi < 0 ? -1 : HexValue(p[1]);
        if (lo < 0) return false;
        b = static_cast<unsigned char>(hi << 4 | lo);
        p += 2;
    }
    if (strcmp(p, type.name) != 0) return false;
    memcpy(address, bytes, sizeof bytes);
    return true;
}

namespace LiveObjects {

void Add(const void *address, const TypeInfo &type) {
    // Serials start at 1, leaving 0 for SerialAt's answer when nothing is live; adding an address
    // again gives it a new serial.
    static uint64_t lastSerial = 0;
    Registry()[address] = LiveEntry{&type, ++lastSerial};
}

void Remove(const void *address) {
    Registry().erase(address);
}

const TypeInfo *TypeAt(const void *address) {
    auto it = Registry().find(address);
    return it == Registry().end() ? nullptr : it->second.type;
}

uint64_t SerialAt(const void *address) {
    auto it = Registry().find(address);
    return it == Registry().end() ? 0 : it->second.serial;
}

bool IsLiveAs(const void *address, const TypeInfo &type) {
    const TypeInfo *live = TypeAt(address);
    if (live == &type) return true;
    // This works one way only: an API's address may pass as a Tech, never the reverse.
    return &type == &kTypeTech && live == &kTypeAPI;
}

}  // namespace LiveObjects

namespace Ownership {

namespace {
std::unordered_set<const void *> &Table() {
    static std::unordered_set<const void *> table;
    return table;
}
}  // namespace

void Add(const void *address) {
    Table().insert(address);
}
void Remove(const void *address) {
    Table().erase(address);
}
bool Contains(const void *address) {
    return Table().count(address) != 0;
}

}  // namespace Ownership

// Object handles, the texts that name API, Tech and rule-list objects in scripts, and the
// registry of live objects that lets a conversion refuse a stale or forged handle.
#pragma once

#include <cstdint>
#include <string>

struct TypeInfo {
    const char *name;      // carried by handles: "_p_API"
    const char *readable;  // used in argument messages: "API *"
};

extern const TypeInfo kTypeAPI;
extern const TypeInfo kTypeSList;
extern const TypeInfo kTypeTech;

// "_", the address bytes in memory order as two lowercase hex digits each, the type name;
// "NULL" for the null address.
std::string MakeHandle(const void *address, const TypeInfo &type);

// True for "NULL" (null address) and for a well-formed handle of exactly this type.
bool ParseHandle(const char *word, const TypeInfo &type, void **address);

// Objects the scripts can reach, by address. An engine's embedded settings share the engine's
// address, so an address registered as an API is also a live Tech.
namespace LiveObjects {
void Add(const void *address, const TypeInfo &type);
void Remove(const void *address);
// The type registered at the address, or null.
const TypeInfo *TypeAt(const void *address);
// Distinguishes successive objects that happen to reuse one address; 0 when none is live.
uint64_t SerialAt(const void *address);
// Whether a parameter of this type may receive the object at the address.
bool IsLiveAs(const void *address, const TypeInfo &type);
}  // namespace LiveObjects

// Addresses whose objects the scripts own: an owning object command destroys its object when
// it is deleted, but only while the address is still listed here.
namespace Ownership {
void Add(const void *address);
void Remove(const void *address);
bool Contains(const void *address);
}  // namespace Ownership

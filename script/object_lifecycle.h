// The commands whose whole behaviour lives in the script layer: making and destroying API and
// Tech objects, copying settings into an engine, and the rule-list attributes.
#pragma once

#include "core/pooled_list.h"
#include "script/conversion.h"

API *NewAPI();
void DeleteAPI(Disowned<API> self);
Tech *NewTech();
void DeleteTech(Disowned<Tech> self);

// The destructors of owning object commands; false when the address holds no such
// stand-alone object (the settings inside an engine are never destroyed this way).
bool DestroyAPI(void *address);
bool DestroyTech(void *address);

// Copies every setting; the engine's rule lists get nodes of their own.
void SetEngineTech(API *self, Tech *tech);
// The engine's own settings, no copy.
Tech *GetEngineTech(API *self);

// A rule-list handle names a header of its own, with its own nodes, that lives as long as
// the process: the rules stay reachable whatever happens to the Tech they came from.
SList *GetBiasRules(Tech *self);
void SetBiasRules(Tech *self, SList rules);
SList *GetEndcapRules(Tech *self);
void SetEndcapRules(Tech *self, SList rules);

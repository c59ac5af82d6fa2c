/*
 * Creates and destroys stand-alone API and Tech objects and copies rule lists out for the script
 * layer. Each stand-alone object is recorded in LiveObjects with its type, and the destroy
 * functions delete an address only when it is recorded with the matching type. GetEngineTech
 * returns a member of the API that nothing here records.
 */
#include "script/object_lifecycle.h"

#include <deque>

#include "engine/api.h"

namespace {

SList *KeepRuleList(const SList &rules) {
    // Copies are never freed, and a deque keeps each at its address as more are added.
    static std::deque<RuleList> kept;
    kept.emplace_back(rules);
    SList *list = &kept.back();
    LiveObjects::Add(list, kTypeSList);
    return list;
}

}  // namespace

API *NewAPI() {
    API *api = new API;
    LiveObjects::Add(api, kTypeAPI);
    return api;
}

void DeleteAPI(Disowned<API> self) {
    DestroyAPI(self.object);
}

Tech *NewTech() {
    Tech *tech = new Tech;
    LiveObjects::Add(tech, kTypeTech);
    return tech;
}

void DeleteTech(Disowned<Tech> self) {
    DestroyTech(self.object);
}

bool DestroyAPI(void *address) {
    if (LiveObjects::TypeAt(address) != &kTypeAPI) return false;
    // Unregistered before deletion, so the address no longer reads as this type.
    LiveObjects::Remove(address);
    delete static_cast<API *>(address);
    return true;
}

bool DestroyTech(void *address) {
    if (LiveObjects::TypeAt(address) != &kTypeTech) return false;
    LiveObjects::Remove(address);
    delete static_cast<Tech *>(address);
    return true;
}

void SetEngineTech(API *self, Tech *tech) {
    self->tech = *tech;
}

Tech *GetEngineTech(API *self) {
    return &self->tech;
}

SList *GetBiasRules(Tech *self) {
    return KeepRuleList(self->biasRules);
}

void SetBiasRules(Tech *self, SList rules) {
    self->biasRules = rules;
}

SList *GetEndcapRules(Tech *self) {
    return KeepRuleList(self->endcapRules);
}

void SetEndcapRules(Tech *self, SList rules) {
    self->endcapRules = rules;
}

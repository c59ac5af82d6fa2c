// Class commands and object commands: the class descriptions made from the command table, the
// object instances behind object commands, and the ownership that decides which command
// destroys its object.
#pragma once

#include <tcl.h>

#include <string>
#include <vector>

#include "script/command_table.h"

struct ClassDescription {
    std::string name;
    const TypeInfo *type = nullptr;
    // Destroys the object at the address when it is one of this class made stand-alone;
    // false, with nothing done, otherwise.
    bool (*destroy)(void *address) = nullptr;
    const CommandEntry *constructor = nullptr;
    struct Method {
        std::string name;
        const CommandEntry *entry;
    };
    std::vector<Method> methods;
    struct Attribute {
        std::string option;  // "-" and the attribute name
        const CommandEntry *get;
        const CommandEntry *set;
    };
    std::vector<Attribute> attributes;
};

// The class command of a class; LinkClasses fills its description from the table.
CommandEntry ClassCommand(const char *className, const TypeInfo &type,
                          bool (*destroy)(void *address));

// Gives every class command of the finished table its constructor, method table and
// attribute table, in table order. Entries must not move afterwards.
void LinkClasses(std::vector<CommandEntry> &table);

// The class whose objects get object commands, or null (rule lists have none).
const ClassDescription *FindClass(const TypeInfo &type);

int InvokeClassCommand(const CommandEntry &entry, Tcl_Interp *interp, int objc,
                       Tcl_Obj *const objv[]);

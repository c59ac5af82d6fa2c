/*
 * Turns script-visible classes into Tcl class commands and per-object commands. ClassCommand
 * stores a ClassDescription in a deque and hands back an entry pointing at it. LinkClasses must
 * run over the finished table before any class command is invoked, since InvokeClassCommand calls
 * the constructor through the description it fills. InvokeClassCommand builds or adopts an object,
 * converts its handle to an address and makes an object command whose ObjectInstance is the
 * command's client data. ObjectCommandProc dispatches each word, and ObjectDeleted destroys the
 * object only when ownership and the LiveObjects serial still agree.
 */
#include "script/object_commands.h"

#include <cstring>
#include <deque>
#include <map>

namespace {

// One per object command.
struct ObjectInstance {
    // The handle text as a Tcl object; the instance holds one reference from CreateObjectCommand
    // until ObjectDeleted, and it is the object word passed to every method, getter and setter.
    Tcl_Obj *handle;
    void *address;
    const ClassDescription *cls;
    // Whether deleting this command should destroy the object; -acquire and -disown change it, and
    // ObjectDeleted also requires the address to be in Ownership.
    bool owns;
    // The object the instance was made for; a later object at the same address is another.
    uint64_t serial;
    // Kept so -delete removes exactly this command, whatever name it now has.
    Tcl_Command token;
};

// A deque keeps every element at its address when more are added at the end, which the cls
// pointers in command entries and the type index rely on.
std::deque<ClassDescription> &Descriptions() {
    static std::deque<ClassDescription> descriptions;
    return descriptions;
}

// Keyed by the TypeInfo's address; filled by LinkClasses, read by FindClass.
std::map<const TypeInfo *, const ClassDescription *> &ClassesByType() {
    static std::map<const TypeInfo *, const ClassDescription *> classes;
    return classes;
}

int Fail(Tcl_Interp *interp, const char *text) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
    return TCL_ERROR;
}

// Tcl runs this when the command goes away by any route, -delete included.
void ObjectDeleted(ClientData data) {
    ObjectInstance *inst = static_cast<ObjectInstance *>(data);
    // A serial other than the recorded one means another object now sits at the same address, and
    // it is left alone. Ownership is dropped only when destroy returns true.
    if (inst->owns && Ownership::Contains(inst->address) &&
        LiveObjects::SerialAt(inst->address) == inst->serial && inst->cls->destroy(inst->address))
        Ownership::Remove(inst->address);
    Tcl_DecrRefCount(inst->handle);
    delete inst;
}

// Runs a command procedure with the object's handle as its first word; the object command's
// name stays in the command-name position.
int RunWithHandle(const CommandEntry &entry, Tcl_Interp *interp, Tcl_Obj *handle, int objc,
                  Tcl_Obj *const objv[]) {
    // A copy, so the caller's words stay as Tcl passed them; objc is at least 2, checked in
    // ObjectCommandProc. Example: "obj area 5" reaches the method as obj, handle, 5.
    std::vector<Tcl_Obj *> words(objv, objv + objc);
    words[1] = handle;
    return entry.invoke(entry, interp, static_cast<int>(words.size()), words.data());
}

const ClassDescription::Attribute *FindAttribute(const ClassDescription &cls, const char *option) {
    for (const ClassDescription::Attribute &a : cls.attributes)
        if (a.option == option) return &a;
    return nullptr;
}

int Configure(ObjectInstance *inst, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    // A last name without a value is refused before anything is set.
    if (objc < 4 || (objc - 2) % 2 != 0) return Fail(interp, "wrong # args.");
    Tcl_Obj *handle = inst->handle;
    // The extra reference keeps the handle object alive while setters run with it as a word.
    Tcl_IncrRefCount(handle);
    bool allMatched = true;
    int rc = TCL_OK;
    // The first failing setter stops the loop; pairs already set stay set.
    for (int i = 2; i + 1 < objc && rc == TCL_OK; i += 2) {
        const ClassDescription::Attribute *a = FindAttribute(*inst->cls, Tcl_GetString(objv[i]));
        if (!a) {
            allMatched = false;
            // An unknown option does not stop the loop: with "-x 1 -bad 2 -y 3", -x and -y are set
            // and the error follows.
            continue;
        }
        Tcl_Obj *words[3] = {objv[0], handle, objv[i + 1]};
        rc = a->set->invoke(*a->set, interp, 3, words);
    }
    Tcl_DecrRefCount(handle);
    // A setter's own error wins over the unknown-option message.
    if (rc != TCL_OK) return rc;
    if (!allMatched) return Fail(interp, "Invalid attribute name.");
    // A successful configure returns an empty result, whatever the setters left.
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int Cget(ObjectInstance *inst, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc < 3) return Fail(interp, "wrong # args.");
    const char *option = Tcl_GetString(objv[2]);
    // Attributes are looked up first, so an attribute named -this or -thisown would hide the
    // built-in.
    if (const ClassDescription::Attribute *a = FindAttribute(*inst->cls, option)) {
        Tcl_Obj *handle = inst->handle;
        Tcl_IncrRefCount(handle);
        Tcl_Obj *words[2] = {objv[0], handle};
        int rc = a->get->invoke(*a->get, interp, 2, words);
        Tcl_DecrRefCount(handle);
        return rc;
    }
    if (strcmp(option, "-this") == 0) {
        Tcl_SetObjResult(interp, Tcl_DuplicateObj(inst->handle));
        return TCL_OK;
    }
    if (strcmp(option, "-thisown") == 0) {
        // Reads Ownership, not this instance's flag, so it is 1 also when another command owns the
        // object.
        Tcl_SetObjResult(interp, Tcl_NewIntObj(Ownership::Contains(inst->address) ? 1 : 0));
        return TCL_OK;
    }
    return Fail(interp, "Invalid attribute name.");
}

// Example: in "configure cget", "get" is found at index 11, but 'c' precedes it, so the search
// goes on from 12 and returns false.
bool HoldsWord(const std::string &text, const std::string &word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool startOk = at == 0 || text[at - 1] == ' ';
        size_t end = at + word.size();
        if (startOk && (end == text.size() || text[end] == ' ')) return true;
    }
    return false;
}

int InvalidMethod(const ClassDescription &cls, Tcl_Interp *interp) {
    std::string names = "configure cget -acquire -disown -delete";
    for (const ClassDescription::Method &m : cls.methods)
        if (!HoldsWord(names, m.name)) names += " " + m.name;
    std::string text = "Invalid method. Must be one of: " + names;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    return TCL_ERROR;
}

int ObjectCommandProc(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    ObjectInstance *inst = static_cast<ObjectInstance *>(data);
    // Order matters: -acquire, -disown and -delete come before the method table, so no method of
    // those names is reachable. Methods come before cget and configure, so a method of either name
    // replaces the built-in.
    if (objc < 2) return Fail(interp, "wrong # args.");
    const char *word = Tcl_GetString(objv[1]);
    if (strcmp(word, "-acquire") == 0) {
        inst->owns = true;
        // Records the serial of the object at the address now, so ObjectDeleted destroys this
        // object and no earlier one.
        inst->serial = LiveObjects::SerialAt(inst->address);
        Ownership::Add(inst->address);
        return TCL_OK;
    }
    if (strcmp(word, "-disown") == 0) {
        // Only this instance's own ownership is removed; disowning through a non-owning command
        // leaves another command's ownership in place.
        if (inst->owns) Ownership::Remove(inst->address);
        inst->owns = false;
        return TCL_OK;
    }
    if (strcmp(word, "-delete") == 0) {
        // The delete procedure frees the instance: nothing of it is touched afterwards.
        Tcl_DeleteCommandFromToken(interp, inst->token);
        return TCL_OK;
    }
    for (const ClassDescription::Method &m : inst->cls->methods) {
        if (m.name != word) continue;
        Tcl_Obj *handle = inst->handle;
        Tcl_IncrRefCount(handle);
        int rc = RunWithHandle(*m.entry, interp, handle, objc, objv);
        Tcl_DecrRefCount(handle);
        return rc;
    }
    if (strcmp(word, "cget") == 0) return Cget(inst, interp, objc, objv);
    if (strcmp(word, "configure") == 0) return Configure(inst, interp, objc, objv);
    return InvalidMethod(*inst->cls, interp);
}

void CreateObjectCommand(Tcl_Interp *interp, const char *name, void *address,
                         const ClassDescription *cls, bool owns) {
    ObjectInstance *inst =
        new ObjectInstance{Tcl_NewStringObj(MakeHandle(address, *cls->type).c_str(), -1),
                           address,
                           cls,
                           owns,
                           LiveObjects::SerialAt(address),
                           nullptr};
    Tcl_IncrRefCount(inst->handle);
    if (owns) Ownership::Add(address);
    // The token exists only after creation, so the instance starts with null; Tcl passes inst to
    // both the command procedure and the delete procedure.
    inst->token = Tcl_CreateObjCommand(interp, name, ObjectCommandProc, inst, ObjectDeleted);
}

}  // namespace

CommandEntry ClassCommand(const char *className, const TypeInfo &type,
                          bool (*destroy)(void *address)) {
    Descriptions().emplace_back();
    ClassDescription &cls = Descriptions().back();
    cls.name = className;
    cls.type = &type;
    cls.destroy = destroy;
    CommandEntry e;
    e.name = className;
    e.kind = CommandKind::kClass;
    e.className = className;
    e.invoke = &InvokeClassCommand;
    e.cls = &cls;
    e.result = "handle";
    e.summary = std::string("Makes an object command for a new ") + className + " object (`" +
                className + " name`), or for an existing one (`" + className +
                " name -this handle`); the object command takes the methods and `cget`, "
                "`configure`, `-delete`.";
    return e;
}

void LinkClasses(std::vector<CommandEntry> &table) {
    for (CommandEntry &classEntry : table) {
        if (classEntry.kind != CommandKind::kClass) continue;
        ClassDescription &cls = *classEntry.cls;
        // Clearing first keeps a second run from duplicating rows.
        cls.methods.clear();
        cls.attributes.clear();
        for (const CommandEntry &e : table) {
            if (e.className != cls.name) continue;
            switch (e.kind) {
                case CommandKind::kConstructor:
                    // With several constructors for one class, the last in table order is kept.
                    cls.constructor = &e;
                    break;
                case CommandKind::kMethod:
                case CommandKind::kOverloaded:
                    cls.methods.push_back({e.member, &e});
                    break;
                case CommandKind::kAttributeSet:
                case CommandKind::kAttributeGet: {
                    // A getter and setter of one member share a row: entries for a member width
                    // give one row "-width" with both filled; a getter alone leaves set null.
                    std::string option = "-" + e.member;
                    ClassDescription::Attribute *a = nullptr;
                    for (ClassDescription::Attribute &known : cls.attributes)
                        if (known.option == option) a = &known;
                    if (!a) {
                        cls.attributes.push_back({option, nullptr, nullptr});
                        a = &cls.attributes.back();
                    }
                    (e.kind == CommandKind::kAttributeGet ? a->get : a->set) = &e;
                    break;
                }
                default:
                    break;
            }
        }
        // A later class with the same TypeInfo replaces this one in the index.
        ClassesByType()[cls.type] = &cls;
    }
}

const ClassDescription *FindClass(const TypeInfo &type) {
    auto it = ClassesByType().find(&type);
    return it == ClassesByType().end() ? nullptr : it->second;
}

void SetObjectResult(Tcl_Interp *interp, void *address, const TypeInfo &type) {
    std::string handle = MakeHandle(address, type);
    const ClassDescription *cls = FindClass(type);
    Tcl_CmdInfo info;
    // The handle text is the result even for a null address. A command is made only for a linked
    // class and a new name, never owning, so returning the same object again reuses the first
    // command.
    if (address && cls && !Tcl_GetCommandInfo(interp, handle.c_str(), &info))
        CreateObjectCommand(interp, handle.c_str(), address, cls, false);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(handle.c_str(), -1));
}

// Words after the class name: none; "-this h"; "-args w..."; "name"; "name -this h";
// "name w...". The constructing forms own their object.
int InvokeClassCommand(const CommandEntry &entry, Tcl_Interp *interp, int objc,
                       Tcl_Obj *const objv[]) {
    const ClassDescription &cls = *entry.cls;
    const char *first = objc > 1 ? Tcl_GetString(objv[1]) : nullptr;
    const char *second = objc > 2 ? Tcl_GetString(objv[2]) : nullptr;
    Tcl_Obj *name = nullptr;
    Tcl_Obj *given = nullptr;
    int givenWord = 0;
    // "Class -this h" names the command after the handle itself; givenWord tells ArgumentMessage
    // which word failed.
    if (first && strcmp(first, "-this") == 0) {
        if (objc < 3) return Fail(interp, "wrong # args.");
        given = objv[2];
        givenWord = 2;
        name = objv[2];
    } else if (first && strcmp(first, "-args") != 0) {
        name = objv[1];
        if (second && strcmp(second, "-this") == 0) {
            if (objc < 4) return Fail(interp, "wrong # args.");
            given = objv[3];
            givenWord = 3;
        }
    }

    Tcl_Obj *handle = given;
    // "Tech" passes its one word, "Tech t a b" passes t, a, b, and "Tech -args a b" passes -args,
    // a, b; the constructor leaves the handle as the result.
    if (!given) {
        // The class name, the object name or "-args" stands in the constructor's
        // command-name position.
        int rc = objc == 1 ? cls.constructor->invoke(*cls.constructor, interp, 1, objv)
                           : cls.constructor->invoke(*cls.constructor, interp, objc - 1, objv + 1);
        if (rc != TCL_OK) return rc;
        handle = Tcl_GetObjResult(interp);
    }
    // A constructed handle is the interpreter result, which ReportError replaces; the reference
    // keeps it until it is set back at the end.
    Tcl_IncrRefCount(handle);
    void *address = nullptr;
    ArgStatus status = ConvertObject(interp, handle, *cls.type, &address);
    if (status.code != kConversionOk) {
        Tcl_DecrRefCount(handle);
        return ReportError(interp, status.code,
                           ArgumentMessage(cls.name, givenWord, cls.type->readable));
    }
    const char *commandName = Tcl_GetString(name ? name : handle);
    // Only constructed objects are owned; an adopted one stays with whatever owns it.
    CreateObjectCommand(interp, commandName, address, &cls, !given);
    if (given)
        Tcl_ResetResult(interp);
    else
        Tcl_SetObjResult(interp, handle);
    Tcl_DecrRefCount(handle);
    return TCL_OK;
}

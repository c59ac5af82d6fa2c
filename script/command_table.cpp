/*
 * Ties command table entries to Tcl. RegisterCommands passes each entry's own address as client
 * data, and CommandProc forwards each call to that entry's invoke. The table must therefore stay
 * alive and unmoved while the commands exist. Overloaded entries dispatch through ChooseForm.
 * DescribeEntry writes the usage text that CheckWordCount and the reference read back.
 */
#include "script/command_table.h"

#include <cstdio>
#include <cstdlib>

namespace {

int CommandProc(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    const CommandEntry &entry = *static_cast<const CommandEntry *>(data);
    return entry.invoke(entry, interp, objc, objv);
}

// objc counts the command name, so objc - 1 is the number of words. The first form whose arity
// matches and whose probe accepts the words wins, so form order decides ties.
int ChooseForm(const CommandEntry &entry, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    for (const CommandEntry &form : entry.forms)
        if (form.arity == objc - 1 && form.probe(interp, objv))
            return form.invoke(form, interp, objc, objv);
    std::string text = "No matching function for overloaded '" + entry.name + "'";
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    return TCL_ERROR;
}

}  // namespace

// Relies on usage holding a colon, which DescribeEntry always writes. With usage "oo:Name self
// word " and arity 2, one word gives "Wrong number of arguments :Name self word  argument 2", and
// three words give "Wrong # args.:Name self word  argument 3".
int CheckWordCount(const CommandEntry &entry, Tcl_Interp *interp, int objc) {
    int given = objc - 1;
    if (given == entry.arity) return TCL_OK;
    std::string fromColon = entry.usage.substr(entry.usage.find(':'));
    std::string text =
        given < entry.arity
            ? "Wrong number of arguments " + fromColon + " argument " + std::to_string(given + 1)
            : "Wrong # args." + fromColon + " argument " + std::to_string(entry.arity + 1);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    return TCL_ERROR;
}

void RegisterCommands(Tcl_Interp *interp, const std::vector<CommandEntry> &table) {
    for (const CommandEntry &entry : table)
        Tcl_CreateObjCommand(interp, entry.name.c_str(), CommandProc,
                             const_cast<CommandEntry *>(&entry), nullptr);
}

// Splits words on blanks and adds one 'o' per word, so "self layer" with arity 2 gives "oo:Name
// self layer ". A count that differs from arity aborts at once.
void DescribeEntry(CommandEntry &entry, const std::string &name, const char *words, int arity) {
    entry.name = name;
    entry.arity = arity;
    std::string letters, names;
    int count = 0;
    for (const char *p = words; *p;) {
        while (*p == ' ') p++;
        const char *end = p;
        while (*end && *end != ' ') end++;
        if (end == p) break;
        letters += 'o';
        names.append(p, end).append(" ");
        count++;
        p = end;
    }
    if (count != arity) {
        fprintf(stderr, "command table: %s names %d words for %d parameters\n", name.c_str(), count,
                arity);
        abort();
    }
    entry.usage = letters + ":" + name + " " + names;
}

void DescribeAttribute(CommandEntry &set, CommandEntry &get, const char *summary) {
    // An empty summary leaves both entries' summaries unchanged.
    if (*summary == '\0') return;
    set.summary = std::string("Sets ") + summary;
    get.summary = std::string("Gives ") + summary;
}

// The name, result, className and member are taken from the fewer-words form.
CommandEntry Overloaded(CommandEntry fewer, CommandEntry more, const char *summary) {
    CommandEntry e;
    e.name = fewer.name;
    e.summary = summary;
    e.result = fewer.result;
    e.kind = CommandKind::kOverloaded;
    e.className = fewer.className;
    e.member = fewer.member;
    e.invoke = &ChooseForm;
    e.forms.push_back(std::move(fewer));
    e.forms.push_back(std::move(more));
    return e;
}

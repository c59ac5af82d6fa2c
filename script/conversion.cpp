#include "script/conversion.h"

#include <cstring>

const char *ErrorKind(int code) {
    switch (code) {
        case -12:
            return "MemoryError";
        case -11:
            return "AttributeError";
        case -10:
            return "SystemError";
        case -9:
            return "ValueError";
        case -8:
            return "SyntaxError";
        case -7:
            return "OverflowError";
        case -6:
            return "ZeroDivisionError";
        case -5:
            return "TypeError";
        case -4:
            return "IndexError";
        case -2:
            return "IOError";
        default:
            return "RuntimeError";
    }
}

int ReportError(Tcl_Interp *interp, int code, const std::string &message) {
    const char *kind = ErrorKind(code);
    Tcl_ResetResult(interp);
    Tcl_SetErrorCode(interp, "SWIG", kind, static_cast<char *>(nullptr));
    std::string text = std::string(kind) + " " + message;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    return TCL_ERROR;
}

std::string ArgumentMessage(const std::string &command, int word, const char *typeText) {
    return "in method '" + command + "', argument " + std::to_string(word) + " of type '" +
           typeText + "'";
}

// Words outside the 32-bit range are refused rather than wrapped, the same in both builds.
ArgStatus ConvertInt(Tcl_Obj *word, int32_t *value) {
    ArgStatus status;
    Tcl_WideInt wide = 0;
    if (Tcl_GetWideIntFromObj(nullptr, word, &wide) != TCL_OK || wide < INT32_MIN ||
        wide > INT32_MAX) {
        status.code = kTypeError;
        return status;
    }
    *value = static_cast<int32_t>(wide);
    return status;
}

namespace {

// The handle an object command gives for "cget -this". The word is called as one command
// name, never evaluated as a script, so text from data cannot run code here.
bool AskObjectCommand(Tcl_Interp *interp, Tcl_Obj *word, std::string *handle) {
    Tcl_Obj *words[3] = {word, Tcl_NewStringObj("cget", -1), Tcl_NewStringObj("-this", -1)};
    for (Tcl_Obj *w : words) Tcl_IncrRefCount(w);
    bool ok = Tcl_EvalObjv(interp, 3, words, 0) == TCL_OK;
    if (ok) *handle = Tcl_GetStringResult(interp);
    Tcl_ResetResult(interp);
    for (Tcl_Obj *w : words) Tcl_DecrRefCount(w);
    return ok;
}

}  // namespace

ArgStatus ConvertObject(Tcl_Interp *interp, Tcl_Obj *word, const TypeInfo &type, void **address) {
    ArgStatus status;
    status.code = kTypeError;
    const char *text = Tcl_GetString(word);
    void *found = nullptr;
    if (text[0] == '_' || strcmp(text, "NULL") == 0) {
        if (!ParseHandle(text, type, &found)) return status;
    } else {
        // An object command always answers with a handle, so one question settles it.
        std::string handle;
        if (!AskObjectCommand(interp, word, &handle) || !ParseHandle(handle.c_str(), type, &found))
            return status;
    }
    if (found && !LiveObjects::IsLiveAs(found, type)) return status;
    *address = found;
    status.code = kConversionOk;
    return status;
}

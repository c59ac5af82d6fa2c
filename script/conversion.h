// Conversion of script words to the parameter types of engine members, of member results back
// to script results, and the error reporter with its argument messages.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "core/pooled_list.h"
#include "script/handle.h"

class API;
class Tech;

// Status codes of a failed conversion; the reporter turns them into error kinds.
enum ConversionCode {
    kConversionOk = 0,
    kTypeError = -5,
    kValueError = -9,
};

// The kind name of a status code ("TypeError" for -5, "RuntimeError" for unknown codes).
const char *ErrorKind(int code);

// Sets errorCode to {SWIG kind} and the result to "kind message"; returns TCL_ERROR.
int ReportError(Tcl_Interp *interp, int code, const std::string &message);

// "in method 'API_LoadGds', argument 3 of type 'int'"
std::string ArgumentMessage(const std::string &command, int word, const char *typeText);

struct ArgStatus {
    int code = kConversionOk;
    // Put before the argument message: "invalid null reference " for a null object.
    const char *reason = "";
    // A null object is of every object type, though no command can use it.
    bool HasType() const { return code != kTypeError; }
};

// A handle, "NULL", or the name of an object command (asked for its handle with
// "cget -this"), to the address of a live object that a parameter of the type may receive.
// Null is a success here; parameters that need an object refuse it themselves.
ArgStatus ConvertObject(Tcl_Interp *interp, Tcl_Obj *word, const TypeInfo &type, void **address);

// The handle of the object as the result; for a class with object commands, also a
// non-owning command named by the handle when no command of that name exists.
void SetObjectResult(Tcl_Interp *interp, void *address, const TypeInfo &type);

template <typename C>
const TypeInfo &TypeOf();
template <>
inline const TypeInfo &TypeOf<API>() {
    return kTypeAPI;
}
template <>
inline const TypeInfo &TypeOf<Tech>() {
    return kTypeTech;
}
template <>
inline const TypeInfo &TypeOf<SList>() {
    return kTypeSList;
}

// A destructor's object: converted with the disown option, which takes it out of the
// ownership table so that no object command destroys it a second time.
template <typename C>
struct Disowned {
    C *object;
};

// Arg<T>: how one word becomes a parameter of type T. Holder is what the converted value is
// kept in until the call; Get converts without touching the interpreter result; PassArg gives
// the held value as the parameter (the holder itself unless the Arg has a Pass of its own).
template <typename T>
struct Arg;

ArgStatus ConvertInt(Tcl_Obj *word, int32_t *value);

template <>
struct Arg<int32_t> {
    using Holder = int32_t;
    static const char *TypeText() { return "int"; }
    static ArgStatus Get(Tcl_Interp *, Tcl_Obj *word, Holder &value) {
        return ConvertInt(word, &value);
    }
};

template <>
struct Arg<double> {
    using Holder = double;
    static const char *TypeText() { return "double"; }
    static ArgStatus Get(Tcl_Interp *, Tcl_Obj *word, Holder &value) {
        ArgStatus status;
        if (Tcl_GetDoubleFromObj(nullptr, word, &value) != TCL_OK) status.code = kTypeError;
        return status;
    }
};

template <>
struct Arg<bool> {
    using Holder = bool;
    static const char *TypeText() { return "bool"; }
    static ArgStatus Get(Tcl_Interp *, Tcl_Obj *word, Holder &value) {
        ArgStatus status;
        int flag = 0;
        if (Tcl_GetBooleanFromObj(nullptr, word, &flag) != TCL_OK)
            status.code = kTypeError;
        else
            value = flag != 0;
        return status;
    }
};

// The word's own text, valid for the duration of the call.
template <>
struct Arg<const char *> {
    using Holder = const char *;
    static const char *TypeText() { return "char *"; }
    static ArgStatus Get(Tcl_Interp *, Tcl_Obj *word, Holder &value) {
        value = Tcl_GetString(word);
        return ArgStatus();
    }
};

// A text read the same way, which argument messages name as a constant text.
struct ConstText {
    const char *text = nullptr;
};

template <>
struct Arg<ConstText> {
    using Holder = ConstText;
    static const char *TypeText() { return "char const *"; }
    static ArgStatus Get(Tcl_Interp *, Tcl_Obj *word, Holder &value) {
        value.text = Tcl_GetString(word);
        return ArgStatus();
    }
};

template <typename C>
struct Arg<C *> {
    using Holder = C *;
    static const char *TypeText() { return TypeOf<C>().readable; }
    static ArgStatus Get(Tcl_Interp *interp, Tcl_Obj *word, Holder &value) {
        void *address = nullptr;
        ArgStatus status = ConvertObject(interp, word, TypeOf<C>(), &address);
        if (status.code == kConversionOk && !address) {
            status.code = kValueError;
            status.reason = "invalid null reference ";
        }
        value = static_cast<C *>(address);
        return status;
    }
};

// An object passed by reference, as the engine's command families take their engine: the same
// conversion and messages as a pointer, the null object refused; Pass hands the object on.
template <typename C>
struct Arg<C &> : Arg<C *> {
    static C &Pass(C *value) { return *value; }
};

// A rule list passed by value: the handle's list header.
template <>
struct Arg<SList> {
    using Holder = SList;
    static const char *TypeText() { return "SList"; }
    static ArgStatus Get(Tcl_Interp *interp, Tcl_Obj *word, Holder &value) {
        SList *list = nullptr;
        ArgStatus status = Arg<SList *>::Get(interp, word, list);
        if (list) value = *list;
        return status;
    }
};

// Only objects the scripts created stand-alone can be destroyed; the settings inside an
// engine share its address and are refused.
template <typename C>
struct Arg<Disowned<C>> {
    using Holder = Disowned<C>;
    static const char *TypeText() { return TypeOf<C>().readable; }
    static ArgStatus Get(Tcl_Interp *interp, Tcl_Obj *word, Holder &value) {
        ArgStatus status = Arg<C *>::Get(interp, word, value.object);
        if (status.code != kConversionOk) return status;
        if (LiveObjects::TypeAt(value.object) != &TypeOf<C>()) {
            status.code = kValueError;
            status.reason = "the settings of an API cannot be deleted ";
            return status;
        }
        Ownership::Remove(value.object);
        return status;
    }
};

template <typename T, typename = void>
struct HasPass : std::false_type {};
template <typename T>
struct HasPass<T, std::void_t<decltype(Arg<T>::Pass(std::declval<typename Arg<T>::Holder &>()))>>
    : std::true_type {};

template <typename T>
decltype(auto) PassArg(typename Arg<T>::Holder &value) {
    if constexpr (HasPass<T>::value)
        return Arg<T>::Pass(value);
    else
        return (value);
}

// Result<R>: how a member's result becomes the interpreter result, and its name in the
// command reference.
template <typename R>
struct Result;

template <>
struct Result<int32_t> {
    static constexpr const char *kText = "int";
    static void Set(Tcl_Interp *interp, int32_t value) {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(value));
    }
};

template <>
struct Result<bool> {
    static constexpr const char *kText = "bool";
    static void Set(Tcl_Interp *interp, bool value) {
        Tcl_SetObjResult(interp, Tcl_NewBooleanObj(value));
    }
};

template <>
struct Result<double> {
    static constexpr const char *kText = "double";
    static void Set(Tcl_Interp *interp, double value) {
        Tcl_SetObjResult(interp, Tcl_NewDoubleObj(value));
    }
};

// No text gives the empty string.
template <>
struct Result<const char *> {
    static constexpr const char *kText = "text";
    static void Set(Tcl_Interp *interp, const char *value) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(value ? value : "", -1));
    }
};

template <>
struct Result<std::string> {
    static constexpr const char *kText = "text";
    static void Set(Tcl_Interp *interp, const std::string &value) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(value.data(), static_cast<int>(value.size())));
    }
};

template <typename C>
struct Result<C *> {
    static constexpr const char *kText = "handle";
    static void Set(Tcl_Interp *interp, C *value) { SetObjectResult(interp, value, TypeOf<C>()); }
};

template <typename R>
const char *ResultText() {
    if constexpr (std::is_void_v<R>)
        return "none";
    else
        return Result<std::decay_t<R>>::kText;
}

// The command table as data: one entry per script command with its name, kind, usage string
// and invoker, and the binders that make invokers from engine functions and members, so that
// every usage string, type text and argument message comes from the entry and the bound
// function's signature.
//
// An engine command is a free function over the engine in its family file, built on the
// operation frame, such as `int32_t Compress(API &api, int32_t layer1, int32_t datatype1,
// int32_t dev)` in engine/boolean_ops.h, and one row of the table in script/command_list.cpp,
// at its place in the registration order:
//     t.push_back(Method<&Compress>("API_Compress", "self layer1 datatype1 dev"));
// The words name the parameters, self included; a count that differs from the signature stops
// the program when the table is built. The object commands of engines list and dispatch the
// row with no more ado.
#pragma once

#include <tcl.h>

#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/conversion.h"

struct ClassDescription;
struct CommandEntry;

using CommandInvoker = int (*)(const CommandEntry &entry, Tcl_Interp *interp, int objc,
                               Tcl_Obj *const objv[]);
// Whether every word has its parameter's type, reporting nothing: the form chooser's test.
using CommandProbe = bool (*)(Tcl_Interp *interp, Tcl_Obj *const objv[]);

enum class CommandKind {
    kMethod,
    kAttributeSet,
    kAttributeGet,
    kConstructor,
    kDestructor,
    kOverloaded,
    kClass,
};

struct CommandEntry {
    std::string name;
    CommandKind kind = CommandKind::kMethod;
    // "API" or "Tech": the class whose method or attribute table lists the entry.
    std::string className;
    // The name in that table: the method name, or the attribute name without "-".
    std::string member;
    // One "o" per word, a colon, the name, each word name followed by one blank.
    std::string usage;
    int arity = 0;
    CommandInvoker invoke = nullptr;
    CommandProbe probe = nullptr;
    // What the command gives back for the command reference: "int", "text", "bool",
    // "double", "handle" or "none".
    std::string result = "none";
    // The reference's one line on what the command does; every row gives one.
    std::string summary;
    // The two forms of an overloaded command, fewer words first.
    std::vector<CommandEntry> forms;
    // Class commands only.
    ClassDescription *cls = nullptr;
};

// Checks the count of words after the command name against the usage string; sets the
// error result and returns TCL_ERROR when it does not match.
int CheckWordCount(const CommandEntry &entry, Tcl_Interp *interp, int objc);

// Registers every entry, in order, with the entry as the command's client data.
void RegisterCommands(Tcl_Interp *interp, const std::vector<CommandEntry> &table);

// Fills name, usage and arity; a word list that does not match the binder's arity is a
// fault in the table and stops the program at once.
void DescribeEntry(CommandEntry &entry, const std::string &name, const char *words, int arity);

namespace binding {

template <typename P>
bool ConvertOne(const CommandEntry &entry, Tcl_Interp *interp, Tcl_Obj *word, int number,
                typename Arg<P>::Holder &value) {
    ArgStatus status = Arg<P>::Get(interp, word, value);
    if (status.code == kConversionOk) return true;
    ReportError(interp, status.code,
                status.reason + ArgumentMessage(entry.name, number, Arg<P>::TypeText()));
    return false;
}

template <typename... P, size_t... I>
bool ConvertWords(const CommandEntry &entry, Tcl_Interp *interp, Tcl_Obj *const objv[],
                  std::tuple<typename Arg<P>::Holder...> &values, std::index_sequence<I...>) {
    (void)entry, (void)interp, (void)objv, (void)values;
    return (
        ConvertOne<P>(entry, interp, objv[I + 1], static_cast<int>(I) + 1, std::get<I>(values)) &&
        ...);
}

template <typename... P, size_t... I>
bool ProbeWords(Tcl_Interp *interp, Tcl_Obj *const objv[],
                std::tuple<typename Arg<P>::Holder...> &values, std::index_sequence<I...>) {
    (void)interp, (void)objv, (void)values;
    return (Arg<P>::Get(interp, objv[I + 1], std::get<I>(values)).HasType() && ...);
}

// Word count, conversions in word order (the first failure reports and stops), the call,
// the result.
template <typename R, typename... P>
struct Call {
    static constexpr int kArity = sizeof...(P);

    template <typename F>
    static int Run(const CommandEntry &entry, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                   F fn) {
        if (CheckWordCount(entry, interp, objc) != TCL_OK) return TCL_ERROR;
        std::tuple<typename Arg<P>::Holder...> values;
        if (!ConvertWords<P...>(entry, interp, objv, values, std::index_sequence_for<P...>{}))
            return TCL_ERROR;
        Tcl_ResetResult(interp);
        if constexpr (std::is_void_v<R>) {
            Apply(fn, values, std::index_sequence_for<P...>{});
        } else {
            Result<std::decay_t<R>>::Set(interp,
                                         Apply(fn, values, std::index_sequence_for<P...>{}));
        }
        return TCL_OK;
    }

    template <typename F, size_t... I>
    static R Apply(F fn, std::tuple<typename Arg<P>::Holder...> &values,
                   std::index_sequence<I...>) {
        (void)values;
        return fn(PassArg<P>(std::get<I>(values))...);
    }

    static bool Probe(Tcl_Interp *interp, Tcl_Obj *const objv[]) {
        std::tuple<typename Arg<P>::Holder...> values;
        bool ok = ProbeWords<P...>(interp, objv, values, std::index_sequence_for<P...>{});
        Tcl_ResetResult(interp);
        return ok;
    }
};

// The parameters of a bound function as a list, the object first: a member function's object
// is its first parameter.
template <typename... T>
struct Types {};

template <typename Sig>
struct Signature;

template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Params = Types<A...>;
    template <auto F, typename... V>
    static R Call(V &&...values) {
        return F(std::forward<V>(values)...);
    }
};

template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> {
    using Result = R;
    using Params = Types<C *, A...>;
    template <auto F, typename... V>
    static R Call(C *self, V &&...values) {
        return (self->*F)(std::forward<V>(values)...);
    }
};

template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> {
    using Result = R;
    using Params = Types<C *, A...>;
    template <auto F, typename... V>
    static R Call(C *self, V &&...values) {
        return (self->*F)(std::forward<V>(values)...);
    }
};

// The parameters that take words: all but the N fixed ones that follow the object.
template <size_t N, typename L, typename = void>
struct DropFixed {
    using type = L;
};
template <size_t N, typename S, typename F, typename... A>
struct DropFixed<N, Types<S, F, A...>, std::enable_if_t<(N > 0)>> {
    using type = typename DropFixed<N - 1, Types<S, A...>>::type;
};

template <typename R, typename L>
struct CallOf;
template <typename R, typename... P>
struct CallOf<R, Types<P...>> {
    using type = Call<R, P...>;
};

// Bound<F, Fixed...>: the invoker of a function or member function. Its parameters take the
// words in order, the object first, but for the Fixed values, which the row gives and which
// follow the object (the fixed operation code of a family of commands).
template <auto F, auto... Fixed>
struct Bound {
    using Sig = Signature<decltype(F)>;
    using R = typename Sig::Result;
    using Calls =
        typename CallOf<R, typename DropFixed<sizeof...(Fixed), typename Sig::Params>::type>::type;

    static int Invoke(const CommandEntry &e, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
        if constexpr (sizeof...(Fixed) == 0) {
            return Calls::Run(e, interp, objc, objv, [](auto &&...words) -> R {
                return Sig::template Call<F>(std::forward<decltype(words)>(words)...);
            });
        } else {
            return Calls::Run(e, interp, objc, objv, [](auto &&self, auto &&...words) -> R {
                return Sig::template Call<F>(std::forward<decltype(self)>(self), Fixed...,
                                             std::forward<decltype(words)>(words)...);
            });
        }
    }
};

// Field<M, Word>: set and get commands of a data member. The value word is converted as a
// Word (the member's own type unless given), so that an attribute can refuse values that
// cannot work when they are set.
template <auto M, typename Word = void, typename Sig = decltype(M)>
struct Field;

// Numbers and booleans: a null object is refused, as by the getter.
template <auto M, typename Word, typename C, typename T>
struct Field<M, Word, T C::*> {
    static constexpr int kSetArity = 2;
    static const char *ResultText() { return ::ResultText<T>(); }
    using W = std::conditional_t<std::is_void_v<Word>, T, Word>;

    static int Set(const CommandEntry &e, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
        if (CheckWordCount(e, interp, objc) != TCL_OK) return TCL_ERROR;
        C *self = nullptr;
        if (!ConvertOne<C *>(e, interp, objv[1], 1, self)) return TCL_ERROR;
        typename Arg<W>::Holder value{};
        if (!ConvertOne<W>(e, interp, objv[2], 2, value)) return TCL_ERROR;
        self->*M = PassArg<W>(value);
        Tcl_ResetResult(interp);
        return TCL_OK;
    }

    static int Get(const CommandEntry &e, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
        return Call<T, C *>::Run(e, interp, objc, objv, [](C *self) -> T { return self->*M; });
    }
};

// Character arrays: at most N bytes, zero-filled; a word of exactly N bytes has no terminator.
template <auto M, typename C, size_t N>
struct Field<M, void, char (C::*)[N]> {
    static constexpr int kSetArity = 2;
    static const char *ResultText() { return "text"; }

    static std::string TypeText() {
        return N == 1024 ? "char [MAX_STRING]" : "char [" + std::to_string(N) + "]";
    }

    static int Set(const CommandEntry &e, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
        if (CheckWordCount(e, interp, objc) != TCL_OK) return TCL_ERROR;
        C *self = nullptr;
        if (!ConvertOne<C *>(e, interp, objv[1], 1, self)) return TCL_ERROR;
        int length = 0;
        const char *text = Tcl_GetStringFromObj(objv[2], &length);
        if (static_cast<size_t>(length) > N)
            return ReportError(interp, kTypeError, ArgumentMessage(e.name, 2, TypeText().c_str()));
        char *array = self->*M;
        memcpy(array, text, static_cast<size_t>(length));
        memset(array + length, 0, N - static_cast<size_t>(length));
        Tcl_ResetResult(interp);
        return TCL_OK;
    }

    // The bytes up to the last one that is not zero.
    static int Get(const CommandEntry &e, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
        if (CheckWordCount(e, interp, objc) != TCL_OK) return TCL_ERROR;
        C *self = nullptr;
        if (!ConvertOne<C *>(e, interp, objv[1], 1, self)) return TCL_ERROR;
        const char *array = self->*M;
        size_t length = N;
        while (length > 0 && array[length - 1] == '\0') length--;
        Tcl_SetObjResult(interp, Tcl_NewStringObj(array, static_cast<int>(length)));
        return TCL_OK;
    }
};

}  // namespace binding

// Row makers. `words` lists the word names after the command name, `self` included.

template <auto F, auto... Fixed>
CommandEntry BoundEntry(const std::string &name, const char *words, CommandKind kind,
                        const std::string &className) {
    using B = binding::Bound<F, Fixed...>;
    CommandEntry e;
    DescribeEntry(e, name, words, B::Calls::kArity);
    e.result = ResultText<typename B::R>();
    e.kind = kind;
    e.className = className;
    e.invoke = &B::Invoke;
    e.probe = &B::Calls::Probe;
    return e;
}

// A method command, "API_TotalLeaf": F is a member function or a function whose first
// parameter is the object (`API &` for the engine's command families, or a pointer). Fixed
// values, when given, are passed right after the object and take no words:
// Method<&RelationalOp, MergeOp::SIN>("API_SIN", "self layer1 datatype1") calls
// RelationalOp(api, MergeOp::SIN, layer1, datatype1). `summary` is the command reference's
// line on what it does.
template <auto F, auto... Fixed>
CommandEntry Method(const char *name, const char *words, const char *summary = "") {
    const char *underscore = strchr(name, '_');
    CommandEntry e =
        BoundEntry<F, Fixed...>(name, words, CommandKind::kMethod,
                                std::string(name, static_cast<size_t>(underscore - name)));
    e.member = underscore + 1;
    e.summary = summary;
    return e;
}

// "new_API" and "delete_API".
template <auto F>
CommandEntry Constructor(const char *className) {
    CommandEntry e =
        BoundEntry<F>(std::string("new_") + className, "", CommandKind::kConstructor, className);
    e.summary = std::string("Makes a new ") + className + " object and gives its handle.";
    return e;
}

template <auto F>
CommandEntry Destructor(const char *className) {
    CommandEntry e = BoundEntry<F>(std::string("delete_") + className, "self",
                                   CommandKind::kDestructor, className);
    e.summary = std::string("Deletes the ") + className + " object.";
    return e;
}

// The reference's lines of an attribute's set and get commands, from the attribute's own line.
void DescribeAttribute(CommandEntry &set, CommandEntry &get, const char *summary);

// The set and get commands of a data member, set first: "Tech_maxVertice_set self
// maxVertice " and "Tech_maxVertice_get self ". A Word type, when given, converts the value.
// `summary` says what the attribute holds.
template <auto M, typename Word = void>
void AddAttribute(std::vector<CommandEntry> &table, const char *className, const char *member,
                  const char *summary = "") {
    using B = binding::Field<M, Word>;
    std::string prefix = std::string(className) + "_" + member;
    CommandEntry set, get;
    DescribeEntry(set, prefix + "_set", ("self " + std::string(member)).c_str(), B::kSetArity);
    set.kind = CommandKind::kAttributeSet;
    set.invoke = &B::Set;
    DescribeEntry(get, prefix + "_get", "self", 1);
    get.kind = CommandKind::kAttributeGet;
    get.invoke = &B::Get;
    get.result = B::ResultText();
    DescribeAttribute(set, get, summary);
    for (CommandEntry *e : {&set, &get}) {
        e->className = className;
        e->member = member;
        table.push_back(*e);
    }
}

// An attribute whose set and get commands are functions of their own.
template <auto Set, auto Get>
void AddAttributeCommands(std::vector<CommandEntry> &table, const char *className,
                          const char *member, const char *summary = "") {
    std::string prefix = std::string(className) + "_";
    CommandEntry set =
        Method<Set>((prefix + member + "_set").c_str(), ("self " + std::string(member)).c_str());
    CommandEntry get = Method<Get>((prefix + member + "_get").c_str(), "self");
    set.kind = CommandKind::kAttributeSet;
    get.kind = CommandKind::kAttributeGet;
    DescribeAttribute(set, get, summary);
    for (CommandEntry *e : {&set, &get}) {
        e->member = member;
        table.push_back(*e);
    }
}

// A command with two forms told apart by their number of words; `summary` covers both.
CommandEntry Overloaded(CommandEntry fewer, CommandEntry more, const char *summary = "");

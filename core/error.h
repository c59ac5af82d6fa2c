// The exception every component throws by value: a message, the failing component's domain
// and a code. Command bodies catch it and print "ERROR: <domain>: <message>", the domain by its
// name (ErrorDomainName).
#pragma once

#include <cstdint>

// The component an error comes from. Callers that treat one kind of failure apart test it with
// Error::In, never by comparing names.
enum class ErrorDomain : uint8_t {
    None,
    GdsIn,
    GdsOut,
    OasisIn,
    OasisOut,
    LibIn,
    LibOut,
    Db,
    Drc,
    BinaryIn,
    BinaryOut,
    HierarchyHandler,
    Dispatch,
};

// The name printed after "ERROR: " ("GDSIN", "LIBOUT", "Hierarhy Handler", ...); "" for None.
const char *ErrorDomainName(ErrorDomain domain);

class Error {
  public:
    explicit Error(const char *message = nullptr, ErrorDomain domain = ErrorDomain::None,
                   int code = 0);
    Error(const Error &other);
    Error &operator=(const Error &other);
    ~Error();

    // Never null: "Not Specified" when the thrower gave no message.
    const char *Message() const { return message; }
    ErrorDomain Domain() const { return domain; }
    bool In(ErrorDomain d) const { return domain == d; }
    // The domain's name, or "" when the thrower gave none: for printing.
    const char *DomainText() const { return ErrorDomainName(domain); }
    int Code() const { return code; }

    char *message;
    ErrorDomain domain;
    int code;
    // The errno of the system call whose failure this is, 0 when the cause is no system
    // failure (a refused path, bad data): set where an output file's open or write fails.
    int systemError = 0;
};

// An error of a file's open or write, with the errno that caused it.
Error SystemError(const char *message, ErrorDomain domain, int systemError);

// After the line reporting a failed output file: "  System: <reason>: <full path>" when a
// system call's failure caused it, so that the user sees why (permission, space, no such
// folder) and where; nothing otherwise.
void ReportSystemCause(const Error &e, const char *path);
// The same for a failure whose errno is at hand.
void ReportSystemCause(int systemError, const char *path);

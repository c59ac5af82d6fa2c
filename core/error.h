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
};

// The exception every component throws by value: a message, the failing component's domain
// tag and a code. Command bodies catch it and print "ERROR: <domain>: <message>".
#pragma once

class Error {
  public:
    explicit Error(const char *message = nullptr, const char *domain = nullptr, int code = 0);
    Error(const Error &other);
    Error &operator=(const Error &other);
    ~Error();

    // Never null: "Not Specified" when the thrower gave no message.
    const char *Message() const { return message; }
    // Null when the thrower gave no domain.
    const char *Domain() const { return domain; }
    // The domain, or "" when absent: convenient for printing.
    const char *DomainText() const { return domain ? domain : ""; }
    int Code() const { return code; }

    char *message;
    char *domain;
    int code;
};

/*
 * Implements Error's owned message, the domain names and the "System:" cause line declared in the
 * header. Each Error keeps its message in a malloc'd buffer made by CopyText, so the copy
 * constructor and assignment each make their own copy and the destructor frees it. SystemError
 * builds an ordinary Error and then records the errno. ReportSystemCause turns that errno and a
 * path into the printed line.
 */
#include "core/error.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/message.h"

namespace {
// Duplicates a string with malloc so that the destructor's free matches it. A null string gives
// null, and a failed allocation calls OutOfMemory.
char *CopyText(const char *s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char *p = static_cast<char *>(std::malloc(n));
    if (!p) OutOfMemory();
    std::memcpy(p, s, n);
    return p;
}
}  // namespace

const char *ErrorDomainName(ErrorDomain domain) {
    switch (domain) {
        case ErrorDomain::None:
            return "";
        case ErrorDomain::GdsIn:
            return "GDSIN";
        case ErrorDomain::GdsOut:
            return "GDSOUT";
        case ErrorDomain::OasisIn:
            return "OASISIN";
        case ErrorDomain::OasisOut:
            return "OASISOUT";
        case ErrorDomain::LibIn:
            return "LIBIN";
        case ErrorDomain::LibOut:
            return "LIBOUT";
        case ErrorDomain::Db:
            return "DB";
        case ErrorDomain::Drc:
            return "DRC";
        case ErrorDomain::BinaryIn:
            return "BinaryIn";
        case ErrorDomain::BinaryOut:
            return "BinaryOut";
        case ErrorDomain::HierarchyHandler:
            // The name users have always seen, misspelt as it is.
            return "Hierarhy Handler";
        case ErrorDomain::Dispatch:
            return "DISPATCH";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from a stray
    // integer.
    return "";
}

Error::Error(const char *msg, ErrorDomain dom, int c)
    : message(CopyText(msg ? msg : "Not Specified")), domain(dom), code(c) {}

Error::Error(const Error &other)
    : message(CopyText(other.message ? other.message : "Not Specified")),
      domain(other.domain),
      code(other.code),
      systemError(other.systemError) {}

Error &Error::operator=(const Error &other) {
    if (this != &other) {
        // The new copy is made before the old buffer is freed. The self-assignment test above
        // keeps `other.message` from being freed before it is read.
        char *m = CopyText(other.message ? other.message : "Not Specified");
        std::free(message);
        message = m;
        domain = other.domain;
        code = other.code;
        systemError = other.systemError;
    }
    return *this;
}

Error::~Error() {
    std::free(message);
}

Error SystemError(const char *message, ErrorDomain domain, int systemError) {
    Error e(message, domain);
    e.systemError = systemError;
    return e;
}

void ReportSystemCause(const Error &e, const char *path) {
    ReportSystemCause(e.systemError, path);
}

void ReportSystemCause(int systemError, const char *path) {
    // No errno (a refused path or bad data), or no path at all: nothing is printed.
    if (systemError == 0 || !path) return;
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        // A relative name is read from the current folder, which a script may have changed.
        std::string cwd(4096, '\0');
        // If getcwd fails (for instance, a folder name longer than 4096 bytes), the path is
        // printed as it was given.
        if (::getcwd(&cwd[0], cwd.size())) full = std::string(cwd.c_str()) + "/" + full;
    }
    PrintMessage("  System: %s: %s\n", std::strerror(systemError), full.c_str());
}

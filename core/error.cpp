#include "core/error.h"

#include <cstdlib>
#include <cstring>

#include "core/message.h"

namespace {
char *CopyText(const char *s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char *p = static_cast<char *>(std::malloc(n));
    if (!p) OutOfMemory();
    std::memcpy(p, s, n);
    return p;
}
}  // namespace

Error::Error(const char *msg, const char *dom, int c)
    : message(CopyText(msg ? msg : "Not Specified")), domain(CopyText(dom)), code(c) {}

Error::Error(const Error &other)
    : message(CopyText(other.message ? other.message : "Not Specified")),
      domain(CopyText(other.domain)),
      code(other.code) {}

Error &Error::operator=(const Error &other) {
    if (this != &other) {
        char *m = CopyText(other.message ? other.message : "Not Specified");
        char *d = CopyText(other.domain);
        std::free(message);
        std::free(domain);
        message = m;
        domain = d;
        code = other.code;
    }
    return *this;
}

Error::~Error() {
    std::free(message);
    std::free(domain);
}

// The make-text rule.
#include "nxkit/text.h"

#include <cstring>

namespace nx::kit {

namespace {
std::string up_to_zero(const char *p, size_t n) {
    const void *zero = std::memchr(p, 0, n);
    return std::string(p, zero ? static_cast<const char *>(zero) - p : n);
}
} // namespace

Text make_text(const char *address, int32_t length) {
    if (!address || length == 0)
        return {};
    if (length == kZeroTerminated)
        return Text(std::string(address));
    if (length == kLengthPrefixed) {
        auto n = static_cast<unsigned char>(address[0]);
        return Text(up_to_zero(address + 1, n));
    }
    if (length < 0)
        return {};
    std::string s = up_to_zero(address, static_cast<size_t>(length));
    s.erase(s.find_last_not_of(' ') + 1);   // npos + 1 == 0: all blanks give ""
    return Text(std::move(s));
}

Text make_declared_text(const char *address, uint16_t length) {
    switch (length) {
    case 0xFFFF: return make_text(address, kZeroTerminated);
    case 0xFFFE: return make_text(address, kLengthPrefixed);
    default: return make_text(address, length);
    }
}

} // namespace nx::kit

// Owned texts of the per-table object and the make-text rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nx::kit {

// An owned text that can also be absent: the per-table object tells "no owner text" (null) from
// "an owner text of blanks" (empty), and so does this.
class Text {
public:
    Text() = default;
    explicit Text(std::string s) : value_(std::move(s)) {}

    bool null() const { return !value_.has_value(); }
    bool empty() const { return !value_ || value_->empty(); }  // null or ""
    // Zero-terminated, or nullptr when null.
    const char *c_str() const { return value_ ? value_->c_str() : nullptr; }
    std::string_view view() const { return value_ ? std::string_view(*value_) : std::string_view(); }
    const std::string *get() const { return value_ ? &*value_ : nullptr; }
    void reset() { value_.reset(); }
    friend bool operator==(const Text &, const Text &) = default;

private:
    std::optional<std::string> value_;
};

// Declared lengths with a meaning of their own (the 16-bit fields of the descriptors carry them
// as 0xFFFF and 0xFFFE).
inline constexpr int32_t kZeroTerminated = -1;
inline constexpr int32_t kLengthPrefixed = -2;

// The make-text rule: an owned copy of the text at `address`.
//   null address or length 0   -> null
//   kZeroTerminated            -> up to the first zero byte
//   kLengthPrefixed            -> the first byte holds the length, the text follows it
//   otherwise                  -> `length` bytes with trailing spaces removed (all spaces -> "")
// A copy stops at the first zero byte in every case, so the result is a proper zero-terminated
// text. REQUIRES: the caller's declared length (or terminator, or prefix) stays inside its buffer.
Text make_text(const char *address, int32_t length);

// The same for a 16-bit declared length of a descriptor (0xFFFF and 0xFFFE as above).
Text make_declared_text(const char *address, uint16_t length);

} // namespace nx::kit

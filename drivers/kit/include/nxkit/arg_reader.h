// Reading the packed argument list of a dispatch call.
//
//   args -> | arg 1 | arg 2 | ...      one after the other in call order, no padding,
//                                      unaligned, little-endian
//   key              8 bytes  address of a KeyDescriptor
//   pointer, count   4 bytes  (a count is signed)
//   mode, length,    2 bytes
//   seconds
//
// The list carries no length of its own: what a code takes is fixed by the operation table, and
// a caller passes at least that. A null list reads as zeros, so a handler asked for an argument
// that was never passed cannot read through a null address.
#pragma once

#include "nxrun/contract.h"

#include <cstdint>
#include <cstring>

namespace nx::kit {

class ArgReader {
public:
    explicit ArgReader(const uint8_t *args = nullptr) : at_(args) {}

    KeyDescriptor *key() { return take<KeyDescriptor *>(); }
    uint32_t pointer() { return u32(); }
    int32_t count() { return static_cast<int32_t>(u32()); }
    uint16_t mode() { return u16(); }
    uint16_t length() { return u16(); }
    uint16_t seconds() { return u16(); }

    uint32_t u32() {
        uint8_t b[4] = {};
        bytes(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint16_t u16() {
        uint8_t b[2] = {};
        bytes(b, 2);
        return uint16_t(b[0] | b[1] << 8);
    }
    // The next key without consuming it.
    KeyDescriptor *peek_key() const { return ArgReader(*this).key(); }
    const uint8_t *position() const { return at_; }

private:
    template <class T> T take() {
        T v{};
        bytes(&v, sizeof v); // addresses are native (little-endian on every target we build for)
        return v;
    }
    void bytes(void *out, size_t n) {
        if (!at_)
            return;
        std::memcpy(out, at_, n);
        at_ += n;
    }
    const uint8_t *at_;
};

// Building an argument list (tests, the runtime's own callers).
class ArgWriter {
public:
    ArgWriter &key(const KeyDescriptor *k) { return raw(&k, sizeof k); }
    ArgWriter &u32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return raw(b, 4);
    }
    ArgWriter &u16(uint16_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        return raw(b, 2);
    }
    const uint8_t *data() const { return size_ ? bytes_ : nullptr; }
    size_t size() const { return size_; }

private:
    ArgWriter &raw(const void *p, size_t n) {
        if (size_ + n <= sizeof bytes_) {
            std::memcpy(bytes_ + size_, p, n);
            size_ += n;
        }
        return *this;
    }
    uint8_t bytes_[32] = {};
    size_t size_ = 0;
};

} // namespace nx::kit

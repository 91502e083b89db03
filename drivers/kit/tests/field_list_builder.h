// Writing FieldLists for tests, byte by byte as a declaration would hold them.
#pragma once

#include "nxrun/contract.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace nx::kit::test {

// Collects the bytes of one field list; the calls must come in declaration order, because bytes
// are only appended and nothing is checked. Calls return the builder itself, so they chain. That
// freedom lets a test write broken lists as easily as good ones.
class FieldListBuilder {
public:
    // The group byte that opens a list is already in place, so a finished list needs one end()
    // more than its calls to group().
    FieldListBuilder() { bytes_.push_back(NX_FL_GROUP); }

    // 0x18, offset, label: the head of the next field.
    FieldListBuilder &field(uint16_t offset, std::string_view label) {
        bytes_.push_back(NX_FL_FIELD);
        u16(offset);
        bytes_.insert(bytes_.end(), label.begin(), label.end());
        bytes_.push_back(0);
        return *this;
    }
    FieldListBuilder &array(uint16_t dimension) {
        bytes_.push_back(NX_FL_ARRAY);
        u16(dimension);
        return *this;
    }
    FieldListBuilder &type(uint8_t code) {
        bytes_.push_back(code);
        return *this;
    }
    // Layout is code, 16-bit length, then the picture with a closing zero. The picture is always
    // written, so the parser has to step over it even where it isn't kept.
    FieldListBuilder &text(uint8_t code, uint16_t length, std::string_view picture) {
        bytes_.push_back(code);
        u16(length);
        bytes_.insert(bytes_.end(), picture.begin(), picture.end());
        bytes_.push_back(0);
        return *this;
    }
    FieldListBuilder &string(uint16_t length) { return text(NX_FL_STRING, length, "@s"); }
    FieldListBuilder &decimal(uint8_t bytes, uint8_t places) {
        bytes_.push_back(NX_FL_DECIMAL);
        bytes_.push_back(bytes);
        bytes_.push_back(places);
        return *this;
    }
    FieldListBuilder &group() { return type(NX_FL_GROUP); }
    FieldListBuilder &end() { return type(NX_FL_END); }
    FieldListBuilder &raw(uint8_t b) { return type(b); }

    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    // Low byte first: 512 (0x0200) is stored as 0x00, 0x02.
    void u16(uint16_t v) {
        bytes_.push_back(uint8_t(v));
        bytes_.push_back(uint8_t(v >> 8));
    }
    std::vector<uint8_t> bytes_;
};

} // namespace nx::kit::test

// A table declaration made at run time: the TableDescriptor, FieldList, key and memo descriptors
// and record buffer the driver reads, built from a table definition (stored or from a schema).
//
// The FieldList is rebuilt from the definition's absolute offsets. A group takes as members the
// fields that follow it and start inside it (offset below the group's offset plus its size);
// offsets are written relative to the enclosing group, an array gets one dimension prefix of its
// element count. The driver then derives the same field numbers, sizes and overlay flags, so the
// declaration matches the stored definition it came from.
#pragma once

#include "definitions.h"
#include "keys.h"

#include "nxrun/contract.h"

#include <deque>
#include <string>
#include <vector>

namespace vrxtool {

class Declaration {
public:
    // `name` is the file name with "\!TABLE"; `owner` may be empty. Not bound to a driver yet.
    // The descriptor keeps counts in bytes: `d` must pass vrx::check_definition_counts.
    Declaration(const vrx::Definition &d, std::string name, std::string_view owner, bool oem);
    ~Declaration();
    Declaration(const Declaration &) = delete;
    Declaration &operator=(const Declaration &) = delete;

    // Binds the descriptor to the VORLEX driver loaded like the application loads it; false with
    // the reason in `error` when the library cannot be had.
    bool bind_driver(std::string &error);

    TableDescriptor &descriptor() { return td_; }
    const vrx::Definition &definition() const { return def_; }
    std::span<uint8_t> record() { return record_; }
    const std::vector<uint8_t> &field_list() const { return field_list_; }
    KeyDescriptor &key(size_t i) { return keys_[i]; }
    // The memo buffer the driver allocated; before the driver has made it, a buffer of the
    // declaration's own (so that records can be checked before the file is touched).
    std::span<uint8_t> memo(size_t i);
    // Blank strings, zero numbers, blank memos.
    void clear();

private:
    vrx::Definition def_;
    std::string name_;
    std::string owner_;
    std::vector<uint8_t> field_list_;
    std::vector<uint8_t> record_;
    std::deque<std::string> texts_;
    std::deque<std::vector<int16_t>> components_;
    std::deque<KeyDescriptor> keys_;
    std::vector<KeyDescriptor *> key_list_;
    std::deque<MemoDescriptor> memos_;
    std::deque<std::vector<uint8_t>> spare_memos_; // until the driver has allocated its buffers
    std::vector<MemoDescriptor *> memo_list_;
    TableDescriptor td_{};
};

// The FieldList of a definition (see above).
std::vector<uint8_t> field_list_of(const vrx::Definition &d);
// The definition the driver stores for a declaration built from `d`: a FieldList holds no absent
// texts, so absent field labels and pictures become empty ones.
vrx::Definition stored_form(vrx::Definition d);
// The key's encoder shape (its components' types, places and directions).
vrx::KeyShape key_shape(const vrx::Definition &d, const vrx::DefKey &k, vrx::TextSet set);
// Descriptor key flags from the stored key flag byte (the driver's mapping, inverted).
uint16_t descriptor_key_flags(uint8_t stored);

} // namespace vrxtool

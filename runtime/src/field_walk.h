// Walks a FieldList, calling a visitor for every field with its absolute offset, element size,
// element count and whether it is an overlay (takes no storage of its own).
//
//   0x16                                  the record's group
//     0x18 off16 "LABEL\0" [0x17 dim16]... type [type bytes]    one field, repeated
//   0x00                                  end of the group
//
// type bytes: 0x0A/0x0B size8 places8; 0x12/0x13/0x14 length16 "picture\0"; 0x16 members... 0x00.
// A field is an overlay when its offset is not beyond the largest offset met so far in its group
// and the group has counted storage already; every member of an overlay group is one too.
// The list is the application's static data; the walk stops at the first byte it does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace nx::detail {

struct FieldVisit {
    uint8_t type;
    size_t offset;       // absolute, in the record
    size_t element_size; // one element (for a group: the storage its members count)
    size_t count;        // element count (product of the array dimensions)
    bool overlay;
};

// Returns false when the list is malformed (the fields met before the fault were visited).
bool walk_field_list(const uint8_t *field_list, const std::function<void(const FieldVisit &)> &visit);

} // namespace nx::detail

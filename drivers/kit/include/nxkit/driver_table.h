// The common head of every driver's per-table object.
//
// A driver derives its own table type from DriverTable (the keyed-file driver's VrxTable, the
// text driver's TextTable). The kit creates one at the first operation on a descriptor, hangs it
// on the descriptor's driver-object field and discards it at the moments the dispatch knows
// (after CLOSE, after COPY/CREATE/REMOVE/RENAME, after a failed OPEN/SHARE, after the kit
// commands on a closed table, after a failed creation). Because of that, reopening a table always
// rebuilds the object from the descriptor.
#pragma once

#include "nxkit/field_info.h"
#include "nxkit/text.h"
#include "nxrun/contract.h"

#include <cstdint>
#include <vector>

namespace nx::kit {

// Attribute bits of the head, taken from the descriptor's attributes.
enum : uint8_t {
    TABLE_ATTR_02 = 0x01,      // descriptor 0x02
    TABLE_ATTR_CREATE = 0x02,  // descriptor 0x04: create allowed
    TABLE_ATTR_08 = 0x04,      // descriptor 0x08
    TABLE_ATTR_OEM = 0x10      // descriptor 0x20: record text stored in the OEM set
};
uint8_t table_attributes(uint8_t descriptor_attributes);

struct DriverTable {
    DriverTable() = default;
    DriverTable(const DriverTable &) = delete;
    DriverTable &operator=(const DriverTable &) = delete;
    virtual ~DriverTable() = default;

    Text name;                      // the file name, trailing blanks removed; a driver may replace
                                    // it with the full name it opened
    Text second_name;
    Text owner;
    Text options;                   // the declaration's driver option string
    uint8_t attributes = 0;         // TABLE_ATTR_*
    uint8_t *record = nullptr;      // the descriptor's record buffer
    uint16_t record_length = 0;

    // The driver's MemoInfo and KeyInfo arrays. The driver owns them in its own part (its build
    // hooks fill them); the head only sees where they start, so that KEY_NUMBER can count a key's
    // place by the driver's real KeyInfo size.
    const void *memo_array = nullptr;
    uint16_t memo_count = 0;
    const void *key_array = nullptr;
    uint16_t key_count = 0;

    std::vector<FieldInfo> fields;  // field array and count

    uint16_t open_mode = 0;
    uint16_t last_sequential = 0;   // the last operation recorded with action 0x0004
    uint16_t state = 0;             // NX_STATE_* bits
    uint16_t after = 0;             // NX_AFTER_* actions of the running operation
    TableDescriptor *descriptor = nullptr;
    const void *current_key = nullptr; // a KeyInfo of key_array, or null for file order

    bool is_open() const { return state & NX_STATE_OPEN; }
    bool has(uint16_t bits) const { return (state & bits) == bits; }
};

// The per-table object of a descriptor, or null.
inline DriverTable *table_of(const TableDescriptor *td) {
    return td ? static_cast<DriverTable *>(td->driver_object) : nullptr;
}

} // namespace nx::kit

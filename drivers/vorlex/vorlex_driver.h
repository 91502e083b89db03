// The VORLEX driver's per-table object and the key and memo tables it hangs on a declaration.
//
// A VrxTable is made by the kit at the first operation on a descriptor (definitions.cpp builds
// its KeyInfo and MemoInfo arrays), given its file, handles and key files by OPEN, SHARE and the
// operations that open a table for their own duration, and released by CLOSE (or when the kit
// discards it). The `VORLEX` entry and the handler table are in registration.cpp; the handlers
// in operations.cpp.
#pragma once

#include "definitions.h"
#include "engine.h"
#include "keys.h"
#include "records.h"

#include "nxkit/driver_definition.h"
#include "nxkit/text.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vrx {

// Key flags as the driver keeps them (the stored definition carries this byte).
enum : uint8_t {
    kKeyDuplicates = 0x01,
    kKeyOptional = 0x02,
    kKeyNoCase = 0x04,
    kKey08 = 0x08,
    kKey10 = 0x10,
    kKeyIndex = 0x20,   // not kept up to date by additions and changes; BUILD brings it up to date
    kKeyDynamic = 0x40, // components given at BUILD time; entries in a private in-memory file
};

struct KeyComponent {
    uint16_t field = 0;      // 1-based field number (FieldInfo::number)
    uint16_t descending = 0;
};

struct KeyInfo {
    nx::kit::Text name, label;
    std::vector<KeyComponent> components;
    uint8_t flags = 0;
    KeyDescriptor *descriptor = nullptr;
    uint16_t number = 0;
    KeyShape shape;                        // the components as the encoder needs them
    // Where the key's entries live: the table's file, or the private file of a dynamic index.
    VrxFile *file = nullptr;
    std::unique_ptr<VrxFile> private_file;
    std::unique_ptr<ItemHandle> counter;   // designates the key's counter item
    std::vector<uint8_t> old_entry, new_entry; // working buffers of a record's change

    bool duplicates() const { return flags & kKeyDuplicates; }
    bool optional() const { return flags & kKeyOptional; }
    bool index() const { return flags & kKeyIndex; }
    bool dynamic() const { return flags & kKeyDynamic; }
};

struct MemoInfo {
    nx::kit::Text name, label;
    std::unique_ptr<char[]> buffer;        // `size` bytes, blank-filled; the descriptor points here
    uint16_t size = 0;
    uint16_t flags = 0;                    // bit 1 (0x02): raw bytes, never converted
    MemoDescriptor *descriptor = nullptr;
    std::unique_ptr<ItemHandle> insert;    // new chunks go in next to the previous ones

    bool raw() const { return flags & 0x02; }
    std::span<uint8_t> bytes() { return {reinterpret_cast<uint8_t *>(buffer.get()), size}; }
};

// VrxTable flags
enum : uint8_t {
    kOpen = 0x01,
    kHoldArmed = 0x02,
    kHeld = 0x04,
    kWatchArmed = 0x08,
    kWatchActive = 0x10,
    kSkipMemosArmed = 0x20,
    kSkipMemosActive = 0x40,
};

struct VrxTable : nx::kit::DriverTable {
    VrxTable() = default;
    ~VrxTable() override;

    std::vector<KeyInfo> keys;             // never resized after the build: descriptors point in
    std::vector<MemoInfo> memos;
    uint8_t flags = 0;
    Stored4 id{};
    uint16_t sequence_mode = 0;
    KeyInfo *sequence_key = nullptr;
    std::vector<uint8_t> position;         // a data-record key, or an entry of the sequence key
    Stored4 position_record{};             // the record number the position carries
    Stored4 current{};                     // zero: no current record
    std::string position_text;
    int16_t hold_limit = -1;
    std::vector<uint8_t> saved;            // the record as last read or written, ANSI form
    // Working buffers of the reads, kept so that a walk or a lookup allocates nothing per record.
    std::vector<uint8_t> read_image;       // a stored image while the memos are read
    std::vector<uint8_t> step_key;         // the key of the candidate a step moves to
    std::vector<uint8_t> lookup_key;       // the entry a GET_KEY looks for
    ComponentMemo memo_now, memo_before;   // encoded components of the images of one change
    std::vector<int32_t> entry_deltas;     // per key: entries added less entries removed, one change
    uint32_t hold_start = 0;
    std::string table_name;                // the table inside the file
    FileUse file;
    std::unique_ptr<ItemHandle> counter;   // the record counter
    std::unique_ptr<ItemHandle> insert;    // rests on the last record added

    bool oem() const { return attributes & nx::kit::TABLE_ATTR_OEM; }
    bool has_current() const { return number_of(current) != 0; }
    std::span<uint8_t> buffer() { return {record, record_length}; }
    VrxFile &vf() { return *file.get(); }
    KeyInfo *key_of(const KeyDescriptor *kd) {
        return kd ? static_cast<KeyInfo *>(kd->driver_key) : nullptr;
    }
    // Releases the file, its handles and the key files (the table is closed).
    int release();
};

} // namespace vrx

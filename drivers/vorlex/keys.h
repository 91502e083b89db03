// Keys of a Vorlex table: key values built from a record so that plain byte comparison orders
// records as the key demands, and the key entries that follow every change of a record.
//
// A key entry in the file's tree (one per record and key):
//
//   key without duplicates   key: id(4) n(1) value(len)             data: recno(4)
//   key with duplicates      key: id(4) n(1) value(len) recno(4)    data: none
//
// id is the table id and recno the record number, both as stored (big-endian); n the key's
// number in declaration order. A key value is the concatenation of one encoded component per key
// component, each exactly as wide as its field:
//
//   type 1, 4, 5, 11..17, 21+    the field's bytes as they stand
//   type 2, 6 (signed)           byte order reversed (little- to big-endian), top bit flipped
//   type 3, 7 (unsigned)         byte order reversed
//   type 8, 9 (floating)         reversed; a non-negative value gets its top bit set, a negative
//                                one is inverted instead (so more negative sorts lower)
//   type 10 (packed decimal)     a negative value (sign nibble not 0) loses its sign nibble and
//                                is inverted; then the top bit is flipped
//   type 18, 19, 20 (text)       copied (19 padded with spaces after its terminator, 20 without
//                                its length byte and padded with zeros), upper-cased for a
//                                case-insensitive key, then passed through the key collation
//
// A descending component is inverted (every byte XOR 0xFF) on top of that; for floating and
// decimal values the negative case flips that decision, which is what keeps the order reversed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vrx {

// One component of a key as the encoder needs it: the field's type code, where it lies in the
// record and how wide it is, and its direction.
struct KeyPart {
    uint8_t type = 0;
    uint16_t offset = 0;
    uint16_t size = 0;
    bool descending = false;
};

// Which character set the table keeps on disk decides the collation variant.
enum class TextSet : uint8_t { Ansi, Oem };

struct KeyShape {
    std::vector<KeyPart> parts;
    bool nocase = false;
    TextSet set = TextSet::Ansi;
};

// The key value's length: the sum of the component sizes.
size_t key_value_length(const KeyShape &shape);

// Encodes one component of `record` into `out` (part.size bytes).
void encode_component(const KeyPart &part, std::span<const uint8_t> record, bool nocase, TextSet set,
                      std::span<uint8_t> out);

// Encodes the whole key value of `record` into `out` (key_value_length bytes).
void build_key_value(const KeyShape &shape, std::span<const uint8_t> record, std::span<uint8_t> out);
std::vector<uint8_t> key_value(const KeyShape &shape, std::span<const uint8_t> record);

// True when the component is blank in `record`: text types 18 and 22 all spaces, types 19 and 20
// a zero first byte, every other type all zero bytes.
bool is_blank_component(const KeyPart &part, std::span<const uint8_t> record);
// True when every component is blank (the caller asks only for optional keys).
bool all_components_blank(const KeyShape &shape, std::span<const uint8_t> record);

// The components of one record image already encoded during one change of the record: keys that
// repeat a field (every key of the catalogue ends with the location) copy its encoding instead of
// building it again. Valid only while the image stays as it is: begin() it for every change.
class ComponentMemo {
public:
    void begin(const uint8_t *image);
    const uint8_t *image() const { return image_; }
    // Encodes `part` of the image into `out`, or copies an earlier encoding of the same part.
    void encode(const KeyPart &part, std::span<const uint8_t> record, bool nocase, TextSet set,
                std::span<uint8_t> out);

private:
    struct Done {
        KeyPart part;
        bool nocase;
        TextSet set;
        size_t at;
    };
    const uint8_t *image_ = nullptr;
    std::vector<Done> done_;
    std::vector<uint8_t> bytes_;
};

// ---- Key entries of a table -------------------------------------------------------------------
struct VrxTable;
struct KeyInfo;
class VrxFile;
struct Item;

// The key bytes of key k's entry for a key value and record number (id n value [recno]).
std::vector<uint8_t> entry_key(const VrxTable &t, const KeyInfo &k, std::span<const uint8_t> value,
                               const std::array<uint8_t, 4> &recno);
// The entry key of `record` under `recno`, blank or not (lookups and positions).
void entry_of(const VrxTable &t, const KeyInfo &k, std::span<const uint8_t> record,
              const std::array<uint8_t, 4> &recno, std::vector<uint8_t> &key);
// The entry of `record` under `recno`; false when the key is optional and the record blank in it.
bool make_entry(const VrxTable &t, const KeyInfo &k, std::span<const uint8_t> record,
                const std::array<uint8_t, 4> &recno, std::vector<uint8_t> &key);
// True when the key is optional and every component of the record is blank.
bool is_blank(const KeyInfo &k, std::span<const uint8_t> record);
// The record number an entry item carries (its data, or the end of its key for duplicates).
std::array<uint8_t, 4> entry_record(const KeyInfo &k, const Item &entry);
// True when the item is an entry of key k of the table.
bool is_entry_of(const VrxTable &t, const KeyInfo &k, const Item *item);

// Adds, changes or removes the entries of every key for one record: `now` is the new image (null
// when the record goes), `before` the old one (null for a new record). Keys that are indexes, or
// every key when `appending`, only have their build mark lowered. A duplicate in a key without
// duplicates undoes the keys already updated and answers 40.
int update_keys(VrxTable &t, const uint8_t *now, const uint8_t *before, const std::array<uint8_t, 4> &recno,
                bool appending);
// Gives a dynamic index a new, empty private file holding only its counter.
void fresh_private_file(VrxTable &t, KeyInfo &k);
// Brings the key up to date from its build mark; 0, 40 (duplicates left out) or a commit error.
int build_key(VrxTable &t, KeyInfo &k);
// Gives a dynamic index its components from "name,-name,+name" and builds it; 76 for a name
// that matches no field.
int build_dynamic_index(VrxTable &t, KeyInfo &k, std::string_view components);
// The entry matching the record's value (for a key with duplicates the first with that value).
const Item *key_lookup(VrxTable &t, KeyInfo &k, std::span<const uint8_t> record);
// True when storing `record` as record `current` would duplicate key k.
bool would_duplicate(VrxTable &t, KeyInfo &k, std::span<const uint8_t> record,
                     const std::array<uint8_t, 4> &current);

// The key's counter: its entry count and build mark (0 = complete).
struct KeyCounter {
    uint32_t count = 0;
    uint32_t mark = 0;
};
KeyCounter read_key_counter(VrxTable &t, const KeyInfo &k);
void write_key_counter(VrxTable &t, const KeyInfo &k, const KeyCounter &c);

} // namespace vrx

// FieldList parsing: the byte-coded record description of a declaration, turned into FieldInfo.
//
//   list    := 0x16 entries 0x00                     the record is the outermost group
//   entry   := 0x18 off16 label 0x00 (0x17 dim16)* type
//   type    := code                                  numbers (sizes in FieldRules::element_size)
//            | 0x0A|0x0B bytes8 places8              packed decimals
//            | 0x12|0x13|0x14 len16 picture 0x00     texts
//            | 0x16 entries 0x00                     a group; offsets inside are relative to it
//
// 16-bit numbers are little-endian. A field is an overlay when its absolute offset is not beyond
// the largest offset met so far in its group and the group has counted storage already; overlays
// take no storage, and every member of an overlay group is an overlay too.
#pragma once

#include "nxkit/text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nx::kit {

struct FieldInfo {
    uint8_t type = 0;               // FieldList type code (NX_FL_*)
    uint16_t offset = 0;            // absolute offset in the record
    std::string label;              // "URL:LOCATION"
    Text second_text;               // set only for definitions loaded by IMPORTFILE
    uint16_t element_count = 1;     // product of the array dimensions
    uint16_t size = 0;              // element size times element count (a group: its members' storage)
    uint16_t overlay = 0;           // 1 when the field overlays earlier storage
    uint16_t number = 0;            // 1-based position in FieldList order, groups included
    uint16_t text_length = 0;       // texts: declared length; decimals: byte count
    uint8_t decimal_places = 0;     // decimals
    Text picture;                   // texts (when the rules keep pictures for the type)
};

// How a driver treats each type code of a FieldList.
enum class TypeUse : uint8_t { Refused, Stored, OverlayOnly };

struct FieldRules {
    std::array<TypeUse, 256> use{};  // by type code
    uint16_t max_dimensions = 255;   // more array prefixes than this on a non-overlay: 47
    uint32_t max_text_length = 0;    // a longer non-overlay text gives 47; 0 = no limit
    bool keep_all_pictures = true;   // false: keep the picture of fixed texts (0x12) only
};

// The two columns of the type table.
FieldRules vorlex_field_rules();
FieldRules ascii_field_rules();

// The size of one element of a fixed-size type, 0 for the types whose size is given in the list.
uint16_t element_size(uint8_t type);

struct ParsedFields {
    std::vector<FieldInfo> fields;
    uint32_t storage = 0;           // bytes the record's non-overlay fields take
};

// Parses a whole FieldList (starting with its 0x16) into `out`. Reads at most `list.size()` bytes:
// a list that ends early gives 75 and nothing is read past it. `record_length` bounds every
// non-overlay field and every overlay (0 = unbounded): a field that would reach past the record
// gives 75. Returns 0, 75 (malformed), 79 (type not stored by the driver), 47 (limits), 8 (memory).
// On failure `out` is left empty.
int parse_field_list(std::span<const uint8_t> list, const FieldRules &rules, uint32_t record_length,
                     ParsedFields &out);

// The span to give parse_field_list for a list known only by its address (a declaration's static
// data): it must end with the 0x00 of its outermost group; reading stops there.
std::span<const uint8_t> unbounded_field_list(const uint8_t *list);

} // namespace nx::kit

// A table's definition as JSON, the form `vrx schema` prints and `vrx load --schema` reads:
//
//   {"table": "UNNAMED", "record_length": 215,
//    "fields": [{"label": "URL:LOCATION", "type": "string", "offset": 0, "size": 128,
//                "length": 128, "picture": "@S60"},
//               {"label": "URL:RATING", "type": "decimal", "offset": 203, "size": 2,
//                "bytes": 2, "places": 0}, ...],
//    "memos": [{"label": "URL:SITEINFO", "size": 500, "raw": false}],
//    "keys": [{"label": "URL:K_LOCATION", "flags": 6,
//              "components": [{"field": "URL:LOCATION", "descending": false}]}]}
//
// Fields come in field order (a group is followed by its members). Optional members: "elements"
// (above 1 for an array), "overlay" (true for a field that shares storage with an earlier one),
// "name" (a memo's or key's external name). Absent texts are left out; empty texts print as "".
// A component names its field by label, or by 1-based number when the label is missing or not
// unique. Key flags are the stored byte: 1 duplicates, 2 blank records left out, 4 case folded,
// 8 and 16 carried, 32 an index built on request, 64 a dynamic index.
#pragma once

#include "definitions.h"
#include "json.h"

#include <optional>
#include <string>

namespace vrxtool {

// "string", "decimal", ...; null for a code without a name.
const char *type_name(uint8_t code);
std::optional<uint8_t> type_code(std::string_view name);
// Bytes of one element of a type without parameters (0 for the others).
uint16_t fixed_element_size(uint8_t code);

Json schema_to_json(const std::string &table, const vrx::Definition &d);

struct Schema {
    std::string table;        // empty when the JSON names none
    vrx::Definition definition;
    bool oem = false;         // "oem": true, the table keeps its text in the OEM set
};
// Reads a schema; on failure answers nullopt with the reason in `error`.
std::optional<Schema> schema_from_json(const Json &j, std::string &error);

// The JSON member name of each field: its label, or "#n" when the label is absent or repeated.
std::vector<std::string> field_names(const vrx::Definition &d);

} // namespace vrxtool

// Records as JSON objects and CSV rows, and back.
//
//   {"recno": 2, "URL:LOCATION": "http://example.org/", "URL:RATING": 7, "URL:SITEINFO": "..."}
//
// One member per stored field in field order (groups and overlay fields are left out: their
// bytes belong to other fields), then one per memo, by the names of field_names(). Text fields
// lose their trailing blanks (a cstring ends at its zero, a pstring after its length byte) and
// are shown as UTF-8 (see text_codec.h); integers, reals and decimals are JSON numbers (a decimal keeps its places:
// 12.50); an array is a JSON list of its elements. Reading back, a missing member leaves the
// field blank or zero; "recno" is ignored (a loaded record gets a new number).
#pragma once

#include "declaration.h"
#include "json.h"

#include <string>
#include <vector>

namespace vrxtool {

class RecordCodec {
public:
    explicit RecordCodec(Declaration &table);

    // The record buffer and memo buffers as one JSON object, with `recno` first, appended to
    // `out` (written straight into the output: no JSON value is built).
    void append_json(uint32_t recno, std::string &out);
    // The names of the CSV header (recno first).
    std::vector<std::string> columns() const;
    // The same values as CSV cells (texts plain, numbers as their JSON text, lists as JSON).
    std::vector<std::string> to_cells(uint32_t recno);

    // Fills the record and memo buffers from a JSON object (cleared first). False with the reason
    // in `error` when a member is unknown, of the wrong kind or does not fit its field.
    bool from_json(const Json &object, std::string &error);

private:
    struct Column {
        std::string name;
        size_t field = 0;   // index into the definition's fields, or the memo's index
        bool memo = false;
        std::string member; // `, "NAME": ` as the object writes it
    };
    // One value as JSON text; `quote` false leaves a text plain (a CSV cell).
    void append_value(const Column &c, std::string &out, bool quote);
    void append_field(const vrx::DefField &f, size_t element, std::string &out, bool quote);
    bool set_field(const vrx::DefField &f, size_t element, const Json &v, std::string &error);

    Declaration &table_;
    std::vector<Column> columns_;
    std::string scratch_; // a text shown before it is quoted
};

// One CSV line: cells joined by commas, quoted when they hold a comma, a quote, a line break or
// leading/trailing blanks (quotes doubled).
std::string csv_line(const std::vector<std::string> &cells);

} // namespace vrxtool

// The search behind "&Find Locations...": every LINKARY record whose location, description,
// category, keyword or site information contains a text, letter case and accents ignored, best
// matches first (location or description), then in location order.
//
// The index keeps, per record, its image and file-order position, and the folded texts of the
// shown fields and the memo in two long strings (location + description; category + keyword +
// site information), each field ended by a 0 byte:
//
//   primary    "http://el-pais.example\0el pais\0" "http://..."       starts[i]: record i
//   secondary  "news\0prensa\0diario de madrid\0"  "..."
//
// A search runs one find over each string and maps a hit to its record by the starts, so it reads
// each folded byte once. It is read through the driver (memo included) and read again only when
// the file's change counter has moved.
#pragma once

#include "location_form.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace linkary {

// NFKD, combining marks dropped, case folded; control characters become blanks. UTF-8 in and
// out; bytes that are not UTF-8 are read as Windows-1252 (as the screen shows them).
std::string fold_for_search(std::string_view text);

class LocationIndex {
public:
    struct Entry {
        LinkaryImage record;
        std::string position;  // file order
    };

    void clear();
    // Records in any order; finish() puts them in location order.
    void add(const LinkaryImage &record, std::string_view memo, std::string position);
    void finish();

    // The entries that contain `text` (folded), best first; none for a blank text.
    std::vector<uint32_t> search(std::string_view text) const;

    const Entry &at(uint32_t i) const { return entries_[i]; }
    size_t size() const { return entries_.size(); }

private:
    struct Texts {
        std::string text;
        std::vector<uint32_t> starts;  // one per entry, plus the end
    };
    void scan(const Texts &t, std::string_view folded, std::vector<uint8_t> &hit, uint8_t rank) const;

    std::vector<Entry> entries_;
    std::vector<std::string> pending_primary_, pending_secondary_;  // until finish()
    Texts primary_, secondary_;
};

// Reads every LINKARY record, memo included, into `index` (LINKARY is open).
void read_location_index(LocationIndex &index);

// The name of the file LINKARY is stored in, as its driver reports it (a file statement: asked
// once, when a window that follows the file opens).
std::string linkary_file_name();
// The change counter in the header of that file, raised by every commit; -1 when it cannot be
// read (the index is then read again at every refresh). Read without a file statement.
int64_t change_counter_of(const std::string &file);

} // namespace linkary

// Linkary's data dictionary: the three tables as the runtime and the drivers see them, their record
// buffers, the memo buffer and the globals through which the procedures talk to each other.
//
// Everything here is static program data that exists before main() runs. The descriptors' dispatch
// fields stay null: the runtime's loader binds them by the driver name kept beside each descriptor
// in table_bindings().
//
// Names follow the labels: url::LOCATION is the field URL:LOCATION, url::K_LOCATION its key,
// cat::CATEGORY the field CAT:CATEGORY, asc::LINE the line of the text file.
#pragma once

#include "nxrun/contract.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace linkary {

// ---- Fields -----------------------------------------------------------------------------------
// Where a field lives in its record buffer and how it is shown.
struct Field {
    const char *label;     // "URL:LOCATION"
    uint8_t type;          // FieldList type code (NX_FL_STRING, NX_FL_DECIMAL)
    uint16_t offset;       // from the start of the record
    uint16_t width;        // bytes in the record
    const char *picture;   // display/entry picture ("@S60")
};

namespace url {
inline constexpr Field LOCATION{"URL:LOCATION", NX_FL_STRING, 0, 128, "@S60"};
inline constexpr Field DESCRIPTION{"URL:DESCRIPTION", NX_FL_STRING, 128, 60, "@S60"};
inline constexpr Field CATEGORY{"URL:CATEGORY", NX_FL_STRING, 188, 15, "@S15"};
inline constexpr Field RATING{"URL:RATING", NX_FL_DECIMAL, 203, 2, "@N2"};  // DECIMAL(2,0)
inline constexpr Field KEYWORD{"URL:KEYWORD", NX_FL_STRING, 205, 10, "@s10"};
inline constexpr uint16_t kRecordLength = 215;
inline constexpr uint16_t kSiteInfoSize = 500;  // MEMO(500) URL:SITEINFO
inline constexpr uint8_t kRatingDigits = 2;
extern KeyDescriptor K_LOCATION;  // LOCATION; unique, blank has no entry, no case   (0x06)
extern KeyDescriptor K_CATEGORY;  // CATEGORY, LOCATION; duplicates, no case        (0x05)
extern KeyDescriptor K_RATING;    // RATING, LOCATION
extern KeyDescriptor K_KEYWORD;   // KEYWORD, LOCATION
extern MemoDescriptor SITEINFO;   // "Information about site"
} // namespace url

namespace cat {
inline constexpr Field CATEGORY{"CAT:CATEGORY", NX_FL_STRING, 0, 15, "@s15"};
inline constexpr uint16_t kRecordLength = 15;
extern KeyDescriptor K_CATEGORY;  // CATEGORY; unique, blank has no entry, no case (0x06)
} // namespace cat

namespace asc {
inline constexpr Field LINE{"ASC:LINE", NX_FL_STRING, 0, 512, "@s512"};
inline constexpr uint16_t kRecordLength = 512;
} // namespace asc

// ---- Tables -----------------------------------------------------------------------------------
inline constexpr uint8_t kTableAttributes = 0x14;  // create allowed, plus the runtime's 0x10
extern TableDescriptor LINKARY;     // prefix URL, disk name "LINKARY", driver VORLEX
extern TableDescriptor CATEGORIES;  // prefix CAT, disk name "CATEGORIES", driver VORLEX
extern TableDescriptor TEXTFILE;    // prefix ASC, disk name TextFileName, driver ASCII

// The FieldList bytes each descriptor points at.
std::span<const uint8_t> linkary_field_list();
std::span<const uint8_t> categories_field_list();
std::span<const uint8_t> textfile_field_list();

// What the loader reads to bind each descriptor's dispatch field.
struct TableBinding {
    TableDescriptor *table;
    const char *label;    // "LINKARY"
    const char *prefix;   // "URL"
    const char *driver;   // registered driver name: "VORLEX", "ASCII"
};
std::span<const TableBinding> table_bindings();

// ---- Record buffers and the memo buffer -------------------------------------------------------
// Blank strings and zero numbers when the program starts.
extern std::array<uint8_t, url::kRecordLength> LinkaryRecord;
extern std::array<uint8_t, cat::kRecordLength> CategoriesRecord;
extern std::array<uint8_t, asc::kRecordLength> TextFileRecord;
// URL:SITEINFO as the program reaches it: through the memo descriptor, so that it follows a driver
// that hangs a buffer of its own there. Before any driver has, this is the program's own buffer.
std::span<char> siteinfo_buffer();

// ---- Globals ----------------------------------------------------------------------------------
extern int32_t PendingRequest;
extern int32_t LastResponse;
extern int32_t LinkaryUseCount;
extern int32_t CategoriesUseCount;
extern int32_t TextFileUseCount;
inline constexpr size_t kTextFileNameLength = 255;
inline constexpr size_t kStartupDirectoryLength = 128;
extern std::array<char, kTextFileNameLength> TextFileName;          // STRING(255), TEXTFILE's disk name
extern std::array<char, kStartupDirectoryLength> StartupDirectory;  // STRING(128)

namespace req {
inline constexpr int32_t Insert = 1;
inline constexpr int32_t Change = 2;
inline constexpr int32_t Delete = 3;
inline constexpr int32_t Select = 4;
} // namespace req
namespace resp {
inline constexpr int32_t Completed = 1;
inline constexpr int32_t Cancelled = 2;
} // namespace resp

// ---- Field assignment -------------------------------------------------------------------------
// A text assigned to a field of n bytes keeps what fits, cut so that no UTF-8 character is split
// (bytes that are not UTF-8, such as Windows-1252 text, are cut at n).
std::string_view cut_to(std::string_view text, size_t n);
// Without trailing blanks (the fields are blank-padded, so those are not significant).
std::string_view trim_right(std::string_view text);
std::string_view trim_left(std::string_view text);  // without leading blanks ("left-justified")
// a-z in capitals, every other byte as it is: how the keys that ignore letter case compare.
std::string upper_ascii(std::string_view text);

// Reads and writes a STRING field: the text is cut to the field and padded with blanks.
void put_string(std::span<uint8_t> record, const Field &field, std::string_view text);
std::string_view get_string(std::span<const uint8_t> record, const Field &field);  // trailing blanks removed
// The same for a text variable such as TextFileName or StartupDirectory.
void put_text(std::span<char> to, std::string_view text);
std::string_view get_text(std::span<const char> from);
// The packed decimal of URL:RATING: sign nibble then the digits, most significant first.
void put_decimal(std::span<uint8_t> record, const Field &field, int32_t value);
int32_t get_decimal(std::span<const uint8_t> record, const Field &field);

// One LINKARY record with its memo, as the imports make them and the export reads them. The texts
// are already cut to their fields and hold no trailing blanks.
struct LinkRecord {
    std::string location, description, category, keyword, siteinfo;
    int32_t rating = 0;
    bool operator==(const LinkRecord &) const = default;
};
// Fills the record buffer and the memo buffer (both cleared first: blanks, rating 0).
void store(const LinkRecord &link, std::span<uint8_t> record, std::span<char> memo);
LinkRecord load(std::span<const uint8_t> record, std::span<const char> memo);
// Blanks every string field and zeroes the rating.
void clear_linkary(std::span<uint8_t> record, std::span<char> memo);

} // namespace linkary

// The declarations of LINKARY, CATEGORIES and TEXTFILE as initialised program data.
//
// A FieldList, as built here for each table (all numbers little-endian):
//
//   16                                  the record is one group
//   18 oo oo  label 00  12 ll ll  picture 00      a STRING field: offset, label, length, picture
//   18 oo oo  label 00  0A bb pp                  a DECIMAL field: offset, label, bytes, places
//   ...                                 one entry per field, in field order (1, 2, ...)
//   00                                  end of the group
//
// The lists are computed at compile time from the Field constants of dictionary.h, so the bytes the
// drivers read and the offsets the procedures use cannot drift apart.
#include "dictionary.h"

#include <algorithm>
#include <array>

namespace linkary {
namespace {

constexpr size_t text_size(const char *s) {
    size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

constexpr size_t entry_size(const Field &f) {
    size_t n = 1 + 2 + text_size(f.label) + 1 + 1;  // 0x18, offset, label, type code
    if (f.type == NX_FL_STRING)
        n += 2 + text_size(f.picture) + 1;
    else
        n += 2;  // byte count, decimal places
    return n;
}

template <size_t N>
constexpr size_t field_list_size(const std::array<Field, N> &fields) {
    size_t n = 2;  // 0x16 ... 0x00
    for (const Field &f : fields)
        n += entry_size(f);
    return n;
}

template <size_t Size, size_t N>
constexpr std::array<uint8_t, Size> make_field_list(const std::array<Field, N> &fields) {
    std::array<uint8_t, Size> out{};
    size_t at = 0;
    auto put = [&](uint8_t b) { out[at++] = b; };
    auto put16 = [&](uint16_t v) {
        put(uint8_t(v & 0xFF));
        put(uint8_t(v >> 8));
    };
    auto put_text = [&](const char *s) {
        for (size_t i = 0; s[i] != '\0'; ++i)
            put(uint8_t(s[i]));
        put(0);
    };
    put(NX_FL_GROUP);
    for (const Field &f : fields) {
        put(NX_FL_FIELD);
        put16(f.offset);
        put_text(f.label);
        put(f.type);
        if (f.type == NX_FL_STRING) {
            put16(f.width);
            put_text(f.picture);
        } else {
            put(uint8_t(f.width));  // DECIMAL(2,0): 2 bytes, no places
            put(0);
        }
    }
    put(NX_FL_END);
    return out;
}

constexpr std::array kLinkaryFields{url::LOCATION, url::DESCRIPTION, url::CATEGORY, url::RATING,
                                    url::KEYWORD};
constexpr std::array kCategoriesFields{cat::CATEGORY};
constexpr std::array kTextFileFields{asc::LINE};

constexpr auto kLinkaryFieldList =
    make_field_list<field_list_size(kLinkaryFields)>(kLinkaryFields);
constexpr auto kCategoriesFieldList =
    make_field_list<field_list_size(kCategoriesFields)>(kCategoriesFields);
constexpr auto kTextFileFieldList =
    make_field_list<field_list_size(kTextFileFields)>(kTextFileFields);

// The records have no gaps and the memo lives outside them.
static_assert(url::KEYWORD.offset + url::KEYWORD.width == url::kRecordLength);
static_assert(url::RATING.width == url::kRatingDigits / 2 + 1);
static_assert(cat::CATEGORY.width == url::CATEGORY.width);

// A record buffer as the program starts with it: blank strings, zero numbers.
template <size_t N, size_t F>
constexpr std::array<uint8_t, N> blank_record(const std::array<Field, F> &fields) {
    std::array<uint8_t, N> r{};
    for (const Field &f : fields)
        for (size_t i = 0; i < f.width; ++i)
            r[f.offset + i] = f.type == NX_FL_STRING ? uint8_t(' ') : 0;
    return r;
}

template <size_t N>
constexpr std::array<char, N> blanks() {
    std::array<char, N> a{};
    a.fill(' ');
    return a;
}

// Key components: 1-based positions in the FieldList.
constexpr int16_t kLocationOnly[] = {1};
constexpr int16_t kCategoryLocation[] = {3, 1};
constexpr int16_t kRatingLocation[] = {4, 1};
constexpr int16_t kKeywordLocation[] = {5, 1};
constexpr int16_t kCategoryOnly[] = {1};

constexpr uint16_t kUniqueKey = NX_KEY_OPTIONAL | NX_KEY_NOCASE;        // 0x06
constexpr uint16_t kSecondaryKey = NX_KEY_DUPLICATES | NX_KEY_NOCASE;   // 0x05

// Disk names are char* in the contract (the text file's is a variable), so the constants are
// arrays of their own.
char kLinkaryName[] = "LINKARY";
char kCategoriesName[] = "CATEGORIES";

constinit auto gSiteInfo = blanks<url::kSiteInfoSize>();

} // namespace

// ---- Buffers and globals ----------------------------------------------------------------------
constinit std::array<uint8_t, url::kRecordLength> LinkaryRecord =
    blank_record<url::kRecordLength>(kLinkaryFields);
constinit std::array<uint8_t, cat::kRecordLength> CategoriesRecord =
    blank_record<cat::kRecordLength>(kCategoriesFields);
constinit std::array<uint8_t, asc::kRecordLength> TextFileRecord =
    blank_record<asc::kRecordLength>(kTextFileFields);
constinit std::array<char, kTextFileNameLength> TextFileName = blanks<kTextFileNameLength>();
constinit std::array<char, kStartupDirectoryLength> StartupDirectory = blanks<kStartupDirectoryLength>();
int32_t PendingRequest = 0;
int32_t LastResponse = 0;
int32_t LinkaryUseCount = 0;
int32_t CategoriesUseCount = 0;
int32_t TextFileUseCount = 0;

// ---- Keys, memo, descriptors ------------------------------------------------------------------
namespace url {
constinit KeyDescriptor K_LOCATION{nullptr, 0, "URL:K_LOCATION", 14, nullptr, kUniqueKey, 1, kLocationOnly, &LINKARY};
constinit KeyDescriptor K_CATEGORY{nullptr, 0, "URL:K_CATEGORY", 14, nullptr, kSecondaryKey, 2, kCategoryLocation, &LINKARY};
constinit KeyDescriptor K_RATING{nullptr, 0, "URL:K_RATING", 12, nullptr, kSecondaryKey, 2, kRatingLocation, &LINKARY};
constinit KeyDescriptor K_KEYWORD{nullptr, 0, "URL:K_KEYWORD", 13, nullptr, kSecondaryKey, 2, kKeywordLocation, &LINKARY};
constinit MemoDescriptor SITEINFO{nullptr, 0, "URL:SITEINFO", 12, gSiteInfo.data(), nullptr, 0, 0, kSiteInfoSize};
} // namespace url

namespace cat {
constinit KeyDescriptor K_CATEGORY{nullptr, 0, "CAT:K_CATEGORY", 14, nullptr, kUniqueKey, 1, kCategoryOnly, &CATEGORIES};
} // namespace cat

namespace {
KeyDescriptor *const kLinkaryKeys[] = {&url::K_LOCATION, &url::K_CATEGORY, &url::K_RATING, &url::K_KEYWORD};
MemoDescriptor *const kLinkaryMemos[] = {&url::SITEINFO};
KeyDescriptor *const kCategoriesKeys[] = {&cat::K_CATEGORY};
} // namespace

constinit TableDescriptor LINKARY{nullptr, kLinkaryName, 7, nullptr, 0, nullptr, 0, kTableAttributes, 4, 1,
                        url::kRecordLength, kLinkaryFieldList.data(), kLinkaryKeys, kLinkaryMemos,
                        LinkaryRecord.data(), nullptr, 0};
constinit TableDescriptor CATEGORIES{nullptr, kCategoriesName, 10, nullptr, 0, nullptr, 0, kTableAttributes, 1, 0,
                           cat::kRecordLength, kCategoriesFieldList.data(), kCategoriesKeys, nullptr,
                           CategoriesRecord.data(), nullptr, 0};
constinit TableDescriptor TEXTFILE{nullptr, TextFileName.data(), kTextFileNameLength, nullptr, 0, nullptr, 0, kTableAttributes,
                         0, 0, asc::kRecordLength, kTextFileFieldList.data(), nullptr, nullptr,
                         TextFileRecord.data(), nullptr, 0};

std::span<const uint8_t> linkary_field_list() { return kLinkaryFieldList; }
std::span<const uint8_t> categories_field_list() { return kCategoriesFieldList; }
std::span<const uint8_t> textfile_field_list() { return kTextFileFieldList; }

std::span<const TableBinding> table_bindings() {
    static const TableBinding bindings[] = {
        {&LINKARY, "LINKARY", "URL", "VORLEX"},
        {&CATEGORIES, "CATEGORIES", "CAT", "VORLEX"},
        {&TEXTFILE, "TEXTFILE", "ASC", "ASCII"},
    };
    return bindings;
}

std::span<char> siteinfo_buffer() {
    char *b = url::SITEINFO.buffer ? url::SITEINFO.buffer : gSiteInfo.data();
    return {b, url::kSiteInfoSize};
}

// ---- Field assignment -------------------------------------------------------------------------
std::string_view cut_to(std::string_view text, size_t n) {
    if (text.size() <= n)
        return text;
    // Walk back over continuation bytes to the character's first byte; cut before it when the
    // character would not fit whole.
    size_t lead = n;
    while (lead > 0 && n - lead < 3 && (uint8_t(text[lead]) & 0xC0) == 0x80)
        --lead;
    if (lead == n)
        return text.substr(0, n);
    uint8_t b = uint8_t(text[lead]);
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (b >= 0xC0 && lead + length > n)
        return text.substr(0, lead);
    return text.substr(0, n);
}

std::string_view trim_right(std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string_view trim_left(std::string_view text) {
    size_t start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void put_string(std::span<uint8_t> record, const Field &field, std::string_view text) {
    std::span<uint8_t> to = record.subspan(field.offset, field.width);
    std::string_view fit = cut_to(text, field.width);
    std::fill(std::copy(fit.begin(), fit.end(), to.begin()), to.end(), uint8_t(' '));
}

std::string_view get_string(std::span<const uint8_t> record, const Field &field) {
    std::span<const uint8_t> from = record.subspan(field.offset, field.width);
    return trim_right({reinterpret_cast<const char *>(from.data()), from.size()});
}

void put_text(std::span<char> to, std::string_view text) {
    std::string_view fit = cut_to(text, to.size());
    std::fill(std::copy(fit.begin(), fit.end(), to.begin()), to.end(), ' ');
}

std::string_view get_text(std::span<const char> from) { return trim_right({from.data(), from.size()}); }

void put_decimal(std::span<uint8_t> record, const Field &field, int32_t value) {
    std::span<uint8_t> to = record.subspan(field.offset, field.width);
    // 2 * width nibbles: the sign, then 2 * width - 1 digits.
    uint32_t magnitude = value < 0 ? uint32_t(-int64_t(value)) : uint32_t(value);
    for (size_t i = to.size(); i-- > 0;) {
        uint8_t low = magnitude % 10;
        magnitude /= 10;
        uint8_t high = i == 0 ? (value < 0 ? 0xF : 0) : magnitude % 10;
        if (i != 0)
            magnitude /= 10;
        to[i] = uint8_t(high << 4 | low);
    }
}

int32_t get_decimal(std::span<const uint8_t> record, const Field &field) {
    std::span<const uint8_t> from = record.subspan(field.offset, field.width);
    int32_t value = from[0] & 0x0F;
    for (size_t i = 1; i < from.size(); ++i)
        value = value * 100 + (from[i] >> 4) * 10 + (from[i] & 0x0F);
    return (from[0] >> 4) != 0 ? -value : value;
}

void clear_linkary(std::span<uint8_t> record, std::span<char> memo) {
    for (const Field &f : kLinkaryFields) {
        if (f.type == NX_FL_STRING)
            put_string(record, f, {});
        else
            put_decimal(record, f, 0);
    }
    std::fill(memo.begin(), memo.end(), ' ');
}

void store(const LinkRecord &link, std::span<uint8_t> record, std::span<char> memo) {
    clear_linkary(record, memo);
    put_string(record, url::LOCATION, link.location);
    put_string(record, url::DESCRIPTION, link.description);
    put_string(record, url::CATEGORY, link.category);
    put_decimal(record, url::RATING, link.rating);
    put_string(record, url::KEYWORD, link.keyword);
    std::string_view info = cut_to(link.siteinfo, memo.size());
    std::copy(info.begin(), info.end(), memo.begin());
}

LinkRecord load(std::span<const uint8_t> record, std::span<const char> memo) {
    LinkRecord link;
    link.location = get_string(record, url::LOCATION);
    link.description = get_string(record, url::DESCRIPTION);
    link.category = get_string(record, url::CATEGORY);
    link.rating = get_decimal(record, url::RATING);
    link.keyword = get_string(record, url::KEYWORD);
    link.siteinfo = trim_right({memo.data(), memo.size()});
    return link;
}

} // namespace linkary

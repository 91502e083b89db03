// FieldList parsing (the byte picture is in field_info.h).
#include "nxkit/field_info.h"

#include "nxrun/contract.h"

#include <limits>
#include <new>

namespace nx::kit {

namespace {

// Turns the byte form of a field list into a flat vector of field descriptions by recursive
// descent. The parse starts with the outermost group, reads fields until the end marker and
// recurses whenever a field is itself a group, so a group stands before its members in the result.
// One reader position and one output vector are shared by all nesting levels. The type table
// supplies element sizes and the per-driver rules on which types may hold storage. Failures travel
// up as error numbers, and the caller then gets an empty result.
struct TypeRow {
    uint8_t code;
    uint16_t element_size;   // 0: given in the list
    TypeUse vorlex, ascii;
};

constexpr TypeUse S = TypeUse::Stored, O = TypeUse::OverlayOnly;

// The type table: one row per type a FieldList may hold.
constexpr TypeRow kTypes[] = {
    {NX_FL_BYTE, 1, S, O},     {NX_FL_SHORT, 2, S, O},   {NX_FL_USHORT, 2, S, O},
    {NX_FL_DATE, 4, O, O},     {NX_FL_TIME, 4, O, O},    {NX_FL_LONG, 4, S, O},
    {NX_FL_ULONG, 4, S, O},    {NX_FL_SREAL, 4, S, O},   {NX_FL_REAL, 8, S, O},
    {NX_FL_DECIMAL, 0, S, O},  {NX_FL_PDECIMAL, 0, O, O}, {NX_FL_BFLOAT4, 4, O, O},
    {NX_FL_BFLOAT8, 8, O, O},  {NX_FL_STRING, 0, S, S},  {NX_FL_CSTRING, 0, S, O},
    {NX_FL_PSTRING, 0, S, O},  {NX_FL_GROUP, 0, S, S},
};

bool is_text(uint8_t type) {
    return type == NX_FL_STRING || type == NX_FL_CSTRING || type == NX_FL_PSTRING;
}
bool is_decimal(uint8_t type) { return type == NX_FL_DECIMAL || type == NX_FL_PDECIMAL; }

// A bounded byte reader: running out of bytes is a malformed list, never a read past the end.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> s) : s_(s) {}
    bool u8(uint8_t &v) {
        if (pos_ >= s_.size()) return false;
        v = s_[pos_++];
        return true;
    }
    // Low byte first: the bytes 34 12 (hex) give 0x1234.
    bool u16(uint16_t &v) {
        uint8_t lo, hi;
        if (!u8(lo) || !u8(hi)) return false;
        v = uint16_t(lo | hi << 8);
        return true;
    }
    // Reads up to a zero byte, which is consumed but not stored; a list that ends before the zero
    // is a failure.
    bool text(std::string &out) {
        out.clear();
        for (uint8_t c; u8(c);) {
            if (c == 0) return true;
            out.push_back(static_cast<char>(c));
        }
        return false;
    }

private:
    std::span<const uint8_t> s_;
    size_t pos_ = 0;
};

// Keeps references to the rules and the output vector, so both must outlive the parser.
class Parser {
public:
    Parser(std::span<const uint8_t> list, const FieldRules &rules, uint32_t record_length,
           std::vector<FieldInfo> &out)
        : in_(list), rules_(rules), record_length_(record_length), out_(out) {}

    // The outermost group: its 0x16 has been read.
    int record(uint32_t &storage) { return group(0, false, storage, 0); }
    Bytes &input() { return in_; }

private:
    // `base` is the group's absolute offset in the record. `storage` returns the bytes of one
    // occurrence of the group, leaving out members that overlay earlier ones.
    int group(uint32_t base, bool overlay_group, uint32_t &storage, int depth) {
        // A nesting deeper than any record could hold is a damaged list, not a declaration.
        if (depth > 64) return 75;
        storage = 0;
        uint32_t largest = 0;
        bool counted = false;
        for (;;) {
            uint8_t b;
            if (!in_.u8(b)) return 75;
            if (b == NX_FL_END) return 0;
            if (b != NX_FL_FIELD) return 75;
            if (int e = field(base, overlay_group, largest, counted, storage, depth)) return e;
        }
    }

    int field(uint32_t base, bool overlay_group, uint32_t &largest, bool &counted, uint32_t &storage,
              int depth) {
        FieldInfo f;
        uint16_t relative;
        if (!in_.u16(relative) || !in_.text(f.label)) return 75;
        // Offsets in the list are relative to the enclosing group. The sum is made in 32 bits so
        // that it can't wrap before the range check.
        uint32_t offset = base + relative;
        if (offset > std::numeric_limits<uint16_t>::max()) return 75;
        f.offset = static_cast<uint16_t>(offset);

        uint32_t count = 1, dimensions = 0;
        uint8_t type;
        for (;;) {
            if (!in_.u8(type)) return 75;
            if (type != NX_FL_ARRAY) break;
            uint16_t dim;
            if (!in_.u16(dim)) return 75;
            ++dimensions;
            // Dimensions 3 and 4 give a count of 12. Checking after each factor keeps the product
            // of two 16-bit values within 32 bits; a zero dimension makes the whole field zero
            // bytes long.
            count *= dim;
            if (count > std::numeric_limits<uint16_t>::max()) return 75;
        }
        f.type = type;
        f.element_count = static_cast<uint16_t>(count);

        // Storage is counted by the test within the group; a member of an overlay group is marked
        // overlay but still counts towards its group's size, so an overlay group has one.
        const bool local_overlay = counted && offset <= largest;
        // With fields at offsets 0, 4 and 0, the third starts no later than the largest offset so
        // far and is an overlay. The first is not, although `largest` starts at 0, because nothing
        // has been counted yet.
        const bool overlay = overlay_group || local_overlay;
        if (offset > largest) largest = offset;
        f.overlay = overlay;

        uint32_t element = 0;
        std::string picture;
        if (is_text(type)) {
            // The picture is read even when the rules don't keep it, since the reader must move
            // past it to reach the next field.
            if (!in_.u16(f.text_length) || !in_.text(picture)) return 75;
            element = f.text_length;
        } else if (is_decimal(type)) {
            uint8_t bytes;
            if (!in_.u8(bytes) || !in_.u8(f.decimal_places)) return 75;
            f.text_length = bytes;
            element = bytes;
        } else if (type != NX_FL_GROUP) {
            element = element_size(type);
        }

        const TypeUse use = rules_.use[type];
        if (use == TypeUse::Refused || (use == TypeUse::OverlayOnly && !overlay)) return 79;
        // The limits on dimensions and text length bind only fields with storage of their own; a
        // maximum text length of 0 means no limit.
        if (!overlay) {
            if (dimensions > rules_.max_dimensions) return 47;
            if (is_text(type) && rules_.max_text_length && f.text_length > rules_.max_text_length)
                return 47;
        }
        if (is_text(type) && (rules_.keep_all_pictures || type == NX_FL_STRING))
            f.picture = Text(std::move(picture));

        f.number = static_cast<uint16_t>(out_.size() + 1);
        // An index, not a reference: parsing a group's members appends to the same vector and may
        // move its elements.
        const size_t at = out_.size();
        out_.push_back(std::move(f));

        if (type == NX_FL_GROUP) {
            uint32_t members;
            if (int e = group(offset, overlay, members, depth + 1)) return e;
            element = members;
        }
        // A group's size is known only now, after its members: 10 bytes of members in an array of
        // 3 give 30. The product is made in 64 bits because a large group times a large count can
        // exceed 32.
        const uint64_t total = uint64_t(element) * count;
        if (total > std::numeric_limits<uint16_t>::max()) return 47;
        out_[at].size = static_cast<uint16_t>(total);
        // Every field stays inside the record, overlays included: the drivers address fields by
        // these offsets and sizes.
        if (record_length_ && type != NX_FL_GROUP && offset + total > record_length_) return 75;
        if (!local_overlay) {
            storage += static_cast<uint32_t>(total);
            // A zero-length field doesn't count, so the next field at the same offset still gets
            // storage.
            counted = counted || total > 0;
        }
        return 0;
    }

    Bytes in_;
    const FieldRules &rules_;
    uint32_t record_length_;
    std::vector<FieldInfo> &out_;
};

FieldRules rules_from(TypeUse TypeRow::*column, uint16_t max_dimensions, uint32_t max_text,
                      bool all_pictures) {
    FieldRules r;
    // The member pointer picks one driver's column; codes without a row keep the default of
    // FieldRules.
    for (const TypeRow &t : kTypes) r.use[t.code] = t.*column;
    r.max_dimensions = max_dimensions;
    r.max_text_length = max_text;
    r.keep_all_pictures = all_pictures;
    return r;
}

} // namespace

FieldRules vorlex_field_rules() { return rules_from(&TypeRow::vorlex, 4, 64000, true); }
FieldRules ascii_field_rules() { return rules_from(&TypeRow::ascii, 255, 0, false); }

// 0 means either that the list itself carries the size or that the type has no row.
uint16_t element_size(uint8_t type) {
    for (const TypeRow &t : kTypes)
        if (t.code == type) return t.element_size;
    return 0;
}

int parse_field_list(std::span<const uint8_t> list, const FieldRules &rules, uint32_t record_length,
                     ParsedFields &out) {
    out = {};
    try {
        Parser parser(list, rules, record_length, out.fields);
        uint8_t first;
        int e = parser.input().u8(first) && first == NX_FL_GROUP ? parser.record(out.storage) : 75;
        // Fields gathered before the error are dropped, so callers never see half a list.
        if (e) out = {};
        return e;
    } catch (const std::bad_alloc &) {
        out = {};
        return 8;
    }
}

// For callers that have only a pointer. The length is nominal, so the list must be complete up to
// its end marker; a null pointer gives an empty span, which parses as error 75.
std::span<const uint8_t> unbounded_field_list(const uint8_t *list) {
    if (!list) return {};
    return {list, std::numeric_limits<size_t>::max() / 2};
}

} // namespace nx::kit

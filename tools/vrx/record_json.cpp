#include "record_json.h"

#include "schema_json.h"
#include "text_codec.h"

#include "nxrun/decimal.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace vrxtool {
namespace {

bool stored_field(const vrx::DefField &f)
{
    switch (f.type) {
    case NX_FL_BYTE: case NX_FL_SHORT: case NX_FL_USHORT: case NX_FL_LONG: case NX_FL_ULONG:
    case NX_FL_SREAL: case NX_FL_REAL: case NX_FL_DECIMAL: case NX_FL_STRING: case NX_FL_CSTRING:
    case NX_FL_PSTRING:
        return !f.overlay;
    default:
        return false; // groups (their members are shown) and the overlay-only types
    }
}

template <typename T> T load(const uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v); // the record is little-endian, as this machine is
    return v;
}
template <typename T> void store(uint8_t *p, T v) { std::memcpy(p, &v, sizeof v); }

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

RecordCodec::RecordCodec(Declaration &table) : table_(table)
{
    const vrx::Definition &d = table.definition();
    const std::vector<std::string> names = field_names(d);
    for (size_t i = 0; i < d.fields.size(); ++i)
        if (stored_field(d.fields[i]))
            columns_.push_back({names[i], i, false, {}});
    for (size_t m = 0; m < d.memos.size(); ++m) {
        const vrx::DefText &label = d.memos[m].label;
        std::string name = label && !label->empty() ? *label : "#memo" + std::to_string(m + 1);
        for (const Column &c : columns_)
            if (c.name == name)
                name = "#memo" + std::to_string(m + 1);
        columns_.push_back({name, m, true, {}});
    }
    for (Column &c : columns_) {
        c.member = ", ";
        write_json_string(c.member, c.name);
        c.member += ": ";
    }
}

std::vector<std::string> RecordCodec::columns() const
{
    std::vector<std::string> out{"recno"};
    for (const Column &c : columns_)
        out.push_back(c.name);
    return out;
}

void RecordCodec::append_field(const vrx::DefField &f, size_t element, std::string &out, bool quote)
{
    const size_t width = f.size / f.elements;
    const uint8_t *p = table_.record().data() + f.offset + element * width;
    const std::string_view bytes(reinterpret_cast<const char *>(p), width);
    auto integer = [&](int64_t v) {
        char buf[24];
        out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
    };
    auto text = [&](std::string_view field) {
        if (!quote)
            return append_shown(out, trim_blanks(field));
        scratch_.clear();
        append_shown(scratch_, trim_blanks(field));
        write_json_string(out, scratch_);
    };
    switch (f.type) {
    case NX_FL_BYTE: return integer(*p);
    case NX_FL_SHORT: return integer(load<int16_t>(p));
    case NX_FL_USHORT: return integer(load<uint16_t>(p));
    case NX_FL_LONG: return integer(load<int32_t>(p));
    case NX_FL_ULONG: return integer(load<uint32_t>(p));
    case NX_FL_SREAL: return write_json_real(out, load<float>(p));
    case NX_FL_REAL: return write_json_real(out, load<double>(p));
    case NX_FL_DECIMAL: {
        auto v = nx::Decimal::unpack({p, width}, f.param2);
        out += v ? v->to_string(f.param2) : "null"; // a bad digit shows as null
        return;
    }
    case NX_FL_STRING: return text(bytes);
    case NX_FL_CSTRING: return text(bytes.substr(0, bytes.find('\0')));
    case NX_FL_PSTRING: return text(bytes.substr(1, width ? std::min<size_t>(p[0], width - 1) : 0));
    }
    out += "null";
}

void RecordCodec::append_value(const Column &c, std::string &out, bool quote)
{
    const vrx::Definition &d = table_.definition();
    if (c.memo) {
        const auto b = table_.memo(c.field);
        const std::string_view text = trim_blanks({reinterpret_cast<const char *>(b.data()), b.size()});
        scratch_.clear();
        if (d.memos[c.field].flags & NX_MEMO_RAW)
            scratch_ = latin1_to_utf8(text);
        else
            append_shown(scratch_, text);
        if (quote)
            write_json_string(out, scratch_);
        else
            out += scratch_;
        return;
    }
    const vrx::DefField &f = d.fields[c.field];
    if (f.elements == 1)
        return append_field(f, 0, out, quote);
    out += '['; // a list is JSON in a CSV cell too
    for (size_t e = 0; e < f.elements; ++e) {
        if (e)
            out += ", ";
        append_field(f, e, out, true);
    }
    out += ']';
}

void RecordCodec::append_json(uint32_t recno, std::string &out)
{
    out += "{\"recno\": ";
    char buf[16];
    out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, recno).ptr - buf));
    for (const Column &c : columns_) {
        out += c.member; // , "NAME":
        append_value(c, out, true);
    }
    out += '}';
}

std::vector<std::string> RecordCodec::to_cells(uint32_t recno)
{
    std::vector<std::string> cells{std::to_string(recno)};
    for (const Column &c : columns_)
        append_value(c, cells.emplace_back(), false);
    return cells;
}

bool RecordCodec::set_field(const vrx::DefField &f, size_t element, const Json &v, std::string &error)
{
    const size_t width = f.size / f.elements;
    uint8_t *p = table_.record().data() + f.offset + element * width;
    if (v.is_null())
        return true; // stays blank or zero
    auto integer = [&](int64_t lo, int64_t hi, int64_t &out) {
        auto n = v.as_integer();
        if (!n || *n < lo || *n > hi) {
            error = "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        out = *n;
        return true;
    };
    auto text = [&](size_t room, std::string_view &out) {
        if (!v.is_string()) {
            error = "must be a string";
            return false;
        }
        if (v.text().size() > room) {
            error = "is " + std::to_string(v.text().size()) + " bytes long; the field holds " + std::to_string(room);
            return false;
        }
        out = v.text(); // stored as its UTF-8 bytes
        return true;
    };
    int64_t n = 0;
    std::string_view s;
    switch (f.type) {
    case NX_FL_BYTE:
        if (!integer(0, 255, n)) return false;
        *p = uint8_t(n);
        return true;
    case NX_FL_SHORT:
        if (!integer(INT16_MIN, INT16_MAX, n)) return false;
        store(p, int16_t(n));
        return true;
    case NX_FL_USHORT:
        if (!integer(0, UINT16_MAX, n)) return false;
        store(p, uint16_t(n));
        return true;
    case NX_FL_LONG:
        if (!integer(INT32_MIN, INT32_MAX, n)) return false;
        store(p, int32_t(n));
        return true;
    case NX_FL_ULONG:
        if (!integer(0, UINT32_MAX, n)) return false;
        store(p, uint32_t(n));
        return true;
    case NX_FL_SREAL:
    case NX_FL_REAL: {
        auto d = v.as_double();
        if (!d || (f.type == NX_FL_SREAL && std::abs(*d) > std::numeric_limits<float>::max())) {
            error = "must be a number in the field's range";
            return false;
        }
        if (f.type == NX_FL_SREAL)
            store(p, float(*d));
        else
            store(p, *d);
        return true;
    }
    case NX_FL_DECIMAL: {
        std::optional<nx::Decimal> d;
        if (v.is_number())
            d = nx::Decimal::parse(v.text());
        if (!d && v.is_number()) // an exponent form
            if (auto x = v.as_double())
                d = nx::Decimal::from_double(*x, f.param2);
        if (!d) {
            error = "must be a decimal number";
            return false;
        }
        if (d->rounded(f.param2) != *d) {
            error = "has more than " + std::to_string(f.param2) + " decimal places";
            return false;
        }
        if (!d->pack({p, width}, f.param2)) {
            error = "does not fit into " + std::to_string(width) + " packed bytes";
            return false;
        }
        return true;
    }
    case NX_FL_STRING:
        if (!text(width, s)) return false;
        std::memset(p, ' ', width);
        std::memcpy(p, s.data(), s.size());
        return true;
    case NX_FL_CSTRING:
        if (!text(width ? width - 1 : 0, s)) return false;
        std::memset(p, 0, width);
        std::memcpy(p, s.data(), s.size());
        return true;
    case NX_FL_PSTRING:
        if (!text(width ? std::min<size_t>(width - 1, 255) : 0, s)) return false;
        std::memset(p, 0, width);
        p[0] = uint8_t(s.size());
        std::memcpy(p + 1, s.data(), s.size());
        return true;
    }
    return true;
}

bool RecordCodec::from_json(const Json &object, std::string &error)
{
    if (!object.is_object()) {
        error = "a record must be a JSON object";
        return false;
    }
    table_.clear();
    const vrx::Definition &d = table_.definition();
    for (const auto &[name, v] : object.members()) {
        if (name == "recno")
            continue;
        const Column *c = nullptr;
        for (const Column &col : columns_)
            if (col.name == name)
                c = &col;
        if (!c) {
            error = "\"" + name + "\" is not a field of the table";
            return false;
        }
        if (c->memo) {
            const auto b = table_.memo(c->field);
            if (!v.is_string() && !v.is_null()) {
                error = "\"" + name + "\" must be a string";
                return false;
            }
            const bool raw = d.memos[c->field].flags & NX_MEMO_RAW;
            std::optional<std::string> bytes; // a raw memo's, decoded
            if (raw && !v.is_null() && !(bytes = utf8_to_latin1(v.text()))) {
                error = "\"" + name + "\" holds a character above U+00FF, which a raw memo cannot hold";
                return false;
            }
            const std::string_view text = bytes ? std::string_view(*bytes) : std::string_view(v.text());
            if (text.size() > b.size()) {
                error = "\"" + name + "\" is " + std::to_string(text.size()) + " bytes long; the memo holds " +
                        std::to_string(b.size());
                return false;
            }
            std::memcpy(b.data(), text.data(), text.size());
            continue;
        }
        const vrx::DefField &f = d.fields[c->field];
        std::string why;
        if (f.elements == 1) {
            if (!set_field(f, 0, v, why)) {
                error = "\"" + name + "\" " + why;
                return false;
            }
            continue;
        }
        if (!v.is_array() || v.items().size() > f.elements) {
            error = "\"" + name + "\" must be a list of at most " + std::to_string(f.elements) + " values";
            return false;
        }
        for (size_t e = 0; e < v.items().size(); ++e)
            if (!set_field(f, e, v.items()[e], why)) {
                error = "\"" + name + "\"[" + std::to_string(e) + "] " + why;
                return false;
            }
    }
    return true;
}

std::string csv_line(const std::vector<std::string> &cells)
{
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i)
            out += ',';
        const std::string &c = cells[i];
        const bool quote = c.find_first_of(",\"\r\n") != std::string::npos ||
                           (!c.empty() && (c.front() == ' ' || c.back() == ' '));
        if (!quote) {
            out += c;
            continue;
        }
        out += '"';
        for (char ch : c) {
            if (ch == '"')
                out += '"';
            out += ch;
        }
        out += '"';
    }
    return out;
}

} // namespace vrxtool

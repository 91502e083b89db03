#include "schema_json.h"

#include <algorithm>
#include <map>

namespace vrxtool {
namespace {

struct TypeEntry {
    uint8_t code;
    const char *name;
    uint16_t element; // bytes of one element; 0: given by the type's parameters
};

constexpr TypeEntry kTypes[] = {
    {NX_FL_BYTE, "byte", 1},       {NX_FL_SHORT, "short", 2},   {NX_FL_USHORT, "ushort", 2},
    {NX_FL_DATE, "date", 4},       {NX_FL_TIME, "time", 4},     {NX_FL_LONG, "long", 4},
    {NX_FL_ULONG, "ulong", 4},     {NX_FL_SREAL, "sreal", 4},   {NX_FL_REAL, "real", 8},
    {NX_FL_DECIMAL, "decimal", 0}, {NX_FL_PDECIMAL, "pdecimal", 0}, {NX_FL_BFLOAT4, "bfloat4", 4},
    {NX_FL_BFLOAT8, "bfloat8", 8}, {NX_FL_STRING, "string", 0}, {NX_FL_CSTRING, "cstring", 0},
    {NX_FL_PSTRING, "pstring", 0}, {NX_FL_GROUP, "group", 0},
};

const TypeEntry *by_code(uint8_t code)
{
    for (const TypeEntry &t : kTypes)
        if (t.code == code)
            return &t;
    return nullptr;
}

void put_text(Json &o, const char *name, const vrx::DefText &t)
{
    if (t)
        o.add(name, Json::string(*t));
}

// Reading helpers: each answers false and fills `error` when the member is malformed.
struct In {
    std::string &error;
    std::string where;

    bool fail(const std::string &what)
    {
        error = where + what;
        return false;
    }
    bool integer(const Json &o, const char *name, int64_t lo, int64_t hi, int64_t &out, bool required)
    {
        const Json *v = o.find(name);
        if (!v || v->is_null()) {
            if (required)
                return fail(std::string("\"") + name + "\" is missing");
            return true;
        }
        auto n = v->as_integer();
        if (!n || *n < lo || *n > hi)
            return fail(std::string("\"") + name + "\" must be a whole number from " + std::to_string(lo) +
                        " to " + std::to_string(hi));
        out = *n;
        return true;
    }
    bool flag(const Json &o, const char *name, bool &out)
    {
        const Json *v = o.find(name);
        if (!v || v->is_null())
            return true;
        if (v->is_bool()) {
            out = v->as_bool();
            return true;
        }
        if (auto n = v->as_integer(); n && (*n == 0 || *n == 1)) {
            out = *n == 1;
            return true;
        }
        return fail(std::string("\"") + name + "\" must be true or false");
    }
    bool text(const Json &o, const char *name, vrx::DefText &out)
    {
        const Json *v = o.find(name);
        if (!v || v->is_null())
            return true;
        if (!v->is_string())
            return fail(std::string("\"") + name + "\" must be a string");
        out = v->text();
        return true;
    }
};

} // namespace

const char *type_name(uint8_t code)
{
    const TypeEntry *t = by_code(code);
    return t ? t->name : nullptr;
}

std::optional<uint8_t> type_code(std::string_view name)
{
    for (const TypeEntry &t : kTypes)
        if (name == t.name)
            return t.code;
    return std::nullopt;
}

uint16_t fixed_element_size(uint8_t code)
{
    const TypeEntry *t = by_code(code);
    return t ? t->element : 0;
}

std::vector<std::string> field_names(const vrx::Definition &d)
{
    std::map<std::string, int> uses;
    for (const vrx::DefField &f : d.fields)
        if (f.label && !f.label->empty())
            ++uses[*f.label];
    std::vector<std::string> names;
    for (const vrx::DefField &f : d.fields) {
        if (f.label && !f.label->empty() && uses[*f.label] == 1 && *f.label != "recno")
            names.push_back(*f.label);
        else
            names.push_back("#" + std::to_string(f.number));
    }
    return names;
}

Json schema_to_json(const std::string &table, const vrx::Definition &d)
{
    Json j = Json::object();
    j.add("table", Json::string(table));
    j.add("record_length", Json::number(int64_t(d.record_length)));
    const std::vector<std::string> names = field_names(d);
    Json &fields = j.add("fields", Json::array());
    for (const vrx::DefField &f : d.fields) {
        Json o = Json::object();
        put_text(o, "label", f.label);
        if (const char *n = type_name(f.type))
            o.add("type", Json::string(n));
        else
            o.add("type", Json::number(int64_t(f.type)));
        o.add("offset", Json::number(int64_t(f.offset)));
        o.add("size", Json::number(int64_t(f.size)));
        if (f.elements != 1)
            o.add("elements", Json::number(int64_t(f.elements)));
        if (f.overlay)
            o.add("overlay", Json::boolean(true));
        if (vrx::has_text_parameters(f.type)) {
            o.add("length", Json::number(int64_t(f.text_length)));
            put_text(o, "picture", f.picture);
        }
        if (vrx::has_decimal_parameters(f.type)) {
            o.add("bytes", Json::number(int64_t(f.param1)));
            o.add("places", Json::number(int64_t(f.param2)));
        }
        fields.push(std::move(o));
    }
    Json &memos = j.add("memos", Json::array());
    for (const vrx::DefMemo &m : d.memos) {
        Json o = Json::object();
        put_text(o, "name", m.name);
        put_text(o, "label", m.label);
        o.add("size", Json::number(int64_t(m.size)));
        o.add("raw", Json::boolean(m.flags & NX_MEMO_RAW));
        if (m.flags & ~uint16_t(NX_MEMO_RAW))
            o.add("flags", Json::number(int64_t(m.flags)));
        memos.push(std::move(o));
    }
    Json &keys = j.add("keys", Json::array());
    for (const vrx::DefKey &k : d.keys) {
        Json o = Json::object();
        put_text(o, "name", k.name);
        put_text(o, "label", k.label);
        o.add("flags", Json::number(int64_t(k.flags)));
        Json &comps = o.add("components", Json::array());
        for (const vrx::DefComponent &c : k.components) {
            Json co = Json::object();
            const auto at = std::find_if(d.fields.begin(), d.fields.end(),
                                         [&](const vrx::DefField &f) { return f.number == c.field; });
            const size_t i = size_t(at - d.fields.begin());
            if (at != d.fields.end() && names[i][0] != '#')
                co.add("field", Json::string(names[i]));
            else
                co.add("field", Json::number(int64_t(c.field)));
            co.add("descending", Json::boolean(c.descending != 0));
            comps.push(std::move(co));
        }
        keys.push(std::move(o));
    }
    return j;
}

std::optional<Schema> schema_from_json(const Json &j, std::string &error)
{
    In in{error, ""};
    if (!j.is_object()) {
        error = "the schema must be a JSON object";
        return std::nullopt;
    }
    Schema s;
    vrx::Definition &d = s.definition;
    if (const Json *t = j.find("table"); t && !t->is_null()) {
        if (!t->is_string()) {
            error = "\"table\" must be a string";
            return std::nullopt;
        }
        s.table = t->text();
    }
    if (!in.flag(j, "oem", s.oem))
        return std::nullopt;

    const Json *fields = j.find("fields");
    if (!fields || !fields->is_array() || fields->items().empty()) {
        error = "\"fields\" must be a list of at least one field";
        return std::nullopt;
    }
    uint32_t end_of_record = 0;
    for (size_t i = 0; i < fields->items().size(); ++i) {
        const Json &f = fields->items()[i];
        in.where = "field " + std::to_string(i + 1) + ": ";
        if (!f.is_object()) {
            in.fail("must be an object");
            return std::nullopt;
        }
        vrx::DefField df;
        df.number = uint16_t(i + 1);
        if (!in.text(f, "label", df.label))
            return std::nullopt;
        const Json *type = f.find("type");
        std::optional<uint8_t> code;
        if (type && type->is_string())
            code = type_code(type->text());
        if (!code) {
            in.fail("\"type\" must be one of string, cstring, pstring, decimal, long, ulong, short, "
                    "ushort, byte, sreal, real, group");
            return std::nullopt;
        }
        df.type = *code;
        int64_t offset = 0, elements = 1, size = -1, length = 0, bytes = 0, places = 0;
        if (!in.integer(f, "offset", 0, 65535, offset, true) || !in.integer(f, "elements", 1, 65535, elements, false) ||
            !in.integer(f, "size", 0, 65535, size, false))
            return std::nullopt;
        df.offset = uint16_t(offset);
        df.elements = uint16_t(elements);
        bool overlay = false;
        if (!in.flag(f, "overlay", overlay))
            return std::nullopt;
        df.overlay = overlay;
        int64_t element = fixed_element_size(df.type);
        if (vrx::has_text_parameters(df.type)) {
            if (!in.integer(f, "length", 1, 65535, length, size < 0) || !in.text(f, "picture", df.picture))
                return std::nullopt;
            if (length == 0)
                length = size / elements;
            df.text_length = uint16_t(length);
            element = length;
        } else if (vrx::has_decimal_parameters(df.type)) {
            if (!in.integer(f, "bytes", 1, 16, bytes, size < 0) || !in.integer(f, "places", 0, 31, places, false))
                return std::nullopt;
            if (bytes == 0)
                bytes = size / elements;
            df.param1 = uint8_t(bytes);
            df.param2 = uint8_t(places);
            element = bytes;
        } else if (df.type == NX_FL_GROUP) {
            if (size < 0) {
                in.fail("a group needs its \"size\"");
                return std::nullopt;
            }
            element = size / elements;
        }
        if (size < 0)
            size = element * elements;
        if (size != element * elements) {
            in.fail("\"size\" " + std::to_string(size) + " does not match the type (" +
                    std::to_string(element * elements) + ")");
            return std::nullopt;
        }
        df.size = uint16_t(size);
        if (!overlay && df.type != NX_FL_GROUP)
            end_of_record = std::max<uint32_t>(end_of_record, uint32_t(offset + size));
        d.fields.push_back(std::move(df));
    }
    in.where.clear();
    int64_t record_length = end_of_record;
    if (!in.integer(j, "record_length", 1, 64000, record_length, false))
        return std::nullopt;
    if (record_length < end_of_record) {
        error = "\"record_length\" " + std::to_string(record_length) + " is shorter than the fields (" +
                std::to_string(end_of_record) + ")";
        return std::nullopt;
    }
    d.record_length = uint16_t(record_length);

    if (const Json *memos = j.find("memos"); memos && !memos->is_null()) {
        if (!memos->is_array()) {
            error = "\"memos\" must be a list";
            return std::nullopt;
        }
        for (size_t i = 0; i < memos->items().size(); ++i) {
            const Json &m = memos->items()[i];
            in.where = "memo " + std::to_string(i + 1) + ": ";
            if (!m.is_object()) {
                in.fail("must be an object");
                return std::nullopt;
            }
            vrx::DefMemo dm;
            int64_t size = 0, flags = 0;
            bool raw = false;
            if (!in.text(m, "name", dm.name) || !in.text(m, "label", dm.label) ||
                !in.integer(m, "size", 1, 64000, size, true) || !in.flag(m, "raw", raw) ||
                !in.integer(m, "flags", 0, 255, flags, false))
                return std::nullopt;
            dm.size = uint16_t(size);
            dm.flags = uint16_t(flags | (raw ? NX_MEMO_RAW : 0));
            d.memos.push_back(std::move(dm));
        }
    }

    const std::vector<std::string> names = field_names(d);
    if (const Json *keys = j.find("keys"); keys && !keys->is_null()) {
        if (!keys->is_array()) {
            error = "\"keys\" must be a list";
            return std::nullopt;
        }
        for (size_t i = 0; i < keys->items().size(); ++i) {
            const Json &k = keys->items()[i];
            in.where = "key " + std::to_string(i + 1) + ": ";
            if (!k.is_object()) {
                in.fail("must be an object");
                return std::nullopt;
            }
            vrx::DefKey dk;
            int64_t flags = 0;
            if (!in.text(k, "name", dk.name) || !in.text(k, "label", dk.label) ||
                !in.integer(k, "flags", 0, 255, flags, false))
                return std::nullopt;
            dk.flags = uint8_t(flags);
            const Json *comps = k.find("components");
            if (!comps || !comps->is_array() || comps->items().size() > 255) {
                in.fail("\"components\" must be a list of at most 255 components");
                return std::nullopt;
            }
            for (const Json &c : comps->items()) {
                const Json *field = c.is_object() ? c.find("field") : nullptr;
                uint16_t number = 0;
                if (field && field->is_string()) {
                    const auto at = std::find(names.begin(), names.end(), field->text());
                    if (at != names.end())
                        number = uint16_t(at - names.begin() + 1);
                } else if (field) {
                    if (auto n = field->as_integer(); n && *n >= 1 && size_t(*n) <= d.fields.size())
                        number = uint16_t(*n);
                }
                if (number == 0) {
                    in.fail("a component names no field of the table");
                    return std::nullopt;
                }
                bool descending = false;
                if (!in.flag(c, "descending", descending))
                    return std::nullopt;
                dk.components.push_back({number, uint16_t(descending ? 1 : 0)});
            }
            d.keys.push_back(std::move(dk));
        }
    }
    return s;
}

} // namespace vrxtool

// Table definitions: the stream (see definitions.h for its bytes) and its comparison.
#include "definitions.h"

#include "vorlex_driver.h"

#include <algorithm>

namespace vrx {

bool has_text_parameters(uint8_t type) { return type >= 18 && type <= 20; }
bool has_decimal_parameters(uint8_t type) { return type == 10 || type == 11; }

// ---- Primitives ------------------------------------------------------------------------------
void DefinitionWriter::word(uint16_t v) {
    bytes_.push_back(uint8_t(v & 0xFF));
    bytes_.push_back(uint8_t(v >> 8));
}

void DefinitionWriter::byte(uint8_t v) { bytes_.push_back(v); }

void DefinitionWriter::string(const DefText &t) {
    if (!t) {
        bytes_.push_back(0);
        bytes_.push_back(1);
        return;
    }
    if (t->empty()) {
        bytes_.push_back(0);
        bytes_.push_back(0);
        return;
    }
    // A text never holds a zero byte: the owned copies are zero-terminated.
    for (char c : *t) {
        if (c == '\0')
            break;
        bytes_.push_back(uint8_t(c));
    }
    bytes_.push_back(0);
}

uint8_t DefinitionReader::byte() {
    while (at_ >= chunk_.size()) {
        if (next_chunk_ > 0xFFFF) // past the last chunk number there is nothing but zeros
            return 0;
        auto c = source_(uint16_t(next_chunk_++));
        chunk_ = c ? std::move(*c) : std::vector<uint8_t>(kDefinitionChunk, 0);
        at_ = 0;
    }
    return chunk_[at_++];
}

uint16_t DefinitionReader::word() {
    const uint16_t lo = byte();
    return uint16_t(lo | (uint16_t(byte()) << 8));
}

DefText DefinitionReader::string() {
    uint8_t b = byte();
    if (b == 0)
        return byte() == 1 ? DefText{} : DefText{std::string{}};
    std::string s;
    for (; b != 0; b = byte())
        s.push_back(char(b));
    return s;
}

// ---- One walk over the stream's values, for writing, reading and comparing --------------------
namespace {

enum class Hardness { Soft, Hard };

// Writes the values of a definition.
struct WriteIo {
    DefinitionWriter &w;
    bool stopped() const { return false; }
    void word(uint16_t &v, Hardness) { w.word(v); }
    void byte(uint8_t &v, Hardness) { w.byte(v); }
    void string(DefText &t, Hardness) { w.string(t); }
    template <class T> void count(std::vector<T> &list) {
        uint16_t n = uint16_t(list.size());
        w.word(n);
    }
};

// Reads the values of a definition into it; counts size the tables before their entries.
struct ReadIo {
    DefinitionReader &r;
    bool stopped() const { return false; }
    void word(uint16_t &v, Hardness) { v = r.word(); }
    void byte(uint8_t &v, Hardness) { v = r.byte(); }
    void string(DefText &t, Hardness) { t = r.string(); }
    template <class T> void count(std::vector<T> &list) { list.assign(r.word(), T{}); }
};

// Reads stored values and compares each with the declared value; stops reading at the first
// hard difference.
struct CompareIo {
    DefinitionReader &r;
    DefinitionMatch result = DefinitionMatch::Same;
    bool stopped() const { return result == DefinitionMatch::Hard; }
    void note(bool differs, Hardness h) {
        if (differs)
            result = h == Hardness::Hard ? DefinitionMatch::Hard : DefinitionMatch::Soft;
    }
    void word(uint16_t &v, Hardness h) {
        if (!stopped())
            note(r.word() != v, h);
    }
    void byte(uint8_t &v, Hardness h) {
        if (!stopped())
            note(r.byte() != v, h);
    }
    void string(DefText &t, Hardness h) {
        if (!stopped())
            note(r.string() != t, h);
    }
    template <class T> void count(std::vector<T> &list) {
        if (!stopped())
            note(r.word() != list.size(), Hardness::Hard);
    }
};

template <class Io> void walk(Io &io, Definition &d) {
    constexpr Hardness H = Hardness::Hard, S = Hardness::Soft;
    io.word(d.version, H);
    io.word(d.record_length, H);
    io.count(d.fields);
    io.count(d.memos);
    io.count(d.keys);
    for (DefField &f : d.fields) {
        if (io.stopped())
            return;
        io.byte(f.type, H);
        io.word(f.offset, H);
        io.string(f.label, S);
        io.word(f.elements, H);
        io.word(f.size, H);
        io.word(f.overlay, H);
        io.word(f.number, H);
        // The type is hard, so declared and stored agree on which parameters follow.
        if (has_text_parameters(f.type)) {
            io.word(f.text_length, S);
            io.string(f.picture, S);
        }
        if (has_decimal_parameters(f.type)) {
            io.byte(f.param1, S);
            io.byte(f.param2, S);
        }
    }
    for (DefMemo &m : d.memos) {
        io.string(m.name, S);
        io.string(m.label, S);
        io.word(m.size, S);
        io.word(m.flags, S);
    }
    for (DefKey &k : d.keys) {
        if (io.stopped())
            return;
        io.string(k.name, S);
        io.string(k.label, S);
        io.byte(k.flags, H);
        io.count(k.components);
        for (DefComponent &c : k.components) {
            io.word(c.field, H);
            io.word(c.descending, H);
        }
    }
}

} // namespace

int check_definition_counts(const Definition &d) {
    if (d.fields.size() > kMostFields || d.memos.size() > kMostMemos || d.keys.size() > kMostKeys)
        return 47;
    for (const DefKey &k : d.keys)
        if (k.components.size() > kMostComponents)
            return 47;
    return 0;
}

std::vector<uint8_t> write_definition(const Definition &d) {
    DefinitionWriter w;
    WriteIo io{w};
    Definition copy = d; // the walk takes its values by reference for all three uses
    walk(io, copy);
    return w.bytes();
}

std::vector<std::span<const uint8_t>> definition_chunks(std::span<const uint8_t> stream) {
    std::vector<std::span<const uint8_t>> out;
    size_t at = 0;
    while (stream.size() - at >= kDefinitionChunk) {
        out.push_back(stream.subspan(at, kDefinitionChunk));
        at += kDefinitionChunk;
    }
    out.push_back(stream.subspan(at));
    return out;
}

Definition read_definition(DefinitionReader &reader) {
    Definition d;
    ReadIo io{reader};
    walk(io, d);
    return d;
}

DefinitionMatch compare_definition(DefinitionReader &stored, const Definition &declared) {
    CompareIo io{stored};
    Definition copy = declared;
    walk(io, copy);
    return io.result;
}

DefinitionMatch compare_definition(const Definition &stored, const Definition &declared) {
    const std::vector<uint8_t> bytes = write_definition(stored);
    const auto chunks = definition_chunks(bytes);
    DefinitionReader reader([&](uint16_t c) -> std::optional<std::vector<uint8_t>> {
        if (c >= chunks.size())
            return std::nullopt;
        return std::vector<uint8_t>(chunks[c].begin(), chunks[c].end());
    });
    return compare_definition(reader, declared);
}

} // namespace vrx

// ---- The definition of a table in the driver ---------------------------------------------------
namespace vrx {

namespace {

constexpr uint16_t kLargestMemo = 64000;

DefText def_text(const nx::kit::Text &t) {
    return t.null() ? DefText{} : DefText{std::string(t.view())};
}
nx::kit::Text kit_text(const DefText &t) { return t ? nx::kit::Text(*t) : nx::kit::Text(); }

// Descriptor key flags to the driver's key flag byte. The descriptor has no bit of its own for
// an index in the contract's list; its 0x0020 carries it. A dynamic index is an index too.
uint8_t key_flags(uint16_t descriptor_flags) {
    uint8_t f = uint8_t(descriptor_flags & 0x1F);
    if (descriptor_flags & 0x0020)
        f |= kKeyIndex;
    if (descriptor_flags & NX_KEY_DYNAMIC)
        f |= kKeyIndex | kKeyDynamic;
    return f;
}

VrxTable &vrx_table(nx::kit::DriverTable &t) { return static_cast<VrxTable &>(t); }

// The bytes of definition chunk c of the table, or nothing.
ChunkSource chunks_of_table(VrxTable &t) {
    return [&t](uint16_t c) -> std::optional<std::vector<uint8_t>> {
        const Item *it = t.vf().find(definition_key(t.id, c));
        if (!it)
            return std::nullopt;
        return std::vector<uint8_t>(it->data().begin(), it->data().end());
    };
}

} // namespace

void shape_key(VrxTable &t, KeyInfo &k) {
    k.shape.parts.clear();
    for (const KeyComponent &c : k.components) {
        const nx::kit::FieldInfo &f = t.fields.at(c.field - 1u);
        k.shape.parts.push_back({f.type, f.offset, f.size, c.descending != 0});
    }
    k.shape.nocase = k.flags & kKeyNoCase;
    k.shape.set = t.oem() ? TextSet::Oem : TextSet::Ansi;
}

int build_keys(nx::kit::DriverTable &table, TableDescriptor &td) {
    VrxTable &t = vrx_table(table);
    t.keys.clear();
    t.keys.reserve(td.key_count); // the descriptors keep the addresses: no reallocation after this
    for (unsigned i = 0; i < td.key_count; ++i) {
        KeyDescriptor *kd = td.keys[i];
        if (!kd || (kd->component_count && !kd->components))
            return 75;
        KeyInfo &k = t.keys.emplace_back();
        k.name = nx::kit::make_declared_text(kd->external_name, kd->external_name_length);
        k.label = nx::kit::make_declared_text(kd->label, kd->label_length);
        k.flags = key_flags(kd->flags);
        k.descriptor = kd;
        k.number = uint16_t(i);
        for (unsigned c = 0; c < kd->component_count; ++c) {
            const int16_t v = kd->components[c];
            const unsigned n = unsigned(v < 0 ? -int(v) : int(v));
            if (n == 0 || n > t.fields.size())
                return 75;                      // names no field
            if (t.fields[n - 1].element_count > 1)
                return 75;                      // an array cannot be a key component
            k.components.push_back({uint16_t(n), uint16_t(v < 0 ? 1 : 0)});
        }
        shape_key(t, k);
        // An entry (id, n, value, record number) must fit in one item, as a record must.
        if (key_value_length(k.shape) > kLongestKeyValue)
            return 47;
        kd->driver_key = &k;
    }
    t.key_array = t.keys.data();
    t.key_count = uint16_t(t.keys.size());
    return 0;
}

int build_memos(nx::kit::DriverTable &table, TableDescriptor &td) {
    VrxTable &t = vrx_table(table);
    t.memos.clear();
    t.memos.reserve(td.memo_count);
    for (unsigned i = 0; i < td.memo_count; ++i) {
        MemoDescriptor *md = td.memos[i];
        if (!md)
            return 75;
        if (md->size > kLargestMemo)
            return 47;
        MemoInfo &m = t.memos.emplace_back();
        m.name = nx::kit::make_declared_text(md->external_name, md->external_name_length);
        m.label = nx::kit::make_declared_text(md->label, md->label_length);
        m.size = md->size;
        m.flags = md->flags;
        m.descriptor = md;
        m.buffer = std::make_unique<char[]>(std::max<size_t>(m.size, 1));
        std::fill_n(m.buffer.get(), m.size, ' ');
        md->buffer = m.buffer.get();
        md->driver_memo = &m;
    }
    t.memo_array = t.memos.data();
    t.memo_count = uint16_t(t.memos.size());
    return 0;
}

void discard_keys(nx::kit::DriverTable &table) {
    VrxTable &t = vrx_table(table);
    t.release();
    t.keys.clear();
    t.key_array = nullptr;
    t.key_count = 0;
}

void discard_memos(nx::kit::DriverTable &table) {
    VrxTable &t = vrx_table(table);
    t.release();
    t.memos.clear();
    t.memo_array = nullptr;
    t.memo_count = 0;
}

Definition declared_definition(const VrxTable &t) {
    Definition d;
    d.record_length = t.record_length;
    for (const nx::kit::FieldInfo &f : t.fields) {
        DefField df;
        df.type = f.type;
        df.offset = f.offset;
        df.label = f.label;
        df.elements = f.element_count;
        df.size = f.size;
        df.overlay = f.overlay;
        df.number = f.number;
        if (has_text_parameters(f.type)) {
            df.text_length = f.text_length;
            df.picture = def_text(f.picture);
        }
        if (has_decimal_parameters(f.type)) {
            df.param1 = uint8_t(f.text_length);
            df.param2 = f.decimal_places;
        }
        d.fields.push_back(std::move(df));
    }
    for (const MemoInfo &m : t.memos)
        d.memos.push_back({def_text(m.name), def_text(m.label), m.size, m.flags});
    for (const KeyInfo &k : t.keys) {
        DefKey dk{def_text(k.name), def_text(k.label), k.flags, {}};
        for (const KeyComponent &c : k.components)
            dk.components.push_back({c.field, c.descending});
        d.keys.push_back(std::move(dk));
    }
    return d;
}

void write_table_definition(VrxTable &t) {
    const std::vector<uint8_t> stream = write_definition(declared_definition(t));
    const auto chunks = definition_chunks(stream);
    for (size_t c = 0; c < chunks.size(); ++c)
        t.vf().insert(definition_key(t.id, uint16_t(c)), chunks[c]);
}

DefinitionMatch compare_table_definition(VrxTable &t) {
    DefinitionReader reader(chunks_of_table(t));
    return compare_definition(reader, declared_definition(t));
}

void read_table_definition(VrxTable &t) {
    DefinitionReader reader(chunks_of_table(t));
    const Definition d = read_definition(reader);
    t.release();
    t.record_length = d.record_length;
    t.fields.clear();
    for (const DefField &df : d.fields) {
        nx::kit::FieldInfo f;
        f.type = df.type;
        f.offset = df.offset;
        f.label = df.label.value_or(std::string());
        f.element_count = df.elements;
        f.size = df.size;
        f.overlay = df.overlay;
        f.number = df.number;
        if (has_text_parameters(df.type)) {
            f.text_length = df.text_length;
            f.picture = kit_text(df.picture);
        }
        if (has_decimal_parameters(df.type)) {
            f.text_length = df.param1;
            f.decimal_places = df.param2;
        }
        t.fields.push_back(std::move(f));
    }
    // The imported tables stand on their own: nothing of the declaration points into them.
    for (KeyInfo &k : t.keys)
        if (k.descriptor)
            k.descriptor->driver_key = nullptr;
    for (MemoInfo &m : t.memos)
        if (m.descriptor) {
            m.descriptor->buffer = nullptr;
            m.descriptor->driver_memo = nullptr;
        }
    t.keys.clear();
    t.keys.reserve(d.keys.size());
    for (const DefKey &dk : d.keys) {
        KeyInfo &k = t.keys.emplace_back();
        k.name = kit_text(dk.name);
        k.label = kit_text(dk.label);
        k.flags = dk.flags;
        k.number = uint16_t(t.keys.size() - 1);
        for (const DefComponent &c : dk.components)
            if (c.field >= 1 && c.field <= t.fields.size())
                k.components.push_back({c.field, c.descending});
        shape_key(t, k);
    }
    t.memos.clear();
    t.memos.reserve(d.memos.size());
    for (const DefMemo &dm : d.memos) {
        MemoInfo &m = t.memos.emplace_back();
        m.name = kit_text(dm.name);
        m.label = kit_text(dm.label);
        m.size = dm.size;
        m.flags = dm.flags;
        m.buffer = std::make_unique<char[]>(std::max<size_t>(m.size, 1));
        std::fill_n(m.buffer.get(), m.size, ' ');
    }
    t.key_array = t.keys.data();
    t.key_count = uint16_t(t.keys.size());
    t.memo_array = t.memos.data();
    t.memo_count = uint16_t(t.memos.size());
}

// ---- Opening and creating ----------------------------------------------------------------------
int check_before_opening(const VrxTable &t, ResolvedName &name) {
    if (t.record_length > kLongestRecord)
        return 47;
    if (int e = check_definition_counts(declared_definition(t)))
        return e;
    if (int e = resolve_name(t.name.view(), name))
        return e;
    if (name.table.empty())
        return 45;
    return 0;
}

namespace {

// The handles of an open table on its file, and each key's file.
void attach_table(VrxTable &t) {
    VrxFile &f = t.vf();
    t.counter = std::make_unique<ItemHandle>(f);
    t.insert = std::make_unique<ItemHandle>(f);
    for (KeyInfo &k : t.keys) {
        k.private_file.reset();
        k.file = &f;
        if (k.dynamic()) {
            // Entries of a dynamic index live only in memory; BUILD_INDEX fills them.
            k.private_file = std::make_unique<VrxFile>(std::string(), kAccessReadWrite | kShareDenyAll);
            k.file = k.private_file.get();
        }
        k.counter = std::make_unique<ItemHandle>(*k.file);
    }
    for (MemoInfo &m : t.memos)
        m.insert = std::make_unique<ItemHandle>(f);
}

void point_counters(VrxTable &t) {
    t.counter->set(counter_key(t.id, kRecordCounter));
    for (KeyInfo &k : t.keys)
        k.counter->set(counter_key(t.id, uint8_t(k.number)));
}

int open_file(VrxTable &t, const ResolvedName &name, uint16_t mode) {
    if (int e = t.file.open(name.full_path, t.owner.view(), mode))
        return e;
    t.table_name = name.table;
    attach_table(t);
    return 0;
}

} // namespace

int open_table(VrxTable &t, uint16_t mode, OpenOptions options) {
    ResolvedName name;
    if (int e = check_before_opening(t, name))
        return e;
    if (int e = open_file(t, name, mode))
        return e;
    VrxFile &f = t.vf();
    const std::vector<uint8_t> nk = name_key(name.table);
    const Item *it = f.find(nk);
    if (!it || it->data().size() < 4) {
        t.release();
        return 2;
    }
    t.id = stored_at(it->data());
    if (options.delete_name) {
        f.leave_read_mode();
        f.remove(nk);
    }
    point_counters(t);
    t.flags |= kOpen;
    t.name = nx::kit::Text(name.full_path);
    if (compare_table_definition(t) == DefinitionMatch::Hard) {
        if (!options.tolerate_difference)
            t.release();
        return 47;
    }
    return 0;
}

int create_table(VrxTable &t, uint16_t mode) {
    ResolvedName name;
    if (int e = check_before_opening(t, name))
        return e;
    if (int e = open_file(t, name, mode))
        return e;
    VrxFile &f = t.vf();
    if (name_clashes(f, name.table)) {
        t.release();
        return 45;
    }
    f.leave_read_mode();
    const std::vector<uint8_t> nk = name_key(name.table);
    if (const Item *it = f.find(nk)) {
        const Stored4 old = it->data().size() >= 4 ? stored_at(it->data()) : Stored4{};
        f.remove(nk);
        if (number_of(old) != 0)
            delete_table_contents(f, old);
    }
    t.id = f.next_number();
    f.insert(nk, t.id);
    write_table_definition(t);
    insert_counter(f, t.id, kRecordCounter);
    for (const KeyInfo &k : t.keys)
        insert_counter(f, t.id, uint8_t(k.number));
    point_counters(t);
    t.flags |= kOpen;
    t.name = nx::kit::Text(name.full_path);
    return 0;
}

} // namespace vrx

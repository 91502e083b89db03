// Key values and key entries (see keys.h for the byte picture).
#include "keys.h"

#include "vorlex_driver.h"

#include "nxrun/runtime.h"

#include <algorithm>
#include <cstring>

namespace vrx {

namespace {

// Field type codes the encoder treats specially.
enum : uint8_t {
    kShort = 0x02,
    kUShort = 0x03,
    kLong = 0x06,
    kULong = 0x07,
    kSReal = 0x08,
    kReal = 0x09,
    kDecimal = 0x0A,
    kString = 0x12,
    kCString = 0x13,
    kPString = 0x14,
    kGroup = 0x16,
};

// The field's bytes, or fewer when the declaration lets a field run past the record (the
// acceptance rules refuse that; the encoder still never reads outside the record).
std::span<const uint8_t> field_bytes(const KeyPart &part, std::span<const uint8_t> record) {
    if (part.offset >= record.size())
        return {};
    return record.subspan(part.offset, std::min<size_t>(part.size, record.size() - part.offset));
}

void text_treatment(std::span<uint8_t> out, bool nocase, TextSet set) {
    if (nocase)
        nx::upper_ansi(out); // key values are always built from the record's ANSI form
    if (set == TextSet::Oem)
        nx::collate_oem(out);
    else
        nx::collate_ansi(out);
}

} // namespace

size_t key_value_length(const KeyShape &shape) {
    size_t n = 0;
    for (const KeyPart &p : shape.parts)
        n += p.size;
    return n;
}

void encode_component(const KeyPart &part, std::span<const uint8_t> record, bool nocase, TextSet set,
                      std::span<uint8_t> out) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    const std::span<const uint8_t> src = field_bytes(part, record);
    bool invert = part.descending;
    switch (part.type) {
    case kShort:
    case kLong:
        std::copy(src.begin(), src.end(), out.begin());
        std::reverse(out.begin(), out.end());
        if (!out.empty())
            out[0] ^= 0x80;
        break;
    case kUShort:
    case kULong:
        std::copy(src.begin(), src.end(), out.begin());
        std::reverse(out.begin(), out.end());
        break;
    case kSReal:
    case kReal:
        std::copy(src.begin(), src.end(), out.begin());
        std::reverse(out.begin(), out.end());
        if (!out.empty()) {
            if (out[0] & 0x80)
                invert = !part.descending;
            else
                out[0] |= 0x80;
        }
        break;
    case kDecimal:
        std::copy(src.begin(), src.end(), out.begin());
        if (!out.empty()) {
            if (out[0] & 0xF0) {
                out[0] &= 0x0F;
                invert = !part.descending;
            }
            out[0] ^= 0x80;
        }
        break;
    case kString:
        std::copy(src.begin(), src.end(), out.begin());
        text_treatment(out, nocase, set);
        break;
    case kCString: {
        // Zero-terminated into fixed: the text up to its terminator, blank-padded, so that a
        // C string orders like the same text in a fixed field.
        std::fill(out.begin(), out.end(), uint8_t{' '});
        const auto end = std::find(src.begin(), src.end(), uint8_t{0});
        std::copy(src.begin(), end, out.begin());
        text_treatment(out, nocase, set);
        break;
    }
    case kPString:
        if (!src.empty()) {
            const size_t n = std::min<size_t>(src[0], src.size() - 1);
            std::copy_n(src.begin() + 1, n, out.begin());
        }
        text_treatment(out, nocase, set);
        break;
    default:
        std::copy(src.begin(), src.end(), out.begin());
        break;
    }
    if (invert)
        for (uint8_t &b : out)
            b ^= 0xFF;
}

void build_key_value(const KeyShape &shape, std::span<const uint8_t> record, std::span<uint8_t> out) {
    size_t at = 0;
    for (const KeyPart &p : shape.parts) {
        encode_component(p, record, shape.nocase, shape.set, out.subspan(at, p.size));
        at += p.size;
    }
}

void ComponentMemo::begin(const uint8_t *image) {
    image_ = image;
    done_.clear();
    bytes_.clear();
}

void ComponentMemo::encode(const KeyPart &part, std::span<const uint8_t> record, bool nocase, TextSet set,
                           std::span<uint8_t> out) {
    for (const Done &d : done_) {
        if (d.part.type == part.type && d.part.offset == part.offset && d.part.size == part.size &&
            d.part.descending == part.descending && d.nocase == nocase && d.set == set) {
            std::copy_n(bytes_.begin() + d.at, out.size(), out.begin());
            return;
        }
    }
    encode_component(part, record, nocase, set, out);
    done_.push_back({part, nocase, set, bytes_.size()});
    bytes_.insert(bytes_.end(), out.begin(), out.end());
}

std::vector<uint8_t> key_value(const KeyShape &shape, std::span<const uint8_t> record) {
    std::vector<uint8_t> v(key_value_length(shape));
    build_key_value(shape, record, v);
    return v;
}

bool is_blank_component(const KeyPart &part, std::span<const uint8_t> record) {
    const std::span<const uint8_t> src = field_bytes(part, record);
    switch (part.type) {
    case kString:
    case kGroup:
        return std::all_of(src.begin(), src.end(), [](uint8_t b) { return b == ' '; });
    case kCString:
    case kPString:
        return src.empty() || src[0] == 0;
    default:
        return std::all_of(src.begin(), src.end(), [](uint8_t b) { return b == 0; });
    }
}

bool all_components_blank(const KeyShape &shape, std::span<const uint8_t> record) {
    return std::all_of(shape.parts.begin(), shape.parts.end(),
                       [&](const KeyPart &p) { return is_blank_component(p, record); });
}

// ---- Key entries -------------------------------------------------------------------------------
std::vector<uint8_t> entry_key(const VrxTable &t, const KeyInfo &k, std::span<const uint8_t> value,
                               const Stored4 &recno) {
    std::vector<uint8_t> key;
    key.reserve(5 + value.size() + 4);
    key.insert(key.end(), t.id.begin(), t.id.end());
    key.push_back(uint8_t(k.number));
    key.insert(key.end(), value.begin(), value.end());
    if (k.duplicates())
        key.insert(key.end(), recno.begin(), recno.end());
    return key;
}

bool is_blank(const KeyInfo &k, std::span<const uint8_t> record) {
    return k.optional() && all_components_blank(k.shape, record);
}

bool make_entry(const VrxTable &t, const KeyInfo &k, std::span<const uint8_t> record, const Stored4 &recno,
                std::vector<uint8_t> &key) {
    if (is_blank(k, record))
        return false;
    entry_of(t, k, record, recno, key);
    return true;
}

namespace {

void entry_with(const VrxTable &t, const KeyInfo &k, std::span<const uint8_t> record, const Stored4 &recno,
                std::vector<uint8_t> &key, ComponentMemo *memo) {
    key.clear();
    key.insert(key.end(), t.id.begin(), t.id.end());
    key.push_back(uint8_t(k.number));
    size_t at = key.size();
    key.resize(at + key_value_length(k.shape));
    const std::span<uint8_t> value(key);
    for (const KeyPart &p : k.shape.parts) {
        if (memo)
            memo->encode(p, record, k.shape.nocase, k.shape.set, value.subspan(at, p.size));
        else
            encode_component(p, record, k.shape.nocase, k.shape.set, value.subspan(at, p.size));
        at += p.size;
    }
    if (k.duplicates())
        key.insert(key.end(), recno.begin(), recno.end());
}

} // namespace

void entry_of(const VrxTable &t, const KeyInfo &k, std::span<const uint8_t> record, const Stored4 &recno,
              std::vector<uint8_t> &key) {
    entry_with(t, k, record, recno, key, nullptr);
}

Stored4 entry_record(const KeyInfo &k, const Item &entry) {
    if (k.duplicates()) {
        const Bytes key = entry.key();
        return key.size() >= 4 ? stored_at(key.subspan(key.size() - 4)) : Stored4{};
    }
    return entry.data().size() >= 4 ? stored_at(entry.data()) : Stored4{};
}

bool is_entry_of(const VrxTable &t, const KeyInfo &k, const Item *item) {
    return item && is_kind(item->key(), t.id, uint8_t(k.number));
}

KeyCounter read_key_counter(VrxTable &t, const KeyInfo &k) {
    Counter c;
    read_counter(*k.file, t.id, uint8_t(k.number), c);
    return {c.count, c.second};
}

void write_key_counter(VrxTable &t, const KeyInfo &k, const KeyCounter &c) {
    write_counter(*k.file, t.id, uint8_t(k.number), {c.count, c.mark});
}

namespace {

// The lower of two build marks, 0 counting as infinitely high.
uint32_t lower_mark(uint32_t a, uint32_t b) {
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return std::min(a, b);
}

// Entry counts change once per change of a record, after every key had its turn. The counters
// lie side by side: each key's counter handle looks in the record counter's leaf first, and
// stays on its own leaf from one change to the next.
void count_entries(VrxTable &t, const KeyInfo &k, int32_t delta) { t.entry_deltas[&k - t.keys.data()] += delta; }

void apply_entry_counts(VrxTable &t) {
    for (size_t i = 0; i < t.keys.size(); ++i) {
        const int32_t delta = t.entry_deltas[i];
        if (delta == 0)
            continue;
        KeyInfo &k = t.keys[i];
        if (k.file != &t.vf())
            add_to_counter(*k.file, t.id, uint8_t(k.number), delta);
        else
            add_to_counter(*k.counter, delta, t.counter.get());
    }
}

// One key's share of update_keys; 40 when the new entry would duplicate another record's.
int update_key(VrxTable &t, KeyInfo &k, const uint8_t *now, const uint8_t *before, const Stored4 &recno,
               bool appending) {
    if (k.dynamic())
        return 0;
    const uint32_t r = number_of(recno);
    const bool deferred = k.index() || appending;
    if (deferred) {
        const uint32_t mark = read_key_counter(t, k).mark;
        if (mark != 0 && r >= mark)
            return 0; // already behind the build mark
    }
    std::vector<uint8_t> &old_key = k.old_entry, &new_key = k.new_entry;
    // The images stay as they are for the whole change: their encoded components are shared.
    auto entry = [&](const uint8_t *image, std::vector<uint8_t> &key) {
        const std::span<const uint8_t> record(image, t.record_length);
        if (is_blank(k, record))
            return false;
        ComponentMemo &memo = t.memo_now.image() == image ? t.memo_now : t.memo_before;
        entry_with(t, k, record, recno, key, &memo);
        return true;
    };
    const bool has_old = before && entry(before, old_key);
    const bool has_new = now && entry(now, new_key);
    if (has_old && has_new && old_key == new_key)
        return 0;
    if (deferred) {
        KeyCounter c = read_key_counter(t, k);
        c.mark = lower_mark(c.mark, r);
        write_key_counter(t, k, c);
        return 0;
    }
    VrxFile &f = *k.file;
    if (has_new) {
        // One descent looks for the entry and, when it is absent, adds it in the leaf it reached.
        ItemHandle at(f);
        at.set(new_key);
        if (at.insert_if_absent(k.duplicates() ? Bytes{} : Bytes(recno)))
            count_entries(t, k, +1);
        else if (!k.duplicates())
            return 40;
    }
    if (has_old) {
        const Item *it = f.find(old_key);
        if (it && entry_record(k, *it) == recno) {
            f.remove(old_key);
            count_entries(t, k, -1);
        }
    }
    return 0;
}

} // namespace

namespace {

// The new entries of the keys that will look for theirs, their paths walked side by side
// before the keys take their turns one after the other.
void warm_new_entries(VrxTable &t, const uint8_t *now, const Stored4 &recno, bool appending) {
    std::array<Bytes, 8> keys;
    size_t n = 0;
    const std::span<const uint8_t> record(now, t.record_length);
    for (KeyInfo &k : t.keys) {
        if (n == keys.size())
            break;
        if (k.dynamic() || k.index() || appending || k.file != &t.vf() || is_blank(k, record))
            continue;
        entry_with(t, k, record, recno, k.new_entry, &t.memo_now);
        keys[n++] = k.new_entry;
    }
    if (n > 1)
        warm_paths(t.vf(), std::span<const Bytes>(keys.data(), n));
}

} // namespace

int update_keys(VrxTable &t, const uint8_t *now, const uint8_t *before, const Stored4 &recno, bool appending) {
    t.memo_now.begin(now);
    t.memo_before.begin(before);
    t.entry_deltas.assign(t.keys.size(), 0);
    if (now && t.file)
        warm_new_entries(t, now, recno, appending);
    for (size_t i = 0; i < t.keys.size(); ++i) {
        if (update_key(t, t.keys[i], now, before, recno, appending) == 40) {
            // Put the keys already updated for this record back as they were.
            for (size_t j = 0; j < i; ++j)
                update_key(t, t.keys[j], before, now, recno, false);
            apply_entry_counts(t);
            return 40;
        }
    }
    apply_entry_counts(t);
    return 0;
}

// ---- BUILD -------------------------------------------------------------------------------------
namespace {

constexpr uint32_t kBuildBatchBytes = 1000000;
constexpr uint32_t kCommitDirtyPages = 40;

struct Build {
    VrxTable &t;
    KeyInfo &k;
    uint32_t count = 0;
    uint32_t duplicate = 0; // lowest record number left out as a duplicate, 0 = none
    int error = 0;

    bool private_key_file() const { return k.file != &t.vf(); }

    // Writes the counter and commits the key's file (a private file has nothing to commit).
    void settle(uint32_t next_to_build) {
        KeyCounter c{count, k.dynamic() ? 0 : lower_mark(duplicate, next_to_build)};
        write_key_counter(t, k, c);
        if (!private_key_file() && !error)
            error = k.file->commit();
    }

    // The insertion rule for one sorted entry.
    void put(Bytes key, Bytes data, const Stored4 &recno, uint32_t batch_start) {
        VrxFile &f = *k.file;
        if (const Item *there = f.find(key)) {
            if (!k.duplicates() && entry_record(k, *there) != recno)
                duplicate = lower_mark(duplicate, number_of(recno));
            return;
        }
        f.insert(key, data);
        ++count;
        if (!private_key_file() && f.dirty_page_count() >= kCommitDirtyPages)
            settle(batch_start);
    }
};

// Removes an index's entries of records at or above `start`; answers how many stay.
uint32_t drop_entries_from(VrxTable &t, KeyInfo &k, uint32_t start) {
    uint32_t kept = 0;
    std::vector<uint8_t> at(t.id.begin(), t.id.end());
    at.push_back(uint8_t(k.number));
    std::vector<std::vector<uint8_t>> doomed;
    for (const Item *it = k.file->next(at); is_entry_of(t, k, it); it = k.file->next(at)) {
        at.assign(it->key().begin(), it->key().end());
        if (number_of(entry_record(k, *it)) >= start)
            doomed.push_back(at);
        else
            ++kept;
    }
    for (const auto &key : doomed)
        k.file->remove(key);
    return kept;
}

} // namespace

void fresh_private_file(VrxTable &t, KeyInfo &k) {
    k.counter.reset(); // the handle goes before the file it sits on
    k.private_file = std::make_unique<VrxFile>(std::string(), kAccessReadWrite | kShareDenyAll);
    k.file = k.private_file.get();
    k.counter = std::make_unique<ItemHandle>(*k.file);
    insert_counter(*k.file, t.id, uint8_t(k.number));
    k.counter->set(counter_key(t.id, uint8_t(k.number)));
}

int build_key(VrxTable &t, KeyInfo &k) {
    uint32_t start = 0;
    if (k.dynamic()) {
        fresh_private_file(t, k);
        start = 1;
    } else {
        start = read_key_counter(t, k).mark;
        if (start == 0)
            return 0; // complete
    }
    t.vf().leave_read_mode();
    Build b{t, k};
    b.count = k.index() ? drop_entries_from(t, k, start) : read_key_counter(t, k).count;

    const size_t value_length = key_value_length(k.shape);
    const uint32_t batch = std::max<uint32_t>(1, kBuildBatchBytes / uint32_t(value_length + 38));
    VrxFile &data = t.vf();
    uint32_t next = start;
    std::vector<uint8_t> key;
    while (next != 0 && !b.error) {
        const uint32_t batch_start = next;
        // Sort the batch's entries in a private file of their own.
        VrxFile sorter(std::string(), kAccessReadWrite | kShareDenyAll);
        const Item *rec = find_record(data, t.id, stored_of(next), Find::Exact);
        if (!rec)
            rec = find_record(data, t.id, stored_of(next), Find::Next);
        uint32_t taken = 0;
        next = 0;
        while (rec) {
            const Stored4 recno = stored_at(rec->key().subspan(5));
            if (taken == batch) {
                next = number_of(recno);
                break;
            }
            ++taken;
            const std::vector<uint8_t> image = ansi_image(t, rec->data());
            if (make_entry(t, k, image, recno, key)) {
                if (sorter.find(key)) {
                    // Two records of this batch share a value of a key without duplicates.
                    b.duplicate = lower_mark(b.duplicate, number_of(recno));
                } else if (k.duplicates()) {
                    sorter.insert(key, {});
                } else {
                    sorter.insert(key, recno);
                }
            }
            rec = find_record(data, t.id, recno, Find::Next);
        }
        std::vector<uint8_t> at; // the empty key sorts below every entry
        for (const Item *it = sorter.next(at); it; it = sorter.next(at)) {
            at.assign(it->key().begin(), it->key().end());
            const std::vector<uint8_t> entry_data(it->data().begin(), it->data().end());
            b.put(at, entry_data, entry_record(k, *it), batch_start);
            if (b.error)
                break;
        }
    }
    b.settle(next);
    if (b.error)
        return b.error;
    return b.duplicate ? 40 : 0;
}

// ---- Dynamic indexes ---------------------------------------------------------------------------
namespace {

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(uint8_t(x)) == std::toupper(uint8_t(y));
           });
}

// The field a component name means: its label, or the label without the table prefix.
int field_named(const VrxTable &t, std::string_view name) {
    for (const nx::kit::FieldInfo &f : t.fields) {
        std::string_view label = f.label;
        if (same_name_ignoring_case(label, name))
            return f.number;
        if (auto colon = label.find(':'); colon != std::string_view::npos &&
                                          same_name_ignoring_case(label.substr(colon + 1), name))
            return f.number;
    }
    return 0;
}

} // namespace

int build_dynamic_index(VrxTable &t, KeyInfo &k, std::string_view text) {
    std::vector<KeyComponent> components;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view part = text.substr(at, end - at);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        uint16_t descending = 0;
        if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
            descending = part.front() == '-';
            part.remove_prefix(1);
        }
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        const int n = part.empty() ? 0 : field_named(t, part);
        if (n == 0 || t.fields[n - 1].element_count > 1)
            return 76;
        components.push_back({uint16_t(n), descending});
        at = end + 1;
    }
    const std::vector<KeyComponent> previous = std::move(k.components);
    k.components = std::move(components);
    shape_key(t, k);
    if (key_value_length(k.shape) > kLongestKeyValue) {
        k.components = previous; // too long for an entry: the index keeps what it had
        shape_key(t, k);
        return 76;
    }
    return build_key(t, k);
}

// ---- Lookups -----------------------------------------------------------------------------------
const Item *key_lookup(VrxTable &t, KeyInfo &k, std::span<const uint8_t> record) {
    std::vector<uint8_t> &key = t.lookup_key;
    entry_of(t, k, record, Stored4{}, key);
    if (!k.duplicates())
        return k.file->find(key);
    const Item *it = k.file->next(key);
    if (!it || it->key_len != key.size() ||
        !std::equal(key.begin(), key.end() - 4, it->key().begin()))
        return nullptr;
    return it;
}

bool would_duplicate(VrxTable &t, KeyInfo &k, std::span<const uint8_t> record, const Stored4 &current) {
    if (k.duplicates() || is_blank(k, record))
        return false;
    std::vector<uint8_t> key;
    entry_of(t, k, record, Stored4{}, key);
    const Item *it = k.file->find(key);
    return it && entry_record(k, *it) != current;
}

} // namespace vrx

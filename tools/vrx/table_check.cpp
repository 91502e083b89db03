#include "table_check.h"

#include "declaration.h"
#include "keys.h"
#include "vorlex_driver.h"

#include "nxrun/runtime.h"

#include <algorithm>
#include <map>
#include <set>

namespace vrxtool {
namespace {

using Bytes = std::vector<uint8_t>;

std::string label_of(const vrx::DefKey &k, size_t n)
{
    return k.label && !k.label->empty() ? *k.label : "#" + std::to_string(n + 1);
}

struct Chunk {
    uint8_t memo;
    uint16_t offset;
    size_t size;
};

// The items of one table, gathered in one walk.
struct Contents {
    std::map<uint32_t, Bytes> records;            // recno -> stored image
    std::vector<std::map<Bytes, Bytes>> entries;  // per key: entry key -> data
    std::map<uint8_t, vrx::Counter> counters;     // kind -> counter
    std::map<uint16_t, Bytes> definition_chunks;
    std::map<uint32_t, std::vector<Chunk>> memo_chunks;
    std::vector<std::string> strange;             // items of no known kind
};

std::string hex(vrx::Bytes b)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

Contents gather(vrx::VrxFile &f, const vrx::Stored4 &id, size_t keys)
{
    Contents c;
    c.entries.resize(keys);
    Bytes at(id.begin(), id.end());
    for (const vrx::Item *it = f.next(at); it && it->key_len >= 4 && std::equal(id.begin(), id.end(), it->key().begin());
         it = f.next(at)) {
        const vrx::Bytes key = it->key(), data = it->data();
        at.assign(key.begin(), key.end());
        const uint8_t kind = key.size() > 4 ? key[4] : 0xFF;
        if (key.size() > 5 && kind < keys) {
            c.entries[kind].emplace(Bytes(key.begin(), key.end()), Bytes(data.begin(), data.end()));
        } else if (kind == vrx::kDataKind && key.size() == 9) {
            c.records.emplace(vrx::get_be32(key.data() + 5), Bytes(data.begin(), data.end()));
        } else if (kind == vrx::kCounterKind && key.size() == 6 && data.size() == 8) {
            c.counters[key[5]] = vrx::Counter{vrx::get_le32(data.data()), vrx::get_le32(data.data() + 4)};
        } else if (kind == vrx::kDefinitionKind && key.size() == 7) {
            c.definition_chunks.emplace(uint16_t(key[5] | key[6] << 8), Bytes(data.begin(), data.end()));
        } else if (kind == vrx::kMemoKind && key.size() == 12) {
            c.memo_chunks[vrx::get_be32(key.data() + 5)].push_back(
                {key[9], uint16_t(key[10] | key[11] << 8), data.size()});
        } else {
            c.strange.push_back(hex(key));
        }
    }
    return c;
}

// Problems of the definition itself; false when it is too broken to check the rest by.
bool check_definition(const vrx::Definition &d, const Contents &c, std::vector<std::string> &out)
{
    const size_t before = out.size();
    if (d.version != vrx::kDefinitionVersion) {
        out.push_back("definition: format version " + std::to_string(d.version) + " instead of 1");
        return false;
    }
    // The stored stream must be exactly what this definition writes, chunk by chunk.
    const Bytes stream = vrx::write_definition(d);
    const auto chunks = vrx::definition_chunks(stream);
    if (chunks.size() != c.definition_chunks.size())
        out.push_back("definition: " + std::to_string(c.definition_chunks.size()) + " chunks stored, " +
                      std::to_string(chunks.size()) + " expected");
    for (size_t i = 0; i < chunks.size(); ++i) {
        auto it = c.definition_chunks.find(uint16_t(i));
        if (it == c.definition_chunks.end()) {
            out.push_back("definition: chunk " + std::to_string(i) + " is missing");
        } else if (!std::equal(chunks[i].begin(), chunks[i].end(), it->second.begin(), it->second.end())) {
            out.push_back("definition: chunk " + std::to_string(i) + " holds bytes after the end of the definition");
        }
    }
    std::set<uint16_t> numbers;
    for (const vrx::DefField &f : d.fields) {
        numbers.insert(f.number);
        if (f.type != NX_FL_GROUP && !f.overlay && uint32_t(f.offset) + f.size > d.record_length)
            out.push_back("definition: field " + std::to_string(f.number) + " ends beyond the record (" +
                          std::to_string(f.offset + f.size) + " > " + std::to_string(d.record_length) + ")");
    }
    if (numbers.size() != d.fields.size())
        out.push_back("definition: field numbers repeat");
    for (size_t k = 0; k < d.keys.size(); ++k)
        for (const vrx::DefComponent &comp : d.keys[k].components)
            if (!numbers.count(comp.field))
                out.push_back("definition: key " + label_of(d.keys[k], k) + " names field " +
                              std::to_string(comp.field) + ", which does not exist");
    if (d.keys.size() > vrx::kMostKeys)
        out.push_back("definition: " + std::to_string(d.keys.size()) + " keys (at most " +
                      std::to_string(vrx::kMostKeys) + ")");
    if (d.memos.size() > vrx::kMostMemos)
        out.push_back("definition: " + std::to_string(d.memos.size()) + " memos (at most " +
                      std::to_string(vrx::kMostMemos) + ")");
    return out.size() == before || std::all_of(out.begin() + long(before), out.end(), [](const std::string &s) {
               return s.find("chunk") != std::string::npos;
           });
}

// Compares every key's entries with the values built from the records.
std::vector<std::string> check_keys(const vrx::Definition &d, const vrx::Stored4 &id, const Contents &c,
                                    bool oem, const std::vector<uint8_t> &field_list)
{
    std::vector<std::string> out;
    for (size_t n = 0; n < d.keys.size(); ++n) {
        const vrx::DefKey &k = d.keys[n];
        if (k.flags & vrx::kKeyDynamic)
            continue; // its entries live in memory only
        const std::string name = "key " + label_of(k, n);
        const vrx::KeyShape shape = key_shape(d, k, oem ? vrx::TextSet::Oem : vrx::TextSet::Ansi);
        const bool duplicates = k.flags & vrx::kKeyDuplicates;
        const bool optional = k.flags & vrx::kKeyOptional;
        const bool index = k.flags & vrx::kKeyIndex;
        const auto counter = c.counters.find(uint8_t(n));
        const uint32_t mark = counter != c.counters.end() ? counter->second.second : 0;
        const std::map<Bytes, Bytes> &entries = c.entries[n];
        std::set<Bytes> matched;
        for (const auto &[recno, stored] : c.records) {
            if (stored.size() != d.record_length)
                continue; // reported with the records
            Bytes image = stored;
            if (oem)
                nx::convert_record(field_list.data(), image, nx::Charset::OemToAnsi);
            if (optional && vrx::all_components_blank(shape, image))
                continue;
            Bytes key(id.begin(), id.end());
            key.push_back(uint8_t(n));
            const Bytes value = vrx::key_value(shape, image);
            key.insert(key.end(), value.begin(), value.end());
            const vrx::Stored4 rn = vrx::stored_of(recno);
            if (duplicates)
                key.insert(key.end(), rn.begin(), rn.end());
            const auto e = entries.find(key);
            const bool may_lack = index || (mark != 0 && recno >= mark);
            if (e == entries.end()) {
                if (!may_lack)
                    out.push_back(name + ": record " + std::to_string(recno) + " has no entry");
                continue;
            }
            if (!duplicates && !std::equal(e->second.begin(), e->second.end(), rn.begin(), rn.end())) {
                const uint32_t other = e->second.size() == 4 ? vrx::get_be32(e->second.data()) : 0;
                if (c.records.count(other))
                    out.push_back(name + ": records " + std::to_string(other) + " and " + std::to_string(recno) +
                                  " have the same value in a key without duplicates");
                else
                    out.push_back(name + ": record " + std::to_string(recno) + " has no entry (its value's entry "
                                  "names record " + std::to_string(other) + ")");
                continue;
            }
            matched.insert(key);
        }
        for (const auto &[key, data] : entries) {
            if (duplicates && !data.empty())
                out.push_back(name + ": an entry of a key with duplicates holds " + std::to_string(data.size()) +
                              " data bytes (it holds none)");
            if (matched.count(key))
                continue;
            uint32_t recno = 0;
            if (duplicates && key.size() >= 9)
                recno = vrx::get_be32(key.data() + key.size() - 4);
            else if (!duplicates && data.size() == 4)
                recno = vrx::get_be32(data.data());
            if (c.records.count(recno))
                out.push_back(name + ": an entry names record " + std::to_string(recno) +
                              " but does not hold that record's value");
            else
                out.push_back(name + ": an entry names record " + std::to_string(recno) + ", which does not exist");
        }
        if (counter == c.counters.end())
            out.push_back(name + ": the key's counter is missing");
        else if (counter->second.count != entries.size())
            out.push_back(name + ": the counter says " + std::to_string(counter->second.count) + " entries, the key has " +
                          std::to_string(entries.size()));
    }
    return out;
}

void check_memos(const vrx::Definition &d, const Contents &c, std::vector<std::string> &out)
{
    for (const auto &[recno, chunks] : c.memo_chunks) {
        const std::string where = "memo of record " + std::to_string(recno);
        if (!c.records.count(recno)) {
            out.push_back(where + ": the record does not exist");
            continue;
        }
        std::map<uint8_t, std::vector<Chunk>> by_memo;
        for (const Chunk &ch : chunks)
            by_memo[ch.memo].push_back(ch);
        for (auto &[m, list] : by_memo) {
            if (m >= d.memos.size()) {
                out.push_back(where + ": memo number " + std::to_string(m + 1) + " is not declared");
                continue;
            }
            std::sort(list.begin(), list.end(), [](const Chunk &a, const Chunk &b) { return a.offset < b.offset; });
            size_t total = 0;
            for (size_t i = 0; i < list.size(); ++i) {
                const bool last = i + 1 == list.size();
                if (list[i].offset != i * vrx::kMemoChunk) {
                    out.push_back(where + ": chunk at " + std::to_string(list[i].offset) + " where " +
                                  std::to_string(i * vrx::kMemoChunk) + " was due");
                    break;
                }
                if (list[i].size == 0 || list[i].size > vrx::kMemoChunk || (!last && list[i].size != vrx::kMemoChunk)) {
                    out.push_back(where + ": chunk at " + std::to_string(list[i].offset) + " holds " +
                                  std::to_string(list[i].size) + " bytes");
                    break;
                }
                total += list[i].size;
            }
            if (total > d.memos[m].size)
                out.push_back(where + ": " + std::to_string(total) + " bytes stored, the memo holds " +
                              std::to_string(d.memos[m].size));
        }
    }
}

} // namespace

std::vector<std::string> check_table_ids(StoredFile &file, const std::vector<std::string> &tables)
{
    std::set<uint32_t> named;
    for (const std::string &t : tables)
        if (auto id = file.table_id(t))
            named.insert(vrx::number_of(*id));
    std::vector<std::string> out;
    vrx::VrxFile &f = file.file();
    Bytes at; // the empty key: the file's first item
    // Ids are below FE000000 (name items begin with FE, the transaction marker with FF), so the
    // bound of an id never wraps.
    for (const vrx::Item *it = f.next(at); it && it->key_len > 0 && it->key()[0] < vrx::kNameKind; it = f.next(at)) {
        if (it->key_len < 4) {
            out.push_back("an item of no table: " + hex(it->key()));
            at.assign(it->key().begin(), it->key().end());
            continue;
        }
        const vrx::Stored4 id = vrx::stored_at(it->key());
        const uint32_t number = vrx::number_of(id);
        at = vrx::table_bound(id);
        if (named.count(number))
            continue; // the table's own check looks inside
        uint64_t items = 0;
        Bytes in(id.begin(), id.end());
        for (const vrx::Item *x = f.next(in); x && x->key_len >= 4 && std::equal(id.begin(), id.end(), x->key().begin());
             x = f.next(in)) {
            ++items;
            in.assign(x->key().begin(), x->key().end());
        }
        out.push_back("table id " + std::to_string(number) + " has " + std::to_string(items) +
                      " items but no name: what is left of a removed table");
    }
    return out;
}

TableCheck check_table(StoredFile &file, const std::string &table, TextSetGuess set)
{
    TableCheck r;
    const auto id = file.table_id(table);
    if (!id) {
        r.problems.push_back("the name item holds no table id");
        return r;
    }
    if (const vrx::Item *name = file.file().find(vrx::name_key(table)); name && name->data().size() != 4)
        r.problems.push_back("the name item holds " + std::to_string(name->data().size()) +
                             " bytes instead of the 4 of a table id");
    const vrx::Definition d = file.definition(*id);
    const Contents c = gather(file.file(), *id, d.keys.size());
    r.records = c.records.size();
    for (const std::string &k : c.strange)
        r.problems.push_back("an item of no known kind: " + k);
    if (!check_definition(d, c, r.problems))
        return r; // without a sound definition the records cannot be judged

    // Record numbers and table ids come from the header's counter: one above it would be issued
    // again.
    const uint32_t last = vrx::get_be32(file.file().header().last_number());
    if (vrx::number_of(*id) > last)
        r.problems.push_back("the table id " + std::to_string(vrx::number_of(*id)) +
                             " is above the last number issued (" + std::to_string(last) + ")");
    if (!c.records.empty() && c.records.rbegin()->first > last)
        r.problems.push_back("record " + std::to_string(c.records.rbegin()->first) +
                             " is above the last number issued (" + std::to_string(last) + ")");
    for (const auto &[recno, image] : c.records)
        if (image.size() != d.record_length)
            r.problems.push_back("record " + std::to_string(recno) + " is " + std::to_string(image.size()) +
                                 " bytes long, the table's records " + std::to_string(d.record_length));
    const auto rc = c.counters.find(vrx::kRecordCounter);
    if (rc == c.counters.end())
        r.problems.push_back("the record counter is missing");
    else if (rc->second.count != c.records.size())
        r.problems.push_back("the record counter says " + std::to_string(rc->second.count) + " records, the table has " +
                             std::to_string(c.records.size()));
    if (rc != c.counters.end() && rc->second.second != 0)
        r.problems.push_back("the record counter's second value is " + std::to_string(rc->second.second) +
                             " instead of 0");
    for (size_t n = 0; n < d.keys.size(); ++n)
        if (auto k = c.counters.find(uint8_t(n)); k != c.counters.end() && k->second.second != 0 &&
                                                  !(d.keys[n].flags & vrx::kKeyIndex))
            r.notes.push_back("key " + label_of(d.keys[n], n) + " needs building from record " +
                              std::to_string(k->second.second));

    const std::vector<uint8_t> fields = field_list_of(d);
    std::vector<std::string> keys = check_keys(d, *id, c, set == TextSetGuess::Oem, fields);
    if (set == TextSetGuess::Detect && !keys.empty()) {
        std::vector<std::string> oem = check_keys(d, *id, c, true, fields);
        if (oem.empty()) {
            keys.clear();
            r.notes.push_back("the keys match the records read in the OEM character set");
        }
    }
    r.problems.insert(r.problems.end(), keys.begin(), keys.end());
    check_memos(d, c, r.problems);
    return r;
}

} // namespace vrxtool

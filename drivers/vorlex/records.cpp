// Record kinds (see records.h for the keys and data of each kind).
#include "records.h"

#include "vorlex_driver.h"

#include "nxrun/runtime.h"

#include <algorithm>
#include <cstring>

namespace vrx {

namespace {

void append(std::vector<uint8_t> &k, const Stored4 &s) { k.insert(k.end(), s.begin(), s.end()); }

bool begins_with(Bytes key, Bytes prefix) {
    // The length test comes first because this form of std::equal reads as many key bytes as the
    // prefix has; a shorter key would be read past its end.
    return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

} // namespace

std::vector<uint8_t> name_key(std::string_view table) {
    std::vector<uint8_t> k(1 + table.size());
    k[0] = kNameKind;
    std::copy(table.begin(), table.end(), k.begin() + 1);
    return k;
}

// The record number goes in as its stored big-endian bytes, so the byte order of these keys is the
// numeric order of the records, which the Next and Previous searches of find_record depend on.
std::vector<uint8_t> data_key(const Stored4 &id, const Stored4 &recno) {
    std::vector<uint8_t> k(id.begin(), id.end());
    k.push_back(kDataKind);
    append(k, recno);
    return k;
}

std::vector<uint8_t> counter_key(const Stored4 &id, uint8_t kind) {
    std::vector<uint8_t> k(id.begin(), id.end());
    k.push_back(kCounterKind);
    k.push_back(kind);
    return k;
}

// The chunk number goes in low byte first: 1 becomes 01 00 and 256 becomes 00 01, so 256 sorts
// before 1 in the file.
std::vector<uint8_t> definition_key(const Stored4 &id, uint16_t chunk) {
    std::vector<uint8_t> k(id.begin(), id.end());
    k.push_back(kDefinitionKind);
    k.push_back(uint8_t(chunk));
    k.push_back(uint8_t(chunk >> 8));
    return k;
}

// Gives 12 bytes: id in 0-3, kind in 4, record number in 5-8, memo in 9, offset in 10-11. memo_of
// and offset_of, and the length tests in chunks_of and read_memos, rely on these positions.
std::vector<uint8_t> memo_key(const Stored4 &id, const Stored4 &recno, uint8_t memo, uint16_t offset) {
    std::vector<uint8_t> k(id.begin(), id.end());
    k.push_back(kMemoKind);
    append(k, recno);
    k.push_back(memo);
    k.push_back(uint8_t(offset));
    k.push_back(uint8_t(offset >> 8));
    return k;
}

std::vector<uint8_t> table_bound(const Stored4 &id) {
    // Goes through the number so that a carry reaches the higher bytes: id 00 00 00 FF gives the
    // bound 00 00 01 00.
    const Stored4 next = stored_of(number_of(id) + 1);
    return {next.begin(), next.end()};
}

bool is_kind(Bytes key, const Stored4 &id, uint8_t kind) {
    // Five bytes are the four of the id plus the kind byte; the size test guards both reads that
    // follow it.
    return key.size() >= 5 && std::equal(id.begin(), id.end(), key.begin()) && key[4] == kind;
}

// ---- Finding -----------------------------------------------------------------------------------
const Item *find_record(VrxFile &file, const Stored4 &id, const Stored4 &recno, Find mode) {
    // On the stack: every read of a record passes here.
    const std::array<uint8_t, 9> k{id[0], id[1], id[2], id[3], kDataKind, recno[0], recno[1], recno[2], recno[3]};
    const Item *it = nullptr;
    switch (mode) {
    case Find::Exact:
        // An exact hit carries the whole key that was asked for, so it needs none of the checks
        // made below for a neighbour.
        return file.find(k);
    case Find::Next:
        it = file.next(k);
        break;
    case Find::Previous:
        it = file.previous(k);
        break;
    }
    // A neighbour may belong to another kind or another table, for instance after the last record.
    // Only a 9-byte key with this id and the data kind counts as a record.
    return it && it->key_len == 9 && is_kind(it->key(), id, kDataKind) ? it : nullptr;
}

const Item *first_of_kind(VrxFile &file, const Stored4 &id, uint8_t kind) {
    std::vector<uint8_t> k(id.begin(), id.end());
    k.push_back(kind);
    // The five bytes of id and kind sort below every longer key that begins with them, so the item
    // following them is the first of the kind, if the kind has one.
    const Item *it = file.next(k);
    return it && is_kind(it->key(), id, kind) ? it : nullptr;
}

const Item *last_of_kind(VrxFile &file, const Stored4 &id, uint8_t kind) {
    std::vector<uint8_t> k(id.begin(), id.end());
    // Searches backwards from the kind above: for data records (F3) the start is id F4, and the
    // item before it is the last F3 item or something lower, which the check below turns into
    // null.
    k.push_back(uint8_t(kind + 1));
    const Item *it = file.previous(k);
    return it && is_kind(it->key(), id, kind) ? it : nullptr;
}

// ---- Counters ----------------------------------------------------------------------------------
bool read_counter(VrxFile &file, const Stored4 &id, uint8_t kind, Counter &out) {
    const Item *it = file.find(counter_key(id, kind));
    // A counter too short for both values is reported like a missing one and leaves `out`
    // untouched; bytes beyond the eighth are ignored.
    if (!it || it->data().size() < 8)
        return false;
    out.count = get_le32(it->data().data());
    out.second = get_le32(it->data().data() + 4);
    return true;
}

bool write_counter(VrxFile &file, const Stored4 &id, uint8_t kind, const Counter &c) {
    uint8_t data[8];
    put_le32(data, c.count);
    put_le32(data + 4, c.second);
    return file.rewrite_data(counter_key(id, kind), data);
}

uint32_t add_to_counter(VrxFile &file, const Stored4 &id, uint8_t kind, int32_t delta) {
    const std::array<uint8_t, 6> key{id[0], id[1], id[2], id[3], kCounterKind, kind};
    uint32_t count = 0;
    edit_data(file, key, [&](std::span<uint8_t> data) {
        if (data.size() < 8)
            return false;
        // The sum is formed in 64 bits and then cut to 32, so a negative delta subtracts: 5 with
        // -1 gives 4. Nothing stops at zero; 0 with -1 wraps to FFFFFFFF.
        count = uint32_t(int64_t(get_le32(data.data())) + delta);
        if (data.size() != 8)
            return false; // an odd-sized counter is read, never rewritten
        put_le32(data.data(), count);
        return true;
    });
    // For an odd-sized counter of more than 8 bytes this is the sum that was computed, although
    // the item keeps its old count.
    return count;
}

namespace {
// The counter a handle designates. A handle left on no item would keep saying so even after
// the counter was added: it goes back to its key alone.
const Item *counter_item(ItemHandle &h, const ItemHandle *anchor) {
    const Item *it = anchor ? h.locate_beside(*anchor) : h.locate();
    if (!it) {
        // Copied out first, so that set() is not handed a range of the handle's own key while it
        // replaces that key.
        const std::vector<uint8_t> key(h.key().begin(), h.key().end());
        h.set(key);
    }
    return it;
}
} // namespace

bool read_counter(ItemHandle &counter, Counter &out) {
    const Item *it = counter_item(counter, nullptr);
    if (!it || it->data().size() < 8)
        return false;
    out.count = get_le32(it->data().data());
    out.second = get_le32(it->data().data() + 4);
    return true;
}

uint32_t add_to_counter(ItemHandle &counter, int32_t delta, const ItemHandle *anchor) {
    const Item *it = counter_item(counter, anchor);
    if (!it || it->data().size() < 8)
        return 0;
    // These are the item's own bytes, not a copy: the put_le32 below alters the item directly, and
    // changed() must follow it. The odd-sized case returns before either.
    const std::span<uint8_t> data = counter.live_data();
    const uint32_t count = uint32_t(int64_t(get_le32(data.data())) + delta);
    if (data.size() != 8)
        return count; // an odd-sized counter is read, never rewritten
    put_le32(data.data(), count);
    counter.changed();
    return count;
}

void insert_counter(VrxFile &file, const Stored4 &id, uint8_t kind) {
    // Eight bytes is the size the readers require and the only size add_to_counter rewrites.
    const uint8_t zeros[8] = {};
    file.insert(counter_key(id, kind), zeros);
}

// ---- Images ------------------------------------------------------------------------------------
void load_image(VrxTable &t, Bytes stored_image) {
    std::span<uint8_t> buf = t.buffer();
    // A stored image longer than the buffer is cut and a shorter one is filled up with zeros, so
    // nothing of the previously loaded record remains in the buffer.
    const size_t n = std::min(buf.size(), stored_image.size());
    std::memcpy(buf.data(), stored_image.data(), n);
    std::fill(buf.begin() + n, buf.end(), uint8_t{0});
    if (t.oem())
        nx::convert_record(t.descriptor->field_list, buf, nx::Charset::OemToAnsi);
}

std::vector<uint8_t> image_to_store(const VrxTable &t, std::span<const uint8_t> ansi) {
    // The conversion works in place, so it is done on a copy; the caller's bytes stay in ANSI
    // form.
    std::vector<uint8_t> img(ansi.begin(), ansi.end());
    if (t.oem())
        nx::convert_record(t.descriptor->field_list, img, nx::Charset::AnsiToOem);
    return img;
}

std::vector<uint8_t> ansi_image(const VrxTable &t, Bytes stored_image) {
    // The result has the table's record length whatever the stored size is. Unlike load_image,
    // this leaves the table's record buffer alone, so a stored record can be examined beside the
    // current one.
    std::vector<uint8_t> img(t.record_length, 0);
    std::memcpy(img.data(), stored_image.data(), std::min<size_t>(img.size(), stored_image.size()));
    if (t.oem())
        nx::convert_record(t.descriptor->field_list, img, nx::Charset::OemToAnsi);
    return img;
}

// ---- Memo texts --------------------------------------------------------------------------------
namespace {

// A memo's text as it is stored: trailing spaces removed, converted for an OEM table.
// The length of a memo's text without its trailing spaces; the blank tail is skipped a word at a
// time (memo buffers are mostly blank).
size_t text_length(const uint8_t *p, size_t n) {
    // Example: "ab" followed by 18 blanks is 20 bytes. The word loop goes from 20 to 12 to 4, and
    // the byte loop from 4 to 2. An entirely blank buffer gives 0.
    static constexpr uint8_t kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (n >= 8 && std::memcmp(p + n - 8, kBlanks, 8) == 0)
        n -= 8;
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return n;
}

std::vector<uint8_t> memo_text(const VrxTable &t, const MemoInfo &m) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(m.buffer.get());
    // Blanks are trimmed from raw memos too; being raw exempts a memo only from the character
    // conversion.
    const size_t n = text_length(p, m.size);
    std::vector<uint8_t> text(p, p + n);
    if (t.oem() && !m.raw())
        nx::ansi_to_oem(text);
    return text;
}

uint8_t memo_of(const MemoChunk &c) { return c.key[9]; }
uint16_t offset_of(const MemoChunk &c) { return get_le16(c.key.data() + 10); }

// Every chunk item of one record, in key order.
std::vector<MemoChunk> chunks_of(VrxFile &file, const Stored4 &id, const Stored4 &recno) {
    std::vector<uint8_t> prefix(id.begin(), id.end());
    prefix.push_back(kMemoKind);
    append(prefix, recno);
    std::vector<MemoChunk> out;
    std::vector<uint8_t> at = prefix;
    // The search starts at the 9-byte prefix, which sorts below all of its chunks, and goes on
    // from the key last found. The first key of another length or prefix ends the walk.
    for (const Item *it = file.next(at); it && it->key_len == 12 && begins_with(it->key(), prefix);
         it = file.next(at)) {
        // Key and data are copied because the item does not outlast the next call on the file; the
        // callers may therefore insert and remove while they use the result.
        out.push_back({{it->key().begin(), it->key().end()}, {it->data().begin(), it->data().end()}});
        at = out.back().key;
    }
    return out;
}

} // namespace

// Stores the chunks without looking for ones the record already has; replacing existing memos is
// the work of rewrite_memos.
void write_memos(VrxTable &t, const Stored4 &recno) {
    std::array<uint8_t, 12> key{t.id[0], t.id[1], t.id[2], t.id[3], kMemoKind, recno[0], recno[1], recno[2], recno[3]};
    for (size_t i = 0; i < t.memos.size(); ++i) {
        MemoInfo &m = t.memos[i];
        // Only a converted text needs a copy; otherwise the chunks come from the buffer itself.
        std::vector<uint8_t> converted;
        Bytes text(m.bytes().data(), text_length(m.bytes().data(), m.size));
        if (t.oem() && !m.raw()) {
            // `converted` is declared outside this block because `text` only refers to its bytes
            // and is still read by the loop below.
            converted = memo_text(t, m);
            text = converted;
        }
        key[9] = uint8_t(i);
        // A text of 600 bytes gives chunks at 0, 256 and 512 with 256, 256 and 88 bytes; the last
        // key ends in 00 02. An empty or blank memo stores no chunk, and read_memos then fills its
        // buffer with blanks.
        for (size_t off = 0; off < text.size(); off += kMemoChunk) {
            const size_t n = std::min(kMemoChunk, text.size() - off);
            key[10] = uint8_t(off);
            key[11] = uint8_t(off >> 8);
            m.insert->insert_near(key, text.subspan(off, n));
        }
    }
}

void read_memos(VrxTable &t, const Stored4 &recno) {
    // The record's chunks come in key order, memo by memo: each goes straight from the item into
    // its memo's buffer (an item lives only until the next call on the file).
    VrxFile &file = t.vf();
    std::array<uint8_t, 12> at{t.id[0], t.id[1], t.id[2], t.id[3], kMemoKind, recno[0], recno[1], recno[2], recno[3]};
    // Refers to the first nine bytes of `at`. They stay the same while `at` moves on, since only
    // keys that begin with this prefix are copied into it.
    const Bytes prefix(at.data(), 9);
    size_t memo = 0, filled = 0; // the memo being filled and its bytes so far
    auto finish_below = [&](size_t bound) {
        // Closes the memos below `bound`: the current one is blank from `filled` on, and those
        // skipped, having no chunks, are blank from the start because `filled` goes back to 0.
        for (; memo < bound && memo < t.memos.size(); ++memo, filled = 0) {
            std::span<uint8_t> buf = t.memos[memo].bytes();
            std::fill(buf.begin() + filled, buf.end(), uint8_t{' '});
        }
    };
    for (const Item *it = file.next(prefix); it && it->key_len == 12 && begins_with(it->key(), prefix);
         it = file.next(at)) {
        const uint8_t m = it->key()[9];
        finish_below(m);
        // Chunks of a memo number the table does not have are passed over: finish_below stops at
        // the number of memos, and nothing is copied.
        if (m == memo && memo < t.memos.size()) {
            MemoInfo &info = t.memos[memo];
            std::span<uint8_t> buf = info.bytes();
            // Chunks are joined in key order without using the offset in the key; what exceeds the
            // memo's buffer is cut off.
            const size_t n = std::min<size_t>(it->data().size(), buf.size() - filled);
            std::copy_n(it->data().begin(), n, buf.begin() + filled);
            if (t.oem() && !info.raw())
                nx::oem_to_ansi(buf.subspan(filled, n));
            filled += n;
        }
        std::copy(it->key().begin(), it->key().end(), at.begin());
    }
    finish_below(t.memos.size());
}

// Walks the stored chunks and the new texts side by side, both ordered by memo and offset, and
// touches no file. Example: chunks at 0, 256 and 512 are stored and the new text has 300 bytes
// with the first 256 unchanged. The chunk at 0 stays, the one at 256 is replaced by 44 bytes, and
// the one at 512 is removed.
MemoEdits plan_memo_rewrite(const Stored4 &id, const Stored4 &recno, std::span<const MemoChunk> stored,
                            std::span<const std::vector<uint8_t>> texts) {
    MemoEdits edits;
    size_t cur = 0; // the current stored chunk
    auto drop = [&] { edits.removed.push_back(stored[cur++].key); };
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::vector<uint8_t> &text = texts[i];
        while (cur < stored.size() && memo_of(stored[cur]) < i)
            drop();
        for (size_t off = 0; off < text.size(); off += kMemoChunk) {
            const size_t n = std::min(kMemoChunk, text.size() - off);
            std::vector<uint8_t> key = memo_key(id, recno, uint8_t(i), uint16_t(off));
            const Bytes data = Bytes(text).subspan(off, n);
            if (cur < stored.size() && stored[cur].key == key &&
                std::equal(data.begin(), data.end(), stored[cur].data.begin(), stored[cur].data.end())) {
                ++cur; // unchanged: it stays
                continue;
            }
            // Every stored chunk of this memo up to the new chunk's end goes; then the new one.
            while (cur < stored.size() && memo_of(stored[cur]) == i && offset_of(stored[cur]) <= off + n)
                drop();
            edits.inserted.push_back({std::move(key), {data.begin(), data.end()}});
        }
        // What is left of this memo lies beyond the end of its new text; for an empty text that is
        // every chunk of the memo.
        while (cur < stored.size() && memo_of(stored[cur]) == i)
            drop();
    }
    while (cur < stored.size()) // memo numbers the table no longer has
        drop();
    return edits;
}

void rewrite_memos(VrxTable &t, const Stored4 &recno) {
    VrxFile &file = t.vf();
    std::vector<std::vector<uint8_t>> texts;
    for (const MemoInfo &m : t.memos)
        texts.push_back(memo_text(t, m));
    const MemoEdits edits = plan_memo_rewrite(t.id, recno, chunks_of(file, t.id, recno), texts);
    // Removals go first: a chunk whose bytes changed has its key in both lists, and the reverse
    // order would delete the new chunk.
    for (const auto &key : edits.removed)
        file.remove(key);
    for (const MemoChunk &c : edits.inserted)
        file.insert(c.key, c.data);
}

void delete_memos(VrxTable &t, const Stored4 &recno) {
    // chunks_of has gathered all the keys before the first removal, so removing does not disturb
    // the search.
    for (const MemoChunk &c : chunks_of(t.vf(), t.id, recno))
        t.vf().remove(c.key);
}

// ---- The whole table ---------------------------------------------------------------------------
void delete_table_contents(VrxFile &file, const Stored4 &id) {
    const std::vector<uint8_t> bound = table_bound(id);
    // Ids are stored big-endian, so the item just before the next id's key is this table's last
    // one, or belongs elsewhere when the table has no items.
    const Item *last = file.previous(bound);
    if (!last || !begins_with(last->key(), id))
        return;
    ItemHandle h(file);
    h.set(last->key());
    // Deleting through the handle moves it to the predecessor: the table's items go from the
    // last one backwards.
    for (const Item *it = h.locate(); it && begins_with(it->key(), id); it = h.locate())
        h.remove();
}

std::vector<std::string> list_tables(VrxFile &file) {
    std::vector<std::string> names;
    std::vector<uint8_t> at{kNameKind};
    for (const Item *it = file.next(at); it && it->key_len > 1 && it->key()[0] == kNameKind;
         it = file.next(at)) {
        // The kind byte is left out of the name, hence the + 1 and the - 1. The name is taken
        // before the next search because the item does not last beyond it.
        names.emplace_back(reinterpret_cast<const char *>(it->key().data()) + 1, it->key_len - 1);
        at.assign(it->key().begin(), it->key().end());
    }
    return names;
}

// Looking at one neighbour on each side is enough. Any name sorted between a prefix P and a longer
// name beginning with P begins with P too, so it would already clash with P. An equal name is not
// reported here.
bool name_clashes(VrxFile &file, std::string_view table, std::string_view except) {
    const std::vector<uint8_t> k = name_key(table);
    const std::vector<uint8_t> own = except.empty() ? std::vector<uint8_t>{} : name_key(except);
    auto is_own = [&](const Item *it) { return !own.empty() && it && Bytes(own).size() == it->key_len &&
                                               std::equal(own.begin(), own.end(), it->key().begin()); };
    // A longer name beginning with this one sorts right above it...
    const Item *above = file.next(k);
    // When ORDERS is renamed to ORD, the item above ORD may be ORDERS itself; the search then
    // steps over it and judges the item that follows.
    if (is_own(above))
        above = file.next(own);
    if (above && above->key_len > k.size() && begins_with(above->key(), k))
        return true;
    // ...and a shorter name that this one begins with sorts right below it.
    const Item *below = file.previous(k);
    if (is_own(below))
        below = file.previous(own);
    // The test for more than one byte keeps a key made of the kind byte alone from counting as a
    // prefix of every name.
    return below && below->key_len > 1 && below->key_len < k.size() && begins_with(k, below->key());
}

} // namespace vrx

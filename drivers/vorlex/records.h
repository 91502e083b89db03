// Record kinds: which items a table consists of and how they are keyed.
//
// Every item of a table but its name begins with the table id, so a table's items lie together
// in key order (id = the table id, recno = a record number, both 4 bytes big-endian, n = a key
// number, 0 for the first key):
//
//   first item of the file   (empty key)                 no data
//   table name               FE name...                  id
//   key entry (unique)       id n value                  recno
//   key entry (duplicates)   id n value recno            none
//   data record              id F3 recno                 the record image
//   counter                  id F6 n | id F6 F3          count (LE32), second value (LE32)
//   definition chunk         id FA c(LE16)               up to 512 stream bytes
//   memo chunk               id FC recno m off(LE16)     up to 256 bytes of memo m's text
//   transaction marker       FF                          (shared access)
//
// Within a table: the entries of key 0, key 1, ... (at most 240 keys, so n stays below F3), the
// data records by number, the counters, the definition chunks, the memo chunks by record, memo
// and offset. Chunk offsets are multiples of 256, so their low byte is 0 and the chunks of a memo
// sort by offset although the offset is stored low byte first.
//
// Record numbers and table ids come from the file's one last-number counter: the first table of
// a new file gets 1, its first record 2, and no number is ever issued twice.
#pragma once

#include "byte_order.h"
#include "engine.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vrx {

struct VrxTable;

using Stored4 = std::array<uint8_t, 4>; // a table id or record number as stored

inline constexpr uint8_t kNameKind = 0xFE;
inline constexpr uint8_t kDataKind = 0xF3;
inline constexpr uint8_t kCounterKind = 0xF6;
inline constexpr uint8_t kDefinitionKind = 0xFA;
inline constexpr uint8_t kMemoKind = 0xFC;
inline constexpr uint8_t kRecordCounter = 0xF3; // the counter of records; key counters use n
inline constexpr size_t kMemoChunk = 256;
// A record image must fit into one data item (key 9 bytes) of the largest size the engine
// stores; longer declarations are refused with 47 before the file is touched.
inline constexpr uint32_t kLongestRecord = kLargestItem - 9;
// A key entry is 9 bytes besides its value (id, key number, record number as key or data).
inline constexpr uint32_t kLongestKeyValue = kLargestItem - 9;

inline uint32_t number_of(const Stored4 &s) { return get_be32(s.data()); }
inline Stored4 stored_of(uint32_t n) {
    Stored4 s;
    put_be32(s.data(), n);
    return s;
}
inline Stored4 stored_at(Bytes b) { return {b[0], b[1], b[2], b[3]}; }

// ---- Keys of the kinds -------------------------------------------------------------------------
std::vector<uint8_t> name_key(std::string_view table);
std::vector<uint8_t> data_key(const Stored4 &id, const Stored4 &recno);
std::vector<uint8_t> counter_key(const Stored4 &id, uint8_t kind);
std::vector<uint8_t> definition_key(const Stored4 &id, uint16_t chunk);
std::vector<uint8_t> memo_key(const Stored4 &id, const Stored4 &recno, uint8_t memo, uint16_t offset);
// The key of the next table id: the bound above every item of the table.
std::vector<uint8_t> table_bound(const Stored4 &id);
// True when the item's key begins with id and `kind`.
bool is_kind(Bytes key, const Stored4 &id, uint8_t kind);

// ---- Finding records ---------------------------------------------------------------------------
enum class Find { Exact, Next, Previous };
// The data record with that number, the first above it, or the last below it; null when the
// table has none.
const Item *find_record(VrxFile &file, const Stored4 &id, const Stored4 &recno, Find mode);
// The first (or last) item of the table whose key begins with id and `kind`; null when none.
const Item *first_of_kind(VrxFile &file, const Stored4 &id, uint8_t kind);
const Item *last_of_kind(VrxFile &file, const Stored4 &id, uint8_t kind);

// ---- Counters (count, then a second value: a key's build mark) ---------------------------------
struct Counter {
    uint32_t count = 0;
    uint32_t second = 0;
};
bool read_counter(VrxFile &file, const Stored4 &id, uint8_t kind, Counter &out);
// Rewrites the counter in place; false when it does not exist.
bool write_counter(VrxFile &file, const Stored4 &id, uint8_t kind, const Counter &c);
// Adds `delta` to the count; the new count, or 0 when the counter does not exist.
uint32_t add_to_counter(VrxFile &file, const Stored4 &id, uint8_t kind, int32_t delta);
void insert_counter(VrxFile &file, const Stored4 &id, uint8_t kind);
// The same through a handle set to the counter's key: while the handle stays on the counter's
// leaf, no descent (a handle on a neighbouring counter, `anchor`, may lend its leaf). The file's
// operation must have begun.
bool read_counter(ItemHandle &counter, Counter &out);
uint32_t add_to_counter(ItemHandle &counter, int32_t delta, const ItemHandle *anchor = nullptr);

// ---- Record images and memo texts of a table ---------------------------------------------------
// Copies the stored image into the record buffer (OEM tables converted to ANSI).
void load_image(VrxTable &t, Bytes stored_image);
// The record buffer as it is to be stored (OEM tables converted).
std::vector<uint8_t> image_to_store(const VrxTable &t, std::span<const uint8_t> ansi);
// The stored image in ANSI form.
std::vector<uint8_t> ansi_image(const VrxTable &t, Bytes stored_image);

// A stored memo chunk, and what a rewrite of a record's memos does: the chunks that go and the
// chunks that come. A chunk whose key and bytes stay the same appears in neither list.
struct MemoChunk {
    std::vector<uint8_t> key, data;
};
struct MemoEdits {
    std::vector<std::vector<uint8_t>> removed;
    std::vector<MemoChunk> inserted;
};
// `stored` are the record's chunk items in key order; texts[i] is memo i's new text as stored.
MemoEdits plan_memo_rewrite(const Stored4 &id, const Stored4 &recno, std::span<const MemoChunk> stored,
                            std::span<const std::vector<uint8_t>> texts);

void write_memos(VrxTable &t, const Stored4 &recno);
void read_memos(VrxTable &t, const Stored4 &recno);
void rewrite_memos(VrxTable &t, const Stored4 &recno);
void delete_memos(VrxTable &t, const Stored4 &recno);

// Removes every item that begins with the table id (not the name item).
void delete_table_contents(VrxFile &file, const Stored4 &id);

// ---- Table names -------------------------------------------------------------------------------
// The table ids stored under names; list_tables walks them in key order.
std::vector<std::string> list_tables(VrxFile &file);
// True when a table name in the file is a proper prefix of `table` or the other way round: such a
// pair cannot live in one tree. The name `except` (a table being renamed) does not count.
bool name_clashes(VrxFile &file, std::string_view table, std::string_view except = {});

} // namespace vrx

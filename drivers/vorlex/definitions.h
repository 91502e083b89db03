// Table definitions: the record, memo and key layout a table carries in its own file.
//
// The definition stream, written with three primitives:
//   word    16 bits, low byte first
//   byte    8 bits
//   string  the text's bytes and a zero byte; an empty text is 00 00, an absent text is 00 01
//
//   word version (1)  word record length  word fields  word memos  word keys
//   per field:  byte type  word offset  string label  word elements  word size  word overlay
//               word number  [types 18-20: word text length, string picture]
//               [types 10, 11: byte digits-byte-count, byte places]
//   per memo:   string name  string label  word size  word flags
//   per key:    string name  string label  byte flags  word components
//               per component: word field number  word descending
//
// The stream is cut into chunks of 512 bytes, stored as the definition chunk items id F3 FA c
// (c low byte first, see records.h): every full 512 bytes make a chunk, and the remaining bytes
// (possibly none) make the final one, so a stream of exactly 512 bytes is one full chunk and an
// empty one. A reader fetches chunk after chunk by exact key; a missing chunk reads as 512 zeros.
//
// "Hard" values (version, lengths, counts, field types, offsets, sizes, element counts, overlay
// flags, field numbers, key flags and components) refuse an OPEN when they differ; the others
// (names, labels, text and decimal parameters, memo attributes) do not.
#pragma once

#include "file_name.h"

#include "nxkit/driver_table.h"
#include "nxrun/contract.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vrx {

inline constexpr size_t kDefinitionChunk = 512;
inline constexpr uint16_t kDefinitionVersion = 1;

// Text of the stream: absent (nullopt) and empty are different values.
using DefText = std::optional<std::string>;

struct DefField {
    uint8_t type = 0;
    uint16_t offset = 0;
    DefText label;
    uint16_t elements = 1;
    uint16_t size = 0;
    uint16_t overlay = 0;
    uint16_t number = 0;
    uint16_t text_length = 0; // types 18 to 20
    DefText picture;          // types 18 to 20
    uint8_t param1 = 0;       // types 10, 11: byte count
    uint8_t param2 = 0;       // types 10, 11: decimal places
};

struct DefMemo {
    DefText name;
    DefText label;
    uint16_t size = 0;
    uint16_t flags = 0;
};

struct DefComponent {
    uint16_t field = 0;      // field number as the field table numbers it
    uint16_t descending = 0; // 0 ascending, otherwise descending
};

struct DefKey {
    DefText name;
    DefText label;
    uint8_t flags = 0;
    std::vector<DefComponent> components;
};

struct Definition {
    uint16_t version = kDefinitionVersion;
    uint16_t record_length = 0;
    std::vector<DefField> fields;
    std::vector<DefMemo> memos;
    std::vector<DefKey> keys;
};

bool has_text_parameters(uint8_t type); // 18, 19, 20
bool has_decimal_parameters(uint8_t type); // 10, 11

// ---- Stream primitives -----------------------------------------------------------------------
class DefinitionWriter {
public:
    void word(uint16_t v);
    void byte(uint8_t v);
    void string(const DefText &t);
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Fetches chunk c; nullopt when it is missing.
using ChunkSource = std::function<std::optional<std::vector<uint8_t>>(uint16_t c)>;

class DefinitionReader {
public:
    explicit DefinitionReader(ChunkSource source) : source_(std::move(source)) {}
    uint8_t byte();
    uint16_t word();
    DefText string();

private:
    ChunkSource source_;
    std::vector<uint8_t> chunk_;
    size_t at_ = 0;
    uint32_t next_chunk_ = 0;
};

// ---- The stream as a whole -------------------------------------------------------------------
std::vector<uint8_t> write_definition(const Definition &d);
// The chunks a stream is stored as (see the picture above).
std::vector<std::span<const uint8_t>> definition_chunks(std::span<const uint8_t> stream);
Definition read_definition(DefinitionReader &reader);

// The counts of a definition against the narrowest place that keeps each of them; 47 when one
// does not fit, 0 otherwise:
//   fields       at most 65535: a word of the stream, and field numbers are words
//   memos        at most 255: a memo's number is a byte of its chunks' keys (and of the
//                descriptor's count)
//   keys         at most 240: a key's number is the byte after the table id in its entries and
//                its counter, where it must stay below the record and table kinds (F3 up)
//   components   at most 255 a key: a byte of the key descriptor
// Checked before a definition is written or declared, so that no count is ever stored cut.
inline constexpr size_t kMostFields = 65535, kMostMemos = 255, kMostKeys = 240, kMostComponents = 255;
int check_definition_counts(const Definition &d);

enum class DefinitionMatch { Same = 0, Soft = 1, Hard = 2 };
// Compares the stored definition with the declared one in stream order; ends at the first hard
// difference. A stored version other than 1 is a hard difference.
DefinitionMatch compare_definition(const Definition &stored, const Definition &declared);
// Compares straight from the stream: reads the stored values one by one against the declared
// ones and stops reading at the first hard difference.
DefinitionMatch compare_definition(DefinitionReader &stored, const Definition &declared);

// ---- The definition of a table in the driver ----------------------------------------------------
struct VrxTable;
struct KeyInfo;

// The kit's build hooks: the KeyInfo and MemoInfo arrays from the descriptor, with the
// acceptance rules (a key component that is an array or names no field: 75; a memo larger than
// 64000 bytes: 47). Each key's driver key object and each memo's buffer are written back into
// its descriptor.
int build_keys(nx::kit::DriverTable &table, TableDescriptor &td);
int build_memos(nx::kit::DriverTable &table, TableDescriptor &td);
void discard_keys(nx::kit::DriverTable &table);
void discard_memos(nx::kit::DriverTable &table);
// Derives a key's encoder shape from its components and the field table.
void shape_key(VrxTable &t, KeyInfo &k);

// The declared definition of an instance, as the stream holds it.
Definition declared_definition(const VrxTable &t);

// Writes the definition stream of the instance as chunk items of table `t.id`.
void write_table_definition(VrxTable &t);
// Reads the stored stream of table `t.id` and compares it with the declaration.
DefinitionMatch compare_table_definition(VrxTable &t);
// Replaces the instance's field, memo and key tables by the stored definition (import).
void read_table_definition(VrxTable &t);

struct OpenOptions {
    bool tolerate_difference = false; // a hard difference (47) leaves the table open
    bool delete_name = false;         // the name item goes (REMOVE, RENAME)
};
// Opens table `t`: the name resolved, the file through the registry, the handles, the id, the
// stored definition compared. 0, 2 (no such table), 45 (name), 47 (hard difference), 36, 90 or
// a system error. Unless the difference is tolerated, a failure releases everything again; a
// tolerated 47 is still answered, with the table open.
int open_table(VrxTable &t, uint16_t mode, OpenOptions options = {});
// Creates the table (over an existing one of the same name) in a file opened with `mode`
// (which includes the create bit). 0 or the error; on failure nothing is left open.
int create_table(VrxTable &t, uint16_t mode);
// Checks the declaration and splits the name before any file is touched: 47 for a record that
// cannot fit in one item or a count that does not fit where it is kept, 45 for an empty table
// name, or the name's error.
int check_before_opening(const VrxTable &t, ResolvedName &name);

} // namespace vrx

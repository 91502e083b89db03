// Page images: the bytes of a page in its slot.
//
//    0  u32  home offset (512 + 256 x page number; a journal copy keeps its page's home)
//    4  u16  stored size (meaningful bytes: header, child array, item part as stored)
//    6  u16  unpacked size (the same with the item part uncompressed)
//    8  u16  size estimate
//   10  u16  item count
//   12  u8   level (0 leaf)
//   13  u32  child page number per item, in key order (index pages only)
//    H  ...  item part, run-length coded when that saves a whole 256-byte unit
//       0xB0 slack up to the slot end (stored size rounded up to 256, at most 15104)
//
// Item coding, each item against its predecessor:
//   flag: 0x80 a u16 total length follows, 0x40 a u16 key length follows, bits 0-5 = s, the
//         count of leading bytes shared with the previous item (at most 63)
//   [total] [key length] tail (total - s bytes)
// A missing length repeats the previous item's. The first item has both lengths and s = 0.
#pragma once

#include "item_tree.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace vrx {

struct Page;

inline constexpr uint8_t kSlack = 0xB0;

// Codes the items of a tree into `out` (appended); shared prefixes as above.
void code_items(const Item *root, std::vector<uint8_t> &out);

// Builds p.image from its items, level and size estimate (home offset left 0).
void build_image(Page &p);
// Writes the page's current child numbers into its image's child array.
void fill_child_array(Page &p);

struct DecodedPage {
    std::vector<ItemPtr> items; // in key order
    uint8_t level = 0;
    uint16_t estimate = 0;   // as stored
    uint32_t computed = 0;   // the estimate the items give
};

// Decodes a slot's bytes. Returns an empty string, or what is wrong with them. Never trusts a
// length: every field is checked against the image's end. `home` is the expected home offset.
std::string decode_image(std::span<const uint8_t> slot, uint64_t home, DecodedPage &out);

// Searching a page's image without decoding it (the lookups of find). Only images whose item
// part is stored uncompressed can be scanned. The scan checks what it passes (lengths, order);
// it answers Malformed instead of guessing, and the caller then decodes the page in full, which
// reports the damage.
enum class Scan { Found, Absent, Malformed };

struct ScanHit {
    std::vector<uint8_t> bytes; // the item found (leaf) or the floor entry's key (index page)
    uint16_t key_len = 0;
    int32_t child = 0;          // index page: the floor entry's child
};

// A position inside an undecoded leaf image, for walks in key order.
struct ScanCursor {
    size_t pos = 0;         // offset of the next item's flag byte
    uint32_t index = 0;     // number of the next item
    uint16_t total = 0, key_len = 0;
    std::array<uint8_t, kLargestItem> bytes; // the current item's bytes (total of them)
    Bytes key() const { return {bytes.data(), key_len}; }
    Bytes data() const { return {bytes.data() + key_len, static_cast<size_t>(total - key_len)}; }
};

// Moves to the next item (Found), or reports the end of the page (Absent).
Scan scan_step(std::span<const uint8_t> slot, ScanCursor &c);
// Positions the cursor on the first item strictly above k (Found), or Absent.
Scan scan_above(std::span<const uint8_t> slot, Bytes k, ScanCursor &c);

bool scannable(std::span<const uint8_t> slot);
// Leaf: the item with exactly key k. Index page: the floor entry of k.
Scan scan_image(std::span<const uint8_t> slot, Bytes k, ScanHit &hit);

} // namespace vrx

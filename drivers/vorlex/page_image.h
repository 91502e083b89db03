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
#include "raw_bytes.h"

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

// A page image's items unpacked side by side, checked as a decode checks them: what lookups and
// walks read from a page that has not been decoded into its item tree. Searches are binary, with
// the key order of item_tree.h.
struct FlatPage {
    struct Entry {
        uint32_t at;             // offset of the item's bytes in `bytes`
        uint16_t key_len, total;
        int32_t child;           // index pages
        uint64_t head;           // 8 key bytes after the page's common prefix, big-endian,
                                 // zero-filled: most comparisons end here
    };
    uint8_t level = 0;
    uint16_t estimate = 0;       // as stored
    uint32_t computed = 0;       // the estimate the items give
    uint16_t common = 0;         // leading bytes every key of the page has in common
    std::vector<Entry> items;    // in key order
    RawBytes bytes;

    size_t count() const { return items.size(); }
    Bytes key(size_t i) const { return {bytes.data() + items[i].at, items[i].key_len}; }
    Bytes data(size_t i) const
    {
        return {bytes.data() + items[i].at + items[i].key_len, size_t{items[i].total} - items[i].key_len};
    }
    // Indexes, or count() for none: the greatest item not greater than k; the first item
    // strictly above k; the item equal to k.
    size_t floor(Bytes k) const;
    size_t above(Bytes k) const;
    // The last item strictly below k, or count().
    size_t below(Bytes k) const;
    size_t exact(Bytes k) const;
    // Bytes held, for the slot buffer's account.
    size_t footprint() const { return bytes.size() + items.size() * sizeof(Entry) + sizeof(*this); }
};

// The slot bytes the format gives a page of these items (in key order, with their child numbers),
// level and size estimate at `home`: every byte of a page image is fixed by them. Empty when the
// items do not fit the estimate or one slot.
std::vector<uint8_t> canonical_image(std::span<const ItemPtr> items, uint8_t level, uint32_t estimate, uint64_t home);

// Decodes a slot's bytes. Returns an empty string, or what is wrong with them. Never trusts a
// length: every field is checked against the image's end. `home` is the expected home offset.
std::string decode_image(std::span<const uint8_t> slot, uint64_t home, DecodedPage &out);
// The same reading and checks, into a flat page.
std::string flatten_image(std::span<const uint8_t> slot, uint64_t home, FlatPage &out);

} // namespace vrx

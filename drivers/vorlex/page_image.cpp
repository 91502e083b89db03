#include "page_image.h"

#include "byte_order.h"
#include "file_header.h"
#include "internal_error.h"
#include "page.h"
#include "run_length.h"

#include <algorithm>
#include <cstring>

namespace vrx {

void code_items(const Item *root, std::vector<uint8_t> &out)
{
    const Item *prev = nullptr;
    for (const Item *x = tree::first(root); x; x = tree::successor(x)) {
        uint8_t flag = 0;
        size_t shared = 0;
        if (!prev) {
            flag = 0xC0;
        } else {
            const size_t limit = std::min<size_t>({63, x->total_len, prev->total_len});
            while (shared < limit && x->bytes()[shared] == prev->bytes()[shared])
                ++shared;
            if (x->total_len != prev->total_len)
                flag |= 0x80;
            if (x->key_len != prev->key_len)
                flag |= 0x40;
        }
        out.push_back(static_cast<uint8_t>(flag | shared));
        uint8_t n[2];
        if (flag & 0x80) {
            put_le16(n, x->total_len);
            out.insert(out.end(), n, n + 2);
        }
        if (flag & 0x40) {
            put_le16(n, x->key_len);
            out.insert(out.end(), n, n + 2);
        }
        out.insert(out.end(), x->bytes() + shared, x->bytes() + x->total_len);
        prev = x;
    }
}

void build_image(Page &p)
{
    const uint32_t count = p.items();
    const uint32_t h = kPageHeader + (p.level ? 4 * count : 0);
    std::vector<uint8_t> image(h, 0);
    image.reserve(p.estimate);
    code_items(p.root, image);
    const auto unpacked = static_cast<uint32_t>(image.size());
    if (unpacked > p.estimate)
        internal_error(1624);

    std::vector<uint8_t> packed;
    uint32_t stored = unpacked;
    if (compress(std::span<const uint8_t>(image).subspan(h), packed)) {
        const auto packed_size = static_cast<uint32_t>(h + packed.size());
        if (round_unit(packed_size) < round_unit(unpacked)) {
            image.resize(h);
            image.insert(image.end(), packed.begin(), packed.end());
            stored = packed_size;
        }
    }
    const uint32_t slot = round_unit(stored);
    if (slot > kLargestSlot)
        internal_error(1642);
    image.resize(slot, kSlack);
    put_le32(image.data(), 0);
    put_le16(image.data() + 4, static_cast<uint16_t>(stored));
    put_le16(image.data() + 6, static_cast<uint16_t>(unpacked));
    put_le16(image.data() + 8, static_cast<uint16_t>(std::min<uint32_t>(p.estimate, 0xFFFF)));
    put_le16(image.data() + 10, static_cast<uint16_t>(count));
    image[12] = p.level;
    p.image = std::move(image);
    if (p.level)
        fill_child_array(p);
}

void fill_child_array(Page &p)
{
    uint8_t *at = p.image.data() + kPageHeader;
    for (const Item *x = tree::first(p.root); x; x = tree::successor(x), at += 4)
        put_le32(at, static_cast<uint32_t>(x->child));
}

std::string decode_image(std::span<const uint8_t> slot, uint64_t home, DecodedPage &out)
{
    out.items.clear();
    if (slot.size() < kUnit || slot.size() % kUnit)
        return "short slot";
    if (get_le32(slot.data()) != home)
        return "home offset " + std::to_string(get_le32(slot.data()));
    const uint32_t stored = get_le16(slot.data() + 4);
    const uint32_t unpacked = get_le16(slot.data() + 6);
    out.estimate = get_le16(slot.data() + 8);
    const uint32_t count = get_le16(slot.data() + 10);
    out.level = slot[12];
    if (round_unit(stored) != slot.size())
        return "stored size " + std::to_string(stored) + " in a slot of " + std::to_string(slot.size());
    const uint32_t h = kPageHeader + (out.level ? 4 * count : 0);
    if (h > stored || stored > unpacked || count == 0)
        return "sizes out of range";

    std::vector<uint8_t> expanded;
    std::span<const uint8_t> image = slot.subspan(0, stored);
    if (stored < unpacked) {
        expanded.assign(slot.begin(), slot.begin() + h);
        if (!expand(slot.subspan(h, stored - h), unpacked - h, expanded))
            return "run-length stream";
        image = expanded;
    }

    out.items.reserve(count);
    out.computed = kPageHeader;
    size_t pos = h;
    uint16_t total = 0, key_len = 0;
    const Item *prev = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos >= image.size())
            return "items end early";
        const uint8_t flag = image[pos++];
        const uint32_t shared = flag & 0x3F;
        if (i == 0 && (flag & 0xC0) != 0xC0)
            return "first item without lengths";
        if (flag & 0x80) {
            if (pos + 2 > image.size())
                return "items end early";
            total = get_le16(image.data() + pos);
            pos += 2;
        }
        if (flag & 0x40) {
            if (pos + 2 > image.size())
                return "items end early";
            key_len = get_le16(image.data() + pos);
            pos += 2;
        }
        if (key_len > total || total > kLargestItem)
            return "item lengths";
        if (shared > total || (prev ? shared > prev->total_len : shared > 0))
            return "shared prefix";
        if (out.level && key_len != total)
            return "index item with data";
        const size_t tail = total - shared;
        if (tail > image.size() - pos)
            return "items end early";
        ItemPtr x = make_item(key_len, total);
        if (shared)
            std::memcpy(x->bytes(), prev->bytes(), shared);
        if (tail)
            std::memcpy(x->bytes() + shared, image.data() + pos, tail);
        pos += tail;
        if (prev) {
            // The first `shared` bytes are equal by construction: the byte after them decides,
            // unless it lies beyond one of the keys.
            const uint8_t *a = prev->bytes(), *b = x->bytes();
            const bool decided = prev->key_len && shared < std::min(prev->key_len, x->key_len) && a[shared] != b[shared];
            if (decided ? a[shared] > b[shared] : !keys_ascend(prev->key(), x->key()))
                return "keys out of order";
        }
        prev = x.get();
        out.computed += total + (out.level ? 9u : 5u);
        if (out.level)
            x->child = static_cast<int32_t>(get_le32(image.data() + kPageHeader + 4 * i));
        out.items.push_back(std::move(x));
    }
    if (pos != unpacked)
        return "items end at " + std::to_string(pos) + ", not at " + std::to_string(unpacked);
    return {};
}

bool scannable(std::span<const uint8_t> slot)
{
    return slot.size() >= kPageHeader && get_le16(slot.data() + 4) == get_le16(slot.data() + 6) &&
           get_le16(slot.data() + 4) <= slot.size();
}

namespace {

// Reads the head of one coded item at `pos`: the flag byte and the lengths it announces (absent
// ones keep the previous item's `total` and `key_len`), and leaves `pos` behind them. False when
// the head runs past the stored size or the first item does not announce both lengths.
inline bool read_item_head(std::span<const uint8_t> slot, uint32_t stored, size_t &pos, bool first,
                           uint32_t &shared, uint16_t &total, uint16_t &key_len)
{
    if (pos >= stored)
        return false;
    const uint8_t flag = slot[pos++];
    shared = flag & 0x3F;
    if (first && (flag & 0xC0) != 0xC0)
        return false;
    if (flag & 0x80) {
        if (pos + 2 > stored)
            return false;
        total = get_le16(slot.data() + pos);
        pos += 2;
    }
    if (flag & 0x40) {
        if (pos + 2 > stored)
            return false;
        key_len = get_le16(slot.data() + pos);
        pos += 2;
    }
    return true;
}

// Walks the coded lengths of items first..count-1 from pos and checks that they end exactly at
// the stored size, as a full decode would: a lookup that stops early still notices a page whose
// items do not add up.
bool rest_adds_up(std::span<const uint8_t> slot, size_t pos, uint32_t first, uint32_t count, uint16_t total,
                  uint16_t key_len, uint32_t stored)
{
    for (uint32_t i = first; i < count; ++i) {
        const uint16_t prev_total = total;
        uint32_t shared = 0;
        if (!read_item_head(slot, stored, pos, false, shared, total, key_len))
            return false;
        if (key_len > total || total > kLargestItem || shared > total || shared > prev_total || total - shared > stored - pos)
            return false;
        pos += total - shared;
    }
    return pos == stored;
}

} // namespace

Scan scan_image(std::span<const uint8_t> slot, Bytes k, ScanHit &hit)
{
    const uint32_t stored = get_le16(slot.data() + 4);
    const uint32_t count = get_le16(slot.data() + 10);
    const uint8_t level = slot[12];
    const size_t h = kPageHeader + (level ? 4 * size_t{count} : 0);
    if (h > stored || count == 0)
        return Scan::Malformed;
    // The previous and the current item's bytes, rebuilt item by item.
    std::vector<uint8_t> prev, &cur = hit.bytes;
    prev.reserve(256), cur.reserve(256);
    size_t pos = h;
    uint16_t total = 0, key_len = 0, prev_total = 0, prev_key = 0;
    bool floor_seen = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t shared = 0;
        if (!read_item_head(slot, stored, pos, i == 0, shared, total, key_len))
            return Scan::Malformed;
        if (key_len > total || total > kLargestItem || shared > total || (i ? shared > prev_total : shared > 0) ||
            (level && key_len != total) || total - shared > stored - pos)
            return Scan::Malformed;
        std::swap(prev, cur);
        cur.resize(total);
        if (shared)
            std::memcpy(cur.data(), prev.data(), shared);
        std::memcpy(cur.data() + shared, slot.data() + pos, total - shared);
        pos += total - shared;
        if (i) {
            const bool decided = prev_key && shared < std::min(prev_key, key_len) && prev[shared] != cur[shared];
            if (decided ? prev[shared] > cur[shared]
                        : !keys_ascend(Bytes(prev.data(), prev_key), Bytes(cur.data(), key_len)))
                return Scan::Malformed;
        }
        const int c = compare_keys(Bytes(cur.data(), key_len), k);
        Scan answer = Scan::Malformed;
        if (level) {
            if (c > 0)
                answer = floor_seen ? Scan::Found : Scan::Malformed;
            else {
                floor_seen = true;
                hit.child = static_cast<int32_t>(get_le32(slot.data() + kPageHeader + 4 * i));
            }
        } else if (c == 0 && key_len == k.size()) {
            hit.key_len = key_len;
            answer = Scan::Found;
        } else if (c > 0) {
            answer = Scan::Absent;
        }
        if (answer != Scan::Malformed || (level && c > 0))
            return answer == Scan::Malformed || rest_adds_up(slot, pos, i + 1, count, total, key_len, stored)
                       ? answer
                       : Scan::Malformed;
        prev_total = total;
        prev_key = key_len;
    }
    if (pos != stored)
        return Scan::Malformed;
    if (level)
        return floor_seen ? Scan::Found : Scan::Malformed;
    return Scan::Absent;
}

Scan scan_step(std::span<const uint8_t> slot, ScanCursor &c)
{
    const uint32_t stored = get_le16(slot.data() + 4);
    const uint32_t count = get_le16(slot.data() + 10);
    if (slot[12] != 0)
        return Scan::Malformed; // leaves only
    if (c.index == 0) {
        c.pos = kPageHeader;
        c.total = c.key_len = 0;
    }
    if (c.index >= count)
        return c.pos == stored ? Scan::Absent : Scan::Malformed;
    size_t pos = c.pos;
    uint32_t shared = 0;
    uint16_t total = c.total, key_len = c.key_len;
    if (!read_item_head(slot, stored, pos, c.index == 0, shared, total, key_len))
        return Scan::Malformed;
    if (key_len > total || total > kLargestItem || shared > total || shared > c.total ||
        total - shared > stored - pos)
        return Scan::Malformed;
    const uint8_t *tail = slot.data() + pos;
    if (c.index) {
        // Order against the previous item, which the cursor still holds.
        const uint16_t pk = c.key_len;
        const bool decided = pk && shared < std::min(pk, key_len) && c.bytes[shared] != tail[0];
        if (decided) {
            if (c.bytes[shared] > tail[0])
                return Scan::Malformed;
        } else {
            std::vector<uint8_t> next(total);
            std::memcpy(next.data(), c.bytes.data(), shared);
            std::memcpy(next.data() + shared, tail, total - shared);
            if (!keys_ascend(c.key(), Bytes(next.data(), key_len)))
                return Scan::Malformed;
        }
    }
    std::memcpy(c.bytes.data() + shared, tail, total - shared);
    c.pos = pos + (total - shared);
    c.total = total;
    c.key_len = key_len;
    ++c.index;
    return Scan::Found;
}

Scan scan_above(std::span<const uint8_t> slot, Bytes k, ScanCursor &c)
{
    c.index = 0;
    for (;;) {
        const Scan r = scan_step(slot, c);
        if (r != Scan::Found)
            return r;
        if (compare_keys(c.key(), k) > 0)
            return Scan::Found;
    }
}

} // namespace vrx

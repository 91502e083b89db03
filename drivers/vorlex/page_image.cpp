#include "page_image.h"

#include "byte_order.h"
#include "file_header.h"
#include "internal_error.h"
#include "page.h"
#include "raw_bytes.h"
#include "run_length.h"

#include <algorithm>
#include <cstring>

namespace vrx {

namespace {

// Codes the items that `next` gives, in key order, until it gives null.
template <typename Next> void code_sequence(Next &&next, std::vector<uint8_t> &out)
{
    const Item *prev = nullptr;
    for (const Item *x = next(); x; x = next()) {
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

enum class ImageBuilt { Done, OverEstimate, OverSlot };

// The image of `count` items (given by `next`), child array left zero and home offset 0.
template <typename Next>
ImageBuilt make_image(Next &&next, uint32_t count, uint8_t level, uint32_t estimate, std::vector<uint8_t> &image)
{
    // Coded and packed in buffers kept from page to page; the image itself is allocated once,
    // at the size of its slot (a commit keeps every image until it is written).
    thread_local std::vector<uint8_t> coded, packed;
    const uint32_t h = kPageHeader + (level ? 4 * count : 0);
    coded.assign(h, 0);
    coded.reserve(size_t{h} + estimate);
    code_sequence(next, coded);
    const auto unpacked = static_cast<uint32_t>(coded.size());
    if (unpacked > estimate)
        return ImageBuilt::OverEstimate;

    packed.clear();
    uint32_t stored = unpacked;
    bool use_packed = false;
    if (compress(std::span<const uint8_t>(coded).subspan(h), packed)) {
        const auto packed_size = static_cast<uint32_t>(h + packed.size());
        if (round_unit(packed_size) < round_unit(unpacked)) {
            stored = packed_size;
            use_packed = true;
        }
    }
    const uint32_t slot = round_unit(stored);
    if (slot > kLargestSlot)
        return ImageBuilt::OverSlot;
    image.clear();
    image.reserve(slot);
    if (use_packed) {
        image.insert(image.end(), coded.begin(), coded.begin() + h);
        image.insert(image.end(), packed.begin(), packed.end());
    } else {
        image.insert(image.end(), coded.begin(), coded.end());
    }
    image.resize(slot, kSlack);
    put_le32(image.data(), 0);
    put_le16(image.data() + 4, static_cast<uint16_t>(stored));
    put_le16(image.data() + 6, static_cast<uint16_t>(unpacked));
    put_le16(image.data() + 8, static_cast<uint16_t>(std::min<uint32_t>(estimate, 0xFFFF)));
    put_le16(image.data() + 10, static_cast<uint16_t>(count));
    image[12] = level;
    return ImageBuilt::Done;
}

// Yields the items of a tree in key order.
struct InOrder {
    const Item *x;
    const Item *operator()()
    {
        const Item *at = x;
        if (x)
            x = tree::successor(x);
        return at;
    }
};

} // namespace

void code_items(const Item *root, std::vector<uint8_t> &out)
{
    tree::bring_in(root);
    code_sequence(InOrder{tree::first(root)}, out);
}

void build_image(Page &p)
{
    tree::bring_in(p.root);
    std::vector<uint8_t> image;
    switch (make_image(InOrder{tree::first(p.root)}, p.items(), p.level, p.estimate, image)) {
    case ImageBuilt::OverEstimate:
        internal_error(1624);
    case ImageBuilt::OverSlot:
        internal_error(1642);
    case ImageBuilt::Done:
        break;
    }
    p.image = std::move(image);
    if (p.level)
        fill_child_array(p);
}

std::vector<uint8_t> canonical_image(std::span<const ItemPtr> items, uint8_t level, uint32_t estimate, uint64_t home)
{
    size_t i = 0;
    auto next = [&]() -> const Item * { return i < items.size() ? items[i++].get() : nullptr; };
    std::vector<uint8_t> image;
    if (make_image(next, static_cast<uint32_t>(items.size()), level, estimate, image) != ImageBuilt::Done)
        return {};
    put_le32(image.data(), static_cast<uint32_t>(home));
    if (level)
        for (size_t n = 0; n < items.size(); ++n)
            put_le32(image.data() + kPageHeader + 4 * n, static_cast<uint32_t>(items[n]->child));
    return image;
}

void fill_child_array(Page &p)
{
    uint8_t *at = p.image.data() + kPageHeader;
    for (const Item *x = tree::first(p.root); x; x = tree::successor(x), at += 4)
        put_le32(at, static_cast<uint32_t>(x->child));
}

namespace {

// The big-endian value of 8 key bytes from `from`, zero-filled past the key's end.
uint64_t key_head(Bytes key, size_t from)
{
    uint8_t b[8] = {};
    if (from < key.size())
        std::memcpy(b, key.data() + from, std::min<size_t>(8, key.size() - from));
    return get_be64(b);
}

// A key sought in a flat page. All keys of the page share their first `common` bytes (none is
// shorter); when k shares them too, most comparisons are decided by the next 8 bytes (the heads).
struct Probe {
    Bytes k;
    uint64_t head = 0;
    int side = 0; // nonzero: k is below (-1) or above (+1) every item, decided by the prefix
    Probe(const FlatPage &page, Bytes key) : k(key)
    {
        if (page.items.empty())
            return;
        const Bytes first = page.key(0);
        const size_t n = std::min<size_t>(page.common, k.size());
        if (const int c = n ? std::memcmp(k.data(), first.data(), n) : 0)
            side = c < 0 ? -1 : 1;
        head = key_head(k, page.common);
    }
    // compare_keys(item i's key, k), or with `k_first` compare_keys(k, item i's key), as far as
    // the searches ask (<= 0, > 0). Differing heads decide it: where one key ends inside them,
    // its zero fill meets a byte that is not zero, so a proper prefix comes out below the longer
    // key instead of equal to it, which those two questions answer alike.
    int compare(const FlatPage &page, size_t i, bool k_first) const
    {
        const FlatPage::Entry &e = page.items[i];
        if (side == 0 && e.head != head)
            return (e.head < head) != k_first ? -1 : 1;
        return k_first ? compare_keys(k, page.key(i)) : compare_keys(page.key(i), k);
    }
};

} // namespace

std::string flatten_image(std::span<const uint8_t> slot, uint64_t home, FlatPage &out)
{
    out.items.clear();
    out.bytes.clear();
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

    // The unpacked image lives only while the page is flattened: one scratch buffer serves.
    thread_local RawBytes expanded;
    std::span<const uint8_t> image = slot.subspan(0, stored);
    if (stored < unpacked) {
        expanded.resize(unpacked);
        std::memcpy(expanded.data(), slot.data(), h);
        if (!expand(slot.subspan(h, stored - h), std::span<uint8_t>(expanded).subspan(h, unpacked - h)))
            return "run-length stream";
        image = std::span<const uint8_t>(expanded.data(), unpacked);
    }

    // First the items' lengths, each checked against the image's end, and where their bytes go;
    // `head` holds the place of the item's coded tail until the bytes are copied. Then the bytes,
    // in one allocation of exactly their size. (`head` = tail place + shared prefix << 32.)
    out.items.reserve(count);
    out.computed = kPageHeader;
    size_t pos = h, size = 0;
    uint16_t total = 0, key_len = 0;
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
        if (shared > total || (i ? shared > out.items.back().total : shared > 0))
            return "shared prefix";
        if (out.level && key_len != total)
            return "index item with data";
        const size_t tail = total - shared;
        if (tail > image.size() - pos)
            return "items end early";
        const int32_t child = out.level ? static_cast<int32_t>(get_le32(image.data() + kPageHeader + 4 * i)) : 0;
        out.items.push_back({static_cast<uint32_t>(size), key_len, total, child, pos | uint64_t{shared} << 32});
        pos += tail;
        size += total;
        out.computed += total + (out.level ? 9u : 5u);
    }
    if (pos != unpacked)
        return "items end at " + std::to_string(pos) + ", not at " + std::to_string(unpacked);
    out.bytes.resize(size);
    uint8_t *const bytes = out.bytes.data();
    for (size_t i = 0; i < count; ++i) {
        const FlatPage::Entry &e = out.items[i];
        const size_t shared = e.head >> 32, from = e.head & 0xFFFFFFFFu;
        if (shared)
            std::memcpy(bytes + e.at, bytes + out.items[i - 1].at, shared);
        if (e.total > shared)
            std::memcpy(bytes + e.at + shared, image.data() + from, e.total - shared);
        if (i) {
            // The first `shared` bytes are equal by construction: the byte after them decides,
            // unless it lies beyond one of the keys.
            const Bytes a = out.key(i - 1), b = out.key(i);
            const bool decided = !a.empty() && shared < std::min(a.size(), b.size()) && a[shared] != b[shared];
            if (decided ? a[shared] > b[shared] : !keys_ascend(a, b))
                return "keys out of order";
        }
    }
    // The keys ascend, so what the first and the last share, they all share.
    const Bytes first = out.key(0), last = out.key(count - 1);
    const size_t limit = std::min(first.size(), last.size());
    size_t common = 0;
    while (common < limit && first[common] == last[common])
        ++common;
    out.common = static_cast<uint16_t>(common);
    for (size_t i = 0; i < count; ++i)
        out.items[i].head = key_head(out.key(i), common);
    return {};
}

std::string decode_image(std::span<const uint8_t> slot, uint64_t home, DecodedPage &out)
{
    out.items.clear();
    FlatPage flat;
    if (std::string problem = flatten_image(slot, home, flat); !problem.empty())
        return problem;
    out.level = flat.level;
    out.estimate = flat.estimate;
    out.computed = flat.computed;
    out.items.reserve(flat.count());
    for (size_t i = 0; i < flat.count(); ++i) {
        ItemPtr x = make_item(flat.key(i), flat.data(i));
        x->child = flat.items[i].child;
        out.items.push_back(std::move(x));
    }
    return {};
}

namespace {

// The last item of the leading run of items not greater than k (floor), or strictly below k
// (below): items ascend, so either holds for a leading run of them. None: the count.
size_t last_of_run(const FlatPage &page, Bytes k, bool strictly_below)
{
    const Probe probe(page, k);
    const size_t n = page.count();
    if (probe.side)
        return probe.side < 0 ? n : n - 1;
    size_t lo = 0, hi = n;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (strictly_below ? probe.compare(page, mid, true) > 0 : probe.compare(page, mid, false) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? n : lo - 1;
}

} // namespace

size_t FlatPage::floor(Bytes k) const { return last_of_run(*this, k, false); }
size_t FlatPage::below(Bytes k) const { return last_of_run(*this, k, true); }

size_t FlatPage::above(Bytes k) const
{
    const size_t f = floor(k);
    return f == items.size() ? 0 : f + 1;
}

size_t FlatPage::exact(Bytes k) const
{
    const size_t f = floor(k);
    return f < items.size() && items[f].key_len == k.size() && compare_keys(k, key(f)) == 0 ? f : items.size();
}

} // namespace vrx

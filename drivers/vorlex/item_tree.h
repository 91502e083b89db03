// Items and the balanced tree of items that a page keeps in memory.
//
// An item is a key of key_len bytes followed by data, total_len bytes in all, stored inline
// behind the node. Index items (pages above level 0) have no data and name a child page. Within
// a page the items form a binary search tree in key order whose nodes carry their subtree's count
// and a parent link; an empty subtree is a null pointer (count 0). A node also keeps the count of
// its left subtree, so that an insertion keeps the counts and weighs its rotations from the nodes
// on its path alone, without visiting their siblings.
//
// Key order: bytes compared unsigned over the shorter length; when those are equal the result is
// the length of A minus the common length, so a key compares as zero with any key it is a prefix
// of. No two items of a file may compare as zero.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace vrx {

// The largest item the engine stores: a page holding one item must never need a split
// (13 + item + 5 <= 15094).
inline constexpr uint32_t kLargestItem = 15076;

using Bytes = std::span<const uint8_t>;

struct Item {
    Item *left = nullptr, *right = nullptr, *parent = nullptr;
    uint32_t count = 1;
    int32_t child = 0; // child page number of an index item
    uint16_t key_len = 0, total_len = 0;
    uint32_t left_count = 0; // count(left)

    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(this + 1); }
    const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(this + 1); }
    Bytes whole() const { return {bytes(), total_len}; }
    Bytes key() const { return {bytes(), key_len}; }
    Bytes data() const { return {bytes() + key_len, static_cast<size_t>(total_len - key_len)}; }
    std::span<uint8_t> mutable_data() { return {bytes() + key_len, static_cast<size_t>(total_len - key_len)}; }
};

struct ItemFree {
    void operator()(Item *item) const;
};
using ItemPtr = std::unique_ptr<Item, ItemFree>;

// A new detached item; total length must not exceed kLargestItem (internal error 774).
ItemPtr make_item(Bytes key, Bytes data);
// A new item of `total` bytes whose bytes the caller fills.
ItemPtr make_item(uint16_t key_len, uint16_t total);

// Inline and 8 bytes a step: every step of every search compares keys, and the keys of one page
// often share long prefixes. Words compared as big-endian numbers order as their bytes do.
inline int compare_keys(Bytes a, Bytes b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        uint64_t x, y;
        __builtin_memcpy(&x, a.data() + i, 8);
        __builtin_memcpy(&y, b.data() + i, 8);
        if (x != y)
            return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    for (; i < common; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return static_cast<int>(a.size() - common);
}
// True when b may follow a in one file: strictly after it, and a not a proper prefix of b (the
// empty key of the file's first item excepted: it precedes everything).
bool keys_ascend(Bytes a, Bytes b);

namespace tree {

inline uint32_t count(const Item *t) { return t ? t->count : 0; }

// Inserts the detached item x. Internal error 656 when a key compares as zero with x's.
void insert(Item *&root, Item *x);
// Unlinks x from the tree (x stays allocated). Internal errors 730 and 279 on a broken tree.
void remove(Item *&root, Item *x);
// Frees every node of the tree.
void free_all(Item *&root);
// A perfectly balanced tree over already sorted, detached items.
Item *build_balanced(std::span<Item *> sorted);

const Item *first(const Item *t);
const Item *last(const Item *t);
const Item *successor(const Item *x);
const Item *predecessor(const Item *x);

// The greatest item not greater than k (compare(item, k) <= 0).
Item *floor(Item *root, Bytes k);
// The first item strictly above k (compare(item, k) > 0).
Item *next_above(Item *root, Bytes k);
// The last item strictly below k (compare(k, item) > 0).
Item *last_below(Item *root, Bytes k);
// The item whose key equals k exactly.
Item *exact(Item *root, Bytes k);

// Every node of the tree, breadth first, in a buffer kept per thread (valid until the next call).
// A level's nodes are read side by side, each asked for from memory as soon as its parent is
// seen, so the reads overlap instead of following one another as an in-order walk's do.
std::span<Item *const> breadth_first(Item *root);
// The same, also asking for every byte of every item: an in-order walk over the tree that
// follows finds the items at hand.
void bring_in(const Item *root);

// In-order visit.
template <typename F> void for_each(const Item *t, F &&f)
{
    for (const Item *x = first(t); x; x = successor(x))
        f(*x);
}

} // namespace tree
} // namespace vrx

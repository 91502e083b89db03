// ItemHandle: how the layers above point at one item of a file.
//
// Attached, a handle sits on a cached leaf page and designates a live item there (or no item,
// when the key it was located by is absent; it then keeps that key). Detached, it holds a
// private copy of the key. Whatever changes or evicts its page detaches it first, so a handle
// never points at freed memory. A handle must not outlive the use of its file.
#pragma once

#include "item_tree.h"

#include <vector>

namespace vrx {

class VrxFile;
struct Page;

// Brings the cached pages and items on the paths to `keys` into the processor's cache, the
// searches side by side: they do not depend on each other, so their memory reads overlap
// instead of waiting one for the other. Reads only pages already cached and decoded, changes
// nothing (not even the cache's order of use); the descents that follow find their way at hand.
void warm_paths(const VrxFile &file, std::span<const Bytes> keys);

class ItemHandle {
public:
    explicit ItemHandle(VrxFile &file) : file_(&file) {}
    ~ItemHandle();
    ItemHandle(const ItemHandle &) = delete;
    ItemHandle &operator=(const ItemHandle &) = delete;

    // Detaches and designates a copy of `key`.
    void set(Bytes key);
    // Attaches to the leaf page of the key and returns the live item, or null when absent.
    const Item *locate();
    // Adds an item next to the handle's position and leaves the handle on it. The new key is
    // meant to follow the handle's key directly; when it would not land strictly inside the
    // handle's page, a normal insertion from the root is made instead.
    void insert_near(Bytes key, Bytes data);
    // Deletes the designated item and moves the handle to its predecessor (none designated when
    // the handle was on no item).
    void remove();
    // Adds an item of the handle's key unless one is there, in one descent: the leaf that
    // locate() finds for an absent key is the leaf an insertion from the root would choose.
    // False, and nothing changes, when the key is present. Leaves the handle on the new item.
    bool insert_if_absent(Bytes data);
    // locate() without a descent when `anchor` is attached and its leaf holds the key (the
    // items of one kind usually share a leaf); otherwise locate() as usual.
    const Item *locate_beside(const ItemHandle &anchor);
    // The located item's data, changed in place; changed() then marks its page dirty. Only
    // while locate() designates an item, out of read mode.
    std::span<uint8_t> live_data();
    void changed();

    bool attached() const { return page_ != nullptr; }
    // The designated key (attached: the item's key or the kept key; detached: the copy).
    Bytes key() const;

private:
    friend class VrxFile;
    void detach();

    VrxFile *file_;
    Page *page_ = nullptr;
    ItemHandle *next_ = nullptr;
    Item *item_ = nullptr;
    std::vector<uint8_t> key_;
};

} // namespace vrx

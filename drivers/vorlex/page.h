// A page in memory: its item tree, its place in the cache, the image waiting for its write.
#pragma once

#include "item_tree.h"
#include "page_image.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vrx {

class VrxFile;
class ItemHandle;

// Where the item part of a page begins.
inline constexpr uint32_t kPageHeader = 13;
// A page splits above this size estimate, or above kSplitItems items once it passes kSplitSize.
inline constexpr uint32_t kPageLimit = 15094;
inline constexpr uint32_t kSplitSize = 4096;
inline constexpr uint32_t kSplitItems = 20;

struct Page {
    explicit Page(VrxFile &owner, int32_t n) : file(&owner), number(n) {}
    ~Page() { tree::free_all(root); }
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;

    VrxFile *file;
    int32_t number;
    Item *root = nullptr;
    bool loaded = false;             // the item tree is present (read or made), or `raw` is
    bool lazy = false;               // read but not decoded yet: `flat` holds its items
    // While lazy: the page as read, shared with the file's slot buffer.
    std::shared_ptr<const FlatPage> flat;
    std::vector<uint8_t> image;      // built at commit time; empty when none
    Page *prev = nullptr, *next = nullptr; // clean list or dirty list
    uint32_t last_use = 0, created = 0, uses = 0;
    uint32_t estimate = kPageHeader; // upper bound of the unpacked image
    bool dirty = false;
    uint8_t level = 0;
    ItemHandle *handles = nullptr;   // handles attached to this page
    uint32_t pins = 0;               // held by a descent that will come back to it
    uint64_t serial = 0;             // unique per page object of its file
    uint64_t dirty_use = 0;          // when a dirty page was last used (the oldest go to the swap)

    uint32_t items() const { return lazy ? static_cast<uint32_t>(flat->count()) : tree::count(root); }
    // What an item of this page adds to its estimate.
    uint32_t cost(const Item &x) const { return x.total_len + (level ? 9u : 5u); }
    uint32_t recomputed_estimate() const;
};

// Keeps a clean page from being trimmed while a descent below it may load other pages.
class PagePin {
public:
    explicit PagePin(Page &p) : page_(p) { ++page_.pins; }
    ~PagePin() { --page_.pins; }
    PagePin(const PagePin &) = delete;
    PagePin &operator=(const PagePin &) = delete;

private:
    Page &page_;
};

// While a commit places its pages: for the items of every dirty index page, which child each
// names. A page that moves then has its entry changed without a descent from the root (dirty
// pages stay cached, and placing pages changes no item tree); a page whose entry is not known
// is found by the descent. Active for its file from construction to destruction.
class PlacementParents {
public:
    struct Entry {
        Page *page;
        Item *item;
    };
    explicit PlacementParents(const VrxFile &file);
    ~PlacementParents();
    PlacementParents(const PlacementParents &) = delete;
    PlacementParents &operator=(const PlacementParents &) = delete;

    // Adds the entries of a dirty index page.
    void add(Page &index_page);
    // The index active for `file`, or null.
    static PlacementParents *of(const VrxFile &file);
    // The entry known to name `child`, or null.
    const Entry *find(int32_t child) const;
    // The entry naming `from` now names `to`.
    void moved(int32_t from, int32_t to, Page &page, Item &item);
    // When the entry naming `from` is known (in a dirty index page at `parent_level`), makes it
    // name `to` and answers true.
    bool repoint(int32_t from, int32_t to, int parent_level);

private:
    const VrxFile *file_;
    PlacementParents *outer_;
    std::unordered_map<int32_t, Entry> entries_;
};

// A list of pages through their prev/next links, with its count.
class PageList {
public:
    Page *head() const { return head_; }
    Page *tail() const { return tail_; }
    uint32_t size() const { return size_; }
    void push_back(Page *p);
    void erase(Page *p);

private:
    Page *head_ = nullptr, *tail_ = nullptr;
    uint32_t size_ = 0;
};

} // namespace vrx

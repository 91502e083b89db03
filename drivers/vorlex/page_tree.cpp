// The page tree: one sorted tree of pages over all items of a file. Leaves (level 0) hold the
// items; an index page at level L + 1 holds one index item per child at level L, keyed by the
// child's first key when the entry was made. The file's first item has the empty key and is never
// deleted, so every search finds a floor at every level.
//
// Every descent checks that a child sits exactly one level below its parent and is not empty:
// damaged bytes can therefore never make a search loop.
#include "internal_error.h"
#include "item_handle.h"
#include "page_image.h"
#include "physical_file.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace vrx {

Page *VrxFile::root_page()
{
    begin_access();
    if (header_.change_counter() == 0) {
        header_.set_change_counter(1);
        header_.set_root(-1);
        temporary_ = -1;
    }
    return load_page(header_.root());
}

void VrxFile::make_fresh_root(Page &p)
{
    p.loaded = true;
    p.level = 0;
    p.estimate = kPageHeader;
    if (read_mode_) {
        // A reader of a file without a tree sees the empty first item without changing the file.
        ItemPtr first = make_item(Bytes{}, Bytes{});
        p.estimate += p.cost(*first);
        tree::insert(p.root, first.release());
        return;
    }
    ItemPtr first = make_item(Bytes{}, Bytes{});
    p.estimate += p.cost(*first);
    tree::insert(p.root, first.release());
    mark_dirty(p);
}

// Descends to a child page, checking that the tree holds together. A lazy descent leaves the
// child undecoded (for the searches that read flat pages).
static Page *child_of(VrxFile &f, const Page &parent, int32_t child, bool lazy)
{
    Page *c = lazy ? f.load_page_lazy(child) : f.load_page(child);
    if (c->level + 1 != parent.level || c->items() == 0)
        f.damaged(child, "child out of place under page " + std::to_string(parent.number));
    return c;
}

static Page *child_of(VrxFile &f, const Page &parent, const Item *entry)
{
    if (!entry)
        f.damaged(parent.number, "index without floor");
    return child_of(f, parent, entry->child, false);
}

const Item *VrxFile::find_with_page(Bytes key, Page *&leaf)
{
    Page *p = root_page();
    while (p->level > 0)
        p = child_of(*this, *p, tree::floor(p->root, key));
    leaf = p;
    return tree::exact(p->root, key);
}

const Item *VrxFile::find(Bytes key)
{
    // Pages read for a lookup are searched flat. Below the root, a page that is not cached is not
    // made a page of the cache either: a lookup only reads it (through the slot buffer), and the
    // pages that change or walk are loaded as pages (load_page, next).
    Page *p = root_page();
    SlotBuffer::Image held; // the flat page below, while it is searched
    const FlatPage *flat = p->lazy ? p->flat.get() : nullptr;
    int level = p->level;
    int32_t number = p->number;
    for (;;) {
        int32_t child = 0;
        if (!flat) {
            if (level == 0)
                return tree::exact(p->root, key);
            const Item *entry = tree::floor(p->root, key);
            if (!entry)
                damaged(number, "index without floor");
            child = entry->child;
        } else {
            if (level == 0) {
                const size_t i = flat->exact(key);
                return i == flat->count() ? nullptr : found_.set(flat->key(i), flat->data(i));
            }
            const size_t i = flat->floor(key);
            if (i == flat->count())
                damaged(number, "index without floor");
            child = flat->items[i].child;
        }
        if (cached(child)) {
            p = load_page_lazy(child);
            held.reset();
            flat = p->lazy ? p->flat.get() : nullptr;
            if (p->level + 1 != level || p->items() == 0)
                damaged(child, "child out of place under page " + std::to_string(number));
        } else {
            held = read_flat(child);
            flat = held.get();
            if (flat->level + 1 != level)
                damaged(child, "child out of place under page " + std::to_string(number));
        }
        level = flat ? flat->level : p->level;
        number = child;
    }
}

// The fast paths of previous() and next() answer from the cache without a descent, but an
// operation's first access must still validate the header: take the operation lock and drop
// pages another station's commit made stale (which also retires the fast paths' state).
void VrxFile::begin_access()
{
    if (!validate_header())
        damaged_header("bad magic");
}

const Item *VrxFile::previous(Bytes key)
{
    begin_access();
    if (last_item_ && last_generation_ == generation_ && compare_keys(last_item_->key(), key) == 0 &&
        last_item_->key_len == key.size()) {
        if (const Item *p = tree::predecessor(last_item_)) {
            last_item_ = p->key_len ? p : nullptr;
            return last_item_;
        }
    }
    Page *p = root_page();
    while (p->level > 0) {
        int32_t child = 0;
        if (p->lazy) {
            const size_t i = p->flat->below(key);
            if (i == p->flat->count())
                damaged(p->number, "index without floor");
            child = p->flat->items[i].child;
        } else {
            const Item *entry = tree::last_below(p->root, key);
            if (!entry)
                damaged(p->number, "index without floor");
            child = entry->child;
        }
        // Index pages may stay flat; the leaf is decoded, for the walk's fast path.
        p = child_of(*this, *p, child, p->level > 1);
    }
    const Item *found = tree::last_below(p->root, key);
    if (!found || found->key_len == 0) {
        last_item_ = nullptr;
        return nullptr;
    }
    last_item_ = found;
    last_page_ = p;
    last_generation_ = generation_;
    return found;
}

const Item *VrxFile::Answer::set(Bytes key, Bytes data)
{
    Item &x = *item_;
    x.key_len = static_cast<uint16_t>(key.size());
    x.total_len = static_cast<uint16_t>(key.size() + data.size());
    if (!key.empty())
        std::memcpy(x.bytes(), key.data(), key.size());
    if (!data.empty())
        std::memcpy(x.bytes() + key.size(), data.data(), data.size());
    return item_.get();
}

const Item *VrxFile::answer_from_cursor()
{
    last_item_ = nullptr;
    const FlatPage &flat = *cursor_flat_;
    return found_.set(flat.key(cursor_index_), flat.data(cursor_index_));
}

const Item *VrxFile::next(Bytes key)
{
    begin_access();
    if (last_item_ && last_generation_ == generation_ && last_item_->key_len == key.size() &&
        compare_keys(last_item_->key(), key) == 0) {
        if (const Item *s = tree::successor(last_item_)) {
            last_item_ = s;
            return s;
        }
    }
    // A walk through a flat leaf goes on from where the last answer stood, while nothing changed.
    // When the key is that leaf's last, the search below skips the leaf.
    int32_t exhausted = 0;
    bool has_exhausted = false;
    if (cursor_flat_ && cursor_generation_ == generation_) {
        const FlatPage &flat = *cursor_flat_;
        if (flat.items[cursor_index_].key_len == key.size() && compare_keys(flat.key(cursor_index_), key) == 0) {
            if (++cursor_index_ < flat.count())
                return answer_from_cursor();
            exhausted = cursor_number_;
            has_exhausted = true;
        }
    }
    cursor_flat_.reset();
    // Recursive search: the child of the floor first, then the child of the first entry above.
    struct Search {
        VrxFile &f;
        Bytes k;
        int32_t exhausted;
        bool has_exhausted;
        Page *page = nullptr;
        bool from_cursor = false;
        const Item *in(Page *p)
        {
            if (p->level == 0) {
                page = p;
                if (has_exhausted && p->number == exhausted)
                    return nullptr;
                if (p->lazy)
                    return in_flat_leaf(p->flat, p->number);
                return tree::next_above(p->root, k);
            }
            PagePin pin(*p);
            if (p->lazy) {
                const SlotBuffer::Image keep = p->flat;
                return in_index(*keep, p->level, p->number);
            }
            // The child of the floor first, then the child of the first entry above it.
            const Item *fl = tree::floor(p->root, k), *up = tree::next_above(p->root, k);
            const int32_t below = fl ? fl->child : 0, above = up ? up->child : 0;
            if (fl) {
                if (const Item *r = in_child(below, *p))
                    return r;
            }
            return up ? in_child(above, *p) : nullptr;
        }
        const Item *in_flat_leaf(const SlotBuffer::Image &flat, int32_t number)
        {
            if (has_exhausted && number == exhausted)
                return nullptr;
            const size_t i = flat->above(k);
            if (i == flat->count())
                return nullptr;
            f.cursor_flat_ = flat;
            f.cursor_number_ = number;
            f.cursor_index_ = i;
            f.cursor_generation_ = f.generation_;
            from_cursor = true;
            return f.answer_from_cursor();
        }
        const Item *in_index(const FlatPage &flat, int level, int32_t number)
        {
            const size_t i = flat.floor(k);
            const bool has_floor = i < flat.count();
            const size_t a = has_floor ? i + 1 : 0;
            if (has_floor) {
                if (const Item *r = in_child(flat.items[i].child, level, number))
                    return r;
            }
            return a < flat.count() ? in_child(flat.items[a].child, level, number) : nullptr;
        }
        // A page below that is not cached is searched flat without becoming a page of the cache.
        const Item *in_child(int32_t child, const Page &parent) { return in_child(child, parent.level, parent.number); }
        const Item *in_child(int32_t child, int level, int32_t number)
        {
            if (!f.cached(child)) {
                const SlotBuffer::Image flat = f.read_flat(child);
                if (flat->level + 1 != level)
                    f.damaged(child, "child out of place under page " + std::to_string(number));
                return flat->level == 0 ? in_flat_leaf(flat, child) : in_index(*flat, flat->level, child);
            }
            Page *c = f.load_page_lazy(child);
            if (c->level + 1 != level || c->items() == 0)
                f.damaged(child, "child out of place under page " + std::to_string(number));
            return in(c);
        }
    } search{*this, key, exhausted, has_exhausted};
    const Item *found = search.in(root_page());
    if (search.from_cursor)
        return found;
    last_item_ = found;
    last_page_ = search.page;
    last_generation_ = generation_;
    return found;
}

void VrxFile::insert(Bytes key, Bytes data)
{
    if (read_mode_)
        internal_error(1159);
    insert_item(make_item(key, data), 0);
}

void VrxFile::insert_item(ItemPtr x, int level)
{
    if (read_mode_)
        internal_error(1159);
    Page *p = root_page();
    while (level < p->level)
        p = child_of(*this, *p, tree::floor(p->root, x->key()));
    if (p->level != level)
        internal_error(1159);
    insert_into(*p, std::move(x));
    split(*p);
}

Item *VrxFile::insert_into(Page &p, ItemPtr x)
{
    const uint32_t cost = p.cost(*x);
    Item *raw = x.release();
    tree::insert(p.root, raw);
    mark_dirty(p);
    note_change();
    p.estimate += cost;
    return raw;
}

void VrxFile::split(Page &p)
{
    const bool needed = p.estimate > kPageLimit || (p.estimate > kSplitSize && p.items() > kSplitItems);
    if (!needed)
        return;
    if (p.items() <= 1)
        internal_error(1329);
    detach_handles(p);
    note_change();
    Page *target = &p;
    if (p.number == header_.root()) {
        // The root keeps its number: its items move to a new page below it.
        Page &q = make_page(new_temporary_number());
        q.loaded = true;
        q.level = p.level;
        q.root = p.root;
        q.estimate = p.estimate;
        p.root = nullptr;
        p.level = static_cast<uint8_t>(p.level + 1);
        p.estimate = kPageHeader;
        mark_dirty(q);
        mark_dirty(p);
        ItemPtr entry = make_item(tree::first(q.root)->key(), Bytes{});
        entry->child = q.number;
        insert_item(std::move(entry), q.level + 1);
        target = &q;
    }
    Page &a = *target;
    Page &n = make_page(new_temporary_number());
    n.loaded = true;
    n.level = a.level;
    Item *t = a.root;
    a.root = t->left;
    n.root = t->right;
    if (a.root)
        a.root->parent = nullptr;
    if (n.root)
        n.root->parent = nullptr;
    t->left = t->right = t->parent = nullptr;
    t->count = 1;
    if (tree::count(a.root) < tree::count(n.root))
        tree::insert(a.root, t);
    else
        tree::insert(n.root, t);
    mark_dirty(a);
    mark_dirty(n);
    a.estimate = a.recomputed_estimate();
    n.estimate = n.recomputed_estimate();
    ItemPtr entry = make_item(tree::first(n.root)->key(), Bytes{});
    entry->child = n.number;
    insert_item(std::move(entry), n.level + 1);
    split(a);
    split(n);
}

void VrxFile::remove_from_page(Page &page, Item *x)
{
    detach_handles(page);
    const uint32_t cost = page.cost(*x);
    tree::remove(page.root, x);
    ItemPtr gone(x);
    if (last_item_ == x)
        last_item_ = nullptr;
    mark_dirty(page);
    note_change();
    page.estimate -= cost;
}

// The descent only edits the pages on its path. Freeing a slot moves another page, and a split
// inserts an entry; both descend from the root, and a page on this path may be empty for a moment
// (an index page losing its only entry, or the page that is about to be removed in turn): so both
// wait until the tree holds together again.
void VrxFile::delete_below(Page &page, Bytes key, int level, Removal &removal)
{
    if (page.level > level) {
        Item *entry = tree::floor(page.root, key);
        PagePin pin(page);
        Page *c = child_of(*this, page, entry);
        delete_below(*c, key, level, removal);
        if (!removal.found)
            return;
        const Item *first = tree::first(c->root);
        if (!first) {
            remove_from_page(page, entry);
            removal.freed.push_back(c->number);
            evict(*c);
        } else if (compare_keys(first->key(), entry->key()) > 0) {
            // The new key still falls between this entry's neighbours: it goes into this page.
            ItemPtr fresh = make_item(first->key(), Bytes{});
            fresh->child = c->number;
            remove_from_page(page, entry);
            insert_into(page, std::move(fresh));
            removal.rekeyed.push_back(&page);
        }
        return;
    }
    Item *x = tree::exact(page.root, key);
    if (!x)
        return;
    removal.found = true;
    remove_from_page(page, x);
}

bool VrxFile::remove(Bytes key)
{
    if (read_mode_)
        internal_error(1168);
    if (key.empty())
        return false; // the file's first item stays
    Removal removal;
    delete_below(*root_page(), key, 0, removal);
    for (Page *p : removal.rekeyed)
        split(*p);
    // Highest first: a zone's last slot is then never one still waiting to be freed, so every
    // page that free_slot moves down is a live one.
    std::sort(removal.freed.begin(), removal.freed.end(), std::greater<>());
    for (int32_t n : removal.freed)
        free_slot(n);
    return removal.found;
}

bool VrxFile::rewrite_data(Bytes key, Bytes data)
{
    if (read_mode_)
        internal_error(1159);
    Page *leaf = nullptr;
    Item *x = const_cast<Item *>(find_with_page(key, leaf));
    if (!x || x->total_len - x->key_len != static_cast<int>(data.size()))
        return false;
    if (!data.empty())
        std::memcpy(x->mutable_data().data(), data.data(), data.size());
    mark_dirty(*leaf);
    return true;
}

void VrxFile::attach(ItemHandle &h, Page &p)
{
    h.page_ = &p;
    h.next_ = p.handles;
    p.handles = &h;
}

} // namespace vrx

#include "item_handle.h"

#include "internal_error.h"
#include "physical_file.h"

#include <array>

namespace vrx {

namespace {
void prefetch_item(const Item *x)
{
    __builtin_prefetch(x);
    __builtin_prefetch(reinterpret_cast<const char *>(x) + 64); // the key's first bytes
}
} // namespace

void warm_paths(const VrxFile &file, std::span<const Bytes> keys)
{
    struct Walk {
        const Page *page;
        const Item *node, *floor;
        Bytes key;
    };
    std::array<Walk, 8> walks;
    const Page *root = file.cached(file.header().root());
    if (!root || !root->loaded || root->lazy)
        return;
    size_t active = std::min(keys.size(), walks.size());
    for (size_t i = 0; i < active; ++i)
        walks[i] = {root, root->root, nullptr, keys[i]};
    while (active) {
        // One step of every walk in turn; a finished walk takes the place of the last one.
        for (size_t i = 0; i < active;) {
            Walk &w = walks[i];
            if (w.node) {
                if (compare_keys(w.node->key(), w.key) <= 0) {
                    w.floor = w.node;
                    w.node = w.node->right;
                } else {
                    w.node = w.node->left;
                }
                if (w.node)
                    prefetch_item(w.node);
                ++i;
                continue;
            }
            const Page *child = w.page->level && w.floor ? file.cached(w.floor->child) : nullptr;
            if (child && child->loaded && !child->lazy && child->level + 1 == w.page->level) {
                w.page = child;
                w.node = child->root;
                w.floor = nullptr;
                if (w.node)
                    prefetch_item(w.node);
                ++i;
                continue;
            }
            walks[i] = walks[--active];
        }
    }
}

ItemHandle::~ItemHandle() { detach(); }

Bytes ItemHandle::key() const
{
    if (page_ && item_)
        return item_->key();
    return key_;
}

void ItemHandle::detach()
{
    if (!page_)
        return;
    if (item_)
        key_.assign(item_->key().begin(), item_->key().end());
    for (ItemHandle **at = &page_->handles; *at; at = &(*at)->next_) {
        if (*at == this) {
            *at = next_;
            break;
        }
    }
    page_ = nullptr;
    next_ = nullptr;
    item_ = nullptr;
}

void ItemHandle::set(Bytes key)
{
    detach();
    key_.assign(key.begin(), key.end());
}

const Item *ItemHandle::locate()
{
    if (page_)
        return item_;
    if (!file_->validate_header())
        file_->damaged_header("bad magic");
    Page *leaf = nullptr;
    const Item *found = file_->find_with_page(key_, leaf);
    file_->attach(*this, *leaf);
    item_ = const_cast<Item *>(found);
    if (item_)
        key_.clear();
    return item_;
}

void ItemHandle::insert_near(Bytes key, Bytes data)
{
    if (file_->read_mode())
        internal_error(214);
    if (!file_->validate_header())
        file_->damaged_header("bad magic");
    ItemPtr x = make_item(key, data);
    if (page_) {
        // Directly into the handle's page only when the new key falls strictly between two of
        // its items: then it certainly belongs there, and no index entry changes.
        Item *above = tree::next_above(page_->root, x->key());
        Item *below = tree::last_below(page_->root, x->key());
        if (above && below && page_->level == 0) {
            Page &p = *page_;
            item_ = file_->insert_into(p, std::move(x));
            const uint64_t before = file_->generation();
            file_->split(p);
            if (file_->generation() != before || !page_) {
                set(key);
                locate();
            }
            return;
        }
    }
    const std::vector<uint8_t> copy(key.begin(), key.end());
    file_->insert_item(std::move(x), 0);
    set(copy);
    locate();
}

bool ItemHandle::insert_if_absent(Bytes data)
{
    if (file_->read_mode())
        internal_error(214);
    if (locate())
        return false;
    Page &p = *page_;
    if (p.level != 0)
        internal_error(214);
    // The same steps as an insertion from the root once it has reached this leaf.
    item_ = file_->insert_into(p, make_item(key_, data));
    key_.clear();
    file_->split(p); // a split detaches the handle, which then keeps the key
    return true;
}

const Item *ItemHandle::locate_beside(const ItemHandle &anchor)
{
    if (!page_ && anchor.page_ && anchor.file_ == file_) {
        if (Item *x = tree::exact(anchor.page_->root, key_)) {
            file_->attach(*this, *anchor.page_);
            item_ = x;
            key_.clear();
            return x;
        }
    }
    return locate();
}

std::span<uint8_t> ItemHandle::live_data()
{
    if (!page_ || !item_)
        internal_error(214);
    return item_->mutable_data();
}

void ItemHandle::changed()
{
    if (file_->read_mode() || !page_)
        internal_error(214);
    file_->mark_dirty(*page_);
}

void ItemHandle::remove()
{
    if (file_->read_mode())
        internal_error(316);
    const Item *x = locate();
    if (!x)
        return;
    Page &p = *page_;
    Item *item = item_;
    const Item *pred = tree::predecessor(item);
    if (pred) {
        // Other handles on this page lose their items' stability: detach them first.
        for (ItemHandle *h = p.handles; h;) {
            ItemHandle *next = h->next_;
            if (h != this)
                h->detach();
            h = next;
        }
        const uint32_t cost = p.cost(*item);
        tree::remove(p.root, item);
        ItemPtr gone(item);
        file_->mark_dirty(p);
        file_->note_change();
        p.estimate -= cost;
        item_ = const_cast<Item *>(pred);
        return;
    }
    const std::vector<uint8_t> key(item->key().begin(), item->key().end());
    const Item *before = file_->previous(key);
    std::vector<uint8_t> previous_key;
    if (before)
        previous_key.assign(before->key().begin(), before->key().end());
    set(previous_key);
    file_->remove(key);
}

} // namespace vrx

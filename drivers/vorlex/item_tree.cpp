#include "item_tree.h"

#include "internal_error.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace vrx {

namespace {

// Small items come and go by the thousand as pages are read and evicted: they are recycled
// through free lists by size class instead of going back to the general allocator each time.
// Each list keeps a bounded number of blocks, so the memory held stays bounded too.
constexpr size_t kGrain = 32;
constexpr size_t kClasses = 8;        // blocks up to 256 bytes
constexpr size_t kKeptPerClass = 8192;

size_t size_class(size_t bytes) { return (bytes + kGrain - 1) / kGrain; }

class ItemPool {
public:
    ~ItemPool()
    {
        for (auto &head : heads_)
            while (head) {
                Block *next = head->next;
                ::operator delete(static_cast<void *>(head));
                head = next;
            }
    }
    void *take(size_t bytes)
    {
        const size_t c = size_class(bytes);
        if (c <= kClasses && heads_[c - 1]) {
            Block *b = heads_[c - 1];
            heads_[c - 1] = b->next;
            --kept_[c - 1];
            return b;
        }
        return ::operator new(c <= kClasses ? c * kGrain : bytes);
    }
    void give(void *p, size_t bytes)
    {
        const size_t c = size_class(bytes);
        if (c <= kClasses && kept_[c - 1] < kKeptPerClass) {
            auto *b = static_cast<Block *>(p);
            b->next = heads_[c - 1];
            heads_[c - 1] = b;
            ++kept_[c - 1];
            return;
        }
        ::operator delete(p);
    }

private:
    struct Block {
        Block *next;
    };
    Block *heads_[kClasses] = {};
    size_t kept_[kClasses] = {};
};

thread_local ItemPool pool;

} // namespace

void ItemFree::operator()(Item *item) const
{
    const size_t bytes = sizeof(Item) + item->total_len;
    item->~Item();
    pool.give(item, bytes);
}

ItemPtr make_item(uint16_t key_len, uint16_t total)
{
    void *raw = pool.take(sizeof(Item) + total);
    ItemPtr item(new (raw) Item);
    item->key_len = key_len;
    item->total_len = total;
    return item;
}

ItemPtr make_item(Bytes key, Bytes data)
{
    const size_t total = key.size() + data.size();
    if (total > kLargestItem)
        internal_error(774);
    ItemPtr item = make_item(static_cast<uint16_t>(key.size()), static_cast<uint16_t>(total));
    if (!key.empty())
        std::memcpy(item->bytes(), key.data(), key.size());
    if (!data.empty())
        std::memcpy(item->bytes() + key.size(), data.data(), data.size());
    return item;
}

bool keys_ascend(Bytes a, Bytes b)
{
    if (a.empty())
        return !b.empty();
    const size_t common = std::min(a.size(), b.size());
    const int c = std::memcmp(a.data(), b.data(), common);
    return c < 0; // equal leading bytes: a prefix relation, one way or the other
}

namespace tree {
namespace {

uint32_t right_count(const Item *t) { return t->count - t->left_count - 1; }

void fix_count(Item *t)
{
    t->left_count = count(t->left);
    t->count = t->left_count + count(t->right) + 1;
}

void set_left(Item *t, Item *c)
{
    t->left = c;
    if (c)
        c->parent = t;
}
void set_right(Item *t, Item *c)
{
    t->right = c;
    if (c)
        c->parent = t;
}

// Single rotations as the page tree wants them; `slot` is where t hangs. The counts come from
// the nodes that move, never from the subtrees they carry along.
void rebalance(Item *&slot)
{
    Item *t = slot;
    const uint32_t l = t->left_count, r = right_count(t);
    Item *parent = t->parent;
    if (l > r) {
        Item *lc = t->left;
        const uint32_t inner = right_count(lc);
        if (l > r + inner) {
            set_left(t, lc->right);
            set_right(lc, t);
            t->left_count = inner;
            t->count = inner + r + 1;
            lc->count = lc->left_count + t->count + 1;
            lc->parent = parent;
            slot = lc;
        }
    } else if (r > l) {
        Item *rc = t->right;
        const uint32_t inner = rc->left_count;
        if (r > l + inner) {
            const uint32_t outer = right_count(rc);
            set_right(t, rc->left);
            set_left(rc, t);
            t->count = l + inner + 1;
            rc->left_count = t->count;
            rc->count = t->count + outer + 1;
            rc->parent = parent;
            slot = rc;
        }
    }
}

void insert_at(Item *&slot, Item *parent, Item *x)
{
    if (!slot) {
        x->left = x->right = nullptr;
        x->parent = parent;
        x->count = 1;
        x->left_count = 0;
        slot = x;
        return;
    }
    Item *t = slot;
    const int c = compare_keys(x->key(), t->key());
    if (c == 0)
        internal_error(656);
    if (c < 0) {
        insert_at(t->left, t, x);
        ++t->left_count;
    } else {
        insert_at(t->right, t, x);
    }
    ++t->count;
    rebalance(slot);
}

Item *&slot_of(Item *&root, Item *x)
{
    if (!x->parent) {
        if (root != x)
            internal_error(279);
        return root;
    }
    Item *p = x->parent;
    if (p->left == x)
        return p->left;
    if (p->right == x)
        return p->right;
    internal_error(279);
}

Item *build(std::span<Item *> items, Item *parent)
{
    if (items.empty())
        return nullptr;
    const size_t half = items.size() / 2;
    Item *mid = items[half];
    mid->parent = parent;
    mid->left = build(items.subspan(0, half), mid);
    mid->right = build(items.subspan(half + 1), mid);
    mid->count = static_cast<uint32_t>(items.size());
    mid->left_count = static_cast<uint32_t>(half);
    return mid;
}

} // namespace

void insert(Item *&root, Item *x) { insert_at(root, nullptr, x); }

void remove(Item *&root, Item *x)
{
    if (!root)
        internal_error(730);
    Item *&slot = slot_of(root, x);
    Item *parent = x->parent;
    Item *fix_from = parent; // lowest node whose count changes
    const bool left_bigger = count(x->left) > count(x->right);
    Item *bigger = left_bigger ? x->left : x->right;
    Item *other = left_bigger ? x->right : x->left;
    Item *replacement = nullptr;
    if (!other) {
        replacement = bigger;
    } else {
        // The nearest neighbour from the bigger side takes x's place.
        Item *n = bigger;
        if (left_bigger)
            while (n->right)
                n = n->right;
        else
            while (n->left)
                n = n->left;
        if (n != bigger) {
            Item *np = n->parent;
            Item *inner = left_bigger ? n->left : n->right;
            if (left_bigger)
                set_right(np, inner);
            else
                set_left(np, inner);
            fix_from = np;
            set_left(n, x->left);
            set_right(n, x->right);
        } else {
            fix_from = n;
            if (left_bigger)
                set_right(n, x->right);
            else
                set_left(n, x->left);
        }
        replacement = n;
    }
    slot = replacement;
    if (replacement)
        replacement->parent = parent;
    for (Item *p = fix_from; p; p = p->parent)
        fix_count(p);
    x->left = x->right = x->parent = nullptr;
    x->count = 1;
    x->left_count = 0;
}

namespace {
thread_local std::vector<Item *> level_order;

void prefetch_whole(const Item *x)
{
    const auto *b = reinterpret_cast<const char *>(x);
    for (size_t at = 64; at < sizeof(Item) + x->total_len; at += 64)
        __builtin_prefetch(b + at);
}
} // namespace

std::span<Item *const> breadth_first(Item *root)
{
    std::vector<Item *> &order = level_order;
    order.clear();
    if (root)
        order.push_back(root);
    for (size_t i = 0; i < order.size(); ++i) {
        const Item *x = order[i];
        for (Item *c : {x->left, x->right}) {
            if (c) {
                __builtin_prefetch(c);
                order.push_back(c);
            }
        }
    }
    return order;
}

void bring_in(const Item *root)
{
    for (const Item *x : breadth_first(const_cast<Item *>(root)))
        prefetch_whole(x);
}

void free_all(Item *&root)
{
    // Level by level (no recursion, so that a deep, unbalanced tree cannot exhaust the stack),
    // and the nodes freed once all are known: reading them is what costs.
    Item *t = root;
    root = nullptr;
    if (!t)
        return;
    if (!t->left && !t->right) {
        ItemPtr gone(t);
        return;
    }
    for (Item *x : breadth_first(t))
        ItemPtr gone(x);
}

Item *build_balanced(std::span<Item *> sorted) { return build(sorted, nullptr); }

const Item *first(const Item *t)
{
    if (!t)
        return nullptr;
    while (t->left)
        t = t->left;
    return t;
}

const Item *last(const Item *t)
{
    if (!t)
        return nullptr;
    while (t->right)
        t = t->right;
    return t;
}

const Item *successor(const Item *x)
{
    if (x->right)
        return first(x->right);
    while (x->parent && x->parent->right == x)
        x = x->parent;
    return x->parent;
}

const Item *predecessor(const Item *x)
{
    if (x->left)
        return last(x->left);
    while (x->parent && x->parent->left == x)
        x = x->parent;
    return x->parent;
}

Item *floor(Item *t, Bytes k)
{
    Item *best = nullptr;
    while (t) {
        if (compare_keys(t->key(), k) <= 0) {
            best = t;
            t = t->right;
        } else {
            t = t->left;
        }
    }
    return best;
}

Item *next_above(Item *t, Bytes k)
{
    Item *best = nullptr;
    while (t) {
        if (compare_keys(t->key(), k) > 0) {
            best = t;
            t = t->left;
        } else {
            t = t->right;
        }
    }
    return best;
}

Item *last_below(Item *t, Bytes k)
{
    Item *best = nullptr;
    while (t) {
        if (compare_keys(k, t->key()) > 0) {
            best = t;
            t = t->right;
        } else {
            t = t->left;
        }
    }
    return best;
}

Item *exact(Item *root, Bytes k)
{
    Item *f = floor(root, k);
    if (f && f->key_len == k.size() && (k.empty() || std::memcmp(f->bytes(), k.data(), k.size()) == 0))
        return f;
    return nullptr;
}

} // namespace tree
} // namespace vrx

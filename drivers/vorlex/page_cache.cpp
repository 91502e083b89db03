// The page cache of one file: pages by number, a clean list in least-recently-used order and a
// dirty list in the order pages became dirty.
//
// Rules: a load first trims; trimming starts at 20 clean pages and evicts the least recently used
// one when it has been idle for at least four times the average interval between uses (since its
// creation), and unconditionally once 100 clean pages are cached. Dirty pages are never trimmed:
// they stay until a commit writes them or a discard drops them. Between the operations of a long
// transaction, the least recently used dirty leaves beyond a budget go to the swap
// (physical_file.h): the cache forgets them, and reading one of them again reads its image there and
// makes it a dirty page again.
#include "internal_error.h"
#include "item_handle.h"
#include "page_image.h"
#include "physical_file.h"

#include "byte_order.h"

#include <algorithm>
#include <memory>

namespace vrx {
namespace {
constexpr uint32_t kTrimFrom = 20;
constexpr uint32_t kCleanLimit = 100;
constexpr size_t kSparePages = 8;
// Dirty pages in memory before the swap takes the oldest leaves: a leaf of the catalogue's table
// holds some 4 to 5 KiB in memory with its items, so this keeps a transaction's pages near
// 100 MiB. (A larger budget saves reading pages back when the changes fall all over the file.)
uint32_t g_resident_dirty_pages = 24576;

std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}
} // namespace

void VrxFile::set_resident_dirty_pages(uint32_t pages) { g_resident_dirty_pages = std::max<uint32_t>(pages, 1); }
uint32_t VrxFile::resident_dirty_pages() { return g_resident_dirty_pages; }

Page *VrxFile::cached(int32_t n) const
{
    if (pages_.size() > recent_.size() && recent_.size() < kMostRecentPages)
        recent_.assign(recent_.size() * 2, RecentPage{});
    RecentPage &r = recent_entry(n);
    if (r.page && r.number == n)
        return r.page;
    auto it = pages_.find(n);
    if (it == pages_.end())
        return nullptr;
    r = {n, it->second.get()};
    return r.page;
}

void VrxFile::touch(Page &p)
{
    ++clock_;
    p.last_use = clock_;
    ++p.uses;
    if (!p.dirty) {
        if (p.prev || p.next || clean_list_.head() == &p)
            clean_list_.erase(&p);
        clean_list_.push_back(&p);
    }
}

Page &VrxFile::make_page(int32_t n)
{
    // A walk evicts a page for nearly every page it loads: the evicted pages' cache entries are
    // kept for reuse instead of being freed and allocated again.
    decltype(spare_pages_)::value_type node;
    if (!spare_pages_.empty()) {
        node = std::move(spare_pages_.back());
        spare_pages_.pop_back();
        Page *reused = node.mapped().get();
        std::destroy_at(reused);
        std::construct_at(reused, *this, n);
        node.key() = n;
    }
    Page *p = nullptr;
    if (node) {
        p = node.mapped().get();
        pages_.insert(std::move(node));
    } else {
        auto page = std::make_unique<Page>(*this, n);
        p = page.get();
        pages_.emplace(n, std::move(page));
    }
    p->created = clock_;
    p->serial = ++page_serial_;
    touch(*p);
    return *p;
}

void VrxFile::trim_cache()
{
    while (clean_list_.size() >= kTrimFrom) {
        Page *v = clean_list_.head();
        if (v->pins)
            break;
        if (clean_list_.size() < kCleanLimit) {
            const uint32_t idle = clock_ - v->last_use;
            const uint32_t pace = (clock_ - v->created) / clean_list_.size();
            if (idle < 4 * pace)
                break;
        }
        evict(*v);
    }
}

Page *VrxFile::load_page_lazy(int32_t n)
{
    trim_cache();
    Page *p = cached(n);
    if (!p)
        p = &make_page(n);
    if (!p->loaded) {
        const bool from_swap = swapped_.count(n) != 0;
        if (n < 0 && !from_swap) {
            make_fresh_root(*p);
        } else {
            try {
                read_page(*p);
            } catch (const DamagedFile &) {
                evict(*p);
                throw;
            }
            if (from_swap) {
                // Back from the swap: the page is dirty as before, with its items.
                swapped_.erase(n);
                materialize(*p);
                mark_dirty(*p);
            }
        }
    }
    if (!p->dirty)
        touch(*p);
    else
        p->dirty_use = ++dirty_clock_;
    return p;
}

Page *VrxFile::load_page(int32_t n)
{
    Page *p = load_page_lazy(n);
    if (p->lazy) {
        try {
            materialize(*p);
        } catch (const DamagedFile &) {
            evict(*p);
            throw;
        }
    }
    return p;
}

SlotBuffer::Image VrxFile::read_flat(int32_t n)
{
    if (!swapped_.empty() && swapped_.count(n))
        return read_swapped(n);
    const int k = header_.zone_of(n);
    if (k == 0)
        damaged(n, "in no zone");
    const size_t size = size_t{kUnit} * static_cast<unsigned>(k);
    const uint64_t at = slot_offset(n);
    if (SlotBuffer::Image flat = slots_.get(at, size))
        return flat;
    slot_scratch_.resize(size); // read over at once: no need to clear it
    const std::span<uint8_t> slot(slot_scratch_);
    if (!read_blocks(at, slot))
        damaged(n, "short read");
    auto fresh = std::make_shared<FlatPage>();
    if (std::string problem = flatten_image(slot, home_offset(n), *fresh); !problem.empty())
        damaged(n, problem);
    SlotBuffer::Image flat = std::move(fresh);
    slots_.put(at, size, flat);
    return flat;
}

void VrxFile::read_page(Page &p)
{
    p.flat = read_flat(p.number);
    p.level = p.flat->level;
    p.loaded = true;
    p.lazy = true;
}

void VrxFile::materialize(Page &p)
{
    const FlatPage &flat = *p.flat;
    std::vector<ItemPtr> items;
    items.reserve(flat.count());
    for (size_t i = 0; i < flat.count(); ++i) {
        items.push_back(make_item(flat.key(i), flat.data(i)));
        items.back()->child = flat.items[i].child;
    }
    std::vector<Item *> order;
    order.reserve(items.size());
    for (auto &x : items)
        order.push_back(x.release());
    p.root = tree::build_balanced(order);
    p.level = flat.level;
    p.loaded = true;
    p.lazy = false;
    // The estimate on disk was computed by the same rule; recomputing it keeps a page whose
    // bytes were tampered with from ever producing an image larger than its buffer.
    p.estimate = flat.computed;
    p.flat.reset();
}

void VrxFile::mark_dirty(Page &p)
{
    if (cursor_flat_ && cursor_number_ == p.number)
        cursor_flat_.reset(); // the page is about to differ from what the walk read
    if (p.lazy)
        materialize(p); // never happens on the paths that change pages; kept as a guard
    dirty_ = true;
    p.dirty_use = ++dirty_clock_;
    if (p.dirty)
        return;
    if (p.prev || p.next || clean_list_.head() == &p)
        clean_list_.erase(&p);
    p.dirty = true;
    resident_dirty_.emplace_back(p.number, p.serial);
    dirty_list_.push_back(&p);
}

void VrxFile::detach_handles(Page &p)
{
    while (ItemHandle *h = p.handles)
        h->detach();
}

void VrxFile::evict(Page &p)
{
    detach_handles(p);
    if (p.dirty)
        dirty_list_.erase(&p);
    else if (p.prev || p.next || clean_list_.head() == &p)
        clean_list_.erase(&p);
    // Only what stood on this page goes: the walks on other pages keep their fast paths (a walk's
    // cursor keeps the leaf as read, which stays true).
    if (last_page_ == &p) {
        last_page_ = nullptr;
        last_item_ = nullptr;
    }
    forget_recent(p.number);
    auto node = pages_.extract(p.number);
    if (spare_pages_.size() < kSparePages) {
        Page &gone = *node.mapped();
        tree::free_all(gone.root);
        gone.flat.reset();
        gone.image = {};
        spare_pages_.push_back(std::move(node));
    }
}

void VrxFile::discard_all()
{
    while (!pages_.empty())
        evict(*pages_.begin()->second);
    journal_map_.clear();
    slots_.clear();
    swapped_.clear();
    swap_.clear();
    swap_refused_ = false;
    last_swap_read_.reset();
    resident_dirty_.clear();
    note_change();
}

void VrxFile::swap_out_dirty_pages()
{
    const uint32_t resident = dirty_list_.size();
    if (resident <= g_resident_dirty_pages || swap_refused_)
        return;
    // Down to three quarters of the budget, so that the choice is not made at every operation
    // (half would read back more of the pages still in use). Index pages stay: every descent
    // needs them, and placing pages reads their items.
    std::vector<Page *> held;
    for (const auto &[number, serial] : resident_dirty_)
        if (Page *p = cached(number); p && p->serial == serial && p->dirty)
            held.push_back(p);
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    resident_dirty_.clear();
    std::vector<Page *> leaves;
    for (Page *p : held) {
        resident_dirty_.emplace_back(p->number, p->serial);
        if (p->loaded && !p->lazy && p->level == 0 && !p->pins && p->number != header_.root() && p->root)
            leaves.push_back(p);
    }
    const size_t goal = resident - g_resident_dirty_pages / 4 * 3;
    const size_t count = std::min(goal, leaves.size());
    std::nth_element(leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(count), leaves.end(),
                     [](const Page *a, const Page *b) { return a->dirty_use < b->dirty_use; });
    for (size_t i = 0; i < count; ++i)
        if (!swap_out(*leaves[i])) {
            swap_refused_ = true; // (no room for the swap: the pages stay in memory)
            break;
        }
}

bool VrxFile::swap_out(Page &p)
{
    build_image(p);
    std::vector<uint8_t> image = std::move(p.image);
    p.image = {};
    if (key_)
        encipher(image, *key_); // as private as the file itself
    uint64_t at = 0;
    if (!swap_.put(folder_of(path_), image, at))
        return false;
    swapped_[p.number] = Swapped{at, static_cast<uint32_t>(image.size())};
    evict(p);
    note_change();
    return true;
}

std::span<uint8_t> VrxFile::swapped_bytes(const Swapped &s)
{
    swap_scratch_.resize(s.size);
    if (!swap_.get(s.at, swap_scratch_))
        return {};
    if (key_)
        decipher(swap_scratch_, *key_);
    return swap_scratch_;
}

SlotBuffer::Image VrxFile::read_swapped(int32_t n)
{
    const Swapped &s = swapped_.at(n);
    if (last_swap_read_ && last_swap_at_ == s.at)
        return last_swap_read_;
    const std::span<uint8_t> image = swapped_bytes(s);
    if (image.empty())
        damaged(n, "its image in the swap cannot be read");
    auto flat = std::make_shared<FlatPage>();
    if (std::string problem = flatten_image(image, 0, *flat); !problem.empty())
        damaged(n, "in the swap: " + problem);
    last_swap_read_ = flat;
    last_swap_at_ = s.at;
    return flat;
}

uint32_t VrxFile::slot_bytes(Page &p)
{
    if (p.image.empty())
        build_image(p);
    return static_cast<uint32_t>(p.image.size());
}

} // namespace vrx

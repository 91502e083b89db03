// Zones: where page slots lie, and how pages are placed, moved and packed.
//
//   zone 0 [0,0) | zone 1 (1-unit pages) | gap | zone 2 (2-unit pages) | gap | ... | zone 59
//
// Every zone is packed without holes; gaps between zones are free units that allocation and
// compaction consume. Freeing a slot moves the zone's last page into it.
#include "internal_error.h"
#include "physical_file.h"

namespace vrx {
namespace {
uint32_t gap_above(const FileHeader &h, int i) { return h.zone_start(i + 1) - h.zone_end(i); }

thread_local PlacementParents *active_parents = nullptr;
} // namespace

PlacementParents::PlacementParents(const VrxFile &file) : file_(&file), outer_(active_parents)
{
    active_parents = this;
}

PlacementParents::~PlacementParents() { active_parents = outer_; }

void PlacementParents::add(Page &index_page)
{
    for (const Item *x = tree::first(index_page.root); x; x = tree::successor(x))
        entries_[x->child] = {&index_page, const_cast<Item *>(x)};
}

PlacementParents *PlacementParents::of(const VrxFile &file)
{
    for (PlacementParents *p = active_parents; p; p = p->outer_)
        if (p->file_ == &file)
            return p;
    return nullptr;
}

const PlacementParents::Entry *PlacementParents::find(int32_t child) const
{
    auto it = entries_.find(child);
    return it == entries_.end() ? nullptr : &it->second;
}

bool PlacementParents::repoint(int32_t from, int32_t to, int parent_level)
{
    const Entry *e = find(from);
    if (!e || e->item->child != from || !e->page->dirty || e->page->level != parent_level)
        return false;
    Page &parent = *e->page;
    Item &entry = *e->item;
    entry.child = to;
    parent.file->mark_dirty(parent);
    moved(from, to, parent, entry);
    return true;
}

void PlacementParents::moved(int32_t from, int32_t to, Page &page, Item &item)
{
    entries_.erase(from);
    entries_[to] = {&page, &item};
}

void VrxFile::move_page(int32_t from, int32_t to)
{
    if (from == to)
        return;
    if (pages_.count(to) || swapped_.count(to))
        internal_error(1860);
    if (auto it = swapped_.find(from); it != swapped_.end()) {
        // A page in the swap moves without being read back: its number and its parent's entry
        // change, its image stays where it is.
        auto node = swapped_.extract(it);
        node.key() = to;
        swapped_.insert(std::move(node));
        note_change();
        if (header_.root() == from) {
            header_.set_root(to);
            return;
        }
        if (PlacementParents *known = PlacementParents::of(*this); known && known->repoint(from, to, 1))
            return;
        const SlotBuffer::Image flat = read_swapped(to);
        if (flat->count() == 0)
            damaged(to, "empty page");
        repoint_parent(from, to, flat->key(0));
        return;
    }
    Page *p = load_page(from);
    mark_dirty(*p);
    forget_recent(from);
    auto node = pages_.extract(from);
    p->number = to;
    node.key() = to;
    pages_.insert(std::move(node));
    resident_dirty_.emplace_back(to, p->serial);
    note_change();

    if (header_.root() == from) {
        header_.set_root(to);
        return;
    }
    PlacementParents *known = PlacementParents::of(*this);
    if (known && p->root && known->repoint(from, to, p->level + 1))
        return;
    const Item *first = tree::first(p->root);
    if (!first)
        damaged(from, "empty page");
    const std::vector<uint8_t> key(first->key().begin(), first->key().end());
    repoint_parent(from, to, key);
}

// Finds the index entry that names `from` by a descent with the page's first key, and makes it
// name `to`.
void VrxFile::repoint_parent(int32_t from, int32_t to, Bytes first_key)
{
    PlacementParents *known = PlacementParents::of(*this);
    const std::vector<uint8_t> key(first_key.begin(), first_key.end()); // (the bytes may be reread)
    Page *at = root_page();
    while (at->level > 0) {
        Item *entry = tree::floor(at->root, key);
        if (!entry)
            damaged(at->number, "index without floor");
        if (entry->child == from) {
            entry->child = to;
            mark_dirty(*at);
            if (known)
                known->moved(from, to, *at, *entry);
            return;
        }
        const int index_level = at->level;
        at = load_page(entry->child);
        if (at->level != index_level - 1)
            damaged(at->number, "level out of order");
    }
    internal_error(1860);
}

void VrxFile::free_slot(int32_t n)
{
    const int k = header_.zone_of(n);
    if (k == 0)
        return;
    const uint32_t last = header_.zone_end(k) - static_cast<uint32_t>(k);
    move_page(static_cast<int32_t>(last), n);
    header_.set_zone(k, header_.zone_start(k), last);
}

bool VrxFile::room_below(int i, uint32_t need)
{
    if (i == 0)
        return false;
    const uint32_t gap = header_.zone_start(i) - header_.zone_end(i - 1);
    (void)gap;
    const uint32_t above = gap_above(header_, i);
    if (above >= need)
        return true;
    const auto k = static_cast<uint32_t>(i);
    const uint32_t want = (need - above + k - 1) / k * k;
    if (!room_below(i - 1, want))
        return false;
    while (gap_above(header_, i) < need) {
        const uint32_t start = header_.zone_start(i), end = header_.zone_end(i);
        if (end > start)
            move_page(static_cast<int32_t>(end - k), static_cast<int32_t>(start - k));
        header_.set_zone(i, start - k, end - k);
    }
    return true;
}

void VrxFile::room_above(int i, uint32_t need)
{
    if (need > static_cast<uint32_t>(i))
        internal_error(1745);
    if (i >= kLargestZone)
        return;
    const uint32_t gap = gap_above(header_, i);
    if (gap >= need)
        return;
    const int j = i + 1;
    const uint32_t start = header_.zone_start(j), end = header_.zone_end(j);
    const auto size = static_cast<uint32_t>(j);
    if (end - start <= size) {
        const uint32_t shift = need - gap;
        room_above(j, shift);
        if (end > start)
            move_page(static_cast<int32_t>(start), static_cast<int32_t>(start + shift));
        header_.set_zone(j, start + shift, end + shift);
    } else {
        room_above(j, size);
        move_page(static_cast<int32_t>(start), static_cast<int32_t>(end));
        header_.set_zone(j, start + size, end + size);
    }
}

int32_t VrxFile::allocate_slot(int k)
{
    const auto units = static_cast<uint32_t>(k);
    if (room_below(k - 1, units)) {
        const uint32_t start = header_.zone_start(k) - units;
        header_.set_zone(k, start, header_.zone_end(k));
        return static_cast<int32_t>(start);
    }
    room_above(k, units);
    const uint32_t end = header_.zone_end(k);
    header_.set_zone(k, header_.zone_start(k), end + units);
    return static_cast<int32_t>(end);
}

void VrxFile::place_page(int32_t n, int k)
{
    const int g = header_.zone_of(n);
    if (g == k)
        return;
    int32_t at = n;
    if (g != 0) {
        at = new_temporary_number();
        move_page(n, at);
        free_slot(n);
    }
    if (k != 0)
        move_page(at, allocate_slot(k));
}

void VrxFile::compact_zones()
{
    for (int k = 2; k <= kLargestZone; ++k) {
        const auto units = static_cast<uint32_t>(k);
        const uint32_t start = header_.zone_start(k), end = header_.zone_end(k);
        const uint32_t size = end - start;
        const uint32_t floor = header_.zone_end(k - 1);
        if (size <= units) {
            if (size)
                move_page(static_cast<int32_t>(start), static_cast<int32_t>(floor));
            header_.set_zone(k, floor, floor + size);
            continue;
        }
        while (header_.zone_start(k) - header_.zone_end(k - 1) >= units) {
            const uint32_t s = header_.zone_start(k), e = header_.zone_end(k);
            move_page(static_cast<int32_t>(e - units), static_cast<int32_t>(s - units));
            header_.set_zone(k, s - units, e - units);
        }
    }
}

} // namespace vrx

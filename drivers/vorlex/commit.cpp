// The commit in two phases, and discard.
//
// Invariants:
//  1. Pages reach the disk only here. Until the safe phase has flushed the journal and pointed
//     the header at it, every byte of the old version is still at its home offset.
//  2. A page whose home lies at or beyond the old file length overwrites nothing of the old
//     version: it goes straight home. Every other page, and the header last, goes to the journal
//     behind max(old length, new length).
//  3. Once offset 0 points at the journal (end of the safe phase), the new version is durable:
//     an interrupted station leaves a pending journal that the next validation rolls forward.
//  4. After a failed write nothing more is written (sticky error); a failure before step 3 leaves
//     the old version and drops the changes.
//  5. After damage was met in an operation, its changes are dropped, never written.
//  6. The new version must fit the format's 32-bit offsets: the file and its journal behind it
//     end at most at 4 GiB. A commit that would pass that is refused (disk full) after placing,
//     before anything is written, and its changes are dropped.
//  7. Dirty leaves that went to the swap (see physical_file.h) are placed by their size alone; their
//     images are copied from the swap to their home or the journal like any other.
//
// Safe phase:   place dirty pages -> compact zones -> journal start/end, change counter + 1 ->
//               write pages (home or journal) -> header to the journal -> flush -> offset 0
//               points at the journal -> flush
// Direct phase: write the journalled pages home -> header home -> reset the journal (flush,
//               offset 0 says no journal, flush) -> cut the file to its length
#include "internal_error.h"
#include "page_image.h"
#include "physical_file.h"

#include "byte_order.h"

#include "nxrun/runtime.h"

#include <algorithm>

namespace vrx {
namespace {
constexpr int kDiskFull = 39;
// The largest run of page images sent in one write.
constexpr size_t kQueuedBytes = size_t(1) << 20;
uint64_t g_largest_journal_end = 0xFFFFFFFFull;
} // namespace

void VrxFile::set_largest_journal_end(uint64_t end) { g_largest_journal_end = std::min<uint64_t>(end, 0xFFFFFFFFull); }

void VrxFile::queue_page(Page &p, uint64_t offset)
{
    if (p.image.empty())
        build_image(p);
    if (p.level)
        fill_child_array(p);
    put_le32(p.image.data(), static_cast<uint32_t>(home_offset(p.number)));
    queue_blocks(offset, p.image);
}

void VrxFile::queue_blocks(uint64_t offset, std::span<const uint8_t> bytes)
{
    if (!queued_.empty() && (offset != queued_at_ + queued_.size() || queued_.size() + bytes.size() > kQueuedBytes))
        send_queued_blocks();
    if (queued_.empty()) {
        queued_.reserve(kQueuedBytes);
        queued_at_ = offset;
    }
    queued_.insert(queued_.end(), bytes.begin(), bytes.end());
}

void VrxFile::send_queued_blocks()
{
    if (queued_.empty())
        return;
    write_blocks(queued_at_, queued_);
    queued_.clear();
}

std::vector<Page *> VrxFile::dirty_pages_by_home(uint64_t from) const
{
    std::vector<Page *> pages;
    for (Page *p = dirty_list_.head(); p; p = p->next)
        if (home_offset(p->number) >= from)
            pages.push_back(p);
    std::sort(pages.begin(), pages.end(), [](const Page *a, const Page *b) { return home_offset(a->number) < home_offset(b->number); });
    return pages;
}

int VrxFile::commit_safe_phase()
{
    if (damaged_) {
        damaged_ = false;
        dirty_ = true;
        discard();
        return kDamagedError;
    }
    if (!dirty_)
        return 0;
    if (!opened_ || replay_failed_) {
        const int rc = sticky_error_ ? sticky_error_ : 5;
        discard();
        return rc;
    }
    const FileHeader h0 = header_;
    // Not the length the image gives now: freeing slots during the operation may have shrunk
    // it, and a slot below the length of the version on disk may still hold that version's
    // pages. Only what lies beyond both is free to be written in place.
    saved_length_ = std::max(header_.file_length(), committed_length_);

    {
        PlacementParents parents(*this);
        for (Page *p = dirty_list_.head(); p; p = p->next)
            if (p->level)
                parents.add(*p);
        for (Page *p = dirty_list_.head(); p; p = p->next)
            place_page(p->number, static_cast<int>(slot_bytes(*p) / kUnit));
        place_swapped_pages();
        compact_zones();
    }

    const uint64_t length = std::max(header_.file_length(), saved_length_);
    uint64_t journal_bytes = kHeaderSize;
    for (Page *p = dirty_list_.head(); p; p = p->next) {
        if (p->number < 0)
            internal_error(1860);
        if (home_offset(p->number) < saved_length_)
            journal_bytes += slot_bytes(*p);
    }
    for (const auto &[number, s] : swapped_) {
        if (number < 0)
            internal_error(1860);
        if (home_offset(number) < saved_length_)
            journal_bytes += s.size;
    }
    if (length + journal_bytes > g_largest_journal_end)
        return refuse_oversized_commit(length + journal_bytes);
    auto journal_start = static_cast<uint32_t>(length);
    uint32_t journal_end = journal_start;
    header_.set_change_counter(header_.change_counter() + 1);
    sticky_error_ = 0;

    // The new pages go home in the order of their homes (one write a run of neighbours), the
    // journal's pages one after the other behind the file.
    for (Page *p : dirty_pages_by_home(saved_length_)) {
        queue_page(*p, home_offset(p->number));
        evict(*p);
    }
    for (Page *p = dirty_list_.head(); p; p = p->next) {
        queue_page(*p, journal_end);
        journal_end += slot_bytes(*p);
    }
    write_swapped_pages(false, journal_end);
    send_queued_blocks();
    const uint32_t header_at = journal_end;
    journal_end += kHeaderSize;
    header_.set_journal(journal_start, journal_end);
    write_blocks(header_at, header_.bytes);

    if (sticky_error_) {
        const int rc = sticky_error_;
        discard();
        return rc;
    }
    flush();
    FileHeader pointer = h0;
    pointer.set_journal(journal_start, journal_end);
    write_blocks(0, pointer.bytes);
    flush();
    if (sticky_error_) {
        // Offset 0 may or may not point at the journal: both versions are whole on disk, and the
        // next validation finds whichever it is.
        const int rc = sticky_error_;
        discard();
        return rc;
    }
    return 0;
}

// Pages in the swap get their slots like the pages of the dirty list. Moving pages renumbers
// them (a page moved before its turn may still be out of its zone), so this goes round until every
// one sits in the zone of its size.
void VrxFile::place_swapped_pages()
{
    for (;;) {
        std::vector<std::pair<int32_t, uint32_t>> misplaced;
        for (const auto &[number, s] : swapped_)
            if (header_.zone_of(number) != static_cast<int>(s.size / kUnit))
                misplaced.emplace_back(number, s.size);
        if (misplaced.empty())
            return;
        std::sort(misplaced.begin(), misplaced.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[number, size] : misplaced) {
            auto it = swapped_.find(number);
            if (it != swapped_.end() && it->second.size == size)
                place_page(number, static_cast<int>(size / kUnit));
        }
    }
}

// Copies the images of the pages in the swap: in the safe phase (home_only false) to their home
// when it lies beyond the saved length, else to the journal at journal_end; in the direct phase
// (home_only true) every one that is left goes home.
void VrxFile::write_swapped_pages(bool home_only, uint32_t &journal_end)
{
    // In the order of their homes, so that neighbours go out in one write.
    std::vector<int32_t> numbers;
    numbers.reserve(swapped_.size());
    for (const auto &entry : swapped_)
        numbers.push_back(entry.first);
    std::sort(numbers.begin(), numbers.end(), [](int32_t a, int32_t b) { return home_offset(a) < home_offset(b); });
    for (const int32_t number : numbers) {
        auto it = swapped_.find(number);
        const uint64_t home = home_offset(number);
        const bool in_place = home_only || home >= saved_length_;
        const std::span<uint8_t> image = swapped_bytes(it->second);
        if (image.empty()) {
            if (!sticky_error_)
                sticky_error_ = 5; // as a failed write: no later write reaches the file
            return;
        }
        put_le32(image.data(), static_cast<uint32_t>(home));
        if (in_place) {
            queue_blocks(home, image);
            swapped_.erase(it);
        } else {
            queue_blocks(journal_end, image);
            journal_end += it->second.size;
        }
    }
}

int VrxFile::refuse_oversized_commit(uint64_t journal_end)
{
    nx::set_driver_error(kDiskFull, "the commit would make " + path_ + " and its journal " +
                                        std::to_string(journal_end) +
                                        " bytes long, more than its format can address (4 GiB); nothing was written");
    discard();
    return kDiskFull;
}

void VrxFile::commit_direct_phase()
{
    if (!dirty_)
        return;
    if (deny_write_)
        wait_for_writer_region();
    for (Page *p : dirty_pages_by_home(0)) {
        queue_page(*p, home_offset(p->number));
        evict(*p);
    }
    uint32_t unused = 0;
    write_swapped_pages(true, unused);
    send_queued_blocks();
    swapped_.clear();
    swap_.clear(); // every page it held is home now (or in the journal, on failure)
    swap_refused_ = false;
    last_swap_read_.reset();
    resident_dirty_.clear();
    write_blocks(0, header_.bytes);
    reset_journal();
    if (!sticky_error_) {
        const uint64_t length = header_.file_length();
        committed_length_ = length;
        header_.set_journal(static_cast<uint32_t>(length), static_cast<uint32_t>(length));
        // The journal behind the file is spent. Cutting it off after every commit would make
        // each flush also write the file's size; it goes when it has grown large, and at the
        // last close.
        const uint64_t tail = system_length() - std::min(system_length(), length);
        if (tail > std::max<uint64_t>(64 * 1024, length / 8))
            set_file_length(length);
    }
    if (deny_write_)
        unlock_range(0, kReaderSlots);
    dirty_ = false;
    if (sticky_error_) {
        // The new version is durable in the journal, but the home pages may be stale: forget
        // everything so that the next validation replays the journal.
        header_.clear_magic();
        discard_all();
    }
}

int VrxFile::commit()
{
    int rc = 0;
    try {
        rc = commit_safe_phase();
    } catch (const DamagedFile &) {
        // Placing the pages met a damaged one (nothing was written yet): drop the changes.
        damaged_ = false;
        dirty_ = true;
        discard();
        return kDamagedError;
    }
    if (rc == 0)
        commit_direct_phase();
    return rc;
}

void VrxFile::discard()
{
    if (!dirty_ && !damaged_)
        return;
    dirty_ = false;
    damaged_ = false;
    header_.clear_magic();
    discard_all();
}

} // namespace vrx

#include "slot_buffer.h"

#include <algorithm>

namespace vrx {

// Replacement is the clock: a slot used since the hand last passed it gets one more round.
SlotBuffer::Image SlotBuffer::get(uint64_t offset, size_t size)
{
    if (!held_offset(offset))
        return nullptr;
    const uint64_t unit = (offset - 512) / 256;
    Front &f = front_[unit % kFront];
    if (f.unit == unit && f.size == size)
        return f.image;
    if (unit >= by_unit_.size() || by_unit_[unit] == 0)
        return nullptr;
    Slot &s = entries_[by_unit_[unit] - 1];
    if (s.size != size)
        return nullptr;
    s.used = true;
    if (s.image->level > 0) // leaves come and go: they would only push index pages out
        f = {unit, size, s.image};
    return s.image;
}

void SlotBuffer::put(uint64_t offset, size_t size, Image image)
{
    const size_t bytes = image->footprint();
    if (bytes > capacity_ || !held_offset(offset) || (offset - 512) / 256 >= UINT32_MAX)
        return;
    const auto unit = static_cast<uint32_t>((offset - 512) / 256);
    if (unit < by_unit_.size() && by_unit_[unit])
        drop(by_unit_[unit] - 1);
    while (held_ + bytes > capacity_ && !entries_.empty())
        evict_one();
    if (unit >= by_unit_.size())
        by_unit_.resize(size_t{unit} + 1, 0);
    entries_.push_back({std::move(image), unit, static_cast<uint32_t>(size), false});
    by_unit_[unit] = static_cast<uint32_t>(entries_.size());
    held_ += bytes;
    largest_ = std::max(largest_, size);
}

void SlotBuffer::forget(uint64_t offset, uint64_t length)
{
    if (length == 0)
        return;
    clear_front(); // writes are rare beside reads: the front starts over
    if (entries_.empty())
        return;
    // Every slot that starts in the range, or before it but reaches into it.
    const uint64_t from = offset > 512 + largest_ ? offset - largest_ : 512;
    const uint64_t end = offset + std::min<uint64_t>(length, UINT64_MAX - offset);
    if (end <= 512)
        return;
    const uint64_t first = (from - 512 + 255) / 256;
    const uint64_t last = std::min<uint64_t>((end - 512 + 255) / 256, by_unit_.size());
    for (uint64_t unit = first; unit < last; ++unit) {
        const uint32_t e = by_unit_[unit];
        if (e && 512 + unit * 256 + entries_[e - 1].size > offset)
            drop(e - 1);
    }
}

void SlotBuffer::cut(uint64_t length) { forget(length, UINT64_MAX - length); }

void SlotBuffer::clear()
{
    clear_front();
    by_unit_.clear();
    entries_.clear();
    held_ = 0;
    hand_ = 0;
}

void SlotBuffer::drop(uint32_t entry)
{
    Slot &s = entries_[entry];
    held_ -= s.image->footprint();
    by_unit_[s.unit] = 0;
    if (entry + 1 != entries_.size()) {
        s = std::move(entries_.back());
        by_unit_[s.unit] = entry + 1;
    }
    entries_.pop_back();
}

void SlotBuffer::evict_one()
{
    // Two full rounds find a slot that is neither used nor in the front, or else take one.
    for (size_t step = 0;; ++step) {
        if (hand_ >= entries_.size())
            hand_ = 0;
        Slot &s = entries_[hand_];
        if (!s.used && (front_[s.unit % kFront].unit != s.unit || step > 2 * entries_.size())) {
            drop(static_cast<uint32_t>(hand_)); // the last slot moves under the hand
            return;
        }
        s.used = false;
        ++hand_;
    }
}

} // namespace vrx

#include "slot_buffer.h"

#include <algorithm>

namespace vrx {

SlotBuffer::Image SlotBuffer::get(uint64_t offset, size_t size)
{
    const auto it = slots_.find(offset);
    if (it == slots_.end() || it->second.size != size)
        return nullptr;
    recency_.splice(recency_.end(), recency_, it->second.use);
    return it->second.image;
}

void SlotBuffer::put(uint64_t offset, size_t size, Image image)
{
    const size_t bytes = image->footprint();
    if (bytes > capacity_)
        return;
    if (const auto it = slots_.find(offset); it != slots_.end())
        drop(it);
    while (held_ + bytes > capacity_ && !recency_.empty())
        drop(slots_.find(recency_.front()));
    recency_.push_back(offset);
    slots_.emplace(offset, Slot{size, std::move(image), std::prev(recency_.end())});
    held_ += bytes;
    largest_ = std::max(largest_, size);
}

void SlotBuffer::forget(uint64_t offset, uint64_t length)
{
    if (slots_.empty() || length == 0)
        return;
    // A slot that starts before `offset` can still reach into the range.
    auto it = slots_.lower_bound(offset > largest_ ? offset - largest_ : 0);
    while (it != slots_.end() && it->first < offset + length) {
        const auto here = it++;
        if (here->first + here->second.size > offset)
            drop(here);
    }
}

void SlotBuffer::cut(uint64_t length) { forget(length, UINT64_MAX - length); }

void SlotBuffer::clear()
{
    slots_.clear();
    recency_.clear();
    held_ = 0;
}

void SlotBuffer::drop(std::map<uint64_t, Slot>::iterator it)
{
    held_ -= it->second.image->footprint();
    recency_.erase(it->second.use);
    slots_.erase(it);
}

} // namespace vrx

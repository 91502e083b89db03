// Pages read lately, kept by the offset of the slot they were read from.
//
// The page cache gives up idle pages quickly (20 clean pages are soon all it keeps), so a walk or
// a run of lookups would read and unpack the same slots again and again. This buffer sits below
// it: it holds the flat form of what was read (page_image.h: deciphered, unpacked, checked), not
// pages, and a page read lazily shares it. It stays true because every write of this station
// passes through forget(), and everything else that can change the file (another station's
// commit, a discarded commit) drops the page cache and the buffer together.
#pragma once

#include "page_image.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vrx {

class SlotBuffer {
public:
    using Image = std::shared_ptr<const FlatPage>;

    explicit SlotBuffer(size_t capacity) : capacity_(capacity) {}

    // Slots start at whole units from 512 (home slots); the buffer holds no others.
    static bool held_offset(uint64_t offset) { return offset >= 512 && (offset - 512) % 256 == 0; }

    // The image read from the slot of `size` bytes at `offset`, or none.
    Image get(uint64_t offset, size_t size);
    void put(uint64_t offset, size_t size, Image image);
    // Drops every slot that shares a byte with [offset, offset + length).
    void forget(uint64_t offset, uint64_t length);
    // Drops every slot that reaches beyond `length` (the file was cut there).
    void cut(uint64_t length);
    void clear();
    size_t held_bytes() const { return held_; }

private:
    struct Slot {
        Image image;
        uint32_t unit = 0;  // (offset - 512) / 256
        uint32_t size = 0;  // of the slot on disk
        bool used = false;  // since the hand last passed
    };
    void drop(uint32_t entry);
    void evict_one();
    void clear_front() { front_ = {}; }

    // Index pages got lately, by unit modulo their count: the index pages that every lookup
    // passes are answered from here without touching the main table. A slot here counts as used.
    struct Front {
        uint64_t unit = UINT64_MAX;
        size_t size = 0;
        Image image;
    };
    static constexpr size_t kFront = 64;
    std::array<Front, kFront> front_{};

    size_t capacity_;
    size_t held_ = 0;
    size_t largest_ = 0;               // the largest slot held so far: how far back forget looks
    std::vector<uint32_t> by_unit_;    // entry + 1 for a slot starting at that unit, else 0
    std::vector<Slot> entries_;        // the slots held, in no order; the clock hand sweeps them
    size_t hand_ = 0;
};

} // namespace vrx

// Where a long transaction keeps the dirty pages it lets go of.
//
// A transaction (or a stream) keeps its changes in dirty pages until the commit. So that its
// memory does not grow with its size, the least recently used dirty leaves are written, as the
// images a commit would build, to an unnamed file in the data file's folder (gone when closed,
// and with the crash of the station), and their items are freed; a page needed again is read
// back and decoded, still dirty. The commit places such a page without reading it and copies its
// image from here to its home or the journal. The data file is not touched before the commit, so
// the commit's promises (crash safety, roll-back, what other stations see) stay exactly as they
// are; a roll-back just forgets what is here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vrx {

class PageSwap {
public:
    PageSwap() = default;
    ~PageSwap();
    PageSwap(const PageSwap &) = delete;
    PageSwap &operator=(const PageSwap &) = delete;

    // Appends an image; false when it cannot be kept (the caller keeps the page in memory).
    // The file is made at the first image, in `folder`.
    bool put(const std::string &folder, std::span<const uint8_t> image, uint64_t &at);
    // Reads an image back; false when the bytes are not there.
    bool get(uint64_t at, std::span<uint8_t> image) const;
    // Forgets every image and gives the space back.
    void clear();
    uint64_t bytes() const { return end_; }

private:
    int fd_ = -1;
    uint64_t end_ = 0;
    bool failed_ = false; // no file could be made: stop trying until cleared
};

} // namespace vrx

// An unnamed file for bytes put aside instead of held in memory: the swap of a long transaction's
// dirty pages (physical_file.h). It is made in a given folder (so on the disk of the data, not in a
// memory-backed /tmp; the temporary folder only when that one cannot take it), has no name, and
// goes with its descriptor or the crash of the process.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vrx {

class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    // Appends bytes and says where they went; false when they cannot be kept (a full disk, no
    // file). The file is made at the first put, in `folder`. Puts are gathered in memory and
    // written a block at a time (one system call for hundreds of pages); bytes whose block could
    // not be written stay in memory, so nothing that was taken is lost.
    bool put(const std::string &folder, std::span<const uint8_t> bytes, uint64_t &at);
    // Reads bytes back; false when they are not all there.
    bool get(uint64_t at, std::span<uint8_t> bytes) const;
    // Forgets everything put and gives the space back.
    void clear();
    uint64_t bytes() const { return end_; }

private:
    bool send_pending();

    int fd_ = -1;
    uint64_t end_ = 0;
    uint64_t written_ = 0;         // bytes in the file; those from here to end_ are in pending_
    std::vector<uint8_t> pending_;
    bool failed_ = false; // no file could be made: stop trying until cleared
};

} // namespace vrx

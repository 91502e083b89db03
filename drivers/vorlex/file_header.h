// The 512-byte header at offset 0 of every file.
//
//   0  u32 LE  own address (always 0: the header is stored like a page whose home is offset 0)
//   4  u16 LE  header size, 512
//   6  u32 LE  journal start (file offset of a pending journal; the file length when none)
//  10  u32 LE  journal end (just behind the last journal image; equal to start when none)
//  14  4 bytes magic "vOrL"
//  18  u16     reserved, 0
//  20  u32 BE  last-number counter (record numbers and table ids)
//  24  u32 LE  change counter (raised by every commit)
//  28  i32 LE  root page number (-1 before the root has a slot)
//  32  u32 LE  zone start[60]
// 272  u32 LE  zone end[60]
// 512
//
// Page n lives at file offset 512 + 256 n. Zone k (1..59) is the run [start k, end k) of page
// numbers and holds only pages of k units, without gaps. Zone 0 stays 0..0, the floor below zone 1.
#pragma once

#include <array>
#include <cstdint>

namespace vrx {

inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kUnit = 256;
inline constexpr int kZones = 60;          // zone 0 unused, 1..59
inline constexpr int kLargestZone = 59;
inline constexpr uint32_t kLargestSlot = kUnit * kLargestZone; // 15104
inline constexpr uint32_t kBlock = 64;     // every transfer is whole 64-byte blocks

inline constexpr uint64_t home_offset(int32_t page) { return kHeaderSize + uint64_t{kUnit} * static_cast<uint32_t>(page); }
inline constexpr uint32_t round_unit(uint32_t n) { return (n + kUnit - 1) / kUnit * kUnit; }

class FileHeader {
public:
    // All zero but the header size; no magic (the image of a header not yet validated).
    FileHeader();

    std::array<uint8_t, kHeaderSize> bytes{};

    bool has_magic() const;
    void set_magic();
    void clear_magic();

    uint32_t journal_start() const;
    uint32_t journal_end() const;
    void set_journal(uint32_t start, uint32_t end);

    const uint8_t *last_number() const { return bytes.data() + 20; }
    uint8_t *last_number() { return bytes.data() + 20; }

    int32_t change_counter() const;
    void set_change_counter(int32_t v);
    int32_t root() const;
    void set_root(int32_t page);

    uint32_t zone_start(int k) const;
    uint32_t zone_end(int k) const;
    void set_zone(int k, uint32_t start, uint32_t end);

    // 512 + 256 x end of the highest zone that is not empty (512 when all are empty).
    uint64_t file_length() const;
    // 1..59 for a page number inside a zone, 0 for a negative number or one in no zone.
    int zone_of(int32_t page) const;
};

} // namespace vrx

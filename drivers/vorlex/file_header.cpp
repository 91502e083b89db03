#include "file_header.h"

#include "byte_order.h"

#include <cstring>

namespace vrx {
namespace {
constexpr uint8_t kMagic[4] = {'v', 'O', 'r', 'L'};
constexpr int kZoneStart = 32, kZoneEnd = 272;
} // namespace

FileHeader::FileHeader() { put_le16(bytes.data() + 4, kHeaderSize); }

bool FileHeader::has_magic() const { return std::memcmp(bytes.data() + 14, kMagic, 4) == 0; }
void FileHeader::set_magic() { std::memcpy(bytes.data() + 14, kMagic, 4); }
void FileHeader::clear_magic() { std::memset(bytes.data() + 14, 0, 4); }

uint32_t FileHeader::journal_start() const { return get_le32(bytes.data() + 6); }
uint32_t FileHeader::journal_end() const { return get_le32(bytes.data() + 10); }
void FileHeader::set_journal(uint32_t start, uint32_t end)
{
    put_le32(bytes.data() + 6, start);
    put_le32(bytes.data() + 10, end);
}

int32_t FileHeader::change_counter() const { return static_cast<int32_t>(get_le32(bytes.data() + 24)); }
void FileHeader::set_change_counter(int32_t v) { put_le32(bytes.data() + 24, static_cast<uint32_t>(v)); }
int32_t FileHeader::root() const { return static_cast<int32_t>(get_le32(bytes.data() + 28)); }
void FileHeader::set_root(int32_t page) { put_le32(bytes.data() + 28, static_cast<uint32_t>(page)); }

uint32_t FileHeader::zone_start(int k) const { return get_le32(bytes.data() + kZoneStart + 4 * k); }
uint32_t FileHeader::zone_end(int k) const { return get_le32(bytes.data() + kZoneEnd + 4 * k); }
void FileHeader::set_zone(int k, uint32_t start, uint32_t end)
{
    put_le32(bytes.data() + kZoneStart + 4 * k, start);
    put_le32(bytes.data() + kZoneEnd + 4 * k, end);
}

uint64_t FileHeader::file_length() const
{
    for (int k = kLargestZone; k >= 1; --k)
        if (zone_start(k) != zone_end(k))
            return home_offset(static_cast<int32_t>(zone_end(k)));
    return home_offset(static_cast<int32_t>(zone_end(0)));
}

int FileHeader::zone_of(int32_t page) const
{
    if (page < 0)
        return 0;
    const auto n = static_cast<uint32_t>(page);
    for (int k = 1; k <= kLargestZone; ++k)
        if (zone_start(k) <= n && n < zone_end(k))
            return k;
    return 0;
}

} // namespace vrx

// Fixed-width numbers in stored bytes. The file is little-endian except where a layout says
// otherwise (the last-number counter and the record numbers inside keys are big-endian).
#pragma once

#include <cstdint>

namespace vrx {

inline uint16_t get_le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get_le32(const uint8_t *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void put_le16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get_be32(const uint8_t *p)
{
    return uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
}
inline uint64_t get_be64(const uint8_t *p) { return uint64_t{get_be32(p)} << 32 | get_be32(p + 4); }
inline void put_be32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[3 - i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace vrx

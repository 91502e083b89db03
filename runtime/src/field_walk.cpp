#include "field_walk.h"

namespace nx::detail {
namespace {

uint16_t u16(const uint8_t *&p)
{
    uint16_t v = static_cast<uint16_t>(p[0] | p[1] << 8);
    p += 2;
    return v;
}

void skip_text(const uint8_t *&p)
{
    while (*p)
        ++p;
    ++p;
}

size_t fixed_size(uint8_t type)
{
    switch (type) {
    case 0x01: return 1;
    case 0x02: case 0x03: return 2;
    case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x0D: return 4;
    case 0x09: case 0x0E: return 8;
    default: return 0;
    }
}

class Walker {
public:
    explicit Walker(const std::function<void(const FieldVisit &)> &visit) : visit_(visit) {}

    // Walks the members of a group whose 0x16 was just read; p ends after the closing 0x00.
    bool group(const uint8_t *&p, size_t base, bool overlay_group, size_t &storage)
    {
        storage = 0;
        bool any_offset = false;
        size_t max_offset = 0;
        for (;;) {
            uint8_t b = *p++;
            if (b == 0x00)
                return true;
            if (b != 0x18)
                return false;
            size_t offset = base + u16(p);
            skip_text(p);
            size_t count = 1;
            while (*p == 0x17) {
                ++p;
                count *= u16(p);
            }
            bool overlay = overlay_group || (any_offset && offset <= max_offset && storage > 0);
            if (!any_offset || offset > max_offset)
                max_offset = offset;
            any_offset = true;
            uint8_t type = *p++;
            size_t size = fixed_size(type);
            if (type == 0x0A || type == 0x0B) {
                size = p[0];
                p += 2;
            } else if (type == 0x12 || type == 0x13 || type == 0x14) {
                size = u16(p);
                skip_text(p);
            } else if (type == 0x16) {
                const uint8_t *members = p;
                if (!group(p, offset, overlay, size))
                    return false;
                // The members were visited for the first element; visit the others too.
                for (size_t i = 1; i < count && size > 0; ++i) {
                    const uint8_t *again = members;
                    size_t ignored;
                    group(again, offset + i * size, overlay, ignored);
                }
            } else if (size == 0) {
                return false;
            }
            visit_({type, offset, size, count, overlay});
            if (!overlay)
                storage += size * count;
        }
    }

private:
    const std::function<void(const FieldVisit &)> &visit_;
};

} // namespace

bool walk_field_list(const uint8_t *field_list, const std::function<void(const FieldVisit &)> &visit)
{
    if (!field_list || *field_list != 0x16)
        return false;
    const uint8_t *p = field_list + 1;
    size_t storage;
    return Walker(visit).group(p, 0, false, storage);
}

} // namespace nx::detail

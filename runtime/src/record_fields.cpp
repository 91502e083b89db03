// Clearing a record and converting its text fields between the character sets, both driven by the
// record's FieldList. Overlay fields own no storage and are left alone; nothing is written outside
// the record even when the list describes more than the record holds.
#include "field_walk.h"
#include "nxrun/runtime.h"

#include <algorithm>
#include <cstring>

namespace nx {
namespace {

// The part of [offset, offset + length) inside the record.
std::span<uint8_t> clip(std::span<uint8_t> record, size_t offset, size_t length)
{
    if (offset >= record.size())
        return {};
    return record.subspan(offset, std::min(length, record.size() - offset));
}

void convert(std::span<uint8_t> text, Charset direction)
{
    if (direction == Charset::AnsiToOem)
        ansi_to_oem(text);
    else
        oem_to_ansi(text);
}

} // namespace

void clear_record(const uint8_t *field_list, std::span<uint8_t> record)
{
    detail::walk_field_list(field_list, [&](const detail::FieldVisit &f) {
        if (f.overlay || f.type == 0x16)
            return;
        std::span<uint8_t> bytes = clip(record, f.offset, f.element_size * f.count);
        // Fixed text is blank; zero-terminated and length-prefixed text is empty; numbers are 0.
        std::fill(bytes.begin(), bytes.end(), f.type == 0x12 ? uint8_t{' '} : uint8_t{0});
    });
}

void convert_record(const uint8_t *field_list, std::span<uint8_t> record, Charset direction)
{
    detail::walk_field_list(field_list, [&](const detail::FieldVisit &f) {
        if (f.overlay || f.element_size == 0)
            return;
        for (size_t i = 0; i < f.count; ++i) {
            std::span<uint8_t> element = clip(record, f.offset + i * f.element_size, f.element_size);
            if (element.empty())
                return;
            if (f.type == 0x12) {
                convert(element, direction);
            } else if (f.type == 0x13) {
                auto end = std::find(element.begin(), element.end(), uint8_t{0});
                convert(element.first(static_cast<size_t>(end - element.begin())), direction);
            } else if (f.type == 0x14) {
                size_t length = std::min<size_t>(element[0], element.size() - 1);
                convert(element.subspan(1, length), direction);
            }
        }
    });
}

} // namespace nx

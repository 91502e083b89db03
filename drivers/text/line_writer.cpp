/*
 * Picks the part of a record that goes to the file, as a view into the record and not a copy, then
 * writes it followed by the end-of-record bytes.
 */
#include "line_writer.h"

#include <algorithm>

namespace nx::text {

namespace {
constexpr int kWriteFailed = 5;
}

std::span<const uint8_t> line_text(std::span<const uint8_t> record, bool clip, size_t length) {
    if (!clip)
        return record.first(std::min(length, record.size()));
    size_t n = record.size();
    while (n && record[n - 1] == ' ')
        --n;
    return record.first(n);
}

int write_line(BufferedFile &file, std::span<const uint8_t> text, std::span<const uint8_t> end_of_record,
               uint64_t &written) {
    for (auto part : {text, end_of_record}) {
        if (part.empty())
            continue;
        // The underlying code remains available through file.last_error().
        if (file.write(part))
            return kWriteFailed;
        written += part.size();
    }
    return 0;
}

} // namespace nx::text

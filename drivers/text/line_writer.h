// Writing one line: the record's text, then the end-of-record sequence.
//
// With clip on the text is the record without its trailing spaces (a record of spaces writes
// only the end of record); with clip off it is the first `length` bytes of the record, never
// more than the record holds.
#pragma once

#include "buffered_file.h"

#include <cstdint>
#include <span>

namespace nx::text {

std::span<const uint8_t> line_text(std::span<const uint8_t> record, bool clip, size_t length);

// Writes `text` and `end_of_record` at the file's position. `written` grows by the bytes that
// went out. Any failure is 5.
int write_line(BufferedFile &file, std::span<const uint8_t> text, std::span<const uint8_t> end_of_record,
               uint64_t &written);

} // namespace nx::text

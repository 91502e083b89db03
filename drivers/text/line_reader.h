// Reading one line of a text file into a record.
//
// A line is the bytes up to its end-of-record sequence E (any length, CR LF by default). At most
// L bytes of input (the record length) are looked at for the line itself; a longer line keeps
// its first characters and the rest of it, up to and including E, is skipped, so the next line
// starts after E however long this one was. A Ctrl-Z (0x1A) ends the line (it is counted with
// the skipped part); at the start of a line it means there is no line here (33). Tabs follow the
// tab setting: 0 drop, -100 keep, n > 0 expand to the next multiple of n columns, other negative
// values give -n spaces.
#pragma once

#include "buffered_file.h"

#include <cstdint>
#include <span>

namespace nx::text {

inline constexpr int16_t kTabKeep = -100;

struct LineFormat {
    std::span<const uint8_t> end_of_record;
    int16_t tab = 8;
    // The cleared record (record length bytes), or empty. When given, the reader clears the
    // record itself: a line copied on the fast path then only needs the blank tail after it.
    std::span<const uint8_t> blank;
};

struct LineRead {
    int error = 0;          // 0, 33 (no line here) or the file's last error
    uint64_t consumed = 0;  // bytes of the file the line takes, end of record and skipped tail included
};

// Reads the line at 0-based offset `o` into `record`, which the caller has cleared unless the
// format brings the blank record (the bytes past the stored characters keep their cleared value).
// On failure the record holds the cleared value or is unchanged. `file_size` is the size the caller
// trusts: the tail of an overlong line is skipped only when it lies below it.
LineRead read_line(BufferedFile &file, uint64_t o, std::span<uint8_t> record, const LineFormat &format,
                   uint64_t file_size);

} // namespace nx::text

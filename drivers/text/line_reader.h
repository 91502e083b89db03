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
#include "byte_search.h"

#include <cstdint>
#include <cstring>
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

// The fast path: the line ends within L bytes and holds neither a tab nor a Ctrl-Z: one search
// and one block copy (over the blank record, when the format brings it). Answers the
// bytes consumed, or 0 when the line needs the careful path (or more bytes than `in` holds).
// The search finds the first byte that is E's first, a tab or a Ctrl-Z: the line is fast exactly
// when that byte is E's first and the whole of E stands there.
inline size_t fast_line(std::span<const uint8_t> in, std::span<uint8_t> record, std::span<const uint8_t> eor,
                        std::span<const uint8_t> blank) {
    const size_t L = record.size(), e = eor.size();
    if (!e)
        return 0;
    const uint8_t *data = in.data();
    const uint8_t *hit = find_first_of(data, L < in.size() ? L : in.size(), eor[0], 0x09, kCtrlZ);
    if (!hit || *hit != eor[0])
        return 0;
    const size_t n = static_cast<size_t>(hit - data);
    if (n + e > in.size())
        return 0;
    for (size_t j = 1; j < e; ++j)
        if (hit[j] != eor[j])
            return 0;
    // The blank record first, then the line over it: the blank copy always has the record's
    // length, so the copy routine's size tests go the same way on every line, and only the line's
    // own copy depends on its length.
    if (!blank.empty())
        std::memcpy(record.data(), blank.data(), L);
    std::memcpy(record.data(), data, n);
    return n + e;
}

// Reading through the window (deliver L + e bytes, which may reload it): everything read_line
// does when the bytes already held do not settle the line.
LineRead read_line_from_window(BufferedFile &file, uint64_t o, std::span<uint8_t> record,
                               const LineFormat &format, uint64_t file_size);

// Reads the line at 0-based offset `o` into `record`, which the caller has cleared unless the
// format brings the blank record (the bytes past the stored characters keep their cleared value).
// On failure the record holds the cleared value or is unchanged. `file_size` is the size the caller
// trusts: the tail of an overlong line is skipped only when it lies below it.
//
// Most lines end well inside the window: what it holds is tried first, before asking for L + e
// bytes, which would reload the window long before its end. The bytes looked at are the same.
// (A buffer too small for L + e bytes fails every read, whatever the line.) Inline, so that a
// line read from the window costs no call and no format passed through memory.
inline LineRead read_line(BufferedFile &file, uint64_t o, std::span<uint8_t> record, const LineFormat &format,
                          uint64_t file_size) {
    const size_t L = record.size(), e = format.end_of_record.size();
    if (const BufferedFile::Delivery held = file.peek(o, L + e);
        held.size && file.capacity() >= L + e && held.data[0] != kCtrlZ) [[likely]] {
        const std::span<const uint8_t> blank =
            format.blank.size() == L ? format.blank : std::span<const uint8_t>{};
        if (const size_t n = fast_line(held.bytes(), record, format.end_of_record, blank)) [[likely]]
            return {0, n};
    }
    return read_line_from_window(file, o, record, format, file_size);
}

} // namespace nx::text

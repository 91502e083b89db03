// The lines of the text file whole, however long, through the text driver's 512-byte ASC:LINE.
//
// The driver stores the first 512 bytes of a line and skips the rest; the bytes it reports for
// the line (BYTES) still cover the whole of it. A line whose bytes pass the record and its end of
// record is longer than the record: its rest is read a record at a time (GET at the pointer where
// the stored part ends) and joined on. Tabs are kept while reading ("TAB=-100"), so that a piece
// holds exactly the bytes of the file it covers, and expanded here to columns of 8 as the driver's
// default would have: the joined line is the one the driver would store with a record as long.
//
//   NEXT ── 33 ─► End          another error ─► Failed
//     └─ BYTES <= 512 + end of record ─► Line
//     └─ longer: GET(pointer + 512), GET(pointer + 1024), ... until a piece ends the line ─► Line
#pragma once

#include "nxrun/files.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace linkary {

// The command the reader needs the text file to have been given, after its end of record.
inline constexpr std::string_view kKeepTabs = "TAB=-100";
// A line is joined up to this many bytes; the rest of a longer one is skipped (it still counts in
// the line's bytes). Far beyond any bookmark line, small enough to hold in memory twice.
inline constexpr size_t kLongestLine = 16u << 20;

class WholeLines {
public:
    // `end_of_record`: the number of bytes that end a line (2 for CR LF, 1 for LF or CR);
    // `file_size`: the file's bytes (a last line without its end is recognised by it).
    WholeLines(nx::Table &text, size_t end_of_record, uint64_t file_size)
        : text_(text), end_(end_of_record), size_(file_size) {}

    enum class Read { Line, End, Failed };
    // Positions at the start of the file.
    void start();
    // The next line; on Failed the error state is the failed statement's.
    Read next();
    std::string_view line() const { return line_; }
    uint64_t bytes() const { return bytes_; }  // the line's bytes in the file, its end included

private:
    bool longer_than_record(uint64_t pointer, uint64_t bytes) const;

    nx::Table &text_;
    size_t end_;
    uint64_t size_;
    std::string line_, raw_;
    uint64_t bytes_ = 0;
};

// Tabs expanded to the next multiple of 8 columns, as the text driver does by default.
std::string expand_tabs(std::string_view line);

} // namespace linkary

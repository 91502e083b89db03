#include "whole_lines.h"

#include "dictionary.h"

#include <limits>

namespace linkary {
namespace {

constexpr int kNoMoreLines = 33;  // the text driver's end of file
constexpr int kTabColumns = 8;

} // namespace

std::string expand_tabs(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        if (c == '\t')
            out.append(kTabColumns - out.size() % kTabColumns, ' ');
        else
            out += c;
    }
    return out;
}

// A line of the record's length and its end takes record + end bytes; more is a longer line. So
// is one that reaches the end of the file past the record (its end of record may be missing).
bool WholeLines::longer_than_record(uint64_t pointer, uint64_t bytes) const {
    const uint64_t record = text_.descriptor().record_length;
    return bytes > record + end_ || (bytes > record && pointer - 1 + bytes >= size_);
}

void WholeLines::start() { text_.set(); }

WholeLines::Read WholeLines::next() {
    text_.next();
    if (const int code = nx::Table::error())
        return code == kNoMoreLines ? Read::End : Read::Failed;
    const TableDescriptor &d = text_.descriptor();
    const std::string_view record(reinterpret_cast<const char *>(d.record), d.record_length);
    bytes_ = text_.bytes();
    raw_.assign(record);
    uint64_t pointer = text_.pointer(), piece = bytes_;
    while (longer_than_record(pointer, piece) && raw_.size() < kLongestLine) {
        pointer += d.record_length;
        if (pointer > std::numeric_limits<uint32_t>::max())
            break;
        text_.get(static_cast<uint32_t>(pointer));
        if (const int code = nx::Table::error()) {
            if (code != kNoMoreLines)
                return Read::Failed;
            break;
        }
        piece = text_.bytes();
        raw_.append(record);
    }
    line_ = expand_tabs(trim_right(raw_));  // the blanks at the end are the record's padding
    return Read::Line;
}

} // namespace linkary

/*
 * Turns the bytes at a file offset into one record when the bytes already held did not settle the
 * line. It gets the record length plus the end-of-record length through deliver(), tries
 * fast_line() on them, then goes byte by byte to handle tabs, Ctrl-Z and lines that fill the
 * record. What does not fit is only counted, by skip_tail(), so that the consumed total leads to
 * the start of the next line.
 */
#include "line_reader.h"

#include <algorithm>
#include <cstring>

namespace nx::text {

namespace {

constexpr uint8_t kTab = 0x09;
constexpr int kNoLine = 33;

// The delivered bytes, with the 0x1A that stands after the last byte of the file.
struct Input {
    std::span<const uint8_t> bytes;
    uint8_t at(size_t i) const { return i < bytes.size() ? bytes[i] : kCtrlZ; }
    bool matches(size_t i, std::span<const uint8_t> seq) const {
        for (size_t j = 0; j < seq.size(); ++j)
            if (at(i + j) != seq[j])
                return false;
        // The loop alone would let an empty sequence match everywhere and end every line at its
        // first byte.
        return !seq.empty();
    }
};

const uint8_t *find(const uint8_t *from, size_t n, uint8_t b) {
    return static_cast<const uint8_t *>(std::memchr(from, b, n));
}

// Counts the rest of an overlong line from `pos`: up to and including E, or a 0x1A.
int skip_tail(BufferedFile &file, uint64_t pos, std::span<const uint8_t> eor, uint64_t &skipped) {
    const size_t chunk = file.capacity();
    // A chunk that can hold all of E guarantees progress: an E cut off by the chunk's end then
    // starts at offset 1 or later, so pos moves on.
    if (chunk == 0 || chunk < eor.size())
        return 8;
    for (;;) {
        BufferedFile::Delivery d = file.deliver(pos, chunk);
        if (!d.ok())
            return d.error;
        const Input in{d.bytes()};
        const bool last = d.size < chunk;  // the virtual 0x1A follows
        const uint8_t *z = find(d.data, d.size, kCtrlZ);
        const size_t limit = z ? static_cast<size_t>(z - d.data) : d.size;
        size_t i = 0;
        while (i < d.size) {
            const uint8_t *e = eor.empty() ? nullptr : find(d.data + i, limit - i, eor[0]);
            if (!e) {
                if (z) {  // a Ctrl-Z comes first: counted, and the skip ends
                    skipped += limit + 1;
                    return 0;
                }
                i = d.size;
                break;
            }
            const size_t at = static_cast<size_t>(e - d.data);
            // With a chunk of 16 and CR LF as E, a CR at offset 15 gives 15 + 2 > 16, and the next
            // delivery starts at that CR.
            if (!last && at + eor.size() > d.size) {
                i = at;  // E may straddle the window: look again from here
                break;
            }
            if (in.matches(at, eor)) {
                skipped += at + eor.size();
                return 0;
            }
            i = at + 1;
        }
        if (last && i >= d.size) {
            skipped += d.size;  // the file ends inside the line (the 0x1A there is not in the file)
            return 0;
        }
        skipped += i;
        pos += i;
    }
}

} // namespace

LineRead read_line_from_window(BufferedFile &file, uint64_t o, std::span<uint8_t> record,
                               const LineFormat &format, uint64_t file_size) {
    LineRead r;
    const auto eor = format.end_of_record;
    const size_t L = record.size();
    const size_t e = eor.size();
    const std::span<const uint8_t> blank =
        format.blank.size() == L ? format.blank : std::span<const uint8_t>{};

    if (!blank.empty())
        std::memcpy(record.data(), blank.data(), L);
    BufferedFile::Delivery d = file.deliver(o, L + e);
    if (!d.ok()) {
        r.error = d.error;
        return r;
    }
    const Input in{d.bytes()};
    if (in.at(0) == kCtrlZ) {
        r.error = kNoLine;
        return r;
    }
    if (const size_t n = fast_line(in.bytes, record, eor, {})) {
        r.consumed = n;
        return r;
    }

    size_t consumed = 0, col = 0;
    bool ended = false;
    while (!ended && consumed < L && col < L) {
        const uint8_t b = in.at(consumed);
        // E is tested before the tab case, so an E that begins with a tab ends the line instead of
        // being expanded.
        if (in.matches(consumed, eor)) {
            ended = true;
            consumed += e;
        } else if (b == kCtrlZ) {
            break;
        } else if (b == kTab) {
            ++consumed;
            const int t = format.tab;
            size_t spaces = 0;
            if (t == kTabKeep) {
                record[col++] = kTab;
            } else if (t > 0) {
                // With t = 8, column 3 gets 5 spaces and column 8 gets 8; the loop below cuts them
                // off at the record's end.
                spaces = static_cast<size_t>(t) - col % static_cast<size_t>(t);
            } else if (t < 0) {
                spaces = static_cast<size_t>(-t);
            }
            for (; spaces && col < L; --spaces)
                record[col++] = ' ';
        } else {
            record[col++] = b;
            ++consumed;
        }
    }
    r.consumed = consumed;
    // This also serves a line that fills the record exactly: with L = 4, "abcd" CR LF leaves the
    // loop at consumed 4, and skip_tail() adds the 2 bytes of E.
    if (!ended && o + consumed < file_size) {
        uint64_t skipped = 0;
        if (int rc = skip_tail(file, o + consumed, eor, skipped)) {
            r.error = rc;
            return r;
        }
        r.consumed += skipped;
    }
    return r;
}

} // namespace nx::text

/*
 * Keeps one window of a file in a caller's buffer and serves reads, writes and seeks from it. The
 * file position is window_start_ + cursor_, and cursor_ stays at or below valid_. deliver() and
 * read() refill the window through reload(), after write_back() has put dirty bytes on the disk. A
 * seek that leaves the window, a truncation and a direct write end by emptying the window at the
 * new position. A buffer has to be attached before a delivery can return bytes.
 */
#include "buffered_file.h"

#include <algorithm>
#include <cstring>

namespace nx::text {

namespace {
constexpr int kBufferTooSmall = 8;
}

BufferedFile::BufferedFile() : fs_(os::fs()) {}

BufferedFile::~BufferedFile() { close(false); }

int BufferedFile::open(const std::string &path, uint8_t access_share) {
    if (is_open())
        close(false);
    os::OpenMode mode;
    mode.access_share = access_share;
    os::Handle h = os::kNoHandle;
    if (int rc = fs_.open(path, mode, h))
        return fail(rc);
    handle_ = h;
    empty_window(0);
    // Successful calls elsewhere leave last_error_ alone; only a fresh open clears it.
    last_error_ = 0;
    return 0;
}

int BufferedFile::close(bool commit) {
    if (!is_open())
        return 0;
    int rc = write_back();
    if (commit) {
        if (int c = fs_.flush(handle_); c && !rc)
            rc = c;
    }
    // The handle is closed even after a failed write-back, and the first error is the one
    // returned.
    if (int c = fs_.close(handle_); c && !rc)
        rc = c;
    handle_ = os::kNoHandle;
    dirty_ = false;
    empty_window(0);
    return rc ? fail(rc) : 0;
}

void BufferedFile::empty_window(uint64_t x) {
    window_start_ = x;
    cursor_ = 0;
    valid_ = 0;
    stale_ = true;
}

void BufferedFile::attach(std::span<uint8_t> buffer, bool buffering) {
    // Dirty bytes that will not fit, or that would otherwise wait in a window that no longer
    // collects writes, go out first.
    if (buffer.size() < buffer_.size() || (buffering_ && !buffering))
        write_back();
    const size_t keep = std::min(valid_, buffer.size());
    // The new buffer may overlap the old one, hence memmove; the old one must still be readable
    // here.
    if (keep && buffer.data() != buffer_.data())
        std::memmove(buffer.data(), buffer_.data(), keep);
    buffer_ = buffer;
    valid_ = keep;
    cursor_ = std::min(cursor_, valid_);
    if (valid_ < buffer_.size())
        buffer_[valid_] = kCtrlZ;
    if (valid_ == 0)
        dirty_ = false;
    buffering_ = buffering;
}

int BufferedFile::reload(uint64_t x) {
    size_t got = 0;
    if (int rc = fs_.read_at(handle_, x, buffer_, got))
        return fail(rc);
    window_start_ = x;
    valid_ = got;
    cursor_ = 0;
    stale_ = false;
    if (valid_ < buffer_.size())
        buffer_[valid_] = kCtrlZ;
    return 0;
}

BufferedFile::Delivery BufferedFile::deliver(uint64_t x, size_t k) {
    Delivery d;
    if (!is_open()) {
        d.error = fail(6);
        return d;
    }
    // The distance from the window start is compared instead of x + k, which could wrap. A request
    // running past valid_ counts as outside even at the end of the file, so it reloads.
    const bool inside = !stale_ && x >= window_start_ && x - window_start_ <= valid_ &&
                        k <= valid_ - (x - window_start_);
    if (!buffering_ || !inside) {
        // Checked before write_back(), so an oversized request leaves the window and its dirty
        // bytes in place.
        if (k > buffer_.size()) {
            d.error = fail(kBufferTooSmall);
            return d;
        }
        if (int rc = write_back()) {
            d.error = rc;
            return d;
        }
        if (int rc = reload(x)) {
            d.error = rc;
            return d;
        }
    }
    const size_t at = static_cast<size_t>(x - window_start_);
    d.data = buffer_.data() + at;
    d.size = std::min(k, valid_ - at);
    return d;
}

int BufferedFile::seek(uint64_t x) {
    // x may equal the end of the valid bytes, where appending goes on: with start 0 and 12 valid
    // bytes, 12 stays inside and 13 leaves. stale_ is not asked, because freshly written bytes can
    // sit in a stale window.
    if (buffering_ && x >= window_start_ && x - window_start_ <= valid_) {
        cursor_ = static_cast<size_t>(x - window_start_);
        return 0;
    }
    if (int rc = write_back())
        return rc;
    empty_window(x);
    return 0;
}

int BufferedFile::write(std::span<const uint8_t> bytes) {
    if (!is_open())
        return fail(6);
    if (!buffering_ || bytes.size() > buffer_.size()) {
        // Straight to the disk: with buffering off always, with buffering on when the bytes
        // would not fit in the window at all.
        if (int rc = write_back())
            return rc;
        const uint64_t at = tell();
        if (int rc = fs_.write_at(handle_, at, bytes))
            return fail(rc);
        empty_window(at + bytes.size());
        return 0;
    }
    // With capacity 16, 10 bytes held and 10 more coming, 20 > 16: the first ten go out, cursor_
    // drops to 0 and the new ones start a window at offset 10.
    if (cursor_ + bytes.size() > buffer_.size()) {
        if (int rc = write_back())
            return rc;
    }
    std::memcpy(buffer_.data() + cursor_, bytes.data(), bytes.size());
    dirty_ = true;
    cursor_ += bytes.size();
    valid_ = std::max(valid_, cursor_);
    return 0;
}

int BufferedFile::read(std::span<uint8_t> out, size_t &got) {
    got = 0;
    const uint64_t at = tell();
    // Capped at the capacity, so a larger read returns at most one window instead of failing with
    // 8.
    Delivery d = deliver(at, std::min(out.size(), buffer_.size()));
    if (!d.ok())
        return d.error;
    std::memcpy(out.data(), d.data, d.size);
    got = d.size;
    // deliver() may have moved the window, so the cursor is worked out from the position saved
    // before it.
    cursor_ = static_cast<size_t>(at - window_start_) + d.size;
    return 0;
}

int BufferedFile::write_back() {
    if (dirty_) {
        // On failure nothing has moved yet, so a later call writes the same bytes to the same
        // offset.
        if (int rc = fs_.write_at(handle_, window_start_, buffer_.first(valid_)))
            return fail(rc);
        dirty_ = false;
    }
    // The window empties at the current position, so nothing written can be written twice.
    window_start_ += cursor_;
    cursor_ = 0;
    valid_ = 0;
    stale_ = true;
    return 0;
}

int BufferedFile::truncate(uint64_t x) {
    if (!is_open())
        return fail(6);
    if (int rc = write_back())
        return rc;
    if (int rc = fs_.truncate(handle_, x))
        return fail(rc);
    empty_window(x);
    return 0;
}

int BufferedFile::size(uint64_t &out) {
    out = 0;
    if (!is_open())
        return fail(6);
    uint64_t disk = 0;
    if (int rc = fs_.size(handle_, disk))
        return fail(rc);
    out = dirty_ ? std::max(disk, window_start_ + valid_) : disk;
    return 0;
}

int BufferedFile::commit() {
    if (!is_open())
        return fail(6);
    if (int rc = write_back())
        return rc;
    if (int rc = fs_.flush(handle_))
        return fail(rc);
    return 0;
}

} // namespace nx::text

// A text file behind one window of bytes: the text driver reads and writes lines through it.
//
//   file:    ............[window start ........ start+valid)..........
//   buffer:              [0 ......... cursor ...... valid .... capacity)
//                                                    ^ 0x1A stored here when valid < capacity
//
// Buffering on (quick scan): deliveries inside the window cost nothing, writes collect in the
// window (dirty) and go out on write-back, reload, a seek outside the window, a truncation or
// close. Buffering off: every delivery reloads the window from the disk and writes go straight
// to the disk, so a file that others change is seen as it is.
//
// Flags: dirty (the window holds bytes not yet on disk), stale (reload before the next read).
// A seek outside the window always empties it, so a later write-back can never carry bytes of
// the old window to the new place.
//
// The buffer belongs to the caller (the table object) and is attached with attach(); it must
// outlive its attachment. Every call returns the operating system's error number (0 = none) and
// keeps it as last_error().
#pragma once

#include "nxrun/os.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nx::text {

inline constexpr uint8_t kCtrlZ = 0x1A;

class BufferedFile {
public:
    BufferedFile();
    ~BufferedFile();  // writes back and closes, errors ignored
    BufferedFile(const BufferedFile &) = delete;
    BufferedFile &operator=(const BufferedFile &) = delete;

    int open(const std::string &path, uint8_t access_share);
    // Writes back, commits when asked, closes. The handle is gone whatever the outcome.
    int close(bool commit);
    bool is_open() const { return handle_ != os::kNoHandle; }
    os::Handle handle() const { return handle_; }
    os::FileSystem &system() const { return fs_; }
    int last_error() const { return last_error_; }

    // Replaces the buffer. A smaller buffer gets the window written back first; the old window's
    // bytes are carried over up to the smaller capacity.
    void attach(std::span<uint8_t> buffer, bool buffering);
    bool buffering() const { return buffering_; }
    size_t capacity() const { return buffer_.size(); }

    // Up to k bytes at x, pointing into the window; fewer only at the end of the file (then the
    // byte after them in the window is 0x1A). Fails when k exceeds the capacity (error 8: the
    // buffer is too small for the request) or the disk fails; `error` and last_error() say why.
    struct Delivery {
        const uint8_t *data = nullptr;
        size_t size = 0;
        int error = 0;
        bool ok() const { return error == 0; }
        std::span<const uint8_t> bytes() const { return {data, size}; }
    };
    Delivery deliver(uint64_t x, size_t k);
    // What the window already holds at x, up to k bytes, without touching the disk: nothing
    // unless buffering is on and the window is fresh and holds x. (Inline: the line reader asks
    // this for every line.)
    Delivery peek(uint64_t x, size_t k) const {
        Delivery d;
        if (!buffering_ || stale_ || x < window_start_ || x - window_start_ >= valid_)
            return d;
        const size_t at = static_cast<size_t>(x - window_start_);
        d.data = buffer_.data() + at;
        d.size = k < valid_ - at ? k : valid_ - at;
        return d;
    }

    int seek(uint64_t x);
    uint64_t tell() const { return window_start_ + cursor_; }
    // Writes at the current position; the position moves past the bytes.
    int write(std::span<const uint8_t> bytes);
    // Reads up to out.size() bytes at the current position; `got` says how many came.
    int read(std::span<uint8_t> out, size_t &got);
    int write_back();
    int truncate(uint64_t x);
    // Bytes in the file, counting bytes still waiting in the window.
    int size(uint64_t &out);
    int commit();

private:
    int fail(int code) { last_error_ = code; return code; }
    int reload(uint64_t x);
    void empty_window(uint64_t x);

    os::FileSystem &fs_;
    os::Handle handle_ = os::kNoHandle;
    int last_error_ = 0;
    std::span<uint8_t> buffer_;
    uint64_t window_start_ = 0;
    size_t valid_ = 0;
    size_t cursor_ = 0;
    bool buffering_ = false;
    bool dirty_ = false;
    bool stale_ = true;
};

} // namespace nx::text

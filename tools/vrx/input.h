// Standard input (or any descriptor) line by line, read in large blocks: a line is handed out as
// a view into the block, without a copy or a call per character.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <unistd.h>

namespace vrxtool {

class InputLines {
public:
    explicit InputLines(int fd) : fd_(fd) {}

    // The next line without its line end ("\n" or "\r\n"); false at the end of the input or on a
    // read error (then failed() is true). The view lasts until the next call.
    bool next(std::string_view &line)
    {
        for (;;) {
            const size_t end = buf_.find('\n', scan_);
            if (end != std::string::npos) {
                line = std::string_view(buf_).substr(at_, end - at_);
                at_ = scan_ = end + 1;
                break;
            }
            scan_ = buf_.size();
            if (eof_) {
                if (at_ == buf_.size())
                    return false;
                line = std::string_view(buf_).substr(at_); // the last line has no line end
                at_ = scan_ = buf_.size();
                break;
            }
            fill();
        }
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return true;
    }
    bool failed() const { return failed_; }

private:
    static constexpr size_t kBlock = 1 << 20;

    // Drops what was handed out already and appends one block read from the descriptor.
    void fill()
    {
        buf_.erase(0, at_);
        scan_ -= at_;
        at_ = 0;
        const size_t had = buf_.size();
        buf_.resize(had + kBlock);
        ssize_t got;
        do
            got = ::read(fd_, buf_.data() + had, kBlock);
        while (got < 0 && errno == EINTR);
        buf_.resize(had + size_t(got > 0 ? got : 0));
        if (got <= 0) {
            eof_ = true;
            failed_ = got < 0;
        }
    }

    int fd_;
    std::string buf_;
    size_t at_ = 0;   // start of the next line
    size_t scan_ = 0; // where the search for its end goes on
    bool eof_ = false, failed_ = false;
};

} // namespace vrxtool

// Standard output for commands that print much: gathered into large blocks, each written with
// one write() call (so a dump costs few system calls), and a failed write (a full disk, a closed
// pipe) is noticed instead of being lost.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

namespace vrxtool {

class Output {
public:
    Output() { buf_.reserve(kBlock + kBlock / 4); }
    ~Output() { flush(); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    void line(std::string_view s)
    {
        buf_.append(s);
        end_line();
    }
    // For a line built in place: append to text(), then end_line().
    std::string &text() { return buf_; }
    void end_line()
    {
        buf_ += '\n';
        if (buf_.size() >= kBlock)
            write_out();
    }
    // False when a write failed.
    bool flush()
    {
        std::fflush(stdout); // whatever went through stdio first stays in front
        write_out();
        return ok_;
    }

private:
    static constexpr size_t kBlock = 1 << 20;

    void write_out()
    {
        std::string_view rest = buf_;
        while (ok_ && !rest.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ok_ = false;
            else
                rest.remove_prefix(size_t(n));
        }
        buf_.clear();
    }

    std::string buf_;
    bool ok_ = true;
};

} // namespace vrxtool

// Standard output for commands that print much: buffered, and a failed write (a full disk, a
// closed pipe) is noticed instead of being lost.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vrxtool {

class Output {
public:
    ~Output() { flush(); }
    void line(std::string_view s)
    {
        buf_.append(s);
        buf_ += '\n';
        if (buf_.size() >= 1 << 16)
            flush();
    }
    // False when a write failed.
    bool flush()
    {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size())
            ok_ = false;
        buf_.clear();
        if (std::fflush(stdout) != 0)
            ok_ = false;
        return ok_;
    }

private:
    std::string buf_;
    bool ok_ = true;
};

} // namespace vrxtool

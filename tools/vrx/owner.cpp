#include "owner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vrxtool {

void Secret::wipe()
{
    std::fill(s_.begin(), s_.end(), '\0');
    asm volatile("" : : "r"(s_.data()) : "memory");
    s_.clear();
}

namespace {

// Reads one line from `fd` (at most 4096 bytes) into `out`.
bool read_line(int fd, std::string &out)
{
    char c;
    while (out.size() < 4096) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !out.empty();
        if (c == '\n')
            return true;
        out += c;
    }
    return true;
}

void strip_line_end(std::string &s)
{
    if (!s.empty() && s.back() == '\r')
        s.pop_back();
}

} // namespace

std::optional<Secret> prompt_owner(const std::string &file, std::string &error)
{
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        error = "no terminal to ask for the owner on; use --owner-file";
        return std::nullopt;
    }
    termios saved{};
    const bool is_tty = ::tcgetattr(tty, &saved) == 0;
    if (is_tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    const std::string prompt = "Owner of " + file + ": ";
    [[maybe_unused]] ssize_t w = ::write(tty, prompt.data(), prompt.size());
    std::string line;
    const bool got = read_line(tty, line);
    if (is_tty)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    Secret s(std::move(line));
    if (!got) {
        error = "no owner given";
        return std::nullopt;
    }
    std::string t = s.text();
    strip_line_end(t);
    return Secret(std::move(t));
}

std::optional<Secret> read_owner_file(const std::string &path, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the owner file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string line;
    read_line(fd, line);
    ::close(fd);
    strip_line_end(line);
    return Secret(std::move(line));
}

} // namespace vrxtool

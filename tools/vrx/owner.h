// The owner text of an enciphered file (its password). It never comes from the command line,
// where every user of the machine could read it: `--owner` asks for it on the terminal without
// echo, `--owner-file PATH` reads the first line of a file. It is never printed, and the memory
// that held it is wiped.
#pragma once

#include <optional>
#include <string>

namespace vrxtool {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string s) : s_(std::move(s)) {}
    ~Secret() { wipe(); }
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    Secret(Secret &&o) noexcept : s_(std::move(o.s_)) { o.wipe(); }
    Secret &operator=(Secret &&o) noexcept
    {
        wipe();
        s_ = std::move(o.s_);
        o.wipe();
        return *this;
    }
    const std::string &text() const { return s_; }

private:
    void wipe();
    std::string s_;
};

// Asks on /dev/tty with echo off; nullopt with the reason in `error` when there is no terminal.
std::optional<Secret> prompt_owner(const std::string &file, std::string &error);
// The file's first line (without its line end); nullopt with the reason when it cannot be read.
std::optional<Secret> read_owner_file(const std::string &path, std::string &error);

} // namespace vrxtool

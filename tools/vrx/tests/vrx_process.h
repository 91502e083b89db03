// Runs the built vrx program as a process in a scratch folder: arguments, standard input, and
// what it printed and answered.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vrxtest {

struct Outcome {
    int rc = -1;
    std::string out, err;
};

inline std::string read_file(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path &p, std::string_view text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// A scratch folder per test, removed afterwards; vrx runs with it as its current directory.
class VrxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vrx-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path path(const std::string &name) const { return dir_ / name; }

    // Runs vrx with `args` (no shell: arguments pass as they are) and `input` on stdin.
    Outcome vrx(std::vector<std::string> args, const std::string &input = {}) const
    {
        const std::filesystem::path in = dir_ / ".stdin", out = dir_ / ".stdout", err = dir_ / ".stderr";
        write_file(in, input);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir_.c_str()) != 0)
                ::_exit(120);
            if (!std::freopen(in.c_str(), "rb", stdin) || !std::freopen(out.c_str(), "wb", stdout) ||
                !std::freopen(err.c_str(), "wb", stderr))
                ::_exit(121);
            ::setsid(); // no controlling terminal: a prompt has nowhere to go
            std::vector<char *> argv{const_cast<char *>(VRX_PROGRAM)};
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(VRX_PROGRAM, argv.data());
            ::_exit(122);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        Outcome r;
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }

    std::filesystem::path dir_;
};

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace vrxtest

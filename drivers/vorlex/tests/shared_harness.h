// Stations as processes: each runs vrx_station with its own registry of open files and answers
// one line per command (see shared_station.cpp).
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vrx::test {

class Station {
public:
    Station()
    {
        int in[2], out[2];
        if (pipe(in) || pipe(out))
            ADD_FAILURE() << "pipe";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (int fd : {in[0], in[1], out[0], out[1]})
                ::close(fd);
            execl(VRX_STATION, VRX_STATION, static_cast<char *>(nullptr));
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Station()
    {
        ::close(to_);
        ::close(from_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // Sends a command without waiting for its answer.
    void send(const std::string &cmd)
    {
        const std::string l = cmd + "\n";
        if (::write(to_, l.data(), l.size()) != ssize_t(l.size()))
            ADD_FAILURE() << "station gone before: " << cmd;
    }
    // True when an answer is ready within `ms` (a station that waits for a lock has none).
    bool answers_within(int ms)
    {
        if (buffer_.find('\n') != std::string::npos)
            return true;
        pollfd p{from_, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }
    // The next answer ("" when the station ended).
    std::string answer()
    {
        for (;;) {
            if (auto at = buffer_.find('\n'); at != std::string::npos) {
                std::string l = buffer_.substr(0, at);
                buffer_.erase(0, at + 1);
                return l;
            }
            char b[256];
            const ssize_t n = ::read(from_, b, sizeof b);
            if (n <= 0)
                return {};
            buffer_.append(b, size_t(n));
        }
    }
    std::string ask(const std::string &cmd)
    {
        send(cmd);
        return answer();
    }
    // Ends the process as a kill would, and waits for it.
    void kill_now()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Waits for a station that ends by itself (exit, die_at, die_after_flushes).
    void wait_end()
    {
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_;
};

} // namespace vrx::test

// A real network file system on this machine for the tests of shared folders: glusterd on the
// loopback address, one volume whose brick lives in memory, mounted twice through the FUSE
// client as the folders of two computers.
//
// All of it runs in namespaces of its own (mounts, network, host name, processes): /run,
// /var/lib/glusterd and /var/log/glusterfs are fresh memory file systems there, /etc/hosts is a
// private copy that names the loopback address, and nothing mounted there reaches the machine's
// mount table. A normal end unmounts both folders, stops and deletes the volume and stops
// glusterd; whatever way the test process ends, the kernel then ends every process left in the
// namespace and drops its mounts, so nothing outlives the test.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vrx::test::gluster {

inline constexpr const char *kHost = "vrxgluster"; // a name for 127.0.0.1: glusterd refuses the address itself
inline constexpr const char *kVolume = "vrx";
inline constexpr const char *kWork = "/run/vrx-gluster";

// The full path of a program on PATH or in the system folders, "" when there is none.
inline std::string program(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return {};
}

struct Result {
    int status = -1; // the exit status; 128 + signal when killed
    std::string output;
};

// Runs a program with its output (both streams) gathered in a file, not a pipe: the daemons it
// starts would keep a pipe open. A program still running after `limit` is killed.
inline Result run(const std::vector<std::string> &argv, const std::vector<std::pair<std::string, std::string>> &env = {},
                  std::chrono::seconds limit = std::chrono::seconds(60))
{
    static int serial = 0;
    const std::string out = std::string(kWork) + "/run-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        for (const auto &[k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    Result r;
    if (pid < 0)
        return r;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(out);
    r.output.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(out);
    return r;
}

// Why GlusterFS cannot be tried on this machine, or "" when it can.
inline std::string unavailable()
{
    for (const char *p : {"glusterd", "gluster", "glusterfs", "mount.glusterfs"})
        if (program(p).empty())
            return std::string("GlusterFS is not installed (no ") + p +
                   "): install glusterfs-server and glusterfs-client to run this test";
    if (geteuid() != 0)
        return "glusterd, FUSE mounts and private namespaces need root";
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::string("/dev/fuse is not available: ") + std::strerror(errno);
    ::close(fd);
    return {};
}

// Moves the test into its own namespaces. Returns "" in the process that goes on to run the tests
// (the second process of a new process namespace), or why it cannot (this process then goes on
// as before). The calling process waits for the tests and exits with their status; the first
// process of the new namespace only collects the daemons that end, and its end ends them all.
inline std::string enter_sandbox()
{
    if (unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWUTS | CLONE_NEWPID) != 0)
        return std::string("cannot make private namespaces for glusterd and its mounts: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    std::fflush(stdout);
    std::fflush(stderr);
    auto exit_as = [](int status) { _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)); };
    if (const pid_t first = fork(); first != 0) {
        int status = 0;
        while (first > 0 && waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        exit_as(first > 0 ? status : 1 << 8);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL); // the test process killed (a timeout): everything goes
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        _exit(1);
    const pid_t tests = fork();
    if (tests != 0) {
        for (;;) {
            int status = 0;
            const pid_t p = wait(&status);
            if (p == tests || (p < 0 && errno != EINTR))
                exit_as(p == tests ? status : 1 << 8);
        }
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return {};
}

// glusterd, the volume and its two mounts. `safe` applies the settings under which the clients'
// caches follow each other (the FUSE client's direct I/O, the performance translators off);
// otherwise GlusterFS's defaults stay.
class Volume {
public:
    explicit Volume(bool safe) : safe_(safe)
    {
        namespace fs = std::filesystem;
        for (const char *dir : {"/run", "/var/lib/glusterd", "/var/log/glusterfs"}) {
            std::error_code ec;
            fs::create_directories(dir, ec);
            if (!step(mount("vrx-gluster", dir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0,
                      std::string("a memory file system on ") + dir))
                return;
        }
        for (const char *dir : {"/run/gluster", "/run/vrx-gluster/brick", "/run/vrx-gluster/one", "/run/vrx-gluster/two"}) {
            std::error_code ec;
            if (!step(fs::create_directories(dir, ec), dir))
                return;
        }
        {
            std::ifstream in("/etc/hosts");
            std::ofstream out(std::string(kWork) + "/hosts");
            out << in.rdbuf() << "\n127.0.0.1 " << kHost << "\n";
        }
        if (!step(mount((std::string(kWork) + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0,
                  "a private /etc/hosts") ||
            !step(loopback_up(), "the loopback interface up") ||
            !step(sethostname(kHost, std::strlen(kHost)) == 0, "the host name"))
            return;

        if (!step(run({program("glusterd"), "-p", "/run/glusterd.pid", "--xlator-option",
                       "management.transport.socket.bind-address=127.0.0.1"}),
                  "glusterd"))
            return;
        started_ = true;
        Result ready;
        for (int i = 0; i < 100 && (ready = gluster({"pool", "list"})).status != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!step(ready, "glusterd answering") ||
            !step(gluster({"volume", "create", kVolume, "transport", "tcp",
                           std::string(kHost) + ":" + kWork + "/brick", "force"}),
                  "the volume"))
            return;
        created_ = true;
        if (safe) {
            std::vector<std::string> set = {"volume", "set", kVolume};
            for (const char *t : {"write-behind", "flush-behind", "quick-read", "open-behind", "stat-prefetch",
                                  "read-ahead", "io-cache", "readdir-ahead"})
                set.insert(set.end(), {std::string("performance.") + t, "off"});
            if (!step(gluster(set), "the volume's caches off"))
                return;
        }
        if (!step(gluster({"volume", "start", kVolume}), "the volume started"))
            return;
        for (int i : {0, 1})
            if (!mount_folder(i))
                return;
    }

    ~Volume()
    {
        for (int i : {0, 1})
            unmount_folder(i);
        if (created_) {
            gluster({"volume", "stop", kVolume, "force"});
            gluster({"volume", "delete", kVolume});
        }
        if (started_) {
            std::ifstream in("/run/glusterd.pid");
            pid_t pid = 0;
            if (in >> pid && pid > 0 && kill(pid, SIGTERM) == 0)
                for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    Volume(const Volume &) = delete;
    Volume &operator=(const Volume &) = delete;

    // "" when the volume is up with both folders mounted; else what failed, with the logs.
    const std::string &error() const { return error_; }
    // The folder of computer 0 or 1: the same volume mounted at two paths.
    static std::string folder(int i) { return std::string(kWork) + (i ? "/two" : "/one"); }

    bool mount_folder(int i)
    {
        std::vector<std::string> argv = {program("mount"), "-t", "glusterfs"};
        if (safe_)
            argv.insert(argv.end(), {"-o", "direct-io-mode=enable"});
        argv.insert(argv.end(), {std::string(kHost) + ":/" + kVolume, folder(i)});
        mounted_[i] = step(run(argv), "mounting " + folder(i));
        return mounted_[i];
    }
    // Unmounts the folder of computer i, as when that computer is gone.
    bool unmount_folder(int i)
    {
        if (!mounted_[i])
            return true;
        const std::string f = folder(i);
        mounted_[i] = umount2(f.c_str(), 0) != 0 && umount2(f.c_str(), MNT_DETACH) != 0;
        return !mounted_[i];
    }

    // The ends of glusterd's, the brick's and the mounts' logs.
    static std::string logs()
    {
        std::string all;
        std::error_code ec;
        for (const auto &e : std::filesystem::recursive_directory_iterator("/var/log/glusterfs", ec)) {
            if (!e.is_regular_file() || e.path().extension() != ".log")
                continue;
            std::ifstream in(e.path());
            std::vector<std::string> lines;
            for (std::string l; std::getline(in, l);)
                lines.push_back(l);
            all += "---- " + e.path().string() + "\n";
            for (size_t k = lines.size() > 15 ? lines.size() - 15 : 0; k < lines.size(); ++k)
                all += lines[k] + "\n";
        }
        return all;
    }

private:
    static Result gluster(std::vector<std::string> args)
    {
        args.insert(args.begin(), {program("gluster"), "--mode=script"});
        return run(args);
    }
    static bool loopback_up()
    {
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        const bool ok = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
                        (ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP), ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
        if (s >= 0)
            ::close(s);
        return ok;
    }
    bool step(bool ok, const std::string &what)
    {
        if (!ok && error_.empty())
            error_ = "cannot set up " + what + ": " + std::strerror(errno) + "\n" + logs();
        return ok;
    }
    bool step(const Result &r, const std::string &what)
    {
        if (r.status != 0 && error_.empty())
            error_ = "cannot set up " + what + " (status " + std::to_string(r.status) + "):\n" + r.output + logs();
        return r.status == 0;
    }

    bool safe_;
    bool started_ = false, created_ = false;
    bool mounted_[2] = {false, false};
    std::string error_;
};

} // namespace vrx::test::gluster

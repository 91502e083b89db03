// The real file system: POSIX calls on 64-bit offsets, OFD locks, the sharing-mode emulation.
#include "nxrun/contract.h"
#include "nxrun/os.h"
#include "os_detail.h"
#include "sharing_modes.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace nx::os {
namespace {

using detail::note;

int from_errno() { return note(code_from_errno(errno)); }

std::string parent_directory(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

class PosixFileSystem final : public FileSystem {
public:
    int open(const std::string &path, OpenMode mode, Handle &out) override
    {
        out = kNoHandle;
        const uint8_t access = mode.access_share & NX_ACCESS_MASK;
        if (access > NX_ACCESS_READWRITE)
            return note(5);
        int extra = O_CLOEXEC;
        if (mode.create || mode.truncate)
            extra |= O_CREAT;
        // Truncation waits until the sharing check has passed: a file another handle denies
        // writing to must come out of a refused open unchanged.
        // A regular file is opened for reading and writing whatever the access asked for, so that
        // shared locks (the sharing marks) and exclusive byte-range locks can both be taken on it;
        // the access is then kept by this layer. A file that allows less is opened with just the
        // access asked for. Devices and pipes are always opened as asked.
        const int exact = access == NX_ACCESS_READ ? O_RDONLY : access == NX_ACCESS_WRITE ? O_WRONLY : O_RDWR;
        struct stat before{};
        const bool missing = ::stat(path.c_str(), &before) != 0;
        const bool regular = missing || S_ISREG(before.st_mode);
        // A file this open makes is made exclusively, so that a failure below removes only what
        // it made itself.
        const int exclusive = missing && (extra & O_CREAT) ? O_EXCL : 0;
        int fd = ::open(path.c_str(), (regular ? O_RDWR : exact) | extra | exclusive, 0666);
        bool readable = regular || exact != O_WRONLY;
        if (fd < 0 && regular && exact != O_RDWR &&
            (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
            fd = ::open(path.c_str(), exact | extra | exclusive, 0666);
            readable = exact == O_RDONLY;
        }
        bool created = fd >= 0 && exclusive;
        if (fd < 0 && exclusive && errno == EEXIST) { // another open made it meanwhile
            fd = ::open(path.c_str(), (regular ? O_RDWR : exact) | extra, 0666);
            created = false;
        }
        if (fd < 0)
            return from_errno();
        auto fail = [&](int rc) {
            ::close(fd);
            if (created && rc != 32) // a sharing conflict means someone else has it open now
                ::unlink(path.c_str());
            return note(rc);
        };
        struct stat st{};
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
            return fail(S_ISDIR(st.st_mode) ? 5 : code_from_errno(errno));
        // Devices, pipes and terminals are used as they are: sharing means nothing for them. A
        // description that cannot read cannot hold the (shared) marks: it goes without them.
        if (readable && S_ISREG(st.st_mode)) {
            if (int rc = detail::take_sharing(fd, mode.access_share))
                return fail(rc);
        }
        if (mode.truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
            return fail(code_from_errno(errno));
        {
            std::lock_guard guard(mutex_);
            access_[fd] = access;
        }
        out = fd;
        return 0;
    }

    int close(Handle h) override
    {
        {
            std::lock_guard guard(mutex_);
            access_.erase(h);
        }
        return ::close(h) == 0 ? 0 : from_errno();
    }

    int read_at(Handle h, uint64_t offset, std::span<uint8_t> buf, size_t &got) override
    {
        got = 0;
        if (access_of(h) == NX_ACCESS_WRITE)
            return note(5);
        while (got < buf.size()) {
            ssize_t n = ::pread(h, buf.data() + got, buf.size() - got, static_cast<off_t>(offset + got));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return from_errno();
            }
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        return 0;
    }

    int write_at(Handle h, uint64_t offset, std::span<const uint8_t> data) override
    {
        if (access_of(h) == NX_ACCESS_READ)
            return note(5);
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::pwrite(h, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return from_errno();
            }
            if (n == 0)
                return note(5); // a short write
            done += static_cast<size_t>(n);
        }
        return 0;
    }

    int size(Handle h, uint64_t &out) override
    {
        struct stat st{};
        if (fstat(h, &st) != 0)
            return from_errno();
        out = static_cast<uint64_t>(st.st_size);
        return 0;
    }

    int truncate(Handle h, uint64_t length) override
    {
        if (access_of(h) == NX_ACCESS_READ)
            return note(5);
        return ::ftruncate(h, static_cast<off_t>(length)) == 0 ? 0 : from_errno();
    }

    int flush(Handle h) override
    {
        if (::fdatasync(h) == 0)
            return 0;
        // Devices and pipes have nothing to make durable.
        return errno == EINVAL || errno == EROFS ? 0 : from_errno();
    }

    int lock(Handle h, uint64_t offset, uint64_t length, bool exclusive) override
    {
        return set_lock(h, offset, length, exclusive ? F_WRLCK : F_RDLCK);
    }

    int unlock(Handle h, uint64_t offset, uint64_t length) override
    {
        return set_lock(h, offset, length, F_UNLCK);
    }

    int remove(const std::string &path) override
    {
        if (is_directory(path))
            return note(5);
        // As with the system's own sharing rules, a file that another handle has open is neither
        // removed nor renamed (32): pulling it from under a station would lose that station's
        // later writes.
        if (in_use(path))
            return note(32);
        return ::unlink(path.c_str()) == 0 ? 0 : from_errno();
    }

    int rename(const std::string &from, const std::string &to) override
    {
        if (in_use(from))
            return note(32);
        // Moving a file never replaces another: an existing target is refused (5), as the
        // system's file calls always did, instead of silently destroying it.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the no-replace flag: test first.
            struct stat st{};
            if (::lstat(to.c_str(), &st) == 0)
                return note(5);
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : from_errno();
        }
        return from_errno();
    }

    int sync_directory(const std::string &path) override
    {
        int fd = ::open(parent_directory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return from_errno();
        int rc = ::fsync(fd) == 0 || errno == EINVAL ? 0 : from_errno();
        ::close(fd);
        return rc;
    }

    bool exists(const std::string &path) override
    {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0;
    }

    bool is_directory(const std::string &path) override
    {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

private:
    static bool in_use(const std::string &path)
    {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        bool busy = detail::open_elsewhere(fd);
        ::close(fd);
        return busy;
    }

    int access_of(Handle h)
    {
        std::lock_guard guard(mutex_);
        auto it = access_.find(h);
        return it == access_.end() ? int{NX_ACCESS_READWRITE} : int{it->second};
    }

    int set_lock(Handle h, uint64_t offset, uint64_t length, short type)
    {
        if (offset > static_cast<uint64_t>(LLONG_MAX) || length > static_cast<uint64_t>(LLONG_MAX) - offset)
            return note(5);
        struct flock fl{};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(offset);
        fl.l_len = static_cast<off_t>(length);
        if (fcntl(h, F_OFD_SETLK, &fl) == 0)
            return 0;
        return note(code_from_lock_errno(errno));
    }

    std::mutex mutex_;
    std::unordered_map<int, uint8_t> access_;
};

FileSystem *&current()
{
    static FileSystem *fs = &posix();
    return fs;
}

} // namespace

FileSystem &posix()
{
    static PosixFileSystem fs;
    return fs;
}

FileSystem &fs() { return *current(); }

ScopedFileSystem::ScopedFileSystem(FileSystem &replacement) : previous_(current()) { current() = &replacement; }

ScopedFileSystem::~ScopedFileSystem() { current() = previous_; }

std::string current_directory()
{
    std::string buf(256, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            buf.resize(std::char_traits<char>::length(buf.c_str()));
            return buf;
        }
        if (errno != ERANGE) {
            detail::note(code_from_errno(errno));
            return {};
        }
        buf.resize(buf.size() * 2);
    }
}

int set_current_directory(const std::string &path)
{
    return ::chdir(path.c_str()) == 0 ? 0 : from_errno();
}

} // namespace nx::os

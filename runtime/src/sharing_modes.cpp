#include "sharing_modes.h"

#include "nxrun/contract.h"
#include "nxrun/os.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <time.h>
#include <unistd.h>

namespace nx::os::detail {
namespace {

enum Mark { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3 };

struct Marks {
    bool reads = false, writes = false, denies_read = false, denies_write = false;
};

Marks marks_of(uint8_t access_share)
{
    Marks m;
    uint8_t access = access_share & NX_ACCESS_MASK;
    m.reads = access == NX_ACCESS_READ || access == NX_ACCESS_READWRITE;
    m.writes = access == NX_ACCESS_WRITE || access == NX_ACCESS_READWRITE;
    switch (access_share & NX_SHARE_MASK) {
    case NX_SHARE_DENY_ALL: m.denies_read = m.denies_write = true; break;
    case NX_SHARE_DENY_WRITE: m.denies_write = true; break;
    case NX_SHARE_DENY_READ: m.denies_read = true; break;
    default: break; // deny none and compatibility mode
    }
    return m;
}

struct flock range(short type, Mark mark)
{
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(kSharingBase + mark);
    fl.l_len = 1;
    return fl;
}

int place(int fd, Mark mark)
{
    struct flock fl = range(F_RDLCK, mark);
    return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : code_from_lock_errno(errno);
}

// True when another open file description holds the mark.
bool held_elsewhere(int fd, Mark mark)
{
    struct flock fl = range(F_WRLCK, mark);
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

bool conflicts(int fd, const Marks &m)
{
    return (m.reads && held_elsewhere(fd, kDeniesRead)) || (m.writes && held_elsewhere(fd, kDeniesWrite)) ||
           (m.denies_read && held_elsewhere(fd, kReads)) || (m.denies_write && held_elsewhere(fd, kWrites));
}

void remove_marks(int fd)
{
    struct flock fl{};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(kSharingBase);
    fl.l_len = static_cast<off_t>(kSharingLength);
    fcntl(fd, F_OFD_SETLK, &fl);
}

int place_all(int fd, const Marks &m)
{
    const std::pair<bool, Mark> wanted[] = {
        {m.reads, kReads}, {m.writes, kWrites}, {m.denies_read, kDeniesRead}, {m.denies_write, kDeniesWrite}};
    for (auto [want, mark] : wanted)
        if (want)
            if (int rc = place(fd, mark))
                return rc;
    return 0;
}

} // namespace

bool open_elsewhere(int fd)
{
    for (Mark mark : {kReads, kWrites, kDeniesRead, kDeniesWrite})
        if (held_elsewhere(fd, mark))
            return true;
    return false;
}

int take_sharing(int fd, uint8_t access_share)
{
    const Marks m = marks_of(access_share);
    // A conflict seen may be another open racing with this one; both then step back, and the
    // second look (after a pause that differs per process) tells a real conflict from a race.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (int rc = place_all(fd, m)) {
            remove_marks(fd);
            return rc;
        }
        if (!conflicts(fd, m))
            return 0;
        remove_marks(fd);
        if (attempt < 2) {
            // A pause of its own length, so that two racing opens do not meet again.
            static std::minstd_rand jitter(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
            // (the process id is mixed in again: forked stations inherit the generator's state)
            const unsigned mixed = static_cast<unsigned>(jitter()) + static_cast<unsigned>(getpid()) * 7919u;
            struct timespec pause{0, static_cast<long>(200000 + mixed % 1000000)};
            nanosleep(&pause, nullptr);
        }
    }
    return 32;
}

} // namespace nx::os::detail

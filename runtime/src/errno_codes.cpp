// The one place where operating-system errors become the system's error numbering.
#include "nxrun/os.h"

#include <cerrno>

namespace nx::os {
namespace {
int g_last_error = 0;
}

int code_from_errno(int err)
{
    switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: case EISDIR: case EEXIST: case ENOTEMPTY: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case EBUSY: case ETXTBSY: return 32;
    case EAGAIN: case EDEADLK: case ENOLCK: return 33;
    case ENOSPC: case EDQUOT: return 39;
    default: return 5;
    }
}

int code_from_lock_errno(int err)
{
    switch (err) {
    case EAGAIN: case EACCES: return 33;
    case ENOLCK: case EOPNOTSUPP: case EINVAL: case ENOSYS: return kNoLockSupport;
    default: return code_from_errno(err);
    }
}

int last_error() { return g_last_error; }

namespace detail {
// Remembers the code of a failed call and returns it.
int note(int code)
{
    if (code != 0)
        g_last_error = code;
    return code;
}
} // namespace detail

} // namespace nx::os

/*
 * Guards a file by locking its byte 0 and counting nested holds: take() and the first enter()
 * reach the system, and the last release() unlocks.
 */
#include "file_lock.h"

namespace nx::text {

namespace {
constexpr int kLockViolation = 33;
constexpr int kAlreadyLocked = 32;
constexpr int kMaxNesting = 255;
}

int FileLock::take(BufferedFile &file) {
    if (!file.is_open())
        return 6;
    if (count_ >= kMaxNesting)
        return kAlreadyLocked;
    int rc = file.system().lock(file.handle(), 0, 1, true);
    if (rc == kLockViolation)
        rc = kAlreadyLocked;
    // Only a granted request counts, so each success needs one release().
    if (rc == 0)
        ++count_;
    return rc;
}

int FileLock::enter(BufferedFile &file) {
    if (count_ == 0)
        return take(file);
    if (count_ >= kMaxNesting)
        return kAlreadyLocked;
    ++count_;
    return 0;
}

void FileLock::release(BufferedFile &file) {
    if (count_ == 0)
        return;
    if (--count_ == 0 && file.is_open())
        file.system().unlock(file.handle(), 0, 1);
}

} // namespace nx::text

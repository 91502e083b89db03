// The text file's lock: one byte at offset 0, taken with a nesting count.
//
//   count 0 --take--> 1 --take/enter--> 2 ... --release--> ... 1 --release--> 0 (lock freed)
//
// LOCK asks the operating system every time (a second request by the same open file is granted
// again); a shared write only asks when the count is 0 and otherwise just counts. Releasing at
// count 0 does nothing. Another holder makes a request answer 32, the code the dispatch's LOCK
// loop waits on.
#pragma once

#include "buffered_file.h"

namespace nx::text {

class FileLock {
public:
    int take(BufferedFile &file);   // LOCK, LOCK_TIMED
    int enter(BufferedFile &file);  // a shared write
    void release(BufferedFile &file);
    // Forgets the lock without asking the system (the handle is being closed, which frees it).
    void forget() { count_ = 0; }
    int count() const { return count_; }

private:
    int count_ = 0;
};

} // namespace nx::text

#include "nxrun/lock_wait.h"

#include <algorithm>
#include <thread>

namespace nx {

void LockWait::pause()
{
    if (tries_ < kTriesAtOnce) {
        ++tries_;
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(sleep_);
    sleep_ = std::min(sleep_ * 2, kLongestSleep);
}

} // namespace nx

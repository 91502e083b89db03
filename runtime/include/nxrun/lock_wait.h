// Waiting for a lock that another station holds. Every lock request returns at once (granted or
// busy), so whoever waits repeats the request; the pause between two tries is this one's.
//
// The first few tries follow at once, only yielding the processor: a lock held for a moment is
// had without sleeping. After them the pause doubles from 50 microseconds up to 4 milliseconds,
// so that a long wait costs next to no processor time while a release is still noticed within
// a few milliseconds. How long to wait, and what to answer when a limit passes, stays with the
// caller.
#pragma once

#include <chrono>

namespace nx {

class LockWait {
public:
    // Between one busy try and the next.
    void pause();

    // Repeats `attempt` (true when granted) until it is granted.
    template <class Attempt> static void until(Attempt attempt)
    {
        LockWait wait;
        while (!attempt())
            wait.pause();
    }

    static constexpr int kTriesAtOnce = 8;
    static constexpr std::chrono::microseconds kFirstSleep{50}, kLongestSleep{4000};

private:
    int tries_ = 0;
    std::chrono::microseconds sleep_ = kFirstSleep;
};

} // namespace nx

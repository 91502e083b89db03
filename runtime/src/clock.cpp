// The runtime clock, the transaction numbers and today's date.
//
// Dates are day numbers counted from 28 December 1800 (day 0), so 1 January 1801 is day 4. Day
// numbers of dates before that are negative; the pictures render days from day 1 on.
#include "nxrun/runtime.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <unistd.h>

namespace nx {

uint32_t clock_centiseconds()
{
    using namespace std::chrono;
    auto now = steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(duration_cast<milliseconds>(now).count() / 10);
}

uint32_t transaction_number()
{
    // Seeded once from the wall clock and the process id, so that numbers from two stations
    // started at the same moment are unlikely to meet; then one more on every call.
    static std::atomic<uint32_t> next = [] {
        using namespace std::chrono;
        auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
        uint64_t mix = static_cast<uint64_t>(ns) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(::getpid()) << 17;
        return static_cast<uint32_t>(mix ^ (mix >> 32));
    }();
    return next.fetch_add(1, std::memory_order_relaxed);
}

int32_t today()
{
    using namespace std::chrono;
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    year_month_day ymd{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                       day{static_cast<unsigned>(local.tm_mday)}};
    constexpr sys_days origin = year{1800} / December / 28;
    return static_cast<int32_t>((sys_days{ymd} - origin).count());
}

} // namespace nx

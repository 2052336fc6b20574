// The millisecond timer and the layer's clock, with the manual-time test hooks.
#include "platform/system/mmsystem.h"
#include "platform/system/monotonic_clock.h"
#include "platform/test_hooks.h"

#include <atomic>
#include <ctime>

namespace
{

std::atomic<int> manual_on{0};
std::atomic<uint64_t> manual_now_ns{0};
// Periods asked for and not yet given back, for refusing an unmatched end.
std::atomic<int64_t> open_periods{0};

} // namespace

uint64_t monotonic_clock_ns(void)
{
    // In manual mode the stored time is returned and never moves by itself; only the test hooks
    // change it.
    if (manual_on.load(std::memory_order_acquire))
        return manual_now_ns.load(std::memory_order_acquire);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

DWORD timeGetTime(void)
{
    // Truncating to DWORD wraps the millisecond count modulo 2^32.
    return DWORD(monotonic_clock_ns() / 1000000u);
}

MMRESULT timeBeginPeriod(UINT period)
{
    if (period == 0)
        return TIMERR_NOCANDO;
    open_periods.fetch_add(1);
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period)
{
    if (period == 0)
        return TIMERR_NOCANDO;
    int64_t open = open_periods.load();
    // The count is decremented only while it is positive, so it never goes below 0. A failed
    // exchange reloads open and tries again; when the count is 0, the end is refused.
    while (open > 0 && !open_periods.compare_exchange_weak(open, open - 1)) {
    }
    return open > 0 ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

void qv_test_clock_manual(int on, uint64_t now_ns)
{
    // The time is stored before manual mode is switched on, both with release order, so a reader
    // that sees the switch on also sees the new time.
    manual_now_ns.store(now_ns, std::memory_order_release);
    manual_on.store(on ? 1 : 0, std::memory_order_release);
}

void qv_test_clock_advance(uint64_t ns)
{
    // This also adds while manual mode is off, but the added time shows only once manual mode is
    // on.
    manual_now_ns.fetch_add(ns, std::memory_order_acq_rel);
}

/*
 * Checks that timeGetTime reads the monotonic clock in milliseconds truncated to 32 bits, and that
 * timer periods are only accepted when nonzero and ended only as often as begun.
 */
#include "platform/system/mmsystem.h"
#include "platform/system/monotonic_clock.h"
#include "platform/test_hooks.h"

#include <gtest/gtest.h>

TEST(Timer, FollowsTheMonotonicClockInMilliseconds)
{
    DWORD a = timeGetTime();
    uint64_t ns = monotonic_clock_ns();
    DWORD b = timeGetTime();
    EXPECT_LE(DWORD(b - a), 1000u); // generous: only the unit and the direction matter
    // ns was read between a and b, so its millisecond value minus a, taken modulo 2^32, cannot
    // exceed b minus a even across a wrap.
    EXPECT_LE(DWORD(DWORD(ns / 1000000u) - a), DWORD(b - a));
}

TEST(Timer, ManualTimeWrapsModulo32Bits)
{
    const uint64_t ms = 1000000;
    qv_test_clock_manual(1, (uint64_t(0xFFFFFFFFu) - 99) * ms);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFFFu - 99);
    qv_test_clock_advance(150 * ms);
    // (2^32 - 1 - 99) + 150 = 2^32 + 50, which truncates to 50.
    EXPECT_EQ(timeGetTime(), 50u);
    EXPECT_EQ(DWORD(timeGetTime() - (0xFFFFFFFFu - 99)), 150u);
    qv_test_clock_manual(0, 0);
}

TEST(Timer, PeriodsMustBeMatched)
{
    EXPECT_EQ(timeBeginPeriod(0), UINT(TIMERR_NOCANDO));
    EXPECT_EQ(timeBeginPeriod(1), UINT(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(1), UINT(TIMERR_NOERROR));
    // The second end has no begin left to match.
    EXPECT_EQ(timeEndPeriod(1), UINT(TIMERR_NOCANDO));
}

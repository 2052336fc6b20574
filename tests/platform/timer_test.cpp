/*
 * Checks two platform services. timeGetTime reads the monotonic clock in milliseconds, truncated
 * to 32 bits so that unsigned subtraction still gives elapsed time across a wrap. A test hook can
 * drive that clock by hand. Timer periods must be nonzero and each end must match a begin.
 * GetVersionExA reports an NT release unless the hook fakes one or forces failure.
 */
#include "platform/mmsystem.h"
#include "platform/monotonic_clock.h"
#include "platform/sysinfo.h"
#include "platform/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Timer, FollowsTheMonotonicClockInMilliseconds)
{
    DWORD a = timeGetTime();
    uint64_t ns = monotonic_clock_ns();
    DWORD b = timeGetTime();
    EXPECT_LE(DWORD(b - a), 1000u); // generous: only the unit and the direction matter
    // ns lies between the two readings, so ns in milliseconds minus a, modulo 2^32, is at most b
    // minus a; the unsigned casts keep this true across a wrap.
    EXPECT_LE(DWORD(DWORD(ns / 1000000u) - a), DWORD(b - a));
}

TEST(Timer, ManualTimeWrapsModulo32Bits)
{
    const uint64_t ms = 1000000;
    // The clock starts 100 ms before the 32-bit millisecond limit so the next advance crosses it.
    qv_test_clock_manual(1, (uint64_t(0xFFFFFFFFu) - 99) * ms);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFFFu - 99);
    qv_test_clock_advance(150 * ms);
    // (2^32 - 1 - 99) + 150 = 2^32 + 50, which wraps to 50.
    EXPECT_EQ(timeGetTime(), 50u);
    // Unsigned 32-bit subtraction across the wrap still yields the 150 ms that passed.
    EXPECT_EQ(DWORD(timeGetTime() - (0xFFFFFFFFu - 99)), 150u);
    qv_test_clock_manual(0, 0);
}

TEST(Timer, PeriodsMustBeMatched)
{
    EXPECT_EQ(timeBeginPeriod(0), UINT(TIMERR_NOCANDO));
    EXPECT_EQ(timeBeginPeriod(1), UINT(TIMERR_NOERROR));
    EXPECT_EQ(timeEndPeriod(1), UINT(TIMERR_NOERROR));
    // The only begin has been matched already.
    EXPECT_EQ(timeEndPeriod(1), UINT(TIMERR_NOCANDO));
}

TEST(SystemVersion, ReportsACurrentNtReleaseOrTheFakedOne)
{
    OSVERSIONINFOA info;
    std::memset(&info, 0xAB, sizeof info);
    info.dwOSVersionInfoSize = 148;
    ASSERT_EQ(sizeof(OSVERSIONINFOA), 148u);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_GE(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(info.szCSDVersion[0], 0);

    qv_test_set_windows_version(5, 1, 0);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    // With arguments (0, 0, 1) the hook makes GetVersionExA fail.
    qv_test_set_windows_version(0, 0, 1);
    EXPECT_FALSE(GetVersionExA(&info));
    qv_test_set_windows_version(0, 0, 0);

    // 100 is below the structure's 148 bytes, so the call refuses it.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_FALSE(GetVersionExA(nullptr));
}

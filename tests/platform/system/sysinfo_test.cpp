/*
 * Checks GetVersionExA. With no fake it reports an NT platform of major version 6 or later and an
 * empty service-pack string. The test hook can fake a version or make the call fail, and a
 * too-small size field or a null pointer also fails.
 */
#include "platform/system/sysinfo.h"
#include "platform/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SystemVersion, ReportsACurrentNtReleaseOrTheFakedOne)
{
    OSVERSIONINFOA info;
    // The 0xAB fill shows that the call itself writes szCSDVersion rather than leaving junk there.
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
    // With arguments (0, 0, 1) the hook makes the call report failure.
    qv_test_set_windows_version(0, 0, 1);
    EXPECT_FALSE(GetVersionExA(&info));
    qv_test_set_windows_version(0, 0, 0);

    // 100 is less than the 148 bytes the structure needs, so the call is refused.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_FALSE(GetVersionExA(nullptr));
}

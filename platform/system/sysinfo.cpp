// The system version query: the layer reports a current NT release (10.0), or what a test
// asked for.
#include "platform/system/sysinfo.h"
#include "platform/test_hooks.h"

#include <atomic>
#include <cstring>

namespace
{

std::atomic<DWORD> fake_major{0};
std::atomic<DWORD> fake_minor{0};
std::atomic<int> fake_fail{0};

} // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    // The caller must set the size field to exactly this record's size, or nothing is written.
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return FALSE;
    if (fake_fail.load())
        return FALSE;
    DWORD major = fake_major.load();
    DWORD minor = fake_minor.load();
    // A major of 0 means no test version is set, which is the default, so 10.0 is reported.
    if (major == 0) {
        major = 10;
        minor = 0;
    }
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    // A build number is given only for major versions of 10 and above; older ones report 0.
    info->dwBuildNumber = major >= 10 ? 19045 : 0;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

// Passing a major of 0 restores the default report; a non-zero fail makes every query fail.
void qv_test_set_windows_version(DWORD major, DWORD minor, int fail)
{
    fake_major.store(major);
    fake_minor.store(minor);
    fake_fail.store(fail ? 1 : 0);
}

// The system version query.
#pragma once

#include "platform/win_types.h"

#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize; // sizeof(OSVERSIONINFOA) (148); the caller sets it
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;

// Any thread. Fills *info with the version of the system (a current NT release) when its
// size field is 148; returns 0 for a null record or a wrong size.
BOOL GetVersionExA(LPOSVERSIONINFOA info);

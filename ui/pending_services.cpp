// Stand-ins for layer calls that are declared but not built yet: weak definitions that fail
// quietly (no box is shown, no file is chosen, no drive is found). The layer's own definitions
// replace them; this file goes once they are all in.
#include "ui/layer_services.h"

__attribute__((weak)) int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT)
{
    return IDOK;
}

__attribute__((weak)) BOOL GetOpenFileNameA(OPENFILENAMEA*)
{
    return FALSE;
}

__attribute__((weak)) DWORD GetLogicalDrives(void)
{
    return 0;
}

__attribute__((weak)) UINT GetDriveTypeA(LPCSTR)
{
    return DRIVE_NO_ROOT_DIR;
}

__attribute__((weak)) BOOL GetVolumeInformationA(LPCSTR, LPSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPSTR,
                                                 DWORD)
{
    return FALSE;
}

__attribute__((weak)) int drive_mount_folder(char, char* folder, int size)
{
    if (folder != nullptr && size > 0)
        folder[0] = 0;
    return 0;
}

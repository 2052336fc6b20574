// Interim stand-in for the window system's window-surface call, until that lands: no window
// has a client area, so Present puts nothing. Removed when the window system is merged.
#include "platform/window_surface.h"

int window_surface_get_client_size(HWND, int* width, int* height)
{
    *width = 0;
    *height = 0;
    return 0;
}

int window_surface_put(HWND, int, int, int, int, const void*, int)
{
    return 0;
}

#include <cstdio>
#include <cstring>

#include "platform/windows.h"

// One 1920 x 1080 primary display at the desktop's origin.
BOOL EnumDisplayDevicesA(LPCSTR, DWORD index, PDISPLAY_DEVICEA out, DWORD)
{
    if (index != 0 || !out)
        return FALSE;
    snprintf(out->DeviceName, sizeof out->DeviceName, "\\\\.\\DISPLAY1");
    out->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
    return TRUE;
}

BOOL EnumDisplaySettingsA(LPCSTR device, DWORD, LPDEVMODEA out)
{
    if (!device || strcmp(device, "\\\\.\\DISPLAY1") != 0)
        return FALSE;
    out->dmPosition.x = 0;
    out->dmPosition.y = 0;
    out->dmPelsWidth = 1920;
    out->dmPelsHeight = 1080;
    return TRUE;
}

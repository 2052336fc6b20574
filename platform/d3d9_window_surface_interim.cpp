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

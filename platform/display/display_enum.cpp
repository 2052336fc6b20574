// Display enumeration over the backend's monitors, monitor lookups, work area and metrics.
#include "platform/window/window_system.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Answers the platform's display questions (adapters, display modes, monitor handles, the work
// area and system metrics) from the monitor list window_monitors takes from the backend. Every
// call fetches the list afresh into a local array of at most MAX_DISPLAYS entries; nothing is
// cached between calls. A monitor handle is MONITOR_HANDLE_BASE plus the monitor's index in that
// list, so a handle stays meaningful only while the backend keeps the same order. Rect lookups
// share monitor_index_for_rect, which prefers the largest overlap and falls back to the nearest
// monitor, none, or the primary.
#define MAX_DISPLAYS 16
#define MONITOR_HANDLE_BASE 0x4D4F0000u

static int display_find(LPCSTR device, DisplayMonitor* out)
{
    DisplayMonitor mons[MAX_DISPLAYS];
    int n = window_monitors(mons, MAX_DISPLAYS);
    for (int i = 0; i < n; i++)
        if (!device || strcasecmp(mons[i].device_name, device) == 0) {
            *out = mons[i];
            return 1;
        }
    return 0;
}

BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, PDISPLAY_DEVICEA out, DWORD)
{
    if (!out || out->cb < sizeof(DISPLAY_DEVICEA))
        return FALSE;
    // Only the adapters' list is kept: a device name asks for monitors of that adapter.
    if (device)
        return FALSE;
    DisplayMonitor mons[MAX_DISPLAYS];
    int n = window_monitors(mons, MAX_DISPLAYS);
    if (index >= (DWORD)n)
        return FALSE;
    // The whole structure is zeroed, but cb is kept as the caller set it.
    DWORD cb = out->cb;
    memset(out, 0, sizeof *out);
    out->cb = cb;
    const DisplayMonitor& m = mons[index];
    snprintf(out->DeviceName, sizeof out->DeviceName, "%s", m.device_name);
    snprintf(out->DeviceString, sizeof out->DeviceString, "%s",
             m.device_string[0] ? m.device_string : "Display");
    out->StateFlags = m.state_flags;
    // The index counts from 1 here: index 0 gives the suffix "DISPLAY1".
    snprintf(out->DeviceID, sizeof out->DeviceID, "QV\\DISPLAY%u", (unsigned)index + 1);
    return TRUE;
}

BOOL EnumDisplaySettingsA(LPCSTR device, DWORD mode, LPDEVMODEA out)
{
    if (!out)
        return FALSE;
    DisplayMonitor m;
    if (!display_find(device, &m) || !(m.state_flags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
        return FALSE;
    // Only the current mode is known, under either name; no list of other modes.
    if (mode != ENUM_CURRENT_SETTINGS && mode != ENUM_REGISTRY_SETTINGS && mode != 0)
        return FALSE;
    WORD extra = out->dmDriverExtra;
    (void)extra;
    memset(out, 0, sizeof *out);
    snprintf((char*)out->dmDeviceName, sizeof out->dmDeviceName, "%s", m.device_name);
    out->dmSize = sizeof(DEVMODEA);
    out->dmSpecVersion = 0x0401;
    out->dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    out->dmPosition.x = m.left;
    out->dmPosition.y = m.top;
    // A backend that reports 0 gets 32 bits per pixel and 60 Hz.
    out->dmBitsPerPel = (DWORD)(m.bits_per_pixel ? m.bits_per_pixel : 32);
    out->dmPelsWidth = (DWORD)m.width;
    out->dmPelsHeight = (DWORD)m.height;
    out->dmDisplayFrequency = (DWORD)(m.frequency ? m.frequency : 60);
    out->dmLogPixels = 96;
    return TRUE;
}

// The desktop monitor holding most of r; with none, the nearest (MONITOR_DEFAULTTONEAREST), none
// (MONITOR_DEFAULTTONULL: -1) or the primary. The index is into window_monitors' list.
static int monitor_index_for_rect(const DisplayMonitor* mons, int n, const RECT& r, DWORD flags)
{
    int primary = 0, best = -1, nearest = -1;
    long best_area = 0, nearest_distance = -1;
    for (int i = 0; i < n; i++) {
        // Detached and mirroring monitors are never chosen; primary stays 0 if no counted monitor
        // is marked primary.
        if (!(mons[i].state_flags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) ||
            (mons[i].state_flags & DISPLAY_DEVICE_MIRRORING_DRIVER))
            continue;
        if (mons[i].state_flags & DISPLAY_DEVICE_PRIMARY_DEVICE)
            primary = i;
        RECT m =
            rect_make(mons[i].left, mons[i].top, mons[i].left + mons[i].width, mons[i].top + mons[i].height);
        RECT in = rect_intersect(m, r);
        long area = rect_is_empty(in) ? 0 : (long)(in.right - in.left) * (in.bottom - in.top);
        // Strict comparisons keep the earlier monitor on ties.
        if (area > best_area) {
            best_area = area;
            best = i;
        }
        // Gaps are counted one larger than the pixel distance, so a rectangle touching a monitor's
        // edge is distance 1 and only an overlapping one is 0. Example: r from x 0 to 100 and a
        // monitor starting at x 150 gives dx 51.
        long dx = r.right <= m.left ? m.left - r.right + 1 : r.left >= m.right ? r.left - m.right + 1 : 0;
        long dy = r.bottom <= m.top ? m.top - r.bottom + 1 : r.top >= m.bottom ? r.top - m.bottom + 1 : 0;
        long d = dx * dx + dy * dy;
        if (nearest_distance < 0 || d < nearest_distance) {
            nearest_distance = d;
            nearest = i;
        }
    }
    if (best < 0) {
        if (flags == MONITOR_DEFAULTTONULL)
            return -1;
        best = (flags == MONITOR_DEFAULTTONEAREST && nearest >= 0) ? nearest : primary;
    }
    return best;
}

static HMONITOR monitor_handle_for_rect(const RECT& r, DWORD flags)
{
    DisplayMonitor mons[MAX_DISPLAYS];
    int n = window_monitors(mons, MAX_DISPLAYS);
    int i = monitor_index_for_rect(mons, n, r, flags);
    if (i < 0)
        return nullptr;
    // No handle is allocated: the index itself, offset by the base, is the handle GetMonitorInfoA
    // decodes.
    return (HMONITOR)(uintptr_t)(MONITOR_HANDLE_BASE + (unsigned)i);
}

void window_monitor_for_rect(const RECT& r, DisplayMonitor* out)
{
    DisplayMonitor mons[MAX_DISPLAYS];
    int n = window_monitors(mons, MAX_DISPLAYS);
    *out = mons[monitor_index_for_rect(mons, n, r, MONITOR_DEFAULTTOPRIMARY)];
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    RECT r;
    // A window whose rectangle cannot be read is placed as if at the desktop origin, except under
    // MONITOR_DEFAULTTONULL.
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr
                                              : monitor_handle_for_rect(rect_make(0, 0, 1, 1), flags);
    // An empty rectangle would overlap nothing, so it becomes 1x1 at its top-left corner.
    if (rect_is_empty(r))
        r = rect_make(r.left, r.top, r.left + 1, r.top + 1);
    return monitor_handle_for_rect(r, flags);
}

HMONITOR MonitorFromPoint(POINT p, DWORD flags)
{
    // A point becomes the 1x1 rectangle at it, so the overlap test decides as for windows.
    return monitor_handle_for_rect(rect_make(p.x, p.y, p.x + 1, p.y + 1), flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info)
{
    uintptr_t v = (uintptr_t)monitor;
    // Values outside base to base plus MAX_DISPLAYS are not handles from this file; a larger
    // cbSize is accepted, but only the MONITORINFO fields are written.
    if (!info || info->cbSize < sizeof(MONITORINFO) || v < MONITOR_HANDLE_BASE ||
        v >= MONITOR_HANDLE_BASE + MAX_DISPLAYS)
        return FALSE;
    DisplayMonitor mons[MAX_DISPLAYS];
    int n = window_monitors(mons, MAX_DISPLAYS);
    int i = (int)(v - MONITOR_HANDLE_BASE);
    // A handle for a monitor that has since gone from the list fails.
    if (i >= n)
        return FALSE;
    const DisplayMonitor& m = mons[i];
    info->rcMonitor = rect_make(m.left, m.top, m.left + m.width, m.top + m.height);
    // An unknown work area (empty rect) means the whole monitor.
    info->rcWork = rect_is_empty(m.work) ? info->rcMonitor : m.work;
    info->dwFlags = (m.state_flags & DISPLAY_DEVICE_PRIMARY_DEVICE) ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

static DisplayMonitor primary_monitor(void)
{
    DisplayMonitor mons[MAX_DISPLAYS];
    int n = window_monitors(mons, MAX_DISPLAYS);
    for (int i = 0; i < n; i++)
        if (mons[i].state_flags & DISPLAY_DEVICE_PRIMARY_DEVICE)
            return mons[i];
    // Without a monitor flagged primary, the first in the list stands in.
    return mons[0];
}

BOOL SystemParametersInfoA(UINT action, UINT, LPVOID pparam, UINT)
{
    // Only the primary monitor's work area is answered; every other action returns FALSE.
    if (action == SPI_GETWORKAREA && pparam) {
        DisplayMonitor m = primary_monitor();
        RECT full = rect_make(m.left, m.top, m.left + m.width, m.top + m.height);
        *(RECT*)pparam = rect_is_empty(m.work) ? full : m.work;
        return TRUE;
    }
    return FALSE;
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
        return primary_monitor().width;
    case SM_CYSCREEN:
        return primary_monitor().height;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYCAPTION:
        // Frames and captions come from the window manager, so a caption adds no height here.
        return 0; // the window manager's, counted as zero
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYMENU:
        return MENU_BAR_HEIGHT;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return DOUBLE_CLICK_DISTANCE;
    case SM_CMONITORS:
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN: {
        DisplayMonitor mons[MAX_DISPLAYS];
        int n = window_monitors(mons, MAX_DISPLAYS);
        int count = 0;
        // The union covers attached, non-mirroring monitors only. Example: two 1920x1080 monitors
        // at (0,0) and (1920,0) give a virtual screen at (0,0) of 3840 by 1080 and a count of 2.
        RECT u = rect_make(0, 0, 0, 0);
        for (int i = 0; i < n; i++) {
            if (!(mons[i].state_flags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) ||
                (mons[i].state_flags & DISPLAY_DEVICE_MIRRORING_DRIVER))
                continue;
            RECT m = rect_make(mons[i].left, mons[i].top, mons[i].left + mons[i].width,
                               mons[i].top + mons[i].height);
            UnionRect(&u, &u, &m);
            count++;
        }
        if (index == SM_CMONITORS)
            return count;
        if (index == SM_XVIRTUALSCREEN)
            return u.left;
        if (index == SM_YVIRTUALSCREEN)
            return u.top;
        if (index == SM_CXVIRTUALSCREEN)
            return u.right - u.left;
        return u.bottom - u.top;
    }
    }
    // Indexes not handled above give 0.
    return 0;
}

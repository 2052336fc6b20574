// The memory display: no screen at all. Backing stores are the screen, monitors are a list the
// tests set, and input comes from the test hooks. Used by tests, and by the program on request.
#include "platform/display/display_backend.h"

#include "platform/test_hooks.h"
#include "platform/window/winuser.h"

#include <cstdio>
#include <cstring>
#include <mutex>

// Holds the last state and cursor each call passed in, so tests can read them back; a new window
// starts with the arrow cursor.
struct BackendWindow {
    HWND hwnd;
    DisplayWindowState state;
    DisplayCursor cursor;
};

namespace
{

// Guards monitors and monitor_count for open, get_monitors and test_set_monitors, which may run on
// different threads.
std::mutex monitors_lock;
DisplayMonitor monitors[16];
// Zero means the list was never filled: the first open or monitor query fills in the default.
int monitor_count = 0;

// Caller holds monitors_lock. Clears all 16 slots, then sets up one 1920x1080 primary monitor at
// the origin whose work area is the whole screen.
void monitors_default(void)
{
    memset(monitors, 0, sizeof monitors);
    DisplayMonitor& m = monitors[0];
    strcpy(m.device_name, "\\\\.\\DISPLAY1");
    strcpy(m.device_string, "Memory display");
    m.width = 1920;
    m.height = 1080;
    m.state_flags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
    m.bits_per_pixel = 32;
    m.frequency = 60;
    m.work = RECT{0, 0, 1920, 1080};
    monitor_count = 1;
}

int memory_open(void)
{
    std::lock_guard<std::mutex> guard(monitors_lock);
    if (monitor_count == 0)
        monitors_default();
    return 1;
}

void memory_close(void) {}

int memory_get_monitors(DisplayMonitor* out, int max)
{
    std::lock_guard<std::mutex> guard(monitors_lock);
    if (monitor_count == 0)
        monitors_default();
    // Copies no more than max entries: with 3 monitors set and max 2, the first 2 are copied and 2
    // is returned.
    int n = monitor_count < max ? monitor_count : max;
    memcpy(out, monitors, sizeof(DisplayMonitor) * (size_t)n);
    return n;
}

BackendWindow* memory_window_create(HWND hwnd, const DisplayWindowState* state)
{
    return new BackendWindow{hwnd, *state, DISPLAY_CURSOR_ARROW};
}

void memory_window_destroy(BackendWindow* w)
{
    delete w;
}

void memory_window_update(BackendWindow* w, const DisplayWindowState* state)
{
    w->state = *state;
}

void memory_window_set_title(BackendWindow*, const char*) {}

void memory_window_set_owner(BackendWindow*, BackendWindow*) {}

void memory_window_set_icon(BackendWindow*, const uint32_t*, int, int) {}

void memory_window_set_cursor(BackendWindow* w, DisplayCursor cursor)
{
    w->cursor = cursor;
}

void memory_window_focus(BackendWindow*) {}

void memory_present(BackendWindow*, const uint32_t*, int, int, int, RECT)
{
    // The store is the screen: nothing to copy.
}

// With no descriptor to wait on, the event loop has nothing to sleep on here; pump delivers
// nothing.
int memory_event_fd(void)
{
    return -1;
}

void memory_pump(void) {}

// Slot order must match DisplayBackend's members; the store and drop slots are left null.
const DisplayBackend memory_backend = {
    "memory",
    memory_open,
    memory_close,
    memory_get_monitors,
    memory_window_create,
    memory_window_destroy,
    memory_window_update,
    memory_window_set_title,
    memory_window_set_owner,
    memory_window_set_icon,
    memory_window_set_cursor,
    memory_window_focus,
    memory_present,
    nullptr, // the window system's own memory is the screen
    nullptr,
    memory_event_fd,
    memory_pump,
    nullptr, // drops come from the test hooks
};

} // namespace

const DisplayBackend* display_backend_memory(void)
{
    return &memory_backend;
}

void test_set_monitors(const TestMonitor* list, int count)
{
    std::lock_guard<std::mutex> guard(monitors_lock);
    // A null list or a count of zero or less restores the single default monitor.
    if (!list || count <= 0) {
        monitors_default();
        return;
    }
    // Entries past the 16th are dropped.
    if (count > 16)
        count = 16;
    memset(monitors, 0, sizeof monitors);
    for (int i = 0; i < count; i++) {
        DisplayMonitor& m = monitors[i];
        // Unnamed monitors are numbered by position: the third gets DISPLAY3.
        if (list[i].device_name)
            snprintf(m.device_name, sizeof m.device_name, "%s", list[i].device_name);
        else
            snprintf(m.device_name, sizeof m.device_name, "\\\\.\\DISPLAY%d", i + 1);
        strcpy(m.device_string, "Memory display");
        m.left = list[i].left;
        m.top = list[i].top;
        m.width = list[i].width;
        m.height = list[i].height;
        m.state_flags = list[i].state_flags;
        // Zero bits per pixel or zero frequency fall back to 32 and 60.
        m.bits_per_pixel = list[i].bits_per_pixel ? list[i].bits_per_pixel : 32;
        m.frequency = list[i].frequency ? list[i].frequency : 60;
        // The work area is the whole monitor: left 1920 and width 1280 give right 3200.
        m.work = RECT{m.left, m.top, m.left + m.width, m.top + m.height};
    }
    monitor_count = count;
}

int display_memory_cursor(BackendWindow* w)
{
    // Gives the cursor last set on the window, or -1 for a null window.
    return w ? (int)w->cursor : -1;
}

// The process's window system: its state, its display backend, its clock, and the test hooks
// that reset it.
#include "platform/window/window_system.h"

#include "platform/controls/controls_register.h"
#include "platform/dialogs/dialogs_register.h"
#include "platform/system/handle_table.h"
#include "platform/test_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/eventfd.h>
#include <unistd.h>

// Builds the one WindowSystem record with every field at rest; the backend stays closed until
// window_display first runs. wake_fd is a non-blocking eventfd, so window_system_reset can drain
// it by reading until a read fails.
static WindowSystem* window_system_make(void)
{
    WindowSystem* ws = new WindowSystem();
    ws->backend = nullptr;
    ws->backend_open = 0;
    ws->forced_memory = 0;
    ws->display_refused = 0;
    ws->next_atom = 0xC000;
    ws->default_position_count = 0;
    ws->quit_pending = 0;
    ws->quit_code = 0;
    ws->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ws->clock_offset_ms.store(0);
    ws->clock_held_ms.store(0);
    ws->focus = nullptr;
    ws->active = nullptr;
    ws->capture = nullptr;
    ws->cursor = POINT{0, 0};
    memset(ws->key_down, 0, sizeof ws->key_down);
    memset(ws->last_key_text, 0, sizeof ws->last_key_text);
    ws->last_key_hwnd = nullptr;
    ws->last_key_vkey = 0;
    ws->click_hwnd = nullptr;
    // -1 means no earlier press can pair with the next one to make a double click.
    ws->click_button = -1;
    ws->click_time = 0;
    ws->click_point = POINT{0, 0};
    memset(&ws->current, 0, sizeof ws->current);
    ws->modal_callback = nullptr;
    ws->modal_user = nullptr;
    return ws;
}

WindowSystem* window_system(void)
{
    // A function-local static is initialised once, even when threads race to the first call, so a
    // PostMessageA from another thread may come before any window work.
    static WindowSystem* ws = window_system_make();
    return ws;
}

// The classes every program finds registered (built-in controls, dialogs, menus), made when the
// window system starts and again after a test's reset.
static void builtin_classes_register(void)
{
    controls_register_classes();
    dialogs_register_classes();
    menus_register_classes();
}

// The display in use, opened on first need: memory when asked (QV_DISPLAY=memory or a test) or
// when no DISPLAY is named, x11 when DISPLAY is set. A DISPLAY whose server does not answer is
// told once on standard error and refused: a player shown nowhere would play on for good.
const DisplayBackend* window_display(void)
{
    WindowSystem* ws = window_system();
    // Once opened, the choice stands until window_system_reset closes the backend and clears
    // backend_open.
    if (ws->backend_open)
        return ws->backend;
    const char* choice = getenv("QV_DISPLAY");
    const DisplayBackend* b = display_backend_memory();
    // x11 is tried only when no test forced memory, QV_DISPLAY is not "memory" and DISPLAY is set
    // and non-empty; DISPLAY set to an empty string falls through to the memory display.
    if (!ws->forced_memory && !(choice && strcmp(choice, "memory") == 0) && getenv("DISPLAY") &&
        getenv("DISPLAY")[0]) {
        const DisplayBackend* x = display_backend_x11();
        if (x->open()) {
            b = x;
        } else {
            // The memory display is still opened, so ws->backend is never null; display_refused
            // then makes CreateWindowExA refuse every top-level window.
            b->open();
            ws->display_refused = 1;
            fprintf(stderr,
                    "Display: \"%s\" cannot be opened (no X server answers there, or its screen is not "
                    "24-bit true colour); no window can be shown.\n",
                    getenv("DISPLAY"));
        }
    } else {
        b->open();
    }
    ws->backend = b;
    ws->backend_open = 1;
    // The built-in classes are registered on each opening; window_system_reset deletes every class
    // afterwards and registers them again.
    builtin_classes_register();
    return b;
}

uint64_t window_clock_ms(void)
{
    // Zero means not held, which is why test_hold_clock never stores 0; while held, only
    // test_advance_clock moves the reading.
    const uint64_t held = window_system()->clock_held_ms.load();
    if (held != 0)
        return held + (uint64_t)window_system()->clock_offset_ms.load();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds become milliseconds: 5 s and 250000000 ns give 5250.
    uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    return ms + (uint64_t)window_system()->clock_offset_ms.load();
}

Window* window_from_handle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    return (Window*)handle_table_get((uintptr_t)hwnd, HANDLE_KIND_WINDOW);
}

Window* window_root(Window* w)
{
    // Follows parent links only, never owners, so an owned top-level window is its own root.
    while (w && w->parent)
        w = w->parent;
    return w;
}

void window_release_if_done(Window* w)
{
    // destroying becomes 2 only in window_free_tree, after the handle left the table; the delete
    // waits until no procedure call of the window is still on the stack.
    if (w->destroying == 2 && w->calls == 0)
        delete w;
}

LRESULT window_call(Window* w, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (!w->proc)
        return 0;
    // After this call the record may be freed, if the procedure destroyed the window, so callers
    // look the handle up again before touching w.
    w->calls++;
    LRESULT r = w->proc(w->handle, msg, wparam, lparam);
    w->calls--;
    window_release_if_done(w);
    return r;
}

int window_monitors(DisplayMonitor* out, int max)
{
    const DisplayBackend* b = window_display();
    int n = b->get_monitors(out, max);
    // With no monitor from the backend, one 1920 x 1080, 32-bit, 60 Hz primary is made up, so
    // callers always get at least one; out must have room for one entry whatever max says.
    if (n <= 0) {
        memset(&out[0], 0, sizeof out[0]);
        strcpy(out[0].device_name, "\\\\.\\DISPLAY1");
        out[0].width = 1920;
        out[0].height = 1080;
        out[0].state_flags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
        out[0].bits_per_pixel = 32;
        out[0].frequency = 60;
        out[0].work = rect_make(0, 0, 1920, 1080);
        n = 1;
    }
    // When no monitor is both primary and attached, the first attached, non-mirroring one gets the
    // primary flag; if none qualifies, none gets it.
    int has_primary = 0;
    for (int i = 0; i < n; i++)
        if ((out[i].state_flags & DISPLAY_DEVICE_PRIMARY_DEVICE) &&
            (out[i].state_flags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            has_primary = 1;
    if (!has_primary)
        for (int i = 0; i < n; i++)
            if ((out[i].state_flags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) &&
                !(out[i].state_flags & DISPLAY_DEVICE_MIRRORING_DRIVER)) {
                out[i].state_flags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
                break;
            }
    return n;
}

void window_system_modal_loop_started(HWND modal_window)
{
    WindowSystem* ws = window_system();
    if (ws->modal_callback)
        ws->modal_callback(modal_window, ws->modal_user);
}

void test_set_modal_loop_callback(TestModalLoopCallback callback, void* user)
{
    WindowSystem* ws = window_system();
    ws->modal_callback = callback;
    ws->modal_user = user;
}

void test_advance_clock(unsigned ms)
{
    // The offset only grows here, and it is added to every later reading, held or not.
    window_system()->clock_offset_ms.fetch_add((int64_t)ms);
}

void test_hold_clock(int on)
{
    WindowSystem* ws = window_system();
    if (!on) {
        // Let go where it stands: the clock never goes back.
        const uint64_t now = window_clock_ms();
        ws->clock_held_ms.store(0);
        const uint64_t real = window_clock_ms();
        // Example: held reading 10000 and real reading 9000 add 1000 to the offset, so the next
        // reading is at least 10000.
        if (now > real)
            ws->clock_offset_ms.fetch_add((int64_t)(now - real));
        return;
    }
    // Holding again while already held keeps the first reading.
    if (ws->clock_held_ms.load() == 0) {
        // The offset is taken off because window_clock_ms adds it back: offset 500 and reading
        // 8500 store 8000, and the clock still reads 8500.
        const uint64_t now = window_clock_ms() - (uint64_t)ws->clock_offset_ms.load();
        ws->clock_held_ms.store(now ? now : 1);
    }
}

// Returns 1 when the display in use afterwards is the one asked for. Windows are destroyed first,
// while the old backend is still open, so each display window is destroyed by the backend that
// made it.
static int window_system_reset(int x11)
{
    WindowSystem* ws = window_system();
    // Destroy from the top so owned windows go before their owners.
    while (!ws->top_levels.empty())
        DestroyWindow(ws->top_levels.back()->handle);
    const DisplayBackend* wanted = x11 ? display_backend_x11() : display_backend_memory();
    // A backend of the kind already in use is left open.
    if (ws->backend_open && ws->backend != wanted) {
        ws->backend->close();
        ws->backend_open = 0;
    }
    // Set before window_display runs, so a memory request ignores DISPLAY.
    ws->forced_memory = !x11;
    test_set_monitors(nullptr, 0);
    // An x11 request whose display cannot be opened falls back to memory inside window_display,
    // giving 0.
    int ok = window_display() == wanted;
    // A test that asked for x11 and got none works on the memory display, as its hook says.
    ws->display_refused = 0;
    // Program-registered classes go along with the built-in ones, so no registration of one test
    // reaches the next.
    for (WindowClass* c : ws->classes)
        delete c;
    ws->classes.clear();
    builtin_classes_register();
    {
        // The queue is cleared under its lock, as other threads may be posting.
        std::lock_guard<std::mutex> guard(ws->queue_lock);
        ws->queue.clear();
        ws->quit_pending = 0;
        ws->quit_code = 0;
    }
    uint64_t drain;
    // Reads of the non-blocking eventfd fail once its counter is empty, ending the loop, so no
    // wake-up is left from before the reset.
    while (read(ws->wake_fd, &drain, sizeof drain) > 0) {
    }
    ws->timers.clear();
    ws->focus = ws->active = ws->capture = nullptr;
    ws->cursor = POINT{0, 0};
    memset(ws->key_down, 0, sizeof ws->key_down);
    ws->last_key_hwnd = nullptr;
    ws->click_hwnd = nullptr;
    ws->click_button = -1;
    ws->default_position_count = 0;
    ws->clock_held_ms.store(0);
    ws->clock_offset_ms.store(0);
    ws->modal_callback = nullptr;
    ws->modal_user = nullptr;
    gdi_reset();
    return ok;
}

void test_use_memory_display(void)
{
    window_system_reset(0);
}

int test_use_x11_display(void)
{
    return window_system_reset(1);
}

unsigned long test_x11_window(HWND hwnd)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    // 0 unless the x11 display is the open one; the id belongs to the top-level window the window
    // sits in.
    if (!w || !ws->backend_open || ws->backend != display_backend_x11())
        return 0;
    return display_x11_window_id(window_root(w)->backend);
}

int test_cursor_shape(HWND hwnd)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    // -1 unless the memory display is the open one.
    if (!w || !ws->backend_open || ws->backend != display_backend_memory())
        return -1;
    return display_memory_cursor(window_root(w)->backend);
}

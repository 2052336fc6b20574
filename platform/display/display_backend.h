// The display under the window system: one small table of operations per backend.
//
// For backend authors:
// - The window system owns every window record, its tree and each top-level window's backing
//   store; a backend only shows top-level windows and reports input and requests about them.
// - Every operation is called on the window thread, except `present` and `store_write`, which
//   any thread may call (the video renderer's thread puts pixels through window_surface_put).
//   The window system holds its state lock around them, so the store cannot change meanwhile; a
//   backend that shares a connection between `present` and the window thread locks it itself
//   and never calls back into the window system while holding that lock.
// - `pump` runs on the window thread, reads what the display sent and reports it through the
//   display_event_* calls below, without holding any backend lock while it does.
// - Nothing here may block on the window thread's behalf; `present` never waits for it.
//
// Choosing: x11 when DISPLAY is set; memory when QV_DISPLAY=memory, for tests, or when no
// DISPLAY is named. A DISPLAY whose server does not answer is refused: no top-level window can
// be made (the memory backend stands in underneath). QV_X11_NO_SHM=1 makes x11 put pixels
// without shared memory.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

// A monitor as the backend sees it, in desktop coordinates.
struct DisplayMonitor {
    char device_name[32];
    char device_string[128];
    int left;
    int top;
    int width;
    int height;
    DWORD state_flags; // DISPLAY_DEVICE_* values
    int bits_per_pixel;
    int frequency;
    RECT work; // the area not taken by panels; the whole monitor when unknown
};

// What a top-level window looks like to the display; passed on creation and on changes.
struct DisplayWindowState {
    int x; // screen position and size of the window rectangle (the backing store's size)
    int y;
    int width;
    int height;
    int visible;
    int fullscreen; // a maximized caption-less pop-up: covers its monitor, no decorations
    int decorated;  // 0 for pop-ups: no window-manager frame
    // Fixed at creation: an owned caption-less top-most or tool pop-up (a menu, a tooltip) that
    // the window manager should leave alone entirely.
    int unmanaged;
};

struct BackendWindow; // the backend's own record for one top-level window

enum DisplayCursor {
    DISPLAY_CURSOR_ARROW = 0,
    DISPLAY_CURSOR_HAND,
    DISPLAY_CURSOR_IBEAM,
    DISPLAY_CURSOR_WAIT
};

struct DisplayBackend {
    const char* name;
    int (*open)(void); // 1 when the display can be used
    void (*close)(void);
    // Monitors in device order; returns how many were written (at most max).
    int (*get_monitors)(DisplayMonitor* out, int max);
    BackendWindow* (*window_create)(HWND hwnd, const DisplayWindowState* state);
    void (*window_destroy)(BackendWindow* w);
    void (*window_update)(BackendWindow* w, const DisplayWindowState* state);
    void (*window_set_title)(BackendWindow* w, const char* utf8);
    void (*window_set_owner)(BackendWindow* w, BackendWindow* owner); // null: none
    // Icon pixels BGRA (straight alpha), width x height; null pixels removes the icon.
    void (*window_set_icon)(BackendWindow* w, const uint32_t* bgra, int width, int height);
    void (*window_set_cursor)(BackendWindow* w, DisplayCursor cursor);
    void (*window_focus)(BackendWindow* w);
    // Any thread, called with the window system's state lock held. Shows the rectangle of the
    // BGRX store (store_width x store_height pixels, stride bytes per row), store coordinates.
    void (*present)(BackendWindow* w, const uint32_t* store, int stride, int store_width, int store_height,
                    RECT rect);
    // Optional (null when the display has none): backing-store memory of width x height BGRX
    // pixels, rows packed, zero-filled, that the display shows without copying (shared with the
    // X server); owned by the backend window, and the one lent before is released. Null when it
    // cannot be had: the window system keeps its own memory then. State lock held.
    uint32_t* (*store_alloc)(BackendWindow* w, int width, int height);
    // Optional: the window system is about to write this rectangle of lent memory; the display
    // finishes any reading of it first. Any thread, state lock held.
    void (*store_write)(BackendWindow* w, RECT rect);
    // A file descriptor that becomes readable when the display has something; -1 when none.
    int (*event_fd)(void);
    // Reads whatever the display sent and reports it through display_event_*. Never waits.
    void (*pump)(void);
    // Optional: accept 1 when the window or one of its children takes dropped files, 0 when
    // none does any more; the display announces the window as a drop target (XDND on x11).
    void (*window_set_drop_target)(BackendWindow* w, int accept);
};

const DisplayBackend* display_backend_memory(void);
const DisplayBackend* display_backend_x11(void);
// The pointer shape last set on a memory backend window (tests).
int display_memory_cursor(BackendWindow* w);
// The X window id of an x11 backend window (tests compare what X shows).
unsigned long display_x11_window_id(BackendWindow* w);

// ---- Reports from the backends to the window system (window thread) ----
// Pointer motion, a button (0 left, 1 right, 2 middle) or the wheel, at a screen point.
void display_event_mouse_move(int x, int y);
void display_event_mouse_button(int button, int down, int x, int y);
void display_event_mouse_wheel(int delta, int x, int y);
// A key by virtual-key code, with the UTF-8 text it types (null or "" when none).
void display_event_key(int vkey, int down, const char* text);
// Text typed without a key of its own (an input method's commit): WM_CHAR for the focus window.
void display_event_text(const char* utf8);
// The window manager asks to close the window: becomes WM_CLOSE.
void display_event_close_request(HWND hwnd);
// The display's window of this top-level window was destroyed from outside (another client, a
// window manager's kill): the window is destroyed as DestroyWindow does it, WM_DESTROY and all.
// The backend has already forgotten that display window; window_destroy then releases only
// what is left of its record.
void display_event_destroyed(HWND hwnd);
// The window manager moved or resized the window (screen coordinates of the window rectangle).
void display_event_configure(HWND hwnd, int x, int y, int width, int height);
// A part of the window must be shown again (store coordinates); shown from the store at once.
void display_event_expose(HWND hwnd, RECT rect);
// The window got or lost the keyboard focus of the display (lost: to another program).
void display_event_activate(HWND hwnd, int active);
// A drag of files moves over the display: 1 when a window at the screen point takes dropped
// files (the display tells the drag's source whether a drop would be taken there).
int display_event_drop_query(int x, int y);
// Files dropped at a screen point, as the body of a text/uri-list: the window there that takes
// files gets WM_DROPFILES posted. 1 when a window took at least one file, 0 otherwise.
int display_event_drop(int x, int y, const char* uri_list, size_t length);
// Any thread: the backend took events off its connection outside `pump` (while presenting),
// so the loop must not sleep on the descriptor; it pumps again soon.
void display_event_wake(void);

// The window system's own records and shared state, for the files of platform/ that implement
// windows, messages, input, painting and drawing. Not for the program: it uses winuser.h.
//
// Threads and locks:
// - The tree (parent, children, stacking), window rectangles, styles, and every top-level
//   window's backing store are written only on the window thread, and only while holding
//   `state_lock`; the window thread reads them without it. Other threads (the video renderer
//   through window_surface_put) read them only while holding `state_lock`.
// - `state_lock` is a leaf lock for window procedures: it is never held while a window
//   procedure, a backend's pump or any caller's code runs. The handle table's lock and a
//   backend's own lock may be taken inside it, never the other way round.
// - The posted-message queue has its own `queue_lock` (PostMessageA from any thread).
// - Everything else (classes, timers, focus, capture, DCs, GDI objects) is window thread only.
#pragma once

#include "platform/display/display_backend.h"
#include "platform/gdi/wingdi.h"
#include "platform/window/window_region.h"
#include "platform/window/winuser.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The menu bar strip: the only non-client part of a top-level window (drawn by the menus).
#define MENU_BAR_HEIGHT 20
#define DOUBLE_CLICK_MS 500
// Window sizes are limited as on the platform; a top-level store to what an 8K display needs.
#define MAX_WINDOW_EXTENT 32767
#define MAX_STORE_EXTENT 8192
#define DOUBLE_CLICK_DISTANCE 4

struct WindowClass {
    std::string name;
    ATOM atom;
    UINT style;
    WNDPROC proc;
    int wnd_extra;
    HINSTANCE instance;
    HICON icon;
    HICON icon_small;
    HCURSOR cursor;
    HBRUSH background;
    std::string menu_name;
};

struct Window {
    HWND handle;
    WindowClass* cls;
    WNDPROC proc;
    Window* parent;                // null for top-level windows
    Window* owner;                 // owned top-level windows only
    std::vector<Window*> children; // bottom to top
    DWORD style;
    DWORD ex_style;
    LONG_PTR id; // child identifier; the menu handle's value for a top-level window
    HMENU menu;  // top-level windows: the menu bar (null: no strip)
    HINSTANCE instance;
    LONG_PTR user_data;
    std::vector<unsigned char> extra;
    std::string text;
    std::vector<std::pair<std::string, HANDLE>> props;
    RECT rect;     // window rectangle: parent's client coordinates, screen for top-level windows
    Region update; // invalid part, client coordinates
    int erase_pending;
    int painted;    // BeginPaint or a validation happened during the current WM_PAINT
    int calls;      // procedure calls of this window on the stack
    int destroying; // DestroyWindow has begun: no more messages but the destruction's own
    int maximized;
    int close_while_disabled; // the display's close request reaches it also while disabled
    RECT restore_rect;
    HICON icon_big;
    HICON icon_small;
    // Top-level windows only.
    uint32_t* store;                 // BGRX backing store, the window rectangle's size (null when empty)
    std::vector<uint32_t> own_store; // its memory, unless the display lent memory it shows directly
    int store_shared;                // the display's memory: writes announce themselves (window_store_write)
    int store_width;
    int store_height;
    BackendWindow* backend;
    RECT dirty; // bounds of what waits to be shown, store coordinates
    int presents;
};

struct QueuedMessage {
    MSG msg;
    char text[32]; // key messages: the UTF-8 the key types
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    uint64_t due;
};

struct WindowSystem {
    std::mutex state_lock;
    const DisplayBackend* backend;
    int backend_open;
    int forced_memory;
    // DISPLAY names a display that could not be opened: the memory display stands in, so that
    // nothing follows a null backend, and no top-level window can be made on it.
    int display_refused;
    std::vector<WindowClass*> classes;
    ATOM next_atom;
    std::vector<Window*> top_levels; // bottom to top
    int default_position_count;
    // Posted and input messages, in order (queue_lock).
    std::mutex queue_lock;
    std::deque<QueuedMessage> queue;
    int quit_pending;
    int quit_code;
    int wake_fd;
    std::atomic<int64_t> clock_offset_ms;
    // Tests: while non-zero, the clock stands at this reading (plus the offset) instead of
    // following the monotonic clock, so timers fire only when a test moves the clock on.
    std::atomic<uint64_t> clock_held_ms;
    // Window thread only.
    std::vector<Timer> timers;
    HWND focus;
    HWND active;
    HWND capture;
    POINT cursor;
    unsigned char key_down[256];
    char last_key_text[32];
    HWND last_key_hwnd;
    WPARAM last_key_vkey;
    // Double clicks: the last press that could start one.
    HWND click_hwnd;
    int click_button;
    DWORD click_time;
    POINT click_point;
    MSG current; // the message last retrieved (GetMessageTime / GetMessagePos)
    void (*modal_callback)(HWND modal_window, void* user);
    void* modal_user;
};

// The process's window system, made on first use (any thread: PostMessageA may come first).
WindowSystem* window_system(void);
// The display in use, opened on first need (window thread).
const DisplayBackend* window_display(void);
// Milliseconds of the window system's clock (monotonic plus the tests' offset). Any thread.
uint64_t window_clock_ms(void);

// The record of a live window, or null. Window thread (or with state_lock held).
Window* window_from_handle(HWND hwnd);
// The top-level window a window belongs to.
Window* window_root(Window* w);
// The children's handles, bottom to top, for walks whose window procedures may destroy windows:
// each handle is looked up again before use.
std::vector<HWND> window_child_handles(const Window* w);
WindowClass* window_class_find(LPCSTR name_or_atom);
// Keeps the window's text and gives a top-level window its title.
void window_store_text(Window* w, const char* text);
// Calls the window procedure; the record stays allocated until the outermost call returns.
LRESULT window_call(Window* w, UINT msg, WPARAM wparam, LPARAM lparam);
// Frees a window record whose handle is gone once no procedure call of it is on the stack.
void window_release_if_done(Window* w);

// Geometry, in the coordinates the names say.
RECT window_client_rect_in_window(const Window* w); // client area within the window rectangle
POINT window_origin_in_store(const Window* w);      // window rectangle's top-left in store coordinates
POINT window_client_origin_in_store(const Window* w);
POINT window_client_origin_on_screen(const Window* w);
int window_is_visible(const Window* w); // itself and all ancestors have WS_VISIBLE
// The part of the window (client area only, or the whole window) that painting may touch, in
// store coordinates. strict: always leave out siblings stacked above and children, whatever
// WS_CLIPSIBLINGS and WS_CLIPCHILDREN say (the video path uses it).
void window_visible_region(const Window* w, int client_only, int strict, Region* out);
// The monitor whose area holds most of the rectangle (the primary when none).
void window_monitor_for_rect(const RECT& r, DisplayMonitor* out);
int window_monitors(DisplayMonitor* out, int max); // primary resolved, at least one
// The hit test: the deepest visible window under a screen point, or null.
Window* window_hit_test(POINT screen);

// Painting.
// Adds r (client coordinates; null = the client area) to w's update region, and to the
// descendants it covers when all_children is set or w lacks WS_CLIPCHILDREN.
void window_invalidate(Window* w, const RECT* r, int erase, int all_children);
// The area the window covered in its parent (or nothing for a top-level) must be repainted.
void window_expose_in_parent(Window* w, const RECT& rect_in_parent);
// Marks a rectangle of a top-level store as changed (caller holds state_lock).
void window_mark_dirty(Window* top, const RECT& store_rect);
// Shows every changed rectangle of every top-level window.
void window_flush_dirty(void);
// Resizes a top-level window's backing store (caller holds state_lock); contents are kept
// where they overlap and the rest is black.
void window_resize_store(Window* top, int width, int height);
// About to write a rectangle of a top-level store (caller holds state_lock): a display that
// shows the store's memory directly finishes reading it first.
void window_store_write(Window* top, const RECT& store_rect);
// Tells the backend what the top-level window looks like now.
void window_sync_backend(Window* top);
// Moves/sizes a window, sending WM_SIZE / WM_MOVE and invalidating what changed.
void window_set_rect(Window* w, RECT rect, int repaint);
// A menu bar was attached or removed: the client area changes; WM_SIZE follows.
void window_set_menu(Window* w, HMENU menu);

// Messages.
void queue_post(const QueuedMessage& m); // wakes the loop
void queue_post_front(const QueuedMessage& m);
void queue_wake(void);
void timers_remove_window(HWND hwnd);
// Modal loops of the later dialogs and menus call this when they start.
void window_system_modal_loop_started(HWND modal_window);

// The menus (platform/menus/): the menu bar strip in a top-level window's non-client area, the
// default processing that starts tracking it (a press on the strip, Alt, F10, Alt and a
// mnemonic: WM_NCLBUTTONDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR, WM_KEYDOWN), its
// WM_SYSCOMMAND codes, and the popup menu class, registered again after every reset.
void menu_bar_paint(Window* top);
void menu_default_input(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void menu_system_command(HWND hwnd, WPARAM wparam, LPARAM lparam);
void menus_register_classes(void);
// Closes the menu being tracked, if any, as a click outside it would (the display lost focus).
void menu_cancel_tracking(void);

// Input routing (window_input.cpp).
void input_window_destroyed(Window* w);

// Drawing.
// A DC drawing into w (client area, or the whole window) with origin and clip in store
// coordinates; the clip is also limited to the store when drawing.
HDC gdi_dc_create(Window* w, int whole_window, const Region& clip, POINT origin);
void gdi_dc_destroy(HDC hdc);
// Draws the one-pixel frame of a WS_BORDER child and the edges of WS_EX_CLIENTEDGE windows.
void gdi_draw_nonclient(Window* w);
DWORD sys_color(int index);
// The colour of a brush handle (a brush or a system colour index plus one); 0 for none.
int gdi_brush_color(HBRUSH brush, COLORREF* color);
// Fills a region (store coordinates) of a top-level store with a COLORREF (state_lock held).
void store_fill_region(Window* top, const Region& region, COLORREF color);
// An icon's pixels (BGRA, straight alpha) and size; null for a dead or pixel-less handle.
const uint32_t* icon_pixels(HICON icon, int* width, int* height);
// The display cursor a cursor handle stands for (the arrow for anything else).
DisplayCursor icon_cursor_kind(HCURSOR cursor);
// Removes a window's DCs when it dies.
void gdi_window_destroyed(HWND hwnd);
void gdi_reset(void);

// The video path into a window: any thread puts a BGRX picture into the window's visible part of
// its top-level backing store and has it shown, holding only the state lock meanwhile.
#include "platform/window/window_surface.h"

#include "platform/window/window_system.h"

#include <cstring>

int window_surface_get_client_size(HWND hwnd, int* width, int* height)
{
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->state_lock);
    Window* w = window_from_handle(hwnd);
    int cw = 0, ch = 0;
    if (w) {
        RECT c = window_client_rect_in_window(w);
        cw = c.right - c.left;
        ch = c.bottom - c.top;
    }
    if (width)
        *width = cw;
    if (height)
        *height = ch;
    return w ? 1 : 0;
}

// Beyond these no window has pixels: refusing them keeps the arithmetic in range.
static const int LIMIT = 1 << 20;

// With the state lock held: asks the display to show a changed rectangle of top's store.
static void show_in_store(WindowSystem* ws, Window* top, const RECT& changed)
{
    if (top->backend && (top->style & WS_VISIBLE)) {
        ws->backend->present(top->backend, top->store, top->store_width * 4, top->store_width,
                             top->store_height, changed);
        top->presents++;
    }
}

// With the state lock held: finds a visible window, its top-level window and the part of the
// client rectangle (x, y, width, height) that shows in the store, in store coordinates. Siblings
// stacked above and children keep their pixels, whatever the clip styles say. Returns the
// window's top level, or null when the window is dead or hidden.
static Window* window_surface_clip(HWND hwnd, int x, int y, int width, int height, Region* vis, RECT* target)
{
    Window* w = window_from_handle(hwnd);
    // A window being destroyed lost WS_VISIBLE first, under the state lock.
    if (!w || !window_is_visible(w))
        return nullptr;
    window_visible_region(w, 1, 1, vis);
    POINT o = window_client_origin_in_store(w);
    *target = rect_make(o.x + x, o.y + y, o.x + x + width, o.y + y + height);
    region_intersect_rect(vis, *target);
    return window_root(w);
}

int window_surface_put(HWND hwnd, int x, int y, int width, int height, const void* bgrx, int pitch)
{
    if (!bgrx || width <= 0 || height <= 0 || width > LIMIT || height > LIMIT || x < -LIMIT || x > LIMIT ||
        y < -LIMIT || y > LIMIT || (int64_t)pitch < (int64_t)width * 4)
        return 0;
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->state_lock);
    Region vis;
    RECT target;
    Window* top = window_surface_clip(hwnd, x, y, width, height, &vis, &target);
    if (!top || region_is_empty(vis))
        return 0;
    window_store_write(top, region_bounds(vis));
    const unsigned char* src = (const unsigned char*)bgrx;
    for (const RECT& r : vis.rects) {
        int n = r.right - r.left;
        for (int row = r.top; row < r.bottom; row++) {
            const unsigned char* s =
                src + (size_t)(row - target.top) * (size_t)pitch + (size_t)(r.left - target.left) * 4;
            memcpy(top->store + (size_t)row * (size_t)top->store_width + (size_t)r.left, s, (size_t)n * 4);
        }
    }
    show_in_store(ws, top, region_bounds(vis));
    return 1;
}

int window_surface_draw(HWND hwnd, int y, int width, int rows, WindowSurfaceDraw draw,
                        WindowSurfaceDraw shown, void* context)
{
    if (!draw || width <= 0 || rows <= 0 || width > LIMIT || rows > LIMIT || y < -LIMIT || y > LIMIT)
        return 0;
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->state_lock);
    Region vis;
    RECT target;
    Window* top = window_surface_clip(hwnd, 0, y, width, rows, &vis, &target);
    if (!top)
        return 0;
    // The rectangles of a region do not overlap: all of the band is visible when they add up to it.
    int64_t area = 0;
    for (const RECT& r : vis.rects)
        area += (int64_t)(r.right - r.left) * (r.bottom - r.top);
    int in_store = target.left >= 0 && target.top >= 0 && target.right <= top->store_width &&
                   target.bottom <= top->store_height;
    if (!top->store || !in_store || area != (int64_t)width * rows)
        return 0;
    window_store_write(top, target);
    uint32_t* band = top->store + (size_t)target.top * (size_t)top->store_width + (size_t)target.left;
    draw(context, band, top->store_width * 4);
    show_in_store(ws, top, target);
    if (shown)
        shown(context, band, top->store_width * 4);
    return 1;
}

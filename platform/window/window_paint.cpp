// Invalid regions, the paint cycle, device contexts of windows, and the backing stores.
#include "platform/test_hooks.h"
#include "platform/window/window_system.h"

#include <algorithm>
#include <cstring>

// r is in w's client coordinates, and a null r means the whole client area; it is clipped to the
// client area first. Example: a 100x50 client and r (80,40,200,90) give area (80,40,100,50).
void window_invalidate(Window* w, const RECT* r, int erase, int all_children)
{
    RECT c = window_client_rect_in_window(w);
    RECT client = rect_make(0, 0, c.right - c.left, c.bottom - c.top);
    RECT area = r ? rect_intersect(*r, client) : client;
    if (rect_is_empty(area))
        return;
    region_add_rect(&w->update, area);
    // Many small invalidations before a paint become their bounds: painting a little more is
    // cheaper than a region of thousands of fragments.
    if (w->update.rects.size() > 32)
        region_set_rect(&w->update, region_bounds(w->update));
    if (erase)
        w->erase_pending = 1;
    // Without all_children, a WS_CLIPCHILDREN parent keeps the invalidation to itself.
    if (!all_children && (w->style & WS_CLIPCHILDREN))
        return;
    for (Window* k : w->children) {
        // Child rectangles are compared in the parent's client coordinates. The offset then moves
        // the overlap into the child's client coordinates. Example: child rect (10,10,60,40) with
        // client left and top 1 and overlap (20,15,30,25) gives local (9,4,19,14).
        RECT in = rect_intersect(area, k->rect);
        if (rect_is_empty(in))
            continue;
        RECT kc = window_client_rect_in_window(k);
        RECT local = rect_offset(in, -(k->rect.left + kc.left), -(k->rect.top + kc.top));
        window_invalidate(k, &local, erase, all_children);
    }
}

void window_expose_in_parent(Window* w, const RECT& rect_in_parent)
{
    // The rectangle is taken in parent client coordinates; it asks for erase and reaches every
    // child regardless of WS_CLIPCHILDREN.
    if (w->parent)
        window_invalidate(w->parent, &rect_in_parent, 1, 1);
}

// The dirty area is a single bounding rectangle, not a region. Example: dirty (0,0,10,10) plus
// (90,90,100,100) becomes (0,0,100,100), so everything between them is presented.
void window_mark_dirty(Window* top, const RECT& store_rect)
{
    RECT r = rect_intersect(store_rect, rect_make(0, 0, top->store_width, top->store_height));
    if (rect_is_empty(r))
        return;
    if (rect_is_empty(top->dirty))
        top->dirty = r;
    else
        top->dirty = rect_make(std::min(top->dirty.left, r.left), std::min(top->dirty.top, r.top),
                               std::max(top->dirty.right, r.right), std::max(top->dirty.bottom, r.bottom));
}

void window_flush_dirty(void)
{
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->state_lock);
    for (Window* top : ws->top_levels) {
        if (rect_is_empty(top->dirty))
            continue;
        RECT r = top->dirty;
        // Cleared before the visibility and store checks, so a hidden or storeless window drops
        // its dirty area instead of keeping it.
        top->dirty = rect_make(0, 0, 0, 0);
        if (!top->backend || !(top->style & WS_VISIBLE) || !top->store)
            continue;
        // Pixels are 32-bit, so the pitch in bytes is four times the width.
        ws->backend->present(top->backend, top->store, top->store_width * 4, top->store_width,
                             top->store_height, r);
        top->presents++;
    }
}

void window_resize_store(Window* top, int width, int height)
{
    WindowSystem* ws = window_system();
    // A window larger than any display keeps a store of at most MAX_STORE_EXTENT a side; what
    // lies beyond is never drawn.
    width = std::clamp(width, 0, MAX_STORE_EXTENT);
    height = std::clamp(height, 0, MAX_STORE_EXTENT);
    int old_width = top->store_width, old_height = top->store_height;
    // The old pixels survive where the sizes overlap; lent memory goes back with the next loan.
    std::vector<uint32_t> old;
    // A lent store is copied out before the new allocation; an own store is swapped out, which
    // leaves own_store empty for reuse.
    if (top->store_shared && top->store)
        old.assign(top->store, top->store + (size_t)old_width * (size_t)old_height);
    else
        old.swap(top->own_store);
    uint32_t* lent = nullptr;
    // Memory is lent only when the backend offers store_alloc and both sides are positive;
    // otherwise a zero-filled vector is used, and a zero size leaves store null.
    if (top->backend && ws->backend->store_alloc && width > 0 && height > 0)
        lent = ws->backend->store_alloc(top->backend, width, height);
    if (lent) {
        top->store = lent;
        top->store_shared = 1;
    } else {
        top->own_store.assign((size_t)width * (size_t)height, 0);
        top->store = top->own_store.empty() ? nullptr : top->own_store.data();
        top->store_shared = 0;
    }
    // Only the overlapping rows and columns are copied. Example: 100x50 to 80x60 copies 50 rows of
    // 320 bytes each.
    int cw = std::min(width, old_width), ch = std::min(height, old_height);
    for (int y = 0; cw > 0 && !old.empty() && y < ch; y++)
        memcpy(top->store + (size_t)y * (size_t)width, old.data() + (size_t)y * (size_t)old_width,
               (size_t)cw * 4);
    top->store_width = width;
    top->store_height = height;
    // The whole store is marked dirty, so the next flush presents all of it.
    top->dirty = rect_make(0, 0, width, height);
}

void window_store_write(Window* top, const RECT& store_rect)
{
    WindowSystem* ws = window_system();
    // Only lent stores report writes; callers report a rectangle before they change its pixels.
    if (top->store_shared && top->backend && ws->backend->store_write && !rect_is_empty(store_rect))
        ws->backend->store_write(top->backend, store_rect);
}

void store_fill_region(Window* top, const Region& region, COLORREF color)
{
    // Store pixels are 0x00RRGGBB. Example: RGB(255,128,0) becomes 0x00FF8000.
    uint32_t px = ((uint32_t)GetRValue(color) << 16) | ((uint32_t)GetGValue(color) << 8) | GetBValue(color);
    RECT bounds = rect_make(0, 0, top->store_width, top->store_height);
    for (const RECT& r0 : region.rects) {
        RECT r = rect_intersect(r0, bounds);
        if (rect_is_empty(r))
            continue;
        window_store_write(top, r);
        for (int y = r.top; y < r.bottom; y++) {
            uint32_t* row = top->store + (size_t)y * (size_t)top->store_width;
            std::fill(row + r.left, row + r.right, px);
        }
        window_mark_dirty(top, r);
    }
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    // all_children is 0 here, so a WS_CLIPCHILDREN window does not pass the invalidation on to its
    // children.
    window_invalidate(w, rect, erase, 0);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    if (rect)
        region_subtract_rect(&w->update, *rect);
    else
        region_clear(&w->update);
    // A pending erase survives until nothing is left to update.
    if (region_is_empty(w->update))
        w->erase_pending = 0;
    // painted tells UpdateWindow that the window handled its paint.
    w->painted = 1;
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    RECT b = region_bounds(w->update);
    if (rect)
        *rect = b;
    if (erase && w->erase_pending && !region_is_empty(w->update)) {
        HDC dc = GetDC(hwnd);
        // The pending erase is cleared only when the handler returns nonzero and the window still
        // exists after the call.
        if (window_call(w, WM_ERASEBKGND, (WPARAM)dc, 0) && window_from_handle(hwnd))
            w->erase_pending = 0;
        ReleaseDC(hwnd, dc);
    }
    return !rect_is_empty(b);
}

BOOL UpdateWindow(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    if (!region_is_empty(w->update) && window_is_visible(w)) {
        w->painted = 0;
        window_call(w, WM_PAINT, 0, 0);
        // Looked up again because the WM_PAINT handler may have destroyed the window.
        w = window_from_handle(hwnd);
        // A handler that neither called BeginPaint nor ValidateRect leaves painted 0; the whole
        // update is then validated so the region does not stay pending.
        if (w && !w->painted)
            ValidateRect(hwnd, nullptr);
    }
    return TRUE;
}

static void window_update_tree_now(HWND hwnd)
{
    UpdateWindow(hwnd);
    Window* w = window_from_handle(hwnd);
    if (!w)
        return;
    // The parent paints first and then its children, depth first; the handle is looked up again
    // after the parent's paint.
    for (HWND k : window_child_handles(w))
        window_update_tree_now(k);
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    if (flags & RDW_INVALIDATE) {
        int all = (flags & RDW_ALLCHILDREN) ? 1 : 0;
        // RDW_NOCHILDREN touches only this window's update region and skips the 32-rectangle merge
        // in window_invalidate.
        if (flags & RDW_NOCHILDREN) {
            RECT c = window_client_rect_in_window(w);
            RECT client = rect_make(0, 0, c.right - c.left, c.bottom - c.top);
            RECT area = rect ? rect_intersect(*rect, client) : client;
            region_add_rect(&w->update, area);
            if (flags & RDW_ERASE)
                w->erase_pending = 1;
        } else {
            window_invalidate(w, rect, (flags & RDW_ERASE) != 0, all);
        }
    }
    // Validation runs after invalidation, so passing both flags leaves the rectangle validated.
    if (flags & RDW_VALIDATE)
        ValidateRect(hwnd, rect);
    if (flags & RDW_UPDATENOW)
        window_update_tree_now(hwnd);
    return TRUE;
}

// Draws the one-pixel frame of a WS_BORDER child (window frame colour) and sunken client edges.
void gdi_draw_nonclient(Window* w)
{
    // Top-level windows are skipped; only children get these edges drawn in the store.
    if (!w->parent || !(w->style & WS_BORDER || w->ex_style & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)))
        return;
    WindowSystem* ws = window_system();
    Region vis;
    // The whole-window visible region is in store coordinates and clips every edge drawn below.
    window_visible_region(w, 0, 0, &vis);
    POINT o = window_origin_in_store(w);
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    Window* top = window_root(w);
    std::lock_guard<std::mutex> guard(ws->state_lock);
    // Draws a one-pixel ring inset pixels in from the window edge: the top and left in tl, the
    // bottom and right in br. Example: width 50 and inset 1 span o.x+1 to o.x+49.
    auto frame = [&](int inset, COLORREF tl, COLORREF br) {
        RECT r = rect_make(o.x + inset, o.y + inset, o.x + width - inset, o.y + height - inset);
        if (rect_is_empty(r))
            return;
        Region edge;
        region_set_rect(&edge, rect_make(r.left, r.top, r.right, r.top + 1));
        region_add_rect(&edge, rect_make(r.left, r.top, r.left + 1, r.bottom));
        region_intersect_region(&edge, vis);
        store_fill_region(top, edge, tl);
        Region edge2;
        region_set_rect(&edge2, rect_make(r.left, r.bottom - 1, r.right, r.bottom));
        region_add_rect(&edge2, rect_make(r.right - 1, r.top, r.right, r.bottom));
        region_intersect_region(&edge2, vis);
        store_fill_region(top, edge2, br);
    };
    // Edges nest inwards: the border takes 1 pixel, a client edge 2 more, and a static edge lies
    // inside both.
    int inset = 0;
    if (w->style & WS_BORDER) {
        frame(0, sys_color(COLOR_WINDOWFRAME), sys_color(COLOR_WINDOWFRAME));
        inset = 1;
    }
    if (w->ex_style & WS_EX_CLIENTEDGE) {
        frame(inset, sys_color(COLOR_BTNSHADOW), sys_color(COLOR_BTNHIGHLIGHT));
        frame(inset + 1, sys_color(COLOR_3DDKSHADOW), sys_color(COLOR_3DLIGHT));
        inset += 2;
    }
    if (w->ex_style & WS_EX_STATICEDGE)
        frame(inset, sys_color(COLOR_BTNSHADOW), sys_color(COLOR_BTNHIGHLIGHT));
}

static HDC window_dc(Window* w, int whole_window, const Region* update_client)
{
    Region clip;
    window_visible_region(w, whole_window ? 0 : 1, 0, &clip);
    POINT origin = whole_window ? window_origin_in_store(w) : window_client_origin_in_store(w);
    // The update region is in client coordinates; moving it by the origin puts it in store
    // coordinates. Example: origin (12,30) and update (0,0,10,10) give (12,30,22,40).
    if (update_client) {
        Region u = *update_client;
        region_offset(&u, origin.x, origin.y);
        region_intersect_region(&clip, u);
    }
    return gdi_dc_create(w, whole_window, clip, origin);
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps)
{
    Window* w = window_from_handle(hwnd);
    if (!w || !ps)
        return nullptr;
    // The update region is taken and cleared before drawing, so invalidations made while painting
    // go into a fresh region.
    Region update = w->update;
    region_clear(&w->update);
    int erase = w->erase_pending;
    w->erase_pending = 0;
    w->painted = 1;
    memset(ps, 0, sizeof *ps);
    gdi_draw_nonclient(w);
    if (!w->parent && w->menu)
        menu_bar_paint(w);
    HDC dc = window_dc(w, 0, &update);
    ps->hdc = dc;
    ps->rcPaint = region_bounds(update);
    // fErase is set when WM_ERASEBKGND returns zero, which leaves the background for the painter
    // to erase.
    if (erase && dc) {
        if (!window_call(w, WM_ERASEBKGND, (WPARAM)dc, 0))
            ps->fErase = TRUE;
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps)
{
    if (!ps)
        return FALSE;
    // The window handle is ignored; the DC carried in ps is destroyed.
    gdi_dc_destroy(ps->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    if (!hwnd)
        return gdi_dc_create(nullptr, 0, Region(), POINT{0, 0});
    Window* w = window_from_handle(hwnd);
    if (!w)
        return nullptr;
    return window_dc(w, 0, nullptr);
}

HDC GetWindowDC(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return nullptr;
    return window_dc(w, 1, nullptr);
}

int ReleaseDC(HWND, HDC hdc)
{
    if (!hdc)
        return 0;
    gdi_dc_destroy(hdc);
    return 1;
}

// ---- Reports from the display ----

void display_event_expose(HWND hwnd, RECT rect)
{
    WindowSystem* ws = window_system();
    // The exposed area is shown again from the store without a repaint; only top-level windows
    // with a backend take part.
    Window* w = window_from_handle(hwnd);
    if (!w || w->parent || !w->backend)
        return;
    std::lock_guard<std::mutex> guard(ws->state_lock);
    RECT r = rect_intersect(rect, rect_make(0, 0, w->store_width, w->store_height));
    if (!rect_is_empty(r) && (w->style & WS_VISIBLE) && w->store) {
        ws->backend->present(w->backend, w->store, w->store_width * 4, w->store_width, w->store_height, r);
        w->presents++;
    }
}

void display_event_configure(HWND hwnd, int x, int y, int width, int height)
{
    Window* w = window_from_handle(hwnd);
    if (!w || w->parent)
        return;
    RECT r = rect_make(x, y, x + width, y + height);
    // An unchanged rectangle causes no window_set_rect call.
    if (w->rect.left == r.left && w->rect.top == r.top && w->rect.right == r.right &&
        w->rect.bottom == r.bottom)
        return;
    window_set_rect(w, r, 1);
}

void display_event_close_request(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    // WM_CLOSE is posted, not sent; a disabled window ignores the request unless
    // close_while_disabled is set.
    if (!w || w->parent || ((w->style & WS_DISABLED) && !w->close_while_disabled))
        return;
    QueuedMessage m;
    memset(&m, 0, sizeof m);
    m.msg.hwnd = hwnd;
    m.msg.message = WM_CLOSE;
    queue_post(m);
}

void display_event_destroyed(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    if (!w || w->parent)
        return;
    DestroyWindow(hwnd);
}

void test_request_close(HWND hwnd)
{
    display_event_close_request(hwnd);
}

int test_read_pixels(HWND hwnd, int x, int y, int width, int height, uint32_t* out)
{
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->state_lock);
    Window* w = window_from_handle(hwnd);
    // Coordinates are client-relative; out must hold width times height values. Pixels outside the
    // store read as 0, and the top byte is masked off.
    if (!w || !out || width < 0 || height < 0)
        return 0;
    Window* top = window_root(w);
    POINT o = window_client_origin_in_store(w);
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++) {
            int sx = o.x + x + i, sy = o.y + y + j;
            uint32_t v = 0;
            if (sx >= 0 && sy >= 0 && sx < top->store_width && sy < top->store_height)
                v = top->store[(size_t)sy * (size_t)top->store_width + (size_t)sx] & 0xffffff;
            out[(size_t)j * (size_t)width + (size_t)i] = v;
        }
    return 1;
}

COLORREF test_pixel(HWND hwnd, int x, int y)
{
    WindowSystem* ws = window_system();
    uint32_t v;
    {
        std::lock_guard<std::mutex> guard(ws->state_lock);
        Window* w = window_from_handle(hwnd);
        if (!w)
            return 0xFFFFFFFF;
        Window* top = window_root(w);
        POINT o = window_client_origin_in_store(w);
        int sx = o.x + x, sy = o.y + y;
        // 0xFFFFFFFF marks a missing window or a point outside the store.
        if (sx < 0 || sy < 0 || sx >= top->store_width || sy >= top->store_height)
            return 0xFFFFFFFF;
        v = top->store[(size_t)sy * (size_t)top->store_width + (size_t)sx];
    }
    // Turns 0x00RRGGBB back into a COLORREF. Example: 0x00FF8000 gives RGB(255,128,0).
    return RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

int test_present_count(HWND hwnd)
{
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->state_lock);
    Window* w = window_from_handle(hwnd);
    // Presents are counted on the top-level window, so every child reports its root's count.
    return w ? window_root(w)->presents : 0;
}

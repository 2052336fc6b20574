// Window geometry: rectangles and conversions, moving and sizing, stacking, showing, hit testing.
#include "platform/window/window_system.h"

#include <algorithm>

// Returns the client area relative to the window's own top-left corner. A top-level window has no
// frame here: only a menu takes MENU_BAR_HEIGHT off the top, limited to the height. A child loses
// an inset on every side: 1 for WS_BORDER, 2 for WS_EX_CLIENTEDGE and 1 for WS_EX_STATICEDGE. For
// example, a 100x50 child with a border and a client edge gets (3,3,97,47).
RECT window_client_rect_in_window(const Window* w)
{
    int width = w->rect.right - w->rect.left;
    int height = w->rect.bottom - w->rect.top;
    RECT r = rect_make(0, 0, width, height);
    if (!w->parent) {
        if (w->menu)
            r.top = std::min(MENU_BAR_HEIGHT, height);
        return r;
    }
    int inset = 0;
    if (w->style & WS_BORDER)
        inset += 1;
    if (w->ex_style & WS_EX_CLIENTEDGE)
        inset += 2;
    if (w->ex_style & WS_EX_STATICEDGE)
        inset += 1;
    // Limiting the inset to half the size, then taking the max, keeps the rectangle from inverting
    // on tiny windows. A 4-wide child with inset 3 gets left 2 and right max(2,1)=2, which is an
    // empty client area.
    r.left = std::min(inset, width / 2);
    r.top = std::min(inset, height / 2);
    r.right = std::max(r.left, width - inset);
    r.bottom = std::max(r.top, height - inset);
    return r;
}

// Store coordinates are relative to the top-level window's own corner, so a top-level window sits
// at 0,0. Each child adds its rect, which is relative to its parent's client area, to the parent's
// client origin. This recurses to the root through window_client_origin_in_store.
POINT window_origin_in_store(const Window* w)
{
    if (!w->parent)
        return POINT{0, 0};
    POINT p = window_client_origin_in_store(w->parent);
    return POINT{p.x + w->rect.left, p.y + w->rect.top};
}

POINT window_client_origin_in_store(const Window* w)
{
    POINT p = window_origin_in_store(w);
    RECT c = window_client_rect_in_window(w);
    return POINT{p.x + c.left, p.y + c.top};
}

// Only the top-level window's rect is held in screen coordinates, so adding its origin to the
// store position gives the screen position.
POINT window_client_origin_on_screen(const Window* w)
{
    const Window* top = w;
    while (top->parent)
        top = top->parent;
    POINT p = window_client_origin_in_store(w);
    return POINT{p.x + top->rect.left, p.y + top->rect.top};
}

// A window counts as visible only if it and every ancestor carry WS_VISIBLE.
int window_is_visible(const Window* w)
{
    for (; w; w = w->parent)
        if (!(w->style & WS_VISIBLE))
            return 0;
    return 1;
}

static RECT window_rect_in_store(const Window* w)
{
    POINT o = window_origin_in_store(w);
    return rect_make(o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top));
}

// Builds, in store coordinates, the part of w that can be drawn. It starts from the whole window
// or only its client area. It then removes visible children if strict or WS_CLIPCHILDREN applies.
// Next it clips to each ancestor's client area and removes siblings stacked above if strict or
// WS_CLIPSIBLINGS applies. Finally it clips to the top-level store size. An invisible window gives
// an empty region.
void window_visible_region(const Window* w, int client_only, int strict, Region* out)
{
    region_clear(out);
    if (!window_is_visible(w))
        return;
    RECT r = window_rect_in_store(w);
    if (client_only) {
        POINT o = window_origin_in_store(w);
        r = rect_offset(window_client_rect_in_window(w), o.x, o.y);
    }
    region_set_rect(out, r);
    if (strict || (w->style & WS_CLIPCHILDREN)) {
        POINT co = window_client_origin_in_store(w);
        for (const Window* c : w->children)
            if (c->style & WS_VISIBLE)
                region_subtract_rect(out, rect_offset(c->rect, co.x, co.y));
    }
    for (const Window* a = w; a->parent; a = a->parent) {
        const Window* p = a->parent;
        POINT po = window_client_origin_in_store(p);
        RECT pc = window_client_rect_in_window(p);
        region_intersect_rect(
            out, rect_offset(rect_make(0, 0, pc.right - pc.left, pc.bottom - pc.top), po.x, po.y));
        if (strict || (a->style & WS_CLIPSIBLINGS)) {
            // Sibling lists run from bottom to top; hit testing scans them from the back. So the
            // siblings after a in the vector are the ones covering it.
            auto it = std::find(p->children.begin(), p->children.end(), a);
            for (++it; it < p->children.end(); ++it)
                if ((*it)->style & WS_VISIBLE)
                    region_subtract_rect(out, rect_offset((*it)->rect, po.x, po.y));
        }
    }
    const Window* top = w;
    while (top->parent)
        top = top->parent;
    region_intersect_rect(out, rect_make(0, 0, top->store_width, top->store_height));
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    Window* w = window_from_handle(hwnd);
    if (!w || !rect)
        return FALSE;
    // Always reported with its origin at 0,0; only the width and height carry information.
    RECT c = window_client_rect_in_window(w);
    *rect = rect_make(0, 0, c.right - c.left, c.bottom - c.top);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    Window* w = window_from_handle(hwnd);
    if (!w || !rect)
        return FALSE;
    // The window rect in screen coordinates is its store position shifted by the root's screen
    // origin.
    Window* top = window_root(w);
    *rect = rect_offset(window_rect_in_store(w), top->rect.left, top->rect.top);
    return TRUE;
}

// Moves a point by the client area's screen origin: +1 client to screen, -1 back.
static BOOL window_shift_point_by_client_origin(HWND hwnd, POINT* point, int sign)
{
    Window* w = window_from_handle(hwnd);
    if (!w || !point)
        return FALSE;
    POINT o = window_client_origin_on_screen(w);
    point->x += sign * o.x;
    point->y += sign * o.y;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    return window_shift_point_by_client_origin(hwnd, point, 1);
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    return window_shift_point_by_client_origin(hwnd, point, -1);
}

// Each point is shifted by the difference between the two client origins on screen. A null handle
// stands for the screen, with origin 0,0. A non-null handle that names no window makes the call
// fail. The return value packs dx in the low word and dy in the high word. For example, mapping
// from a client at (110,220) to a client at (10,20) adds (100,200).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    POINT a = {0, 0}, b = {0, 0};
    Window* wf = window_from_handle(from);
    Window* wt = window_from_handle(to);
    if ((from && !wf) || (to && !wt) || !points)
        return 0;
    if (wf)
        a = window_client_origin_on_screen(wf);
    if (wt)
        b = window_client_origin_on_screen(wt);
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; i++) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG((WORD)dx, (WORD)dy);
}

// Grows a client rectangle into a window rectangle using the same insets as
// window_client_rect_in_window. Keep the two in step so that each stays the inverse of the other.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style)
{
    if (!rect)
        return FALSE;
    if (style & WS_CHILD) {
        int inset = 0;
        if (style & WS_BORDER)
            inset += 1;
        if (ex_style & WS_EX_CLIENTEDGE)
            inset += 2;
        if (ex_style & WS_EX_STATICEDGE)
            inset += 1;
        rect->left -= inset;
        rect->top -= inset;
        rect->right += inset;
        rect->bottom += inset;
    } else if (menu) {
        // The window manager's caption and frame count as zero: only the menu bar strip.
        rect->top -= MENU_BAR_HEIGHT;
    }
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu)
{
    return AdjustWindowRectEx(rect, style, menu, 0);
}

// Only top-level windows with a display backend are mirrored, and the whole state is rebuilt from
// rect and style on each call. Fullscreen means maximized without a caption.
void window_sync_backend(Window* top)
{
    if (!top->backend)
        return;
    DisplayWindowState st;
    st.x = top->rect.left;
    st.y = top->rect.top;
    st.width = top->rect.right - top->rect.left;
    st.height = top->rect.bottom - top->rect.top;
    st.visible = (top->style & WS_VISIBLE) != 0;
    st.fullscreen = top->maximized && !(top->style & WS_CAPTION);
    st.decorated = (top->style & WS_CAPTION) != 0;
    st.unmanaged = 0; // read at creation only
    window_system()->backend->window_update(top->backend, &st);
}

// This is the common path for moving and sizing. The origin is clamped to ±MAX_WINDOW_EXTENT and
// the size to 0..MAX_WINDOW_EXTENT, so right and bottom never fall before left and top. An
// unchanged rect returns before any repaint or message.
void window_set_rect(Window* w, RECT rect, int repaint)
{
    WindowSystem* ws = window_system();
    rect.left = std::clamp<LONG>(rect.left, -MAX_WINDOW_EXTENT, MAX_WINDOW_EXTENT);
    rect.top = std::clamp<LONG>(rect.top, -MAX_WINDOW_EXTENT, MAX_WINDOW_EXTENT);
    rect.right = std::clamp<LONG>(rect.right, rect.left, rect.left + MAX_WINDOW_EXTENT);
    rect.bottom = std::clamp<LONG>(rect.bottom, rect.top, rect.top + MAX_WINDOW_EXTENT);
    RECT old = w->rect;
    if (old.left == rect.left && old.top == rect.top && old.right == rect.right && old.bottom == rect.bottom)
        return;
    HWND hwnd = w->handle;
    RECT old_client = window_client_rect_in_window(w);
    int resized = (old.right - old.left) != (rect.right - rect.left) ||
                  (old.bottom - old.top) != (rect.bottom - rect.top);
    int moved = old.left != rect.left || old.top != rect.top;
    {
        // The rect and, for a resized top-level window, its store size change together under
        // state_lock. This way a reader holding the lock never pairs a new rect with an old store.
        std::lock_guard<std::mutex> guard(ws->state_lock);
        w->rect = rect;
        if (!w->parent && resized)
            window_resize_store(w, rect.right - rect.left, rect.bottom - rect.top);
    }
    // A child repaints its old area in the parent, and itself, only when asked to and when it is
    // visible. A top-level window repaints on any resize whatever repaint says, and always updates
    // the backend.
    if (w->parent) {
        if (repaint && (w->style & WS_VISIBLE)) {
            window_expose_in_parent(w, old);
            window_invalidate(w, nullptr, 1, 1);
        }
    } else {
        if (resized)
            window_invalidate(w, nullptr, 1, 1);
        window_sync_backend(w);
    }
    RECT c = window_client_rect_in_window(w);
    // WM_MOVE carries the new client origin: the rect origin plus the client offset. That is
    // parent-client coordinates for a child and screen coordinates for a top-level window.
    if (moved)
        window_call(w, WM_MOVE, 0, MAKELPARAM(rect.left + c.left, rect.top + c.top));
    // The window procedure may destroy the window while handling WM_MOVE, so the handle is looked
    // up again before WM_SIZE.
    w = window_from_handle(hwnd);
    if (!w)
        return;
    // WM_SIZE goes out only when the client size changed, so a pure move sends WM_MOVE alone.
    if (c.right - c.left != old_client.right - old_client.left ||
        c.bottom - c.top != old_client.bottom - old_client.top)
        window_call(w, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                    MAKELPARAM(c.right - c.left, c.bottom - c.top));
}

void window_set_menu(Window* w, HMENU menu)
{
    // Only top-level windows have a menu bar; for a child the call does nothing. The id field is
    // set to the menu handle as well.
    if (w->parent)
        return;
    RECT old_client = window_client_rect_in_window(w);
    {
        // The client area changes: other threads read it under the lock.
        std::lock_guard<std::mutex> guard(window_system()->state_lock);
        w->menu = menu;
        w->id = (LONG_PTR)menu;
    }
    RECT c = window_client_rect_in_window(w);
    window_invalidate(w, nullptr, 1, 1);
    // Only the height can change, by MENU_BAR_HEIGHT, when a menu is added or removed; swapping
    // one menu for another repaints but sends no WM_SIZE.
    if (c.bottom - c.top != old_client.bottom - old_client.top)
        window_call(w, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                    MAKELPARAM(c.right - c.left, c.bottom - c.top));
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    // Negative widths and heights become 0 before the rect is built.
    width = std::clamp(width, 0, MAX_WINDOW_EXTENT);
    height = std::clamp(height, 0, MAX_WINDOW_EXTENT);
    window_set_rect(w, rect_make(x, y, x + width, y + height), repaint);
    return TRUE;
}

// Moves w in its sibling list: to the top (where = 0), the bottom (1), or just below `below`.
static void window_restack(Window* w, int where, Window* below)
{
    WindowSystem* ws = window_system();
    std::vector<Window*>& sib = w->parent ? w->parent->children : ws->top_levels;
    {
        std::lock_guard<std::mutex> guard(ws->state_lock);
        auto it = std::find(sib.begin(), sib.end(), w);
        // A window missing from its sibling list is left where it is and nothing is exposed.
        if (it == sib.end())
            return;
        sib.erase(it);
        // Among top-level windows, WS_EX_TOPMOST ones stay above the rest. "Top" for a normal
        // window stops just below the highest run of topmost windows. "Bottom" for a topmost
        // window stops at the first topmost window from the bottom. Children ignore the flag.
        if (where == 0) {
            size_t i = sib.size();
            if (!w->parent && !(w->ex_style & WS_EX_TOPMOST))
                while (i > 0 && (sib[i - 1]->ex_style & WS_EX_TOPMOST))
                    i--;
            sib.insert(sib.begin() + (long)i, w);
        } else if (where == 1) {
            size_t i = 0;
            if (!w->parent && (w->ex_style & WS_EX_TOPMOST))
                while (i < sib.size() && !(sib[i]->ex_style & WS_EX_TOPMOST))
                    i++;
            sib.insert(sib.begin() + (long)i, w);
        } else {
            // The window is inserted at below's index, which places it just under below; if below
            // is not found, find yields end and w goes to the top.
            auto b = std::find(sib.begin(), sib.end(), below);
            sib.insert(b, w);
        }
    }
    // Only a visible child exposes its area in the parent afterwards; restacking a top-level
    // window here tells the backend nothing.
    if (w->parent && (w->style & WS_VISIBLE))
        window_expose_in_parent(w, w->rect);
}

static void window_set_visible(Window* w, int visible, int activate);

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    // Steps run in a fixed order: z-order, then rect, then frame, then visibility. The handle is
    // looked up again after each step that can run window procedures.
    if (!(flags & SWP_NOZORDER)) {
        if (insert_after == HWND_TOP) {
            window_restack(w, 0, nullptr);
        } else if (insert_after == HWND_BOTTOM) {
            window_restack(w, 1, nullptr);
        } else if (insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
            // For a child, HWND_TOPMOST and HWND_NOTOPMOST change nothing. A top-level window gets
            // the flag set or cleared, then moves to the top of its band.
            if (!w->parent) {
                {
                    std::lock_guard<std::mutex> guard(ws->state_lock);
                    if (insert_after == HWND_TOPMOST)
                        w->ex_style |= WS_EX_TOPMOST;
                    else
                        w->ex_style &= ~(DWORD)WS_EX_TOPMOST;
                }
                window_restack(w, 0, nullptr);
            }
        } else {
            Window* after = window_from_handle(insert_after);
            // A handle that is not a sibling, or is w itself, leaves the order unchanged.
            if (after && after != w && after->parent == w->parent)
                window_restack(w, 2, after);
        }
        w = window_from_handle(hwnd);
        if (!w)
            return FALSE;
    }
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        x = std::clamp(x, -MAX_WINDOW_EXTENT, MAX_WINDOW_EXTENT);
        y = std::clamp(y, -MAX_WINDOW_EXTENT, MAX_WINDOW_EXTENT);
        // A move keeps the current size, and a resize keeps the possibly new left and top.
        r = rect_offset(r, x - r.left, y - r.top);
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::clamp(cx, 0, MAX_WINDOW_EXTENT);
        r.bottom = r.top + std::clamp(cy, 0, MAX_WINDOW_EXTENT);
    }
    window_set_rect(w, r, !(flags & SWP_NOREDRAW));
    w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    // SWP_FRAMECHANGED updates the backend, since caption decoration derives from style, and
    // repaints the whole window even when the rect did not change.
    if (flags & SWP_FRAMECHANGED) {
        if (!w->parent)
            window_sync_backend(w);
        window_invalidate(w, nullptr, 1, 1);
    }
    if (flags & SWP_SHOWWINDOW)
        window_set_visible(w, 1, !(flags & SWP_NOACTIVATE));
    else if (flags & SWP_HIDEWINDOW)
        window_set_visible(w, 0, 0);
    return TRUE;
}

// True when hwnd is root or any descendant of it; a handle naming no window gives 0.
static int window_in_subtree(Window* root, HWND hwnd)
{
    for (Window* w = window_from_handle(hwnd); w; w = w->parent)
        if (w == root)
            return 1;
    return 0;
}

// WM_SHOWWINDOW goes out before the style bit flips, so the procedure still sees the old state.
// Showing repaints, and for a top-level window it updates the backend and may activate. Hiding
// exposes what lies underneath, then moves capture, focus and activation off the hidden subtree.
static void window_set_visible(Window* w, int visible, int activate)
{
    WindowSystem* ws = window_system();
    HWND hwnd = w->handle;
    int was = (w->style & WS_VISIBLE) != 0;
    // If the window is already in the requested state, no message is sent; only a shown top-level
    // window may still be activated.
    if (was == visible) {
        if (visible && activate && !w->parent && ws->active != hwnd)
            SetActiveWindow(hwnd);
        return;
    }
    window_call(w, WM_SHOWWINDOW, visible, 0);
    w = window_from_handle(hwnd);
    if (!w)
        return;
    {
        std::lock_guard<std::mutex> guard(ws->state_lock);
        if (visible)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~(DWORD)WS_VISIBLE;
    }
    if (visible) {
        window_invalidate(w, nullptr, 1, 1);
        if (!w->parent) {
            window_sync_backend(w);
            if (activate)
                SetActiveWindow(hwnd);
        }
        return;
    }
    if (w->parent)
        window_expose_in_parent(w, w->rect);
    else
        window_sync_backend(w);
    if (ws->capture && window_in_subtree(w, ws->capture))
        ReleaseCapture();
    if (ws->focus && window_in_subtree(w, ws->focus)) {
        w = window_from_handle(hwnd);
        // Focus held anywhere inside the hidden subtree moves to the hidden window's parent, or to
        // nobody for a top-level window.
        if (w && w->parent)
            SetFocus(w->parent->handle);
        else
            SetFocus(nullptr);
    }
    if (ws->active == hwnd) {
        // The next visible top-level window takes over; the hidden one hears it is inactive.
        HWND next = nullptr;
        // The scan starts from the top of the z-order, so the uppermost other visible window
        // becomes active; null if there is none.
        for (auto it = ws->top_levels.rbegin(); it != ws->top_levels.rend() && !next; ++it)
            if (((*it)->style & WS_VISIBLE) && (*it)->handle != hwnd)
                next = (*it)->handle;
        SetActiveWindow(next);
    }
}

// Shows a window and activates it, then moves it to *target (null: its restore rectangle as it
// stands once shown) and tells the backend. The window procedure runs at each step and may
// destroy the window, so the handle is looked up again after each.
static void window_show_and_place(HWND hwnd, const RECT* target)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return;
    window_set_visible(w, 1, 1);
    w = window_from_handle(hwnd);
    if (!w)
        return;
    window_set_rect(w, target ? *target : w->restore_rect, 1);
    w = window_from_handle(hwnd);
    if (w)
        window_sync_backend(w);
}

BOOL ShowWindow(HWND hwnd, int cmd)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    // ShowWindow returns whether the window was visible before the call, not whether it succeeded.
    BOOL was = (w->style & WS_VISIBLE) != 0;
    WindowSystem* ws = window_system();
    switch (cmd) {
    case SW_HIDE:
        window_set_visible(w, 0, 0);
        break;
    case SW_SHOWMAXIMIZED:
        if (!w->parent && !w->maximized) {
            DisplayMonitor m;
            window_monitor_for_rect(w->rect, &m);
            // A captioned window fills the monitor's work area; a window without a caption covers
            // the whole monitor, which window_sync_backend then reports as fullscreen.
            RECT target = (w->style & WS_CAPTION)
                              ? m.work
                              : rect_make(m.left, m.top, m.left + m.width, m.top + m.height);
            {
                std::lock_guard<std::mutex> guard(ws->state_lock);
                // The pre-maximize rect is saved so that SW_RESTORE can put the window back
                // through window_show_and_place with a null target.
                w->restore_rect = w->rect;
                w->maximized = 1;
                w->style |= WS_MAXIMIZE;
            }
            window_show_and_place(hwnd, &target);
            break;
        }
        // Reached by a child or an already maximized window: it is only shown and activated.
        window_set_visible(w, 1, 1);
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        if (!w->parent && w->maximized) {
            {
                std::lock_guard<std::mutex> guard(ws->state_lock);
                w->maximized = 0;
                w->style &= ~(DWORD)WS_MAXIMIZE;
            }
            window_show_and_place(hwnd, nullptr);
            break;
        }
        window_set_visible(w, 1, 1);
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        window_set_visible(w, 1, 0);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        break; // no minimizing: the display's own controls do that
    default:
        window_set_visible(w, 1, 1);
        break;
    }
    return was;
}

BOOL BringWindowToTop(HWND hwnd)
{
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL IsZoomed(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    return w && w->maximized;
}

BOOL IsIconic(HWND)
{
    // Always FALSE, matching ShowWindow, which leaves the minimize commands without effect.
    return FALSE;
}

// The deepest visible window at p, which is in the coordinates of w->rect: w itself when no
// visible child holds p, null when w does not.
static Window* window_hit_within(Window* w, POINT p)
{
    // p is in the coordinates of w->rect, that is, parent-client coordinates or screen coordinates
    // for a top-level window. It is converted into w's client coordinates before descending.
    // Children are tried from the back of the list, uppermost first.
    if (!PtInRect(&w->rect, p))
        return nullptr;
    RECT cc = window_client_rect_in_window(w);
    POINT client = {p.x - w->rect.left - cc.left, p.y - w->rect.top - cc.top};
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = *it;
        if (!(c->style & WS_VISIBLE))
            continue;
        if (Window* hit = window_hit_within(c, client))
            return hit;
    }
    return w;
}

Window* window_hit_test(POINT screen)
{
    WindowSystem* ws = window_system();
    // Top-level windows are searched from the top of the z-order; hidden ones and ones being
    // destroyed are skipped.
    for (auto it = ws->top_levels.rbegin(); it != ws->top_levels.rend(); ++it) {
        Window* t = *it;
        if (!(t->style & WS_VISIBLE) || t->destroying)
            continue;
        if (Window* hit = window_hit_within(t, screen))
            return hit;
    }
    return nullptr;
}

HWND WindowFromPoint(POINT point)
{
    Window* w = window_hit_test(point);
    Window* target = w;
    // Climbs to the root, and each disabled window below the top level hands the point to its
    // parent, so the outermost such one decides. For example, a button inside a disabled group box
    // in a dialog yields the dialog. Unlike mouse_target, a disabled top-level window is still
    // returned.
    for (Window* a = w; a && a->parent; a = a->parent)
        if (a->style & WS_DISABLED)
            target = a->parent;
    return target ? target->handle : nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT point)
{
    Window* p = window_from_handle(parent);
    if (!p)
        return nullptr;
    RECT c = window_client_rect_in_window(p);
    // point is in the parent's client coordinates. A point outside the client area gives null, and
    // the parent itself is returned when no child holds the point.
    if (point.x < 0 || point.y < 0 || point.x >= c.right - c.left || point.y >= c.bottom - c.top)
        return nullptr;
    for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
        // Children are checked from the uppermost down, hidden ones included.
        if (PtInRect(&(*it)->rect, point))
            return (*it)->handle;
    }
    return parent;
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    *rect = rect_make(left, top, right, bottom);
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect)
{
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL CopyRect(LPRECT dst, const RECT* src)
{
    if (!dst || !src)
        return FALSE;
    *dst = *src;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rect)
{
    return !rect || rect_is_empty(*rect);
}

BOOL PtInRect(const RECT* rect, POINT point)
{
    // Right and bottom edges are excluded: (0,0,10,10) holds (9,9) but not (10,5).
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
           point.y < rect->bottom;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    *rect = rect_offset(*rect, dx, dy);
    return TRUE;
}

BOOL InflateRect(LPRECT rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left -= dx;
    rect->top -= dy;
    rect->right += dx;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b)
{
    if (!dst || !a || !b)
        return FALSE;
    *dst = rect_intersect(*a, *b);
    // The intersection is written to dst even when it is empty; the result reports only whether it
    // is non-empty.
    return !rect_is_empty(*dst);
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b)
{
    if (!dst || !a || !b)
        return FALSE;
    // An empty operand is ignored. An empty result is normalized to all zeros and returns FALSE.
    if (rect_is_empty(*a))
        *dst = *b;
    else if (rect_is_empty(*b))
        *dst = *a;
    else
        *dst = rect_make(std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                         std::max(a->bottom, b->bottom));
    if (rect_is_empty(*dst)) {
        *dst = rect_make(0, 0, 0, 0);
        return FALSE;
    }
    return TRUE;
}

BOOL EqualRect(const RECT* a, const RECT* b)
{
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

LONG GetDialogBaseUnits(void)
{
    // Base units of 6 across and 13 down, packed into the low and high words.
    return MAKELONG(6, 13);
}

BOOL MapDialogRect(HWND, LPRECT rect)
{
    if (!rect)
        return FALSE;
    // Dialog units: a quarter of the base width, an eighth of the base height.
    rect->left = rect->left * 6 / 4;
    // For example, (4,8,40,16) becomes (6,13,60,26); the integer division truncates.
    rect->right = rect->right * 6 / 4;
    rect->top = rect->top * 13 / 8;
    rect->bottom = rect->bottom * 13 / 8;
    return TRUE;
}

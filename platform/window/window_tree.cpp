// Window records: creation, destruction, the tree, text, long values and properties.
#include "platform/system/handle_table.h"
#include "platform/window/window_system.h"

#include <algorithm>
#include <cstring>

// Fills in CW_USEDEFAULT from the work area of the monitor holding the rectangle (0, 0, 1, 1). A
// default x also sets y, and a default width also sets height, whatever y and height held.
static void window_default_geometry(Window* w, int* x, int* y, int* width, int* height)
{
    WindowSystem* ws = window_system();
    DisplayMonitor m;
    window_monitor_for_rect(rect_make(0, 0, 1, 1), &m);
    int ww = m.work.right - m.work.left;
    int wh = m.work.bottom - m.work.top;
    if (*x == CW_USEDEFAULT) {
        // Each default position cascades 26 pixels and the cycle restarts after 8: count 0 gives
        // (32, 32) from the work area's corner, 7 gives (214, 214), and 8 gives (32, 32) again.
        int step = 26 * (ws->default_position_count++ % 8);
        *x = m.work.left + 32 + step;
        *y = m.work.top + 32 + step;
    }
    // Three quarters of the work area: 1920 x 1080 gives 1440 x 810.
    if (*width == CW_USEDEFAULT) {
        *width = ww * 3 / 4;
        *height = wh * 3 / 4;
    }
    (void)w;
}

// Inserts a top-level window at the top of its band (topmost windows stay above the rest).
static void top_levels_insert(WindowSystem* ws, Window* w)
{
    auto& v = ws->top_levels;
    // A topmost window goes to the very top; any other goes just below the lowest topmost one:
    // with [A, B, T] and only T topmost, a new N makes [A, B, N, T].
    if (w->ex_style & WS_EX_TOPMOST) {
        v.push_back(w);
        return;
    }
    size_t i = 0;
    while (i < v.size() && !(v[i]->ex_style & WS_EX_TOPMOST))
        i++;
    v.insert(v.begin() + (long)i, w);
}

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu_or_id, HINSTANCE instance, LPVOID param)
{
    WindowSystem* ws = window_system();
    // Opening the display first means the built-in classes exist before the lookup and ws->backend
    // is not null.
    window_display();
    WindowClass* cls = window_class_find(class_name);
    if (!cls)
        return nullptr;
    Window* parent_w = window_from_handle(parent);
    // A parent handle that is given but dead fails the call, rather than making a top-level
    // window.
    if (parent && !parent_w)
        return nullptr;
    if ((style & WS_CHILD) && !parent_w)
        return nullptr;
    // A parent that DestroyWindow has begun on takes no new children.
    if (parent_w && parent_w->destroying)
        return nullptr;
    if (!(style & WS_CHILD) && ws->display_refused)
        return nullptr; // no display shows it

    Window* w = new Window();
    w->cls = cls;
    w->proc = cls->proc;
    // The window starts hidden whatever the style says; ShowWindow at the end sets WS_VISIBLE
    // after WM_CREATE.
    w->style = style & ~(DWORD)WS_VISIBLE;
    w->ex_style = ex_style;
    w->instance = instance;
    w->extra.assign((size_t)cls->wnd_extra, 0);
    w->icon_big = cls->icon;
    w->icon_small = cls->icon_small;
    w->dirty = rect_make(0, 0, 0, 0);
    if (style & WS_CHILD) {
        w->parent = parent_w;
        w->id = (LONG_PTR)menu_or_id;
        // Children get no default placement: CW_USEDEFAULT becomes the parent's client origin and
        // a size of 0.
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    } else {
        // The owner is the top-level window of the parent given, so passing a child makes its
        // top-level window the owner.
        w->owner = parent_w ? window_root(parent_w) : nullptr;
        w->menu = menu_or_id;
        w->id = (LONG_PTR)menu_or_id;
        w->style |= WS_CLIPSIBLINGS;
        if (x == CW_USEDEFAULT || width == CW_USEDEFAULT)
            window_default_geometry(w, &x, &y, &width, &height);
    }
    // Sizes go into 0..32767 and positions into -32767..32767: width -5 becomes 0, x 40000 becomes
    // 32767.
    width = std::clamp(width, 0, MAX_WINDOW_EXTENT);
    height = std::clamp(height, 0, MAX_WINDOW_EXTENT);
    x = std::clamp(x, -MAX_WINDOW_EXTENT, MAX_WINDOW_EXTENT);
    y = std::clamp(y, -MAX_WINDOW_EXTENT, MAX_WINDOW_EXTENT);
    w->rect = rect_make(x, y, x + width, y + height);
    w->handle = (HWND)handle_table_add(HANDLE_KIND_WINDOW, w);
    // Nothing else has been touched yet, so deleting the record is all the undoing needed.
    if (!w->handle) {
        delete w;
        return nullptr;
    }
    HWND hwnd = w->handle;
    // The display's window exists before the record joins the tree, where other threads look.
    BackendWindow* bw = nullptr;
    if (!w->parent) {
        DisplayWindowState st = {x, y, width, height, 0, 0, (style & WS_CAPTION) != 0, 0};
        // Only owned popups without a caption that are topmost or tool windows are unmanaged.
        st.unmanaged = w->owner && (style & WS_POPUP) && !(style & WS_CAPTION) &&
                       (ex_style & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
        bw = ws->backend->window_create(hwnd, &st);
        if (w->owner && w->owner->backend)
            ws->backend->window_set_owner(bw, w->owner->backend);
        if (window_name)
            ws->backend->window_set_title(bw, window_name);
    }
    {
        // The tree and the backing store change under state_lock because other threads read them
        // while holding it; the store takes the window rectangle's size.
        std::lock_guard<std::mutex> guard(ws->state_lock);
        if (w->parent) {
            w->parent->children.push_back(w);
        } else {
            w->backend = bw;
            top_levels_insert(ws, w);
            window_resize_store(w, width, height);
        }
    }

    // The structure carries the defaulted and clamped position and size, and the class's own name
    // when it was given as an atom.
    CREATESTRUCTA cs = {param,
                        instance,
                        menu_or_id,
                        parent,
                        height,
                        width,
                        y,
                        x,
                        (LONG)style,
                        window_name,
                        IS_INTRESOURCE(class_name) ? cls->name.c_str() : class_name,
                        ex_style};
    // WM_NCCREATE returning 0, or WM_CREATE returning -1, destroys the window and fails the call.
    // After every message the handle is looked up again, as the procedure may have destroyed the
    // window and freed w.
    if (!window_call(w, WM_NCCREATE, 0, (LPARAM)&cs)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!window_from_handle(hwnd))
        return nullptr;
    if (window_call(w, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!window_from_handle(hwnd))
        return nullptr;
    RECT cr = window_client_rect_in_window(w);
    // WM_SIZE gets the client size and WM_MOVE the client origin in the parent: a window at (100,
    // 50) whose client area starts at (0, 20) inside it reports (100, 70).
    window_call(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cr.right - cr.left, cr.bottom - cr.top));
    if (!window_from_handle(hwnd))
        return nullptr;
    window_call(w, WM_MOVE, 0, MAKELPARAM(w->rect.left + cr.left, w->rect.top + cr.top));
    if (!window_from_handle(hwnd))
        return nullptr;
    if (w->icon_big && w->backend) {
        // The class icon is the display's icon for the window until WM_SETICON says otherwise.
        int iw = 0, ih = 0;
        const uint32_t* px = icon_pixels(w->icon_big, &iw, &ih);
        if (px)
            ws->backend->window_set_icon(w->backend, px, iw, ih);
    }
    // A window that ShowWindow's messages destroyed makes the call return null.
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return window_from_handle(hwnd) ? hwnd : nullptr;
}

// The whole subtree is marked before any message, so a DestroyWindow on any part of it from a
// procedure returns FALSE and CreateWindowExA refuses it as a parent.
static void window_mark_destroying(Window* w)
{
    w->destroying = 1;
    for (Window* c : w->children)
        window_mark_destroying(c);
}

// True when hwnd is root itself or lies below it; a dead handle gives 0.
static int window_in_tree(Window* root, HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    for (; w; w = w->parent)
        if (w == root)
            return 1;
    return 0;
}

std::vector<HWND> window_child_handles(const Window* w)
{
    std::vector<HWND> handles;
    handles.reserve(w->children.size());
    for (const Window* c : w->children)
        handles.push_back(c->handle);
    return handles;
}

// WM_DESTROY goes to a window before its children.
static void window_send_destroy(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return;
    window_call(w, WM_DESTROY, 0, 0);
    w = window_from_handle(hwnd);
    if (!w)
        return;
    // The handles are copied first, so a procedure that destroys a child mid-walk leaves the walk
    // intact; dead ones fail the lookup and are skipped.
    for (HWND k : window_child_handles(w))
        window_send_destroy(k);
}

// WM_NCDESTROY goes to the children first; then the record leaves the tree and its handle dies.
static void window_free_tree(HWND hwnd)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    if (!w)
        return;
    for (HWND k : window_child_handles(w))
        window_free_tree(k);
    w = window_from_handle(hwnd);
    if (!w)
        return;
    window_call(w, WM_NCDESTROY, 0, 0);
    w = window_from_handle(hwnd);
    if (!w)
        return;
    // Timers, DCs and input routing let go of the window before the record leaves the tree.
    timers_remove_window(hwnd);
    gdi_window_destroyed(hwnd);
    input_window_destroyed(w);
    BackendWindow* bw = w->backend;
    {
        std::lock_guard<std::mutex> guard(ws->state_lock);
        std::vector<Window*>& siblings = w->parent ? w->parent->children : ws->top_levels;
        auto it = std::find(siblings.begin(), siblings.end(), w);
        if (it != siblings.end())
            siblings.erase(it);
        // Once the handle is out of the table no other thread can reach the record, so the store
        // can be dropped; the swap frees its memory, which clear would keep.
        handle_table_remove((uintptr_t)hwnd);
        w->backend = nullptr;
        w->store = nullptr;
        w->store_shared = 0;
        std::vector<uint32_t>().swap(w->own_store);
        w->parent = nullptr;
        w->children.clear();
    }
    // Top-level windows still owned by this one lose their owner, so none points at the freed
    // record.
    for (Window* o : ws->top_levels)
        if (o->owner == w)
            o->owner = nullptr;
    if (bw)
        ws->backend->window_destroy(bw);
    // The record itself goes now, or when the last procedure call of it returns.
    w->destroying = 2;
    window_release_if_done(w);
}

BOOL DestroyWindow(HWND hwnd)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    // FALSE for a dead handle or one already being destroyed, which also stops re-entrant
    // destruction from a window's own messages.
    if (!w || w->destroying)
        return FALSE;
    if (!w->parent) {
        // Owned windows go first.
        std::vector<HWND> owned;
        for (Window* o : ws->top_levels)
            if (o->owner == w)
                owned.push_back(o->handle);
        for (HWND o : owned)
            DestroyWindow(o);
        // The owned windows' messages may have destroyed this window too; TRUE is returned then.
        w = window_from_handle(hwnd);
        if (!w || w->destroying)
            return TRUE;
    }
    window_mark_destroying(w);
    // The window is hidden first under state_lock; a child shows its old area in its parent again,
    // a top-level window tells the display.
    if (w->style & WS_VISIBLE) {
        RECT old = w->rect;
        {
            std::lock_guard<std::mutex> guard(ws->state_lock);
            w->style &= ~(DWORD)WS_VISIBLE;
        }
        if (w->parent)
            window_expose_in_parent(w, old);
        else
            window_sync_backend(w);
    }
    // Capture and focus are let go when they sit anywhere in the subtree, the field being cleared
    // before the message is sent.
    if (ws->capture && window_in_tree(w, ws->capture)) {
        HWND old = ws->capture;
        ws->capture = nullptr;
        SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    }
    if (ws->focus && window_in_tree(w, ws->focus)) {
        HWND old = ws->focus;
        ws->focus = nullptr;
        SendMessageA(old, WM_KILLFOCUS, 0, 0);
    }
    if (ws->active == hwnd)
        ws->active = nullptr;
    window_send_destroy(hwnd);
    window_free_tree(hwnd);
    // With no active window left, the highest visible top-level window not being destroyed becomes
    // active; the walk runs from the back because top_levels lists bottom to top.
    if (!ws->active)
        for (auto it = ws->top_levels.rbegin(); it != ws->top_levels.rend(); ++it)
            if (((*it)->style & WS_VISIBLE) && !(*it)->destroying) {
                SetActiveWindow((*it)->handle);
                break;
            }
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    return window_from_handle(hwnd) != nullptr;
}

BOOL IsWindowVisible(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    return w && window_is_visible(w);
}

BOOL IsWindowEnabled(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    // Only the window's own WS_DISABLED counts, not its ancestors'.
    return w && !(w->style & WS_DISABLED);
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    Window* p = window_from_handle(parent);
    Window* w = window_from_handle(hwnd);
    if (!p || !w)
        return FALSE;
    // Starts at the parent, so a window is not its own child; owners are not followed.
    for (w = w->parent; w; w = w->parent)
        if (w == p)
            return TRUE;
    return FALSE;
}

HWND GetParent(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return nullptr;
    // A top-level window reports its owner, or null.
    if (w->parent)
        return w->parent->handle;
    return w->owner ? w->owner->handle : nullptr;
}

HWND SetParent(HWND hwnd, HWND parent)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    Window* p = window_from_handle(parent);
    // Only children move, and never into their own subtree or onto themselves. The rectangle is
    // kept, so the window keeps its coordinates in the new parent's client area, where it joins at
    // the top and is invalidated with all its children; the old parent's handle is returned.
    if (!w || !w->parent || !p || p == w || IsChild(hwnd, parent))
        return nullptr; // only children move between parents here
    Window* old = w->parent;
    RECT r = w->rect;
    window_expose_in_parent(w, r);
    {
        std::lock_guard<std::mutex> guard(ws->state_lock);
        auto it = std::find(old->children.begin(), old->children.end(), w);
        if (it != old->children.end())
            old->children.erase(it);
        p->children.push_back(w);
        w->parent = p;
    }
    window_invalidate(w, nullptr, 1, 1);
    return old->handle;
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return nullptr;
    switch (flags) {
    case GA_PARENT:
        // A top-level window's parent is GetDesktopWindow's result, which is null here.
        return w->parent ? w->parent->handle : GetDesktopWindow();
    case GA_ROOT:
        return window_root(w)->handle;
    case GA_ROOTOWNER: {
        Window* r = window_root(w);
        // Follows owners from the top-level window until one has none.
        while (r->owner)
            r = r->owner;
        return r->handle;
    }
    }
    return nullptr;
}

HWND GetDesktopWindow(void)
{
    return nullptr;
}

HWND GetWindow(HWND hwnd, UINT cmd)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    if (!w)
        return nullptr;
    // The platform lists siblings from the top of the stacking order down.
    std::vector<Window*>& sib = w->parent ? w->parent->children : ws->top_levels;
    auto it = std::find(sib.begin(), sib.end(), w);
    // Example: children [A, B, C] bottom to top; GW_HWNDFIRST gives C, GW_HWNDNEXT of B gives A,
    // GW_HWNDPREV of B gives C.
    long i = it - sib.begin();
    switch (cmd) {
    case GW_HWNDFIRST:
        return sib.empty() ? nullptr : sib.back()->handle;
    case GW_HWNDLAST:
        return sib.empty() ? nullptr : sib.front()->handle;
    case GW_HWNDNEXT:
        return i > 0 ? sib[(size_t)i - 1]->handle : nullptr;
    case GW_HWNDPREV:
        return i + 1 < (long)sib.size() ? sib[(size_t)i + 1]->handle : nullptr;
    case GW_OWNER:
        return w->owner ? w->owner->handle : nullptr;
    case GW_CHILD:
        return w->children.empty() ? nullptr : w->children.back()->handle;
    }
    return nullptr;
}

HWND GetTopWindow(HWND hwnd)
{
    // A null handle asks for the highest top-level window.
    if (!hwnd) {
        WindowSystem* ws = window_system();
        return ws->top_levels.empty() ? nullptr : ws->top_levels.back()->handle;
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetDlgItem(HWND parent, int id)
{
    Window* p = window_from_handle(parent);
    if (!p)
        return nullptr;
    // Only direct children are searched, top down, so of two with the same id the higher one wins;
    // ids are compared as int.
    for (auto it = p->children.rbegin(); it != p->children.rend(); ++it)
        if ((int)(*it)->id == id)
            return (*it)->handle;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    // 0 for a top-level window, whose id holds its menu.
    if (!w || !w->parent)
        return 0;
    return (int)w->id;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    if (!window_from_handle(hwnd))
        return FALSE;
    // Goes through WM_SETTEXT so the procedure decides what is kept; a null text is sent as an
    // empty string.
    return (BOOL)SendMessageA(hwnd, WM_SETTEXT, 0, (LPARAM)(text ? text : ""));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // The buffer is emptied first, so it holds an empty string when the handle is dead.
    buffer[0] = 0;
    if (!window_from_handle(hwnd))
        return 0;
    return (int)SendMessageA(hwnd, WM_GETTEXT, (WPARAM)size, (LPARAM)buffer);
}

int GetWindowTextLengthA(HWND hwnd)
{
    if (!window_from_handle(hwnd))
        return 0;
    return (int)SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0);
}

// The text and title are stored by the default processing of WM_SETTEXT and WM_NCCREATE.
void window_store_text(Window* w, const char* text)
{
    w->text = text ? text : "";
    // Only top-level windows have a display window, so only they get a title.
    if (w->backend)
        window_system()->backend->window_set_title(w->backend, w->text.c_str());
}

static LONG_PTR window_get_long(Window* w, int index, size_t size)
{
    // A non-negative index is a byte offset into the class's extra bytes: with 8 extra bytes,
    // index 6 and size 4 reach byte 10, beyond the end, and give 0. memcpy reads offsets that need
    // not be aligned.
    if (index >= 0) {
        if ((size_t)index + size > w->extra.size())
            return 0;
        if (size == sizeof(LONG)) {
            LONG v;
            memcpy(&v, &w->extra[(size_t)index], sizeof v);
            return v;
        }
        LONG_PTR v;
        memcpy(&v, &w->extra[(size_t)index], sizeof v);
        return v;
    }
    switch (index) {
    case GWLP_WNDPROC:
        return (LONG_PTR)w->proc;
    case GWLP_HINSTANCE:
        return (LONG_PTR)w->instance;
    case GWLP_HWNDPARENT:
        return (LONG_PTR)(w->parent ? w->parent->handle : (w->owner ? w->owner->handle : nullptr));
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        return (LONG)w->style;
    case GWL_EXSTYLE:
        return (LONG)w->ex_style;
    case GWLP_USERDATA:
        return w->user_data;
    }
    return 0;
}

static LONG_PTR window_set_long(Window* w, int index, LONG_PTR value, size_t size)
{
    WindowSystem* ws = window_system();
    // The old value is read first; an extra-byte write out of range writes nothing and returns 0.
    LONG_PTR old = window_get_long(w, index, size);
    if (index >= 0) {
        if ((size_t)index + size > w->extra.size())
            return 0;
        if (size == sizeof(LONG)) {
            LONG v = (LONG)value;
            memcpy(&w->extra[(size_t)index], &v, sizeof v);
        } else {
            memcpy(&w->extra[(size_t)index], &value, sizeof value);
        }
        return old;
    }
    switch (index) {
    case GWLP_WNDPROC:
        w->proc = (WNDPROC)value;
        break;
    case GWLP_HINSTANCE:
        w->instance = (HINSTANCE)value;
        break;
    case GWLP_ID:
        w->id = value;
        break;
    case GWLP_USERDATA:
        w->user_data = value;
        break;
    case GWL_STYLE: {
        // Visibility changes through ShowWindow; the style keeps the current state of WS_VISIBLE.
        DWORD keep = w->style & WS_VISIBLE;
        {
            std::lock_guard<std::mutex> guard(ws->state_lock);
            w->style = ((DWORD)value & ~(DWORD)WS_VISIBLE) | keep;
        }
        if (!w->parent)
            window_sync_backend(w);
        break;
    }
    case GWL_EXSTYLE: {
        std::lock_guard<std::mutex> guard(ws->state_lock);
        w->ex_style = (DWORD)value;
        break;
    }
    // GWLP_HWNDPARENT and any unknown index change nothing and return 0.
    default:
        return 0;
    }
    return old;
}

LONG GetWindowLongA(HWND hwnd, int index)
{
    Window* w = window_from_handle(hwnd);
    // The LONG forms move 4 bytes of extra data, the pointer forms sizeof(LONG_PTR) bytes.
    return w ? (LONG)window_get_long(w, index, sizeof(LONG)) : 0;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value)
{
    Window* w = window_from_handle(hwnd);
    return w ? (LONG)window_set_long(w, index, value, sizeof(LONG)) : 0;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    Window* w = window_from_handle(hwnd);
    return w ? window_get_long(w, index, sizeof(LONG_PTR)) : 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    Window* w = window_from_handle(hwnd);
    return w ? window_set_long(w, index, value, sizeof(LONG_PTR)) : 0;
}

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data)
{
    Window* w = window_from_handle(hwnd);
    if (!w || !name)
        return FALSE;
    // Properties are a list searched by exact, case-sensitive name; a name already there has its
    // value replaced.
    for (auto& p : w->props)
        if (p.first == name) {
            p.second = data;
            return TRUE;
        }
    w->props.emplace_back(name, data);
    return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name)
{
    Window* w = window_from_handle(hwnd);
    if (!w || !name)
        return nullptr;
    for (auto& p : w->props)
        if (p.first == name)
            return p.second;
    return nullptr;
}

HANDLE RemovePropA(HWND hwnd, LPCSTR name)
{
    Window* w = window_from_handle(hwnd);
    if (!w || !name)
        return nullptr;
    // Returns the value and removes the entry; null both when the name is absent and when its
    // stored value was null.
    for (size_t i = 0; i < w->props.size(); i++)
        if (w->props[i].first == name) {
            HANDLE d = w->props[i].second;
            w->props.erase(w->props.begin() + (long)i);
            return d;
        }
    return nullptr;
}

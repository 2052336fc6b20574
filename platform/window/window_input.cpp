// Input: focus, activation, capture, key state, routing of mouse and keyboard input to windows,
// double clicks, and enabling windows.
#include "platform/test_hooks.h"
#include "platform/window/window_system.h"

#include <cstdlib>
#include <cstring>

HWND GetFocus(void)
{
    WindowSystem* ws = window_system();
    // A stored focus handle that no longer names a window is dropped here, so callers are never
    // handed a stale handle.
    if (ws->focus && !IsWindow(ws->focus))
        ws->focus = nullptr;
    return ws->focus;
}

HWND SetFocus(HWND hwnd)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    // An unknown window, or one being destroyed, gives null and leaves the focus untouched.
    if (hwnd && (!w || w->destroying))
        return nullptr;
    HWND previous = GetFocus();
    if (previous == hwnd)
        return previous;
    if (hwnd) {
        // Activating the window's top-level window may move the focus on its own.
        HWND root = window_root(w)->handle;
        if (GetActiveWindow() != root)
            SetActiveWindow(root);
        if (!IsWindow(hwnd))
            return nullptr;
    }
    // WM_ACTIVATE handlers may already have moved the focus, so it is read again; the value
    // returned is still the focus as it was on entry.
    HWND old = GetFocus();
    if (old == hwnd)
        return previous;
    // Focus is stored before WM_KILLFOCUS goes out, so the old window's handler sees the new
    // focus. If that handler moves the focus elsewhere, WM_SETFOCUS is skipped.
    ws->focus = hwnd;
    if (old)
        SendMessageA(old, WM_KILLFOCUS, (WPARAM)hwnd, 0);
    if (hwnd && ws->focus == hwnd)
        SendMessageA(hwnd, WM_SETFOCUS, (WPARAM)old, 0);
    return previous;
}

HWND GetActiveWindow(void)
{
    WindowSystem* ws = window_system();
    if (ws->active && !IsWindow(ws->active))
        ws->active = nullptr;
    return ws->active;
}

HWND SetActiveWindow(HWND hwnd)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    // Only a top-level window, or null for none, can become active; a child gives null.
    if (hwnd && (!w || w->parent))
        return nullptr;
    HWND old = GetActiveWindow();
    if (old == hwnd)
        return old;
    // Same order as SetFocus: store first, tell the old window, then tell the new one only if it
    // is still the active one.
    ws->active = hwnd;
    if (old)
        SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, (LPARAM)hwnd);
    if (hwnd && ws->active == hwnd) {
        SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, (LPARAM)old);
        w = window_from_handle(hwnd);
        // The backend is asked for keyboard focus only for a visible window that has a backend.
        if (w && w->backend && (w->style & WS_VISIBLE))
            ws->backend->window_focus(w->backend);
    }
    return old;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    SetActiveWindow(window_root(w)->handle);
    return TRUE;
}

HWND GetForegroundWindow(void)
{
    return GetActiveWindow();
}

HWND GetCapture(void)
{
    WindowSystem* ws = window_system();
    if (ws->capture && !IsWindow(ws->capture))
        ws->capture = nullptr;
    return ws->capture;
}

HWND SetCapture(HWND hwnd)
{
    WindowSystem* ws = window_system();
    if (!IsWindow(hwnd))
        return nullptr;
    HWND old = GetCapture();
    // Replacing the capture sends the old holder WM_CAPTURECHANGED carrying the new handle;
    // setting the same window again sends nothing.
    ws->capture = hwnd;
    if (old && old != hwnd)
        SendMessageA(old, WM_CAPTURECHANGED, 0, (LPARAM)hwnd);
    return old;
}

BOOL ReleaseCapture(void)
{
    WindowSystem* ws = window_system();
    HWND old = GetCapture();
    ws->capture = nullptr;
    if (old)
        SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

// Returns the previous disabled state, not success. A call that changes nothing returns without
// WM_ENABLE.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    BOOL was_disabled = (w->style & WS_DISABLED) != 0;
    if (was_disabled == !enable)
        return was_disabled;
    {
        std::lock_guard<std::mutex> guard(ws->state_lock);
        if (enable)
            w->style &= ~(DWORD)WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // Disabling clears focus and capture only when this exact window holds them; a descendant
    // holding either keeps it.
    if (!enable) {
        if (GetFocus() == hwnd)
            SetFocus(nullptr);
        if (GetCapture() == hwnd)
            ReleaseCapture();
    }
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled;
}

BOOL window_accept_close_while_disabled(HWND hwnd, BOOL accept)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return FALSE;
    w->close_while_disabled = accept ? 1 : 0;
    return TRUE;
}

SHORT GetKeyState(int vkey)
{
    if (vkey < 0 || vkey > 255)
        return 0;
    // Only the down bit is reported; no toggle state is kept. Keys outside 0..255 read as up.
    return (window_system()->key_down[vkey] & 0x80) ? (SHORT)0x8000 : 0;
}

SHORT GetAsyncKeyState(int vkey)
{
    return GetKeyState(vkey);
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    *point = window_system()->cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    window_system()->cursor = POINT{x, y};
    return TRUE;
}

UINT GetDoubleClickTime(void)
{
    return DOUBLE_CLICK_MS;
}

// Clears every input handle that still names the window being destroyed, including the first press
// of a pending double click.
void input_window_destroyed(Window* w)
{
    WindowSystem* ws = window_system();
    if (ws->focus == w->handle)
        ws->focus = nullptr;
    if (ws->capture == w->handle)
        ws->capture = nullptr;
    if (ws->active == w->handle)
        ws->active = nullptr;
    if (ws->click_hwnd == w->handle)
        ws->click_hwnd = nullptr;
}

static WPARAM mouse_key_flags(void)
{
    WindowSystem* ws = window_system();
    WPARAM f = 0;
    if (ws->key_down[VK_LBUTTON] & 0x80)
        f |= MK_LBUTTON;
    if (ws->key_down[VK_RBUTTON] & 0x80)
        f |= MK_RBUTTON;
    if (ws->key_down[VK_MBUTTON] & 0x80)
        f |= MK_MBUTTON;
    if (ws->key_down[VK_SHIFT] & 0x80)
        f |= MK_SHIFT;
    if (ws->key_down[VK_CONTROL] & 0x80)
        f |= MK_CONTROL;
    return f;
}

// Where a mouse event goes: the capture window, else the deepest visible window under the point;
// a disabled window hands it to its nearest enabled ancestor, and a disabled top-level window
// swallows it. Null when nobody gets it.
static Window* mouse_target(POINT screen)
{
    // Capture takes every mouse event with no hit test, even when the capturing window is
    // disabled.
    if (HWND c = GetCapture())
        return window_from_handle(c);
    Window* w = window_hit_test(screen);
    if (!w)
        return nullptr;
    // A disabled window takes its subtree with it: the input goes to the parent of the
    // outermost disabled window on the way down, and a disabled top-level window swallows it.
    Window* target = w;
    for (Window* a = w; a; a = a->parent)
        if (a->style & WS_DISABLED)
            target = a->parent;
    return target;
}

static void input_mouse_event(UINT kind, int button, int delta, int x, int y)
{
    WindowSystem* ws = window_system();
    POINT screen = {x, y};
    ws->cursor = screen;
    static const int button_vk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    // WM_LBUTTONDOWN and WM_LBUTTONUP stand for any button here, with button 0..2 meaning left,
    // right and middle. Any other button is dropped after the cursor moves but before key state
    // changes.
    if (kind == WM_LBUTTONDOWN || kind == WM_LBUTTONUP) {
        if (button < 0 || button > 2)
            return;
        ws->key_down[button_vk[button]] = kind == WM_LBUTTONDOWN ? 0x80 : 0;
    }
    // The wheel goes to the focus, or else the active window, with no hit test. The delta sits in
    // the high word of wParam and screen coordinates sit in lParam.
    if (kind == WM_MOUSEWHEEL) {
        HWND f = GetFocus();
        if (!f)
            f = GetActiveWindow();
        if (!f)
            return;
        QueuedMessage m;
        memset(&m, 0, sizeof m);
        m.msg.hwnd = f;
        m.msg.message = WM_MOUSEWHEEL;
        m.msg.wParam = MAKEWPARAM((WORD)mouse_key_flags(), (WORD)(short)delta);
        m.msg.lParam = MAKELPARAM((WORD)(short)x, (WORD)(short)y);
        m.msg.pt = screen;
        queue_post(m);
        return;
    }
    Window* w = mouse_target(screen);
    if (!w)
        return;
    POINT client = screen;
    ScreenToClient(w->handle, &client);
    UINT msg = WM_MOUSEMOVE;
    if (kind == WM_LBUTTONDOWN || kind == WM_LBUTTONUP) {
        static const UINT downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        static const UINT ups[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
        msg = kind == WM_LBUTTONDOWN ? downs[button] : ups[button];
    }
    DWORD now = (DWORD)window_clock_ms();
    RECT cr = window_client_rect_in_window(w);
    if (!GetCapture() &&
        (client.x < 0 || client.y < 0 || client.x >= cr.right - cr.left || client.y >= cr.bottom - cr.top)) {
        // The non-client part (the menu bar strip, a border) gets the WM_NC* messages, with
        // the hit-test code and the screen point; the menus handle the strip.
        if (kind == WM_LBUTTONDOWN && GetActiveWindow() != window_root(w)->handle)
            SetActiveWindow(window_root(w)->handle);
        QueuedMessage m;
        memset(&m, 0, sizeof m);
        m.msg.hwnd = w->handle;
        // The WM_NC* messages lie at the same fixed offset from their client counterparts, so one
        // subtraction converts moves and all button messages. HTMENU is used only above the client
        // area of a top-level window.
        m.msg.message = msg - (WM_MOUSEMOVE - WM_NCMOUSEMOVE);
        m.msg.wParam = (!w->parent && client.y < 0) ? HTMENU : HTBORDER;
        m.msg.lParam = MAKELPARAM((WORD)(short)screen.x, (WORD)(short)screen.y);
        m.msg.time = now;
        m.msg.pt = screen;
        queue_post(m);
        return;
    }
    // A press first activates the target's top-level window; activation runs window procedures
    // that may destroy w.
    if (kind == WM_LBUTTONDOWN) {
        HWND root = window_root(w)->handle;
        if (GetActiveWindow() != root) {
            SetActiveWindow(root);
            w = window_from_handle(w->handle);
            if (!w)
                return;
        }
        // The second press of a double click replaces the WM_xBUTTONDOWN, for classes that ask.
        int is_double = ws->click_hwnd == w->handle && ws->click_button == button &&
                        now - ws->click_time <= DOUBLE_CLICK_MS &&
                        abs(screen.x - ws->click_point.x) <= DOUBLE_CLICK_DISTANCE &&
                        abs(screen.y - ws->click_point.y) <= DOUBLE_CLICK_DISTANCE;
        // A double click needs the same window and button, the time window and the distance limit
        // around the first press, and a class with CS_DBLCLKS. Clearing click_hwnd makes a third
        // quick press start a new pair.
        if (is_double && (w->cls->style & CS_DBLCLKS)) {
            // The DBLCLK messages sit at the same offset from the DOWN messages for all three
            // buttons.
            msg += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
            ws->click_hwnd = nullptr;
        } else {
            ws->click_hwnd = w->handle;
            ws->click_button = button;
            ws->click_time = now;
            ws->click_point = screen;
        }
    }
    // WM_SETCURSOR is sent at once, while the move itself is queued after it.
    if (kind == WM_MOUSEMOVE && !GetCapture()) {
        // The window (or, first, its parents) chooses the pointer's shape; by default the class cursor.
        HWND target = w->handle;
        SendMessageA(target, WM_SETCURSOR, (WPARAM)target, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        w = window_from_handle(target);
        if (!w)
            return;
    }
    QueuedMessage m;
    memset(&m, 0, sizeof m);
    m.msg.hwnd = w->handle;
    m.msg.message = msg;
    m.msg.wParam = mouse_key_flags();
    m.msg.lParam = MAKELPARAM((WORD)(short)client.x, (WORD)(short)client.y);
    m.msg.time = now;
    m.msg.pt = screen;
    queue_post(m);
}

void display_event_mouse_move(int x, int y)
{
    input_mouse_event(WM_MOUSEMOVE, 0, 0, x, y);
}

void display_event_mouse_button(int button, int down, int x, int y)
{
    input_mouse_event(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, button, 0, x, y);
}

void display_event_mouse_wheel(int delta, int x, int y)
{
    input_mouse_event(WM_MOUSEWHEEL, 0, delta, x, y);
}

void display_event_key(int vkey, int down, const char* text)
{
    WindowSystem* ws = window_system();
    if (vkey <= 0 || vkey > 255)
        return;
    int was_down = (ws->key_down[vkey] & 0x80) != 0;
    // Key state is updated before any target is found, so GetKeyState sees the key even when no
    // window receives it.
    ws->key_down[vkey] = down ? 0x80 : 0;
    // The sided keys also move the generic ones.
    if (vkey == VK_LSHIFT || vkey == VK_RSHIFT)
        ws->key_down[VK_SHIFT] = down ? 0x80 : 0;
    if (vkey == VK_LCONTROL || vkey == VK_RCONTROL)
        ws->key_down[VK_CONTROL] = down ? 0x80 : 0;
    if (vkey == VK_LMENU || vkey == VK_RMENU)
        ws->key_down[VK_MENU] = down ? 0x80 : 0;
    HWND target = GetFocus();
    if (!target)
        target = GetActiveWindow();
    if (!target)
        return;
    Window* w = window_from_handle(target);
    if (!w || (window_root(w)->style & WS_DISABLED))
        return;
    int alt = (ws->key_down[VK_MENU] & 0x80) != 0;
    QueuedMessage m;
    memset(&m, 0, sizeof m);
    m.msg.hwnd = target;
    // F10 is a system key like Alt: it enters the menu bar.
    int sys = alt || vkey == VK_F10;
    // Releasing Alt yields WM_SYSKEYUP even though key_down[VK_MENU] is already cleared, because
    // the key itself is checked.
    m.msg.message =
        down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN)
             : (sys || vkey == VK_MENU || vkey == VK_LMENU || vkey == VK_RMENU ? WM_SYSKEYUP : WM_KEYUP);
    m.msg.wParam = (WPARAM)vkey;
    // Repeat count 1; bit 30 the previous state, bit 31 the transition, bit 29 Alt.
    DWORD lp = 1;
    if (alt)
        lp |= 1u << 29;
    // A first press gives lParam 1, and an auto-repeat also sets bit 30. A release sets bits 30
    // and 31, plus bit 29 if Alt is still held.
    if (!down || was_down)
        lp |= 1u << 30;
    if (!down)
        lp |= 1u << 31;
    m.msg.lParam = (LPARAM)lp;
    m.msg.pt = ws->cursor;
    // Text is capped at one byte less than the field, and the memset keeps it terminated.
    if (down && text)
        strncpy(m.text, text, sizeof m.text - 1);
    queue_post(m);
}

void display_event_text(const char* utf8)
{
    WindowSystem* ws = window_system();
    HWND target = GetFocus();
    if (!target)
        target = GetActiveWindow();
    Window* w = window_from_handle(target);
    if (!w || !utf8 || (window_root(w)->style & WS_DISABLED))
        return;
    // One WM_CHAR is queued per byte, so a multi-byte UTF-8 character arrives as several messages.
    for (const char* p = utf8; *p; p++) {
        QueuedMessage m;
        memset(&m, 0, sizeof m);
        m.msg.hwnd = target;
        m.msg.message = WM_CHAR;
        m.msg.wParam = (unsigned char)*p;
        m.msg.lParam = 1;
        m.msg.pt = ws->cursor;
        queue_post(m);
    }
}

void test_inject_mouse_move(int x, int y)
{
    display_event_mouse_move(x, y);
}

void test_inject_mouse_button(int button, int down, int x, int y)
{
    display_event_mouse_button(button, down, x, y);
}

void test_inject_mouse_wheel(int delta, int x, int y)
{
    display_event_mouse_wheel(delta, x, y);
}

void test_inject_key(int vkey, int down, const char* text)
{
    display_event_key(vkey, down, text);
}

void display_event_activate(HWND hwnd, int active)
{
    Window* w = window_from_handle(hwnd);
    if (!w || w->parent)
        return;
    // Deactivation leaves the active window unchanged and only closes menu tracking.
    if (!active) {
        // Another program took the keyboard: an open menu closes, as it would on a click there.
        menu_cancel_tracking();
        return;
    }
    if (w->style & WS_DISABLED) {
        // A disabled window (the owner of a modal dialog) is not activated: the display's choice
        // goes to the uppermost visible, enabled window it owns, or nowhere.
        WindowSystem* ws = window_system();
        Window* found = nullptr;
        // Searches from the top of the z-order and follows each window's owner chain, so windows
        // owned indirectly also qualify.
        for (auto it = ws->top_levels.rbegin(); it != ws->top_levels.rend() && !found; ++it)
            for (Window* o = (*it)->owner; o; o = o->owner)
                if (o == w && ((*it)->style & WS_VISIBLE) && !((*it)->style & WS_DISABLED) &&
                    !(*it)->destroying) {
                    found = *it;
                    break;
                }
        if (!found)
            return;
        hwnd = found->handle;
    }
    if (GetActiveWindow() != hwnd)
        SetActiveWindow(hwnd);
}

// Shared helpers for the control tests (header only: each test file is its own program): a
// parent window that records the commands and notifications its controls send.
#pragma once

#include "platform/controls/commctrl.h"
#include "platform/test_hooks.h"
#include "platform/windows.h"

#include <functional>
#include <string>
#include <vector>

struct ParentEvent {
    UINT msg;  // WM_COMMAND or WM_NOTIFY
    UINT code; // notification code (HIWORD(wParam) for WM_COMMAND)
    int id;    // control id
    HWND from; // the control
    int item;  // list views: iItem
    UINT new_state;
    UINT old_state;
    UINT changed;
};

inline std::vector<ParentEvent>& parent_events(void)
{
    static std::vector<ParentEvent> events;
    return events;
}

// Called inside the parent's WM_NOTIFY handling, after the event was recorded.
inline std::function<void(const NMHDR*)>& parent_notify_hook(void)
{
    static std::function<void(const NMHDR*)> hook;
    return hook;
}

// The colours the parent gives its statics (text, background), none when 0xFFFFFFFF.
inline COLORREF& parent_static_text(void)
{
    static COLORREF c = CLR_INVALID;
    return c;
}
inline HBRUSH& parent_static_brush(void)
{
    static HBRUSH b = nullptr;
    return b;
}

inline LRESULT CALLBACK parent_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_COMMAND) {
        ParentEvent e = {};
        e.msg = msg;
        e.code = HIWORD(wparam);
        e.id = LOWORD(wparam);
        e.from = (HWND)lparam;
        parent_events().push_back(e);
        return 0;
    }
    if (msg == WM_NOTIFY) {
        const NMHDR* h = (const NMHDR*)lparam;
        ParentEvent e = {};
        e.msg = msg;
        e.code = h->code;
        e.id = (int)h->idFrom;
        e.from = h->hwndFrom;
        e.item = -2;
        if (h->code == LVN_ITEMCHANGED || h->code == NM_CLICK || h->code == NM_DBLCLK ||
            h->code == LVN_ITEMACTIVATE) {
            const NMLISTVIEW* lv = (const NMLISTVIEW*)lparam;
            e.item = lv->iItem;
            e.new_state = lv->uNewState;
            e.old_state = lv->uOldState;
            e.changed = lv->uChanged;
        }
        parent_events().push_back(e);
        if (parent_notify_hook())
            parent_notify_hook()(h);
        return 0;
    }
    if (msg == WM_CTLCOLORSTATIC && parent_static_brush()) {
        SetTextColor((HDC)wparam, parent_static_text());
        SetBkMode((HDC)wparam, TRANSPARENT);
        return (LRESULT)parent_static_brush();
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// A visible 520 x 300 parent at screen (100, 100) on the display in use, with a fresh record.
inline HWND controls_test_setup_on_current_display(void)
{
    parent_events().clear();
    parent_notify_hook() = nullptr;
    parent_static_text() = CLR_INVALID;
    parent_static_brush() = nullptr;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = parent_proc;
    wc.hbrBackground = (HBRUSH)(intptr_t)(COLOR_BTNFACE + 1);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "controls_test_parent";
    RegisterClassA(&wc);
    HWND top = CreateWindowExA(0, "controls_test_parent", "parent", WS_POPUP | WS_VISIBLE, 100, 100, 520, 300,
                               nullptr, nullptr, nullptr, nullptr);
    test_pump_until_idle();
    return top;
}

// A fresh memory display with the parent.
inline HWND controls_test_setup(void)
{
    test_use_memory_display();
    return controls_test_setup_on_current_display();
}

inline HWND make_control(const char* cls, const char* text, DWORD style, HWND parent, int x, int y, int w,
                         int h, int id)
{
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           (HMENU)(intptr_t)id, nullptr, nullptr);
}

// Press and release the left button at client point (x, y) of hwnd, pumping after each step
// so that the capture taken by the press routes the release.
inline void click_at(HWND hwnd, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    test_inject_mouse_move(p.x, p.y);
    test_pump_until_idle();
    test_inject_mouse_button(0, 1, p.x, p.y);
    test_pump_until_idle();
    test_inject_mouse_button(0, 0, p.x, p.y);
    test_pump_until_idle();
}

inline void key_press(int vkey)
{
    test_inject_key(vkey, 1, nullptr);
    test_pump_until_idle();
    test_inject_key(vkey, 0, nullptr);
    test_pump_until_idle();
}

inline std::vector<ParentEvent> events_with(UINT msg)
{
    std::vector<ParentEvent> out;
    for (const ParentEvent& e : parent_events())
        if (e.msg == msg)
            out.push_back(e);
    return out;
}

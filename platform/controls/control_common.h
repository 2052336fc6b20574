// What the built-in controls share: their state record in the window's one extra slot, the
// notifications to the parent, and the few drawing steps they have in common.
//
// Threads: window thread only.
#pragma once

#include "platform/windows.h"

// Each control class keeps one pointer of extra window bytes: its state record, made on
// WM_NCCREATE and freed on WM_NCDESTROY. After any call that may run the parent's code (a sent
// notification), the record is looked up again: the parent may have destroyed the control.
#define CONTROL_EXTRA_BYTES ((int)sizeof(void*))

inline void* control_state(HWND hwnd)
{
    return (void*)GetWindowLongPtrA(hwnd, 0);
}

inline void control_set_state(HWND hwnd, void* state)
{
    SetWindowLongPtrA(hwnd, 0, (LONG_PTR)state);
}

// WM_COMMAND with the control's id and a notification code, sent to the parent.
void control_notify_command(HWND control, WORD code);
// WM_NOTIFY sent to the parent; hdr's sender fields are filled in here. Returns the result.
LRESULT control_notify(HWND control, NMHDR* hdr, UINT code);

// A solid fill with a colour (no brush kept).
void control_fill(HDC hdc, const RECT& r, COLORREF color);
// The raised (or, pressed, sunken) two-pixel edge of a push button face.
void control_draw_button_edge(HDC hdc, RECT r, int pressed);
// The dotted focus rectangle.
void control_draw_focus(HDC hdc, const RECT& r);
// The font a control draws with: its own, or the default GUI font.
HFONT control_font(HFONT font);
// Registers one built-in class (when missing).
void control_register_class(const char* name, WNDPROC proc, UINT style, LPCSTR cursor, int background);

WNDPROC button_window_proc(void);
WNDPROC static_window_proc(void);
WNDPROC edit_window_proc(void);
WNDPROC list_view_window_proc(void);

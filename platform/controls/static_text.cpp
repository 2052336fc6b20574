// STATIC: a text (left, centred or right, wrapped at word boundaries, CR LF breaking lines,
// leading spaces kept, & underlining the next letter unless SS_NOPREFIX) or an icon. The parent
// chooses the colours through WM_CTLCOLORSTATIC.
#include "platform/controls/control_common.h"
#include "platform/window/window_system.h"

#include <string>

namespace
{

// Per-window state, allocated on WM_NCCREATE and deleted on WM_NCDESTROY. font is the handle from
// the last WM_SETFONT and icon the one from the last STM_SETICON or STM_SETIMAGE; neither handle
// is destroyed when the state is deleted.
struct StaticText {
    HFONT font;
    HICON icon;
};

StaticText* static_get(HWND hwnd)
{
    return (StaticText*)control_state(hwnd);
}

// Paints the whole client rectangle. It asks the parent for the background brush, or DefWindowProc
// when there is no parent; that handler may also set hdc's text colours. It fills the rectangle
// with the brush, then draws either the icon at its own pixel size at the top-left, or the window
// text with DrawText flags taken from the style.
void static_paint(HWND hwnd, StaticText* s, HDC hdc)
{
    DWORD style = (DWORD)GetWindowLongA(hwnd, GWL_STYLE);
    RECT r;
    GetClientRect(hwnd, &r);
    SelectObject(hdc, control_font(s->font));
    HBRUSH brush = nullptr;
    HWND parent = GetParent(hwnd);
    if (parent)
        brush = (HBRUSH)SendMessageA(parent, WM_CTLCOLORSTATIC, (WPARAM)hdc, (LPARAM)hwnd);
    else
        brush = (HBRUSH)DefWindowProcA(hwnd, WM_CTLCOLORSTATIC, (WPARAM)hdc, (LPARAM)hwnd);
    // The parent's WM_CTLCOLORSTATIC handler can destroy this window, and WM_NCDESTROY then
    // deletes s, so painting must stop here.
    if (!IsWindow(hwnd))
        return;
    if (brush)
        FillRect(hdc, &r, brush);
    // The type is a value in the bits under SS_TYPEMASK, not a set of independent flags, so it is
    // compared for equality.
    DWORD type = style & SS_TYPEMASK;
    if (type == SS_ICON) {
        int iw = 0, ih = 0;
        // With no icon, or when icon_pixels cannot give a size, only the background is painted.
        if (s->icon && icon_pixels(s->icon, &iw, &ih))
            DrawIconEx(hdc, 0, 0, s->icon, iw, ih, 0, nullptr, DI_NORMAL);
        return;
    }
    // The buffer has one extra byte for the terminator; resizing to the copied count drops it. For
    // example, "Ok" gives length 2, a buffer of 3 and n = 2. A result of 0 or less leaves the text
    // empty.
    std::string text(GetWindowTextLengthA(hwnd) + 1, '\0');
    int n = GetWindowTextA(hwnd, text.data(), (int)text.size());
    text.resize(n > 0 ? (size_t)n : 0);
    // SS_CENTER and SS_RIGHT wrap. SS_SIMPLE and SS_LEFTNOWORDWRAP draw left-aligned without
    // wrapping. Every other type, SS_LEFT included, wraps left-aligned.
    UINT format = DT_EXPANDTABS;
    if (type == SS_CENTER)
        format |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT)
        format |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP)
        format |= DT_LEFT;
    else
        format |= DT_LEFT | DT_WORDBREAK;
    if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    if (style & SS_ENDELLIPSIS)
        format |= DT_END_ELLIPSIS;
    // Grey replaces any text colour the parent set during WM_CTLCOLORSTATIC.
    if (!IsWindowEnabled(hwnd))
        SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextA(hdc, text.c_str(), (int)text.size(), &r, format);
}

LRESULT CALLBACK static_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // s is null before WM_NCCREATE and after WM_NCDESTROY; in that case every other message goes
    // to DefWindowProc.
    StaticText* s = static_get(hwnd);
    switch (msg) {
    case WM_NCCREATE:
        control_set_state(hwnd, new StaticText());
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_NCDESTROY:
        delete s;
        control_set_state(hwnd, nullptr);
        return 0;
    }
    if (!s)
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    switch (msg) {
    // Returning 1 leaves the background alone, so it is drawn only once, by static_paint.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        if (hdc)
            static_paint(hwnd, s, hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETTEXT: {
        // DefWindowProc stores the new text before the invalidation, so the repaint reads the new
        // text.
        LRESULT r = DefWindowProcA(hwnd, msg, wparam, lparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    // Repaints to switch between grey text and the parent's colours.
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETDLGCODE:
        return 0x0100; // DLGC_STATIC: never takes the focus from the dialog manager
    case WM_SETFONT:
        // The handle is stored, not copied. A nonzero LOWORD(lparam) asks for a redraw.
        s->font = (HFONT)wparam;
        if (LOWORD(lparam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return (LRESULT)s->font;
    case STM_SETICON:
    case STM_SETIMAGE: {
        // STM_SETIMAGE accepts only IMAGE_ICON; other image types return 0 and keep the icon. The
        // previous handle is returned to the caller.
        if (msg == STM_SETIMAGE && wparam != IMAGE_ICON)
            return 0;
        HICON old = s->icon;
        s->icon = (HICON)(msg == STM_SETICON ? wparam : (WPARAM)lparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return (LRESULT)old;
    }
    case STM_GETICON:
        return (LRESULT)s->icon;
    case STM_GETIMAGE:
        return wparam == IMAGE_ICON ? (LRESULT)s->icon : 0;
    // Clicks are reported to the parent only when the style has SS_NOTIFY.
    case WM_LBUTTONDOWN:
        if ((DWORD)GetWindowLongA(hwnd, GWL_STYLE) & SS_NOTIFY)
            control_notify_command(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if ((DWORD)GetWindowLongA(hwnd, GWL_STYLE) & SS_NOTIFY)
            control_notify_command(hwnd, STN_DBLCLK);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

} // namespace

// Gives code outside this file its only way to reach static_proc, which the anonymous namespace
// hides.
WNDPROC static_window_proc(void)
{
    return static_proc;
}

// BUTTON: push buttons (plain, default, with an icon). A press captures the mouse; the click
// happens on the release over the button, or with Space (on release) or Enter while focused.
#include "platform/controls/control_common.h"
#include "platform/window/window_system.h"

namespace
{

// Per-window state, created on WM_NCCREATE and freed on WM_NCDESTROY. A press can come from the
// mouse (tracking) or from Space (space). `pressed` is what is drawn and what BM_GETSTATE reports.
// `check` is only stored and returned.
struct Button {
    HICON icon;
    HFONT font;
    int tracking; // the left button went down on us and we hold the capture
    int pressed;  // drawn pushed in
    int space;    // Space is held down on us
    UINT check;   // BST_* of check boxes (kept for BM_GETCHECK / BM_SETCHECK)
};

Button* button_get(HWND hwnd)
{
    return (Button*)control_state(hwnd);
}

// Repaints only on a change, so mouse moves while tracking do not invalidate again and again.
void button_set_pressed(HWND hwnd, Button* b, int pressed)
{
    if (b->pressed == pressed)
        return;
    b->pressed = pressed;
    InvalidateRect(hwnd, nullptr, FALSE);
}

int button_point_inside(HWND hwnd, LPARAM lparam)
{
    RECT r;
    GetClientRect(hwnd, &r);
    // GET_X_LPARAM and GET_Y_LPARAM are signed. While the mouse is captured, a pointer left of or
    // above the button gives negative coordinates, which PtInRect counts as outside.
    POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    return PtInRect(&r, p);
}

void button_click(HWND hwnd)
{
    control_notify_command(hwnd, BN_CLICKED);
}

void button_paint(HWND hwnd, Button* b, HDC hdc)
{
    DWORD style = (DWORD)GetWindowLongA(hwnd, GWL_STYLE);
    RECT r;
    GetClientRect(hwnd, &r);
    // The parent may choose the colours; a push button keeps its face colour.
    HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageA(parent, WM_CTLCOLORBTN, (WPARAM)hdc, (LPARAM)hwnd);
    // WM_CTLCOLORBTN runs the parent's code, so the state is fetched again rather than trusting
    // `b`.
    b = button_get(hwnd); // the parent may have destroyed us meanwhile
    if (!b)
        return;
    control_fill(hdc, r, GetSysColor(COLOR_BTNFACE));
    RECT face = r;
    // A default push button gets a one-pixel dark frame, and its edge is drawn one pixel further
    // in.
    if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        FrameRect(hdc, &face, GetSysColorBrush(COLOR_3DDKSHADOW));
        InflateRect(&face, -1, -1);
    }
    control_draw_button_edge(hdc, face, b->pressed);
    // When pressed, the icon or text moves one pixel down and right, which looks pushed in.
    int shift = b->pressed ? 1 : 0;
    int enabled = IsWindowEnabled(hwnd);
    if ((style & BS_ICON) && b->icon) {
        int iw = 0, ih = 0;
        // The icon keeps its own size, centred; a small button shows it over the edge.
        const uint32_t* px = icon_pixels(b->icon, &iw, &ih);
        if (px) {
            // For a 40x30 client area and a 32x32 icon, x = (40 - 32) / 2 = 4 and y = (30 - 32) /
            // 2 = -1, so the icon overlaps the top edge.
            int x = (r.right - r.left - iw) / 2 + shift;
            int y = (r.bottom - r.top - ih) / 2 + shift;
            DrawIconEx(hdc, x, y, b->icon, iw, ih, 0, nullptr, DI_NORMAL);
        }
    } else {
        char text[512];
        GetWindowTextA(hwnd, text, sizeof text);
        SelectObject(hdc, control_font(b->font));
        SetBkMode(hdc, TRANSPARENT);
        RECT tr = face;
        InflateRect(&tr, -2, -2);
        OffsetRect(&tr, shift, shift);
        if (!enabled) {
            // Etched: the highlight one pixel down and right under the grey text.
            RECT er = tr;
            OffsetRect(&er, 1, 1);
            SetTextColor(hdc, GetSysColor(COLOR_BTNHIGHLIGHT));
            DrawTextA(hdc, text, -1, &er, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        SetTextColor(hdc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        DrawTextA(hdc, text, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (GetFocus() == hwnd && !(style & BS_ICON)) {
        RECT fr = face;
        // The focus rectangle sits 3 pixels inside the face. A face 6 pixels wide shrinks to zero
        // width, and no rectangle is drawn.
        InflateRect(&fr, -3, -3);
        if (fr.right > fr.left && fr.bottom > fr.top)
            control_draw_focus(hdc, fr);
    }
}

LRESULT CALLBACK button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    Button* b = button_get(hwnd);
    switch (msg) {
    case WM_NCCREATE:
        control_set_state(hwnd, new Button());
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_NCDESTROY:
        delete b;
        control_set_state(hwnd, nullptr);
        return 0;
    }
    // Messages that arrive before WM_NCCREATE, or after the state is gone, get default handling.
    if (!b)
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        if (hdc)
            button_paint(hwnd, b, hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetFocus(hwnd);
        // SetFocus sends focus messages that may destroy the button, so the state is fetched
        // again.
        b = button_get(hwnd);
        if (!b)
            return 0;
        // The capture keeps mouse moves and the release coming while the pointer is outside the
        // button.
        SetCapture(hwnd);
        b->tracking = 1;
        button_set_pressed(hwnd, b, 1);
        return 0;
    case WM_MOUSEMOVE:
        if (b->tracking)
            button_set_pressed(hwnd, b, button_point_inside(hwnd, lparam));
        return 0;
    case WM_LBUTTONUP: {
        if (!b->tracking)
            return 0;
        int inside = button_point_inside(hwnd, lparam);
        // Tracking is cleared before ReleaseCapture so the WM_CAPTURECHANGED it causes does
        // nothing. The click is sent last, once the button is back in its normal state.
        b->tracking = 0;
        button_set_pressed(hwnd, b, 0);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        if (inside)
            button_click(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Capture lost to another window cancels the press without a click.
        if ((HWND)lparam != hwnd && b->tracking) {
            b->tracking = 0;
            button_set_pressed(hwnd, b, 0);
        }
        return 0;
    case WM_KEYDOWN:
        // Bit 30 is set for auto-repeat, so only the first Space press counts. Enter clicks on
        // every key-down, repeats included.
        if (wparam == VK_SPACE && !(lparam & (1 << 30))) {
            b->space = 1;
            button_set_pressed(hwnd, b, 1);
        } else if (wparam == VK_RETURN) {
            button_click(hwnd);
        }
        return 0;
    case WM_KEYUP:
        // Releasing Space clicks only when the press began on this button.
        if (wparam == VK_SPACE && b->space) {
            b->space = 0;
            button_set_pressed(hwnd, b, 0);
            button_click(hwnd);
        }
        return 0;
    case WM_CHAR:
        return 0;
    case WM_GETDLGCODE: {
        // The dialog manager's answers: a button, a default or ordinary push button.
        DWORD kind = (DWORD)GetWindowLongA(hwnd, GWL_STYLE) & BS_TYPEMASK;
        LRESULT code = 0x2000; // DLGC_BUTTON
        if (kind == BS_DEFPUSHBUTTON)
            code |= 0x0010; // DLGC_DEFPUSHBUTTON
        else if (kind == BS_PUSHBUTTON)
            code |= 0x0020; // DLGC_UNDEFPUSHBUTTON
        return code;
    }
    case WM_SETFOCUS:
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        // Losing focus while Space is held cancels the press, and no click follows.
        if (b->space) {
            b->space = 0;
            button_set_pressed(hwnd, b, 0);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcA(hwnd, msg, wparam, lparam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case WM_SETFONT:
        // Only the handle is kept. LOWORD(lparam) asks for a redraw.
        b->font = (HFONT)wparam;
        if (LOWORD(lparam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return (LRESULT)b->font;
    case BM_SETIMAGE: {
        if (wparam != IMAGE_ICON)
            return 0;
        // The previous icon is returned, not destroyed.
        HICON old = b->icon;
        b->icon = (HICON)lparam;
        InvalidateRect(hwnd, nullptr, FALSE);
        return (LRESULT)old;
    }
    case BM_GETIMAGE:
        return wparam == IMAGE_ICON ? (LRESULT)b->icon : 0;
    case BM_CLICK:
        button_click(hwnd);
        return 0;
    case BM_GETSTATE:
        return (LRESULT)(b->check | (b->pressed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0));
    case BM_SETSTATE:
        button_set_pressed(hwnd, b, wparam ? 1 : 0);
        return 0;
    case BM_GETCHECK:
        return (LRESULT)b->check;
    case BM_SETCHECK:
        // Only the checked and indeterminate bits are kept.
        b->check = (UINT)wparam & (BST_CHECKED | BST_INDETERMINATE);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case BM_SETSTYLE: {
        DWORD style = (DWORD)GetWindowLongA(hwnd, GWL_STYLE);
        // Replaces the low 16 style bits (the button style) and keeps the window-style bits. For
        // example, it can switch BS_PUSHBUTTON to BS_DEFPUSHBUTTON.
        style = (style & ~(DWORD)0xFFFF) | ((DWORD)wparam & 0xFFFF);
        SetWindowLongA(hwnd, GWL_STYLE, (LONG)style);
        if (LOWORD(lparam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

} // namespace

WNDPROC button_window_proc(void)
{
    return button_proc;
}

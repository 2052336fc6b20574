// Notifications and drawing steps shared by the built-in controls.
#include "platform/controls/control_common.h"

// The control's dialog id goes in the low word and the code in the high word. A control without a
// parent notifies nobody.
void control_notify_command(HWND control, WORD code)
{
    HWND parent = GetParent(control);
    if (!parent)
        return;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM((WORD)GetDlgCtrlID(control), code), (LPARAM)control);
}

// The sender fields are filled only when there is a parent; without one, hdr is left untouched and
// 0 comes back. Because the message is sent, the parent's handler has run by the time its answer
// is returned.
LRESULT control_notify(HWND control, NMHDR* hdr, UINT code)
{
    HWND parent = GetParent(control);
    if (!parent)
        return 0;
    hdr->hwndFrom = control;
    hdr->idFrom = (UINT_PTR)GetDlgCtrlID(control);
    hdr->code = code;
    return SendMessageA(parent, WM_NOTIFY, (WPARAM)hdr->idFrom, (LPARAM)hdr);
}

// A brush is created and deleted for each fill, so callers keep nothing alive between fills.
void control_fill(HDC hdc, const RECT& r, COLORREF color)
{
    HBRUSH b = CreateSolidBrush(color);
    FillRect(hdc, &r, b);
    DeleteObject(b);
}

// The line is a filled rectangle whose right and bottom edges are exclusive, so (x0, y0, x1, y0 +
// 1) is one pixel high.
static void edge_line(HDC hdc, int x0, int y0, int x1, int y1, COLORREF color)
{
    RECT r = {x0, y0, x1, y1};
    control_fill(hdc, r, color);
}

// Raised means highlight along the top and left, dark shadow along the bottom and right, plus a
// shadow line just inside the bottom and right once the face is bigger than 3x3. For example, r =
// (0,0,10,6) gives a light top line over x 0..8 at y 0, a dark bottom line at y 5 and an inner
// shadow over x 1..8 at y 4.
void control_draw_button_edge(HDC hdc, RECT r, int pressed)
{
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    COLORREF dark = GetSysColor(COLOR_3DDKSHADOW);
    if (pressed) {
        // Sunken: one dark line all round, the shadow inside it.
        FrameRect(hdc, &r, (HBRUSH)GetSysColorBrush(COLOR_3DDKSHADOW));
        InflateRect(&r, -1, -1);
        FrameRect(hdc, &r, (HBRUSH)GetSysColorBrush(COLOR_BTNSHADOW));
        return;
    }
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w < 2 || h < 2)
        return;
    edge_line(hdc, r.left, r.top, r.right - 1, r.top + 1, light);
    edge_line(hdc, r.left, r.top, r.left + 1, r.bottom - 1, light);
    edge_line(hdc, r.left, r.bottom - 1, r.right, r.bottom, dark);
    edge_line(hdc, r.right - 1, r.top, r.right, r.bottom, dark);
    if (w > 3 && h > 3) {
        edge_line(hdc, r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1, shadow);
        edge_line(hdc, r.right - 2, r.top + 1, r.right - 1, r.bottom - 1, shadow);
    }
}

// Every second pixel is set along each edge, starting at the corner; the right and bottom lines
// lie on the last pixel inside r.
void control_draw_focus(HDC hdc, const RECT& r)
{
    COLORREF c = GetSysColor(COLOR_BTNTEXT);
    for (int x = r.left; x < r.right; x += 2) {
        SetPixel(hdc, x, r.top, c);
        SetPixel(hdc, x, r.bottom - 1, c);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        SetPixel(hdc, r.left, y, c);
        SetPixel(hdc, r.right - 1, y, c);
    }
}

// A null handle, as from a control that never got WM_SETFONT, stands for the stock
// DEFAULT_GUI_FONT.
HFONT control_font(HFONT font)
{
    return font ? font : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

// GetClassInfoA with a null instance finds a class already registered under name, and then nothing
// changes. background is a system colour index stored as index + 1; a negative one leaves no
// brush.
void control_register_class(const char* name, WNDPROC proc, UINT style, LPCSTR cursor, int background)
{
    WNDCLASSA probe;
    if (GetClassInfoA(nullptr, name, &probe))
        return;
    WNDCLASSA wc = {};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = CONTROL_EXTRA_BYTES;
    wc.hCursor = LoadCursorA(nullptr, cursor);
    wc.hbrBackground = background >= 0 ? (HBRUSH)(intptr_t)(background + 1) : nullptr;
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

// Popup menu windows (class "#32768"): their layout and their drawing. They are top-level
// windows owned by the menu's owner, shown without activation, and draw what the tracking loop
// says they show.
#include "platform/menus/menu_windows.h"

#include "platform/window/window_system.h"

namespace
{

// The class name windows of this kind are registered and created under.
const char POPUP_CLASS[] = "#32768";

// Paint draws only what the tracker reports for this window. A window that is no longer a tracked
// level is just validated, so it draws nothing.
LRESULT popup_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HMENU menu;
        const PopupLayout* layout;
        int hot;
        if (dc && menu_tracking_popup_view(hwnd, &menu, &layout, &hot))
            menu_popup_paint(dc, menu, *layout, hot);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // the paint covers every pixel
    case WM_MOUSEACTIVATE:
        return 3; // MA_NOACTIVATE: the owner keeps the focus while its menu is open
    case WM_ACTIVATE:
        // Answered here without default handling.
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void popup_class_ensure(void)
{
    // Registers the class once; later calls find it and return.
    if (window_class_find(POPUP_CLASS))
        return;
    WNDCLASSA wc = {};
    // `CS_SAVEBITS` asks for the pixels under the popup to be kept, so closing it need not make
    // the windows beneath repaint.
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = popup_proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = POPUP_CLASS;
    RegisterClassA(&wc);
}

// Releases the screen DC on every way out of the scope that made it.
struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc()
    {
        ReleaseDC(nullptr, dc);
    }
};

// A check mark of 2 x 2 dots, 8 pixels wide, with its top-left at x, y.
void draw_check(HDC dc, int x, int y, COLORREF color)
{
    // Dot column i (2 pixels square) starts `rise[i]` pixels down. The columns run from x to x +
    // 8, falling to the middle and then rising to the right.
    static const int rise[7] = {3, 4, 5, 4, 3, 2, 1};
    for (int i = 0; i < 7; i++)
        menu_fill(dc, RECT{x + i, y + rise[i], x + i + 2, y + rise[i] + 2}, color);
}

// A triangle pointing right, 4 pixels wide and 7 high, centred on y.
void draw_arrow(HDC dc, int x, int y, COLORREF color)
{
    for (int i = 0; i < 4; i++)
        menu_fill(dc, RECT{x + i, y - 3 + i, x + i + 1, y + 4 - i}, color);
}

} // namespace

void menus_register_classes(void)
{
    popup_class_ensure();
}

// Rows are stacked from the top border, and their right edges are filled in only once the width is
// known. For example, with a 16-pixel font the rows are max(20, 22) = 22 high. Two items with
// texts up to 50 pixels wide give width max(80, 50 + 22 + 22 + 6) = 100 and height 3 + 22 + 22 + 3
// = 50.
void menu_popup_layout(HMENU menu, PopupLayout* out)
{
    out->rows.clear();
    Menu* m = menu_from_handle(menu);
    ScreenDc screen;
    int row_height = std::max(MENU_POPUP_MIN_ROW, menu_text_height(screen.dc) + 6);
    int text_width = 0;
    int y = MENU_POPUP_BORDER;
    if (m)
        for (const MenuItem& it : m->items) {
            int h = (it.type & MFT_SEPARATOR) ? MENU_POPUP_SEPARATOR_HEIGHT : row_height;
            out->rows.push_back(RECT{MENU_POPUP_BORDER, y, 0, y + h});
            y += h;
            if (!(it.type & MFT_SEPARATOR))
                text_width = std::max(text_width, menu_text_width(screen.dc, it.text));
        }
    out->width = std::max(MENU_POPUP_MIN_WIDTH, text_width + MENU_POPUP_CHECK_COLUMN +
                                                    MENU_POPUP_ARROW_COLUMN + 2 * MENU_POPUP_BORDER);
    out->height = y + MENU_POPUP_BORDER;
    if (out->rows.empty())
        out->height = 2 * MENU_POPUP_BORDER + 4; // an empty popup still shows as a small box
    for (RECT& r : out->rows)
        r.right = out->width - MENU_POPUP_BORDER;
}

HWND menu_popup_create(HWND owner, int level)
{
    popup_class_ensure();
    // Created at the origin with a 1 x 1 size; the tracker moves and sizes it. `GWLP_USERDATA`
    // holds the level index.
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, POPUP_CLASS, "", WS_POPUP, 0, 0, 1, 1,
                                owner, nullptr, nullptr, nullptr);
    if (hwnd)
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, level);
    return hwnd;
}

void menu_popup_paint(HDC dc, HMENU menu, const PopupLayout& layout, int hot)
{
    RECT all = {0, 0, layout.width, layout.height};
    menu_fill(dc, all, sys_color(COLOR_MENU));
    FrameRect(dc, &all, GetSysColorBrush(COLOR_BTNSHADOW));
    Menu* m = menu_from_handle(menu);
    if (!m)
        return;
    // Bounded by both counts, so a menu that changed since it was laid out never indexes past
    // either.
    for (size_t i = 0; i < layout.rows.size() && i < m->items.size(); i++) {
        const MenuItem& it = m->items[i];
        const RECT& row = layout.rows[i];
        if (it.type & MFT_SEPARATOR) {
            int mid = (row.top + row.bottom) / 2;
            menu_fill(dc, RECT{row.left + 2, mid - 1, row.right - 2, mid}, sys_color(COLOR_BTNSHADOW));
            menu_fill(dc, RECT{row.left + 2, mid, row.right - 2, mid + 1}, sys_color(COLOR_BTNHIGHLIGHT));
            continue;
        }
        COLORREF text = sys_color(COLOR_MENUTEXT);
        if ((int)i == hot) {
            menu_fill(dc, row, sys_color(COLOR_MENUHILIGHT));
            text = sys_color(COLOR_HIGHLIGHTTEXT);
        }
        // Gray wins over the highlight's text colour.
        if (it.state & MF_GRAYED)
            text = sys_color(COLOR_GRAYTEXT);
        int mid = (row.top + row.bottom) / 2;
        if (it.state & MF_CHECKED)
            draw_check(dc, row.left + 7, mid - 4, text);
        if (it.submenu)
            draw_arrow(dc, row.right - MENU_POPUP_ARROW_COLUMN / 2 - 2, mid, text);
        menu_draw_text(dc, it.text, row.left + MENU_POPUP_CHECK_COLUMN, row, text);
    }
}

// Points in the border belong to no row and give -1. `PtInRect` leaves out the right and bottom
// edges, so adjacent rows never both match.
int menu_popup_row_at(const PopupLayout& layout, POINT client)
{
    for (size_t i = 0; i < layout.rows.size(); i++)
        if (PtInRect(&layout.rows[i], client))
            return (int)i;
    return -1;
}

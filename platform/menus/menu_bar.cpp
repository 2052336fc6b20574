// The menu bar of a top-level window: attaching it, laying out and drawing its strip in the
// non-client area, and the default processing that starts tracking it (a press on the strip,
// Alt pressed and released alone, F10, Alt and a mnemonic).
#include "platform/menus/menu_windows.h"

#include "platform/window/window_system.h"

#include <memory>

namespace
{

// Pairs GetWindowDC with ReleaseDC for the same window. unique_ptr skips the deleter when the DC
// is null.
struct DcDeleter {
    HWND hwnd;
    void operator()(HDC__* dc) const
    {
        ReleaseDC(hwnd, dc);
    }
};
typedef std::unique_ptr<HDC__, DcDeleter> WindowDc;

WindowDc window_dc(HWND hwnd)
{
    return WindowDc(GetWindowDC(hwnd), DcDeleter{hwnd});
}

// Alt went down and nothing else happened before it came up: the menu bar's key.
int alt_alone = 0;

int is_alt(WPARAM vkey)
{
    return vkey == VK_MENU || vkey == VK_LMENU || vkey == VK_RMENU;
}

} // namespace

std::vector<RECT> menu_bar_layout(Window* top)
{
    std::vector<RECT> rects;
    Menu* m = menu_from_handle(top->menu);
    // Child windows and windows without a live menu have no strip. Rectangles are window-relative,
    // one per item in item order, so indexes match m->items.
    if (!m || top->parent)
        return rects;
    WindowDc dc = window_dc(top->handle);
    if (!dc)
        return rects;
    int x = 0;
    for (const MenuItem& it : m->items) {
        // Separators take only the padding width; text items take their text width plus padding on
        // both sides. For example, text 30 px wide with padding 6 takes 42 px.
        int width = (it.type & MFT_SEPARATOR)
                        ? MENU_BAR_ITEM_PADDING
                        : menu_text_width(dc.get(), it.text) + 2 * MENU_BAR_ITEM_PADDING;
        rects.push_back(RECT{x, 0, x + width, MENU_BAR_HEIGHT});
        x += width;
    }
    return rects;
}

int menu_bar_item_at(Window* top, POINT screen)
{
    // The point is made window-relative by subtracting the window's screen origin, matching the
    // layout. m is read only when the layout is non-empty, which requires a live menu.
    POINT p = {screen.x - top->rect.left, screen.y - top->rect.top};
    std::vector<RECT> rects = menu_bar_layout(top);
    Menu* m = menu_from_handle(top->menu);
    for (size_t i = 0; i < rects.size(); i++)
        if (PtInRect(&rects[i], p) && !(m->items[i].type & MFT_SEPARATOR))
            return (int)i;
    return -1;
}

void menu_bar_paint(Window* top)
{
    if (top->parent || !top->menu || !window_is_visible(top))
        return;
    HWND hwnd = top->handle;
    RECT client = window_client_rect_in_window(top);
    // The strip spans the window's full width, down to the top of the client area. A window whose
    // client area starts at or above 0 has no strip to paint.
    RECT strip = {0, 0, top->rect.right - top->rect.left, client.top};
    if (strip.bottom <= 0)
        return;
    std::vector<RECT> rects = menu_bar_layout(top);
    WindowDc dc = window_dc(hwnd);
    if (!dc)
        return;
    FillRect(dc.get(), &strip, GetSysColorBrush(COLOR_MENUBAR));
    Menu* m = menu_from_handle(top->menu);
    if (!m)
        return; // a dead menu leaves an empty strip
    int hot = menu_tracking_bar_hot(hwnd);
    for (size_t i = 0; i < rects.size() && i < m->items.size(); i++) {
        const MenuItem& it = m->items[i];
        if (it.type & MFT_SEPARATOR)
            continue;
        COLORREF text = sys_color(COLOR_MENUTEXT);
        if ((int)i == hot) {
            menu_fill(dc.get(), rects[i], sys_color(COLOR_MENUHILIGHT));
            text = sys_color(COLOR_HIGHLIGHTTEXT);
        }
        // A greyed item that is hot keeps the highlight fill, but its text stays grey.
        if (it.state & MF_GRAYED)
            text = sys_color(COLOR_GRAYTEXT);
        menu_draw_text(dc.get(), it.text, rects[i].left + MENU_BAR_ITEM_PADDING, rects[i], text);
    }
}

void menu_default_input(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return;
    HWND root = window_root(w)->handle;
    switch (msg) {
    case WM_NCLBUTTONDOWN:
        // A press on the strip of a top-level window becomes SC_MOUSEMENU, with the press position
        // kept in lparam.
        if (wparam == HTMENU && !w->parent)
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTMENU, lparam);
        break;
    case WM_SYSKEYDOWN:
        if (is_alt(wparam)) {
            // Bit 30 of lparam is the previous key state. Only a fresh Alt press arms alt_alone;
            // any other key or character disarms it.
            if (!(lparam & (1 << 30))) // not a repeat
                alt_alone = 1;
        } else {
            alt_alone = 0;
            // F10 opens keyboard tracking on the root window with no mnemonic (lparam 0).
            if (wparam == VK_F10)
                SendMessageA(root, WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        break;
    case WM_SYSKEYUP:
        if (is_alt(wparam) && alt_alone) {
            alt_alone = 0;
            SendMessageA(root, WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        break;
    case WM_SYSCHAR:
        alt_alone = 0;
        // Only characters above space are passed on as a mnemonic, so Alt+space does not open the
        // menu bar.
        if (wparam > ' ')
            SendMessageA(root, WM_SYSCOMMAND, SC_KEYMENU, (LPARAM)wparam);
        break;
    case WM_KEYDOWN:
        alt_alone = 0;
        break;
    }
}

void menu_system_command(HWND hwnd, WPARAM wparam, LPARAM lparam)
{
    Window* w = window_from_handle(hwnd);
    if (!w || w->parent)
        return;
    // The low four bits of wparam are masked off because they are not part of the command.
    // SC_MOUSEMENU carries x and y in lparam; SC_KEYMENU carries the mnemonic or 0.
    if ((wparam & 0xFFF0) == SC_MOUSEMENU)
        menu_track_bar_mouse(hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    else if ((wparam & 0xFFF0) == SC_KEYMENU)
        menu_track_bar_keyboard(hwnd, (int)lparam);
}

BOOL SetMenu(HWND hwnd, HMENU menu)
{
    Window* w = window_from_handle(hwnd);
    // A null menu is accepted and detaches the current one. A handle that is not a live menu is
    // refused, as is any child window.
    if (!w || w->parent || (menu && !menu_from_handle(menu)))
        return FALSE;
    window_set_menu(w, menu);
    return TRUE;
}

HMENU GetMenu(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    if (!w || w->parent)
        return nullptr;
    return w->menu;
}

BOOL DrawMenuBar(HWND hwnd)
{
    Window* w = window_from_handle(hwnd);
    if (!w || w->parent)
        return FALSE;
    // Repaints the strip at once instead of queueing an update.
    menu_bar_paint(w);
    return TRUE;
}

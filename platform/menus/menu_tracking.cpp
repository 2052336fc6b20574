// Tracking menus: the modal loop that runs while a popup menu or the menu bar is open. It reads
// the thread's mouse and keyboard input itself (the owner holds the mouse capture meanwhile, so
// every mouse message comes with its screen point) and dispatches every other message, so
// timers, paints and posted messages keep flowing. A chosen item is posted to the owner as
// WM_COMMAND once the menus are closed.
#include "platform/menus/menu_windows.h"

#include "platform/test_hooks.h"
#include "platform/window/window_system.h"

#include <vector>

namespace
{

struct PopupLevel {
    HMENU menu;
    HWND window;
    int hot;       // highlighted row, -1 none
    int opened_by; // the row of the level below (or the bar item) that opened it
    PopupLayout layout;
    RECT screen; // the window's rectangle
};

struct MenuTracker {
    HWND owner;
    HMENU bar; // the owner's menu bar while it is tracked; null for TrackPopupMenu
    int bar_hot;
    std::vector<PopupLevel> levels; // innermost last
    UINT flags;
    int done;
    int chosen; // 1 when `command` was chosen
    UINT command;
    unsigned seen_changes; // menu_change_count when the popups were last laid out
};

MenuTracker* tracker = nullptr;

Window* owner_top(MenuTracker* t)
{
    Window* w = window_from_handle(t->owner);
    return w ? window_root(w) : nullptr;
}

void bar_repaint(MenuTracker* t)
{
    if (!t->bar)
        return;
    if (Window* top = owner_top(t))
        menu_bar_paint(top);
}

void level_invalidate(const PopupLevel& l)
{
    InvalidateRect(l.window, nullptr, FALSE);
}

void close_levels_from(MenuTracker* t, size_t first)
{
    while (t->levels.size() > first) {
        HWND w = t->levels.back().window;
        t->levels.pop_back();
        DestroyWindow(w);
    }
}

// Places a popup of size w x h at x, y, kept on the monitor of that point; when it does not fit
// to the right (below), it goes to the left of flip_x (above flip_y) when those are given.
RECT place_popup(int x, int y, int w, int h, const int* flip_x, const int* flip_y)
{
    DisplayMonitor m;
    window_monitor_for_rect(RECT{x, y, x + 1, y + 1}, &m);
    RECT area = {m.left, m.top, m.left + m.width, m.top + m.height};
    if (x + w > area.right)
        x = flip_x && *flip_x - w >= area.left ? *flip_x - w : area.right - w;
    if (y + h > area.bottom)
        y = flip_y && *flip_y - h >= area.top ? *flip_y - h : area.bottom - h;
    x = std::max<int>(x, area.left);
    y = std::max<int>(y, area.top);
    return RECT{x, y, x + w, y + h};
}

// Lays a level out again for its menu as it stands, and resizes its window.
void level_relayout(PopupLevel* l)
{
    menu_popup_layout(l->menu, &l->layout);
    int w = l->layout.width, h = l->layout.height;
    if (w != l->screen.right - l->screen.left || h != l->screen.bottom - l->screen.top) {
        l->screen = place_popup(l->screen.left, l->screen.top, w, h, nullptr, nullptr);
        MoveWindow(l->window, l->screen.left, l->screen.top, w, h, TRUE);
    }
    if (l->hot >= (int)l->layout.rows.size())
        l->hot = -1;
    level_invalidate(*l);
}

// Opens `menu` as a new innermost level. The owner hears WM_INITMENUPOPUP first and may change
// the menu (or destroy things): everything is looked up again afterwards.
int open_level(MenuTracker* t, HMENU menu, int opened_by, int x, int y, const int* flip_x, const int* flip_y)
{
    if (!(t->flags & TPM_NONOTIFY))
        SendMessageA(t->owner, WM_INITMENUPOPUP, (WPARAM)menu, MAKELPARAM(opened_by < 0 ? 0 : opened_by, 0));
    if (t->done || !IsWindow(t->owner) || !menu_from_handle(menu)) {
        if (!IsWindow(t->owner))
            t->done = 1;
        return 0;
    }
    PopupLevel l{};
    l.menu = menu;
    l.hot = -1;
    l.opened_by = opened_by;
    menu_popup_layout(menu, &l.layout);
    l.screen = place_popup(x, y, l.layout.width, l.layout.height, flip_x, flip_y);
    l.window = menu_popup_create(t->owner, (int)t->levels.size());
    if (!l.window)
        return 0;
    MoveWindow(l.window, l.screen.left, l.screen.top, l.layout.width, l.layout.height, FALSE);
    t->levels.push_back(l);
    ShowWindow(l.window, SW_SHOWNOACTIVATE);
    UpdateWindow(l.window);
    return 1;
}

int item_opens_popup(HMENU menu, int row, HMENU* popup)
{
    Menu* m = menu_from_handle(menu);
    if (!m || row < 0 || row >= (int)m->items.size())
        return 0;
    const MenuItem& it = m->items[(size_t)row];
    if (!it.submenu || !menu_from_handle(it.submenu) || (it.state & (MF_GRAYED | MF_DISABLED)))
        return 0;
    *popup = it.submenu;
    return 1;
}

// Opens the popup of the row that is hot in level i (when it has one and it is not open yet).
void open_child_of(MenuTracker* t, size_t i, int select_first);

void set_hot(MenuTracker* t, size_t i, int row)
{
    PopupLevel& l = t->levels[i];
    if (l.hot == row)
        return;
    l.hot = row;
    // Drawn at once: the highlight follows the pointer and the keys without waiting for the
    // messages queued behind them.
    level_invalidate(l);
    UpdateWindow(l.window);
}

// The next row from `from` in direction dir (+1 or -1) that can be highlighted by the keyboard:
// not a separator and not disabled; -1 when there is none.
int next_selectable(HMENU menu, int from, int dir)
{
    Menu* m = menu_from_handle(menu);
    if (!m || m->items.empty())
        return -1;
    int n = (int)m->items.size();
    int row = from;
    for (int step = 0; step < n; step++) {
        row = row < 0 ? (dir > 0 ? 0 : n - 1) : (row + dir + n) % n;
        if (menu_item_enabled(m->items[(size_t)row]))
            return row;
    }
    return -1;
}

void open_child_of(MenuTracker* t, size_t i, int select_first)
{
    PopupLevel& l = t->levels[i];
    HMENU popup;
    if (!item_opens_popup(l.menu, l.hot, &popup))
        return;
    if (t->levels.size() > i + 1 && t->levels[i + 1].menu == popup && t->levels[i + 1].opened_by == l.hot)
        return;
    close_levels_from(t, i + 1);
    if (t->levels[i].hot >= (int)t->levels[i].layout.rows.size())
        return;
    const RECT& row = t->levels[i].layout.rows[(size_t)t->levels[i].hot];
    RECT s = t->levels[i].screen;
    int flip_x = s.left;
    if (open_level(t, popup, t->levels[i].hot, s.right - 2, s.top + row.top - MENU_POPUP_BORDER, &flip_x,
                   nullptr) &&
        select_first)
        set_hot(t, t->levels.size() - 1, next_selectable(t->levels.back().menu, -1, 1));
}

// Opens the popup of bar item `item` (closing what was open), or just highlights it.
void bar_select(MenuTracker* t, int item, int open, int select_first)
{
    close_levels_from(t, 0);
    t->bar_hot = item;
    bar_repaint(t);
    Window* top = owner_top(t);
    HMENU popup;
    if (!open || !top || !item_opens_popup(t->bar, item, &popup))
        return;
    std::vector<RECT> rects = menu_bar_layout(top);
    if (item >= (int)rects.size())
        return;
    int x = top->rect.left + rects[(size_t)item].left;
    int y = top->rect.top + rects[(size_t)item].bottom;
    int flip_y = top->rect.top + rects[(size_t)item].top;
    if (open_level(t, popup, item, x, y, nullptr, &flip_y) && select_first)
        set_hot(t, 0, next_selectable(t->levels[0].menu, -1, 1));
}

void choose(MenuTracker* t, HMENU menu, int row)
{
    Menu* m = menu_from_handle(menu);
    if (!m || row < 0 || row >= (int)m->items.size())
        return;
    const MenuItem& it = m->items[(size_t)row];
    if (it.submenu || !menu_item_enabled(it))
        return;
    t->command = it.id;
    t->chosen = 1;
    t->done = 1;
}

// Keeps the open popups in step with their menus, which the owner may change (or destroy)
// while they are open: a stream menu rebuilt when the streams change, for instance.
void refresh(MenuTracker* t)
{
    if (!IsWindow(t->owner) ||
        (t->bar && (!menu_from_handle(t->bar) || GetMenu(owner_top(t)->handle) != t->bar))) {
        t->done = 1;
        return;
    }
    for (size_t i = 0; i < t->levels.size(); i++)
        if (!menu_from_handle(t->levels[i].menu) || !IsWindow(t->levels[i].window)) {
            close_levels_from(t, i);
            break;
        }
    if (t->levels.empty() && !t->bar) {
        t->done = 1; // the popup menu itself is gone
        return;
    }
    if (t->seen_changes != menu_change_count()) {
        t->seen_changes = menu_change_count();
        for (PopupLevel& l : t->levels)
            level_relayout(&l);
        bar_repaint(t);
    }
}

// The innermost level whose window holds the screen point, -1 when none.
int level_at(MenuTracker* t, POINT p)
{
    for (size_t i = t->levels.size(); i-- > 0;)
        if (PtInRect(&t->levels[i].screen, p))
            return (int)i;
    return -1;
}

int row_at(const PopupLevel& l, POINT screen)
{
    return menu_popup_row_at(l.layout, POINT{screen.x - l.screen.left, screen.y - l.screen.top});
}

int bar_item_at(MenuTracker* t, POINT p)
{
    Window* top = owner_top(t);
    if (!t->bar || !top)
        return -1;
    return menu_bar_item_at(top, p);
}

void on_mouse(MenuTracker* t, const MSG& m)
{
    POINT p = m.pt;
    int li = level_at(t, p);
    UINT msg = m.message;
    if (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONUP)
        msg += WM_MOUSEMOVE - WM_NCMOUSEMOVE;
    int press = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN ||
                msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK;
    if (li >= 0) {
        size_t i = (size_t)li;
        int row = row_at(t->levels[i], p);
        Menu* menu = menu_from_handle(t->levels[i].menu);
        if (row >= 0 && menu && (menu->items[(size_t)row].type & MFT_SEPARATOR))
            row = -1;
        if (msg == WM_MOUSEMOVE || press) {
            // Moving onto another row of a lower level closes what that level had opened.
            if (t->levels.size() > i + 1 && t->levels[i + 1].opened_by != row)
                close_levels_from(t, i + 1);
            if (t->levels.size() == i + 1 || row >= 0)
                set_hot(t, i, row);
            open_child_of(t, i, 0);
        } else if (msg == WM_LBUTTONUP || ((t->flags & TPM_RIGHTBUTTON) && msg == WM_RBUTTONUP)) {
            if (row >= 0) {
                set_hot(t, i, row);
                open_child_of(t, i, 0);
                choose(t, t->levels[i].menu, row);
            }
        }
        return;
    }
    int item = bar_item_at(t, p);
    if (item >= 0) {
        if (press) {
            if (item == t->bar_hot && !t->levels.empty())
                t->done = 1; // a press on the open item closes the menu
            else
                bar_select(t, item, 1, 0);
        } else if (msg == WM_MOUSEMOVE && item != t->bar_hot && !t->levels.empty()) {
            bar_select(t, item, 1, 0);
        } else if (msg == WM_LBUTTONUP && t->levels.empty() && item == t->bar_hot) {
            Menu* bar = menu_from_handle(t->bar);
            if (bar && !bar->items[(size_t)item].submenu)
                choose(t, t->bar, item);
        }
        return;
    }
    if (press) {
        t->done = 1; // a press outside the menus cancels them
        return;
    }
    if (msg == WM_MOUSEMOVE && !t->levels.empty()) {
        PopupLevel& inner = t->levels.back();
        if (inner.hot >= 0) {
            inner.hot = -1;
            level_invalidate(inner);
        }
    }
}

// Alt and a character, or a character in an open popup: the item with that mnemonic.
void on_char(MenuTracker* t, unsigned char c)
{
    if (c <= ' ' || c >= 0x80)
        return;
    int key = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
    HMENU menu = t->levels.empty() ? t->bar : t->levels.back().menu;
    Menu* m = menu_from_handle(menu);
    if (!m)
        return;
    int current = t->levels.empty() ? t->bar_hot : t->levels.back().hot;
    std::vector<int> matches;
    for (size_t i = 0; i < m->items.size(); i++)
        if (!(m->items[i].type & MFT_SEPARATOR) && menu_text_mnemonic(m->items[i].text) == key)
            matches.push_back((int)i);
    if (matches.empty())
        return;
    int row = matches[0];
    for (int r : matches)
        if (r > current) {
            row = r;
            break;
        }
    if (t->levels.empty()) {
        Menu* bar = m;
        if (matches.size() == 1 && !bar->items[(size_t)row].submenu)
            choose(t, t->bar, row);
        else
            bar_select(t, row, matches.size() == 1, 1);
        return;
    }
    size_t i = t->levels.size() - 1;
    set_hot(t, i, row);
    if (matches.size() > 1)
        return; // several items share the mnemonic: the key moves between them
    HMENU popup;
    if (item_opens_popup(t->levels[i].menu, row, &popup))
        open_child_of(t, i, 1);
    else
        choose(t, t->levels[i].menu, row);
}

void on_key(MenuTracker* t, const MSG& m)
{
    WPARAM vk = m.wParam;
    size_t depth = t->levels.size();
    switch (vk) {
    case VK_ESCAPE:
        if (depth > 1 || (depth == 1 && t->bar))
            close_levels_from(t, depth - 1); // back one level; the bar item stays highlighted
        else
            t->done = 1;
        return;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_F10:
        t->done = 1;
        return;
    case VK_UP:
    case VK_DOWN: {
        if (depth == 0) {
            if (vk == VK_DOWN && t->bar_hot >= 0)
                bar_select(t, t->bar_hot, 1, 1);
            return;
        }
        PopupLevel& l = t->levels.back();
        int row = next_selectable(l.menu, l.hot, vk == VK_DOWN ? 1 : -1);
        if (row >= 0)
            set_hot(t, depth - 1, row);
        return;
    }
    case VK_RIGHT: {
        HMENU popup;
        if (depth > 0 && item_opens_popup(t->levels.back().menu, t->levels.back().hot, &popup)) {
            open_child_of(t, depth - 1, 1);
            return;
        }
        if (t->bar) {
            int n = GetMenuItemCount(t->bar);
            if (n > 0)
                bar_select(t, (t->bar_hot + 1 + n) % n, depth > 0, 1);
        }
        return;
    }
    case VK_LEFT:
        if (depth > 1) {
            close_levels_from(t, depth - 1);
            return;
        }
        if (t->bar) {
            int n = GetMenuItemCount(t->bar);
            if (n > 0)
                bar_select(t, (t->bar_hot - 1 + n) % n, depth > 0, 1);
        }
        return;
    case VK_RETURN:
        if (depth == 0) {
            if (t->bar_hot >= 0) {
                HMENU popup;
                if (item_opens_popup(t->bar, t->bar_hot, &popup))
                    bar_select(t, t->bar_hot, 1, 1);
                else
                    choose(t, t->bar, t->bar_hot);
            }
            return;
        }
        {
            PopupLevel& l = t->levels.back();
            HMENU popup;
            if (item_opens_popup(l.menu, l.hot, &popup))
                open_child_of(t, depth - 1, 1);
            else
                choose(t, l.menu, l.hot);
        }
        return;
    }
    // Any other key may type a mnemonic: its characters come next.
    TranslateMessage(&m);
}

int is_mouse_message(UINT msg)
{
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_NCMOUSEMOVE && msg <= WM_NCMBUTTONUP);
}

// The loop: input goes to the menus, everything else is dispatched. Returns when the menus
// closed; the caller cleans up.
void run(MenuTracker* t)
{
    HWND shown = t->levels.empty() ? t->owner : t->levels.back().window;
    window_system_modal_loop_started(shown);
    while (!t->done) {
        refresh(t);
        if (t->done)
            break;
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            PostQuitMessage((int)m.wParam); // the quit is for the loop outside the menu
            t->done = 1;
            break;
        }
        switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            on_key(t, m);
            break;
        case WM_CHAR:
        case WM_SYSCHAR:
            on_char(t, (unsigned char)m.wParam);
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_MOUSEWHEEL:
            break;
        default:
            if (is_mouse_message(m.message))
                on_mouse(t, m);
            else
                DispatchMessageA(&m);
        }
    }
}

// Runs a tracking session to its end and tells the owner what came of it. Returns the command
// chosen, 0 when none.
UINT track(MenuTracker* t, HMENU init_menu, int first_item, int keyboard, int mnemonic, int x, int y)
{
    tracker = t;
    t->seen_changes = menu_change_count();
    HWND owner = t->owner;
    SetCapture(owner);
    if (!(t->flags & TPM_NONOTIFY)) {
        SendMessageA(owner, WM_ENTERMENULOOP, t->bar ? FALSE : TRUE, 0);
        if (IsWindow(owner))
            SendMessageA(owner, WM_INITMENU, (WPARAM)init_menu, 0);
    }
    if (!IsWindow(owner) || !menu_from_handle(init_menu))
        t->done = 1;
    if (!t->done) {
        if (!t->bar) {
            if (!open_level(t, init_menu, -1, x, y, nullptr, nullptr))
                t->done = 1;
        } else if (mnemonic) {
            on_char(t, (unsigned char)mnemonic);
            if (t->levels.empty() && !t->done)
                t->done = 1; // no item has that mnemonic: the bar is not entered
        } else {
            bar_select(t, first_item, !keyboard, 0);
        }
    }
    if (!t->done)
        run(t);
    close_levels_from(t, 0);
    t->bar_hot = -1;
    tracker = nullptr;
    bar_repaint(t);
    if (GetCapture() == owner)
        ReleaseCapture();
    if (IsWindow(owner) && !(t->flags & TPM_NONOTIFY))
        SendMessageA(owner, WM_EXITMENULOOP, t->bar ? FALSE : TRUE, 0);
    if (!t->chosen)
        return 0;
    if (!(t->flags & TPM_RETURNCMD))
        PostMessageA(owner, WM_COMMAND, MAKEWPARAM(t->command, 0), 0);
    return t->command;
}

} // namespace

void menu_cancel_tracking(void)
{
    if (!tracker || tracker->done)
        return;
    tracker->done = 1;
    PostMessageA(tracker->owner, WM_NULL, 0, 0); // the loop may be waiting: wake it to close
}

int menu_tracking_bar_hot(HWND top)
{
    if (!tracker || !tracker->bar)
        return -1;
    Window* w = owner_top(tracker);
    return w && w->handle == top ? tracker->bar_hot : -1;
}

int menu_tracking_popup_view(HWND popup, HMENU* menu, const PopupLayout** layout, int* hot)
{
    if (!tracker)
        return 0;
    for (const PopupLevel& l : tracker->levels)
        if (l.window == popup) {
            *menu = l.menu;
            *layout = &l.layout;
            *hot = l.hot;
            return 1;
        }
    return 0;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (tracker || !menu_from_handle(menu) || !IsWindow(owner))
        return FALSE;
    MenuTracker t{};
    t.owner = owner;
    t.bar_hot = -1;
    t.flags = flags;
    UINT command = track(&t, menu, 0, 0, 0, x, y);
    return (flags & TPM_RETURNCMD) ? (BOOL)command : TRUE;
}

void menu_track_bar_mouse(HWND top, POINT screen)
{
    Window* w = window_from_handle(top);
    if (tracker || !w || !menu_from_handle(w->menu))
        return;
    int item = menu_bar_item_at(w, screen);
    if (item < 0)
        return;
    MenuTracker t{};
    t.owner = top;
    t.bar = w->menu;
    t.bar_hot = -1;
    track(&t, t.bar, item, 0, 0, 0, 0);
}

void menu_track_bar_keyboard(HWND top, int key)
{
    Window* w = window_from_handle(top);
    if (tracker || !w || !menu_from_handle(w->menu) || GetMenuItemCount(w->menu) <= 0)
        return;
    MenuTracker t{};
    t.owner = top;
    t.bar = w->menu;
    t.bar_hot = -1;
    track(&t, t.bar, 0, 1, key, 0, 0);
}

// ---- Test hooks ----

int test_menu_popup_count(void)
{
    return tracker ? (int)tracker->levels.size() : 0;
}

HMENU test_menu_popup(int level)
{
    if (!tracker || level < 0 || level >= (int)tracker->levels.size())
        return nullptr;
    return tracker->levels[(size_t)level].menu;
}

HWND test_menu_popup_window(int level)
{
    if (!tracker || level < 0 || level >= (int)tracker->levels.size())
        return nullptr;
    return tracker->levels[(size_t)level].window;
}

int test_menu_hot_item(int level)
{
    if (!tracker)
        return -1;
    if (level < 0)
        return tracker->bar ? tracker->bar_hot : -1;
    if (level >= (int)tracker->levels.size())
        return -1;
    return tracker->levels[(size_t)level].hot;
}

BOOL test_menu_item_rect(int level, int item, RECT* screen)
{
    if (!tracker || !screen || level < 0 || level >= (int)tracker->levels.size())
        return FALSE;
    const PopupLevel& l = tracker->levels[(size_t)level];
    if (item < 0 || item >= (int)l.layout.rows.size())
        return FALSE;
    RECT r = l.layout.rows[(size_t)item];
    *screen =
        RECT{r.left + l.screen.left, r.top + l.screen.top, r.right + l.screen.left, r.bottom + l.screen.top};
    return TRUE;
}

BOOL test_menu_bar_item_rect(HWND hwnd, int item, RECT* screen)
{
    Window* w = window_from_handle(hwnd);
    if (!w || !screen || w->parent)
        return FALSE;
    std::vector<RECT> rects = menu_bar_layout(w);
    if (item < 0 || item >= (int)rects.size())
        return FALSE;
    RECT r = rects[(size_t)item];
    *screen =
        RECT{r.left + w->rect.left, r.top + w->rect.top, r.right + w->rect.left, r.bottom + w->rect.top};
    return TRUE;
}

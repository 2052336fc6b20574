// The menu bar of a top-level window: attaching it, and drawing its strip.
#include "platform/menus/menu_model.h"

#include "platform/window/window_system.h"

BOOL SetMenu(HWND hwnd, HMENU menu)
{
    Window* w = window_from_handle(hwnd);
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
    window_invalidate(w, nullptr, 0, 0);
    return TRUE;
}

// Tracking menus: the modal loop of popup menus and of the menu bar.
#include "platform/menus/menu_model.h"

#include "platform/window/window_system.h"

BOOL TrackPopupMenu(HMENU, UINT, int, int, int, HWND, const RECT*)
{
    return FALSE;
}

/*
 * Loads the menu bar and the context menu for the chosen language and inserts the audio and
 * subtitle submenus into both. It then sets the check and gray states of their shared commands
 * from UiState. menus_update_states uses the handles that menus_load stores, so it must run after
 * it.
 */
#include "ui/menus.h"

#include "ui/stream_menus.h"
#include "ui/ui_state.h"

int menus_load(void)
{
    g_ui.menu_bar =
        LoadMenuA(g_ui.instance, MAKEINTRESOURCEA(g_ui.chinese ? MENU_BAR_CHINESE : MENU_BAR_ENGLISH));
    g_ui.context_menu = LoadMenuA(
        g_ui.instance, MAKEINTRESOURCEA(g_ui.chinese ? CONTEXT_MENU_CHINESE : CONTEXT_MENU_ENGLISH));
    audio_menu_insert(g_ui.menu_bar, g_ui.context_menu);
    subtitle_menu_insert(g_ui.menu_bar, g_ui.context_menu);
    return 1;
}

// Replaces the item's whole state, finding the item by command ID because fByPosition is FALSE; a
// state of 0 leaves it enabled and unchecked.
static void set_state(HMENU menu, UINT command, UINT state)
{
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    info.fState = state;
    SetMenuItemInfoA(menu, command, FALSE, &info);
}

int menus_update_states(void)
{
    // The context menu resource keeps its items in its first popup, so states are set there and
    // not on the top-level handle.
    HMENU context = GetSubMenu(g_ui.context_menu, 0);
    const UINT open = g_ui.player != nullptr ? 0 : MFS_GRAYED;
    struct Row {
        UINT command;
        UINT state;
        int in_bar;
    } rows[] = {
        {CMD_KEEP_ASPECT, g_ui.keep_aspect ? (UINT)MFS_CHECKED : 0u, 1},
        {CMD_FULL_SCREEN, g_ui.full_screen ? (UINT)MFS_CHECKED : 0u, 0},
        {CMD_CLOSE_FILE, open, 1},
        {CMD_MEDIA_INFORMATION, open, 1},
        {CMD_NO_LOOP, g_ui.loop_file == 0 ? (UINT)MFS_CHECKED : 0u, 1},
        {CMD_LOOP_FILE, g_ui.loop_file == 1 ? (UINT)MFS_CHECKED : 0u, 1},
    };
    for (const Row& row : rows) {
        set_state(context, row.command, row.state);
        if (row.in_bar)
            set_state(g_ui.menu_bar, row.command, row.state);
    }
    return 1;
}

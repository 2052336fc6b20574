#include "ui/stream_menus.h"

#include "ui/ui_state.h"
#include "ui/ui_strings.h"

static HMENU g_audio_menu = nullptr;
static HMENU g_subtitle_menu = nullptr;

#define CONTEXT_AUDIO_POSITION 8
#define CONTEXT_SUBTITLE_POSITION 9

HMENU audio_submenu(void)
{
    return g_audio_menu;
}

HMENU subtitle_submenu(void)
{
    return g_subtitle_menu;
}

int audio_menu_insert(HMENU menu_bar, HMENU context_menu)
{
    g_audio_menu = CreatePopupMenu();
    InsertMenuA(GetSubMenu(context_menu, 0), CONTEXT_AUDIO_POSITION, MF_BYPOSITION | MF_POPUP,
                (UINT_PTR)g_audio_menu, ui_text(TEXT_AUDIOS));
    InsertMenuA(menu_bar, 2, MF_BYPOSITION | MF_POPUP, (UINT_PTR)g_audio_menu, ui_text(TEXT_AUDIOS));
    return 1;
}

int subtitle_menu_insert(HMENU menu_bar, HMENU context_menu)
{
    g_subtitle_menu = CreatePopupMenu();
    HMENU context = GetSubMenu(context_menu, 0);
    InsertMenuA(context, CONTEXT_SUBTITLE_POSITION, MF_BYPOSITION | MF_POPUP, (UINT_PTR)g_subtitle_menu,
                ui_text(TEXT_SUBTITLES));
    InsertMenuA(menu_bar, 3, MF_BYPOSITION | MF_POPUP, (UINT_PTR)g_subtitle_menu, ui_text(TEXT_SUBTITLES));
    InsertMenuA(context, 10, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    return 1;
}

static void set_entry_state(HMENU context_menu, int position)
{
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    info.fState = g_ui.player != nullptr ? 0 : MFS_GRAYED;
    SetMenuItemInfoA(GetSubMenu(context_menu, 0), (UINT)position, TRUE, &info);
}

static void empty_menu(HMENU menu)
{
    while (DeleteMenu(menu, 0, MF_BYPOSITION)) {
    }
}

int audio_menu_rebuild(HMENU, HMENU context_menu)
{
    empty_menu(g_audio_menu);
    set_entry_state(context_menu, CONTEXT_AUDIO_POSITION);
    if (g_ui.player != nullptr)
        AppendMenuA(g_audio_menu, MF_STRING, AUDIO_MENU_FIRST, ui_text(TEXT_NONE));
    return 1;
}

int subtitle_menu_rebuild(HMENU, HMENU context_menu)
{
    empty_menu(g_subtitle_menu);
    set_entry_state(context_menu, CONTEXT_SUBTITLE_POSITION);
    if (g_ui.player != nullptr)
        AppendMenuA(g_subtitle_menu, MF_STRING, SUBTITLE_MENU_OFF, ui_text(TEXT_NONE));
    return 1;
}

int audio_menu_update_checks(void)
{
    return g_ui.player != nullptr ? 1 : 0;
}

int subtitle_menu_update_checks(void)
{
    return g_ui.player != nullptr ? 1 : 0;
}

/*
 * Builds the Audios and Subtitles popups from the current Player's tracks and keeps them current.
 * Each popup is created once by its insert function, and that one handle goes into both the menu
 * bar and the context menu. A rebuild empties the popup and refills it; an update only moves the
 * check marks. Each item's command ID is a base plus the track index, so the command handler can
 * recover the track. Each item's text is the track number counted from 1 plus its language name.
 */
#include "ui/stream_menus.h"

#include "engine/player.h"
#include "ui/language_table.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"
#include "ui/window_helpers.h"

#include <cstdio>

// These handles are shared by every function below; they are null until the insert functions run.
static HMENU g_audio_menu = nullptr;
static HMENU g_subtitle_menu = nullptr;

HMENU audio_submenu(void)
{
    return g_audio_menu;
}

HMENU subtitle_submenu(void)
{
    return g_subtitle_menu;
}

void stream_track_name(const LanguageTag* tag, char* name, size_t size)
{
    // A tag with no language row gets the localized "Unknown". A row whose native name is empty
    // falls back to its English name.
    const LanguageEntry* row = language_lookup(tag);
    const char* text = ui_text(TEXT_UNKNOWN);
    if (row != nullptr)
        text = row->native_name[0] != 0 ? row->native_name : row->english_name;
    copy_bounded(name, text, size);
}

void stream_item_text(int track, const LanguageTag* tag, char* text, size_t size)
{
    char name[STREAM_TEXT_SIZE];
    stream_track_name(tag, name, sizeof name);
    // The text is cut at size - 1 characters by design; only a formatting error empties it.
    if (snprintf(text, size, "%.2d - %s", track + 1, name) < 0)
        text[0] = 0;
    text[size - 1] = 0;
}

int audio_menu_insert(HMENU menu_bar, HMENU context_menu)
{
    g_audio_menu = CreatePopupMenu();
    // Items are inserted by position, so the Audios insert must run before the Subtitles insert
    // for the header's positions to hold.
    InsertMenuA(GetSubMenu(context_menu, 0), CONTEXT_AUDIO_POSITION, MF_BYPOSITION | MF_POPUP,
                (UINT_PTR)g_audio_menu, ui_text(TEXT_AUDIOS));
    InsertMenuA(menu_bar, BAR_AUDIO_POSITION, MF_BYPOSITION | MF_POPUP, (UINT_PTR)g_audio_menu,
                ui_text(TEXT_AUDIOS));
    return 1;
}

int subtitle_menu_insert(HMENU menu_bar, HMENU context_menu)
{
    g_subtitle_menu = CreatePopupMenu();
    HMENU context = GetSubMenu(context_menu, 0);
    InsertMenuA(context, CONTEXT_SUBTITLE_POSITION, MF_BYPOSITION | MF_POPUP, (UINT_PTR)g_subtitle_menu,
                ui_text(TEXT_SUBTITLES));
    InsertMenuA(menu_bar, BAR_SUBTITLE_POSITION, MF_BYPOSITION | MF_POPUP, (UINT_PTR)g_subtitle_menu,
                ui_text(TEXT_SUBTITLES));
    InsertMenuA(context, CONTEXT_SUBTITLE_POSITION + 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    return 1;
}

static void set_item_state(HMENU menu, UINT item, BOOL by_position, UINT state)
{
    // MIIM_STATE replaces the whole state. MFS_CHECKED therefore also ungrays the item, and 0
    // clears the check.
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    info.fState = state;
    SetMenuItemInfoA(menu, item, by_position, &info);
}

static void empty_menu(HMENU menu)
{
    // Deleting position 0 until the call fails removes items one at a time until the popup is
    // empty.
    while (DeleteMenu(menu, 0, MF_BYPOSITION)) {
    }
}

int audio_menu_rebuild(HMENU, HMENU context_menu)
{
    HMENU context = GetSubMenu(context_menu, 0);
    empty_menu(g_audio_menu);
    // Without a player, only the context entry is grayed, and the submenu is left empty.
    if (g_ui.player == nullptr) {
        set_item_state(context, CONTEXT_AUDIO_POSITION, TRUE, MFS_GRAYED);
        return 1;
    }
    set_item_state(context, CONTEXT_AUDIO_POSITION, TRUE, MFS_ENABLED);
    const int count = player_get_audio_count(g_ui.player);
    if (count <= 0) {
        // With no audio tracks, the single "None" item shares AUDIO_MENU_FIRST with track 0.
        AppendMenuA(g_audio_menu, MF_STRING, AUDIO_MENU_FIRST, ui_text(TEXT_NONE));
        return 1;
    }
    const int current = player_get_audio_track(g_ui.player);
    for (int i = 0; i < count; i++) {
        char text[STREAM_TEXT_SIZE];
        stream_item_text(i, player_get_audio_language(g_ui.player, i), text, sizeof text);
        // Three tracks with current 1 give the IDs 2100, 2101 (checked) and 2102.
        AppendMenuA(g_audio_menu, MF_STRING | (i == current ? MF_CHECKED : 0),
                    (UINT_PTR)(AUDIO_MENU_FIRST + i), text);
    }
    return 1;
}

int subtitle_menu_rebuild(HMENU, HMENU context_menu)
{
    HMENU context = GetSubMenu(context_menu, 0);
    empty_menu(g_subtitle_menu);
    if (g_ui.player == nullptr) {
        set_item_state(context, CONTEXT_SUBTITLE_POSITION, TRUE, MFS_GRAYED);
        return 1;
    }
    set_item_state(context, CONTEXT_SUBTITLE_POSITION, TRUE, MFS_ENABLED);
    const int count = player_get_subtitle_count(g_ui.player);
    if (count <= 0) {
        // With no subtitle tracks, the single "None" item sends SUBTITLE_MENU_OFF.
        AppendMenuA(g_subtitle_menu, MF_STRING, SUBTITLE_MENU_OFF, ui_text(TEXT_NONE));
        return 1;
    }
    char text[STREAM_TEXT_SIZE];
    snprintf(text, sizeof text, "%s...", ui_text(TEXT_SELECT_SUBTITLE));
    text[sizeof text - 1] = 0;
    // The order is: the dialog item, a separator, "Close", then one item per track.
    AppendMenuA(g_subtitle_menu, MF_STRING, SUBTITLE_MENU_DIALOG, text);
    AppendMenuA(g_subtitle_menu, MF_SEPARATOR, 0, nullptr);
    const int current = player_get_subtitle_track(g_ui.player);
    // "Close" is checked when the current track is negative, meaning subtitles are off.
    AppendMenuA(g_subtitle_menu, MF_STRING | (current < 0 ? MF_CHECKED : 0), SUBTITLE_MENU_OFF,
                ui_text(TEXT_CLOSE));
    for (int i = 0; i < count; i++) {
        stream_item_text(i, player_get_subtitle_language(g_ui.player, i), text, sizeof text);
        AppendMenuA(g_subtitle_menu, MF_STRING | (i == current ? MF_CHECKED : 0),
                    (UINT_PTR)(SUBTITLE_MENU_FIRST + i), text);
    }
    return 1;
}

int audio_menu_update_checks(void)
{
    if (g_ui.player == nullptr)
        return 0;
    const int count = player_get_audio_count(g_ui.player);
    if (count <= 0)
        return 1;
    const int current = player_get_audio_track(g_ui.player);
    // Items are addressed by command ID, not by position, so the leading items of a menu do not
    // shift the indices.
    for (int i = 0; i < count; i++)
        set_item_state(g_audio_menu, (UINT)(AUDIO_MENU_FIRST + i), FALSE, i == current ? MFS_CHECKED : 0);
    return 1;
}

int subtitle_menu_update_checks(void)
{
    if (g_ui.player == nullptr)
        return 0;
    const int count = player_get_subtitle_count(g_ui.player);
    if (count <= 0)
        return 1;
    const int current = player_get_subtitle_track(g_ui.player);
    // Since SUBTITLE_MENU_FIRST is SUBTITLE_MENU_OFF + 1, k 0 is "Close" and k i+1 is track i.
    // With current -1, k 0 is checked; with current 2, SUBTITLE_MENU_OFF + 3 is checked.
    for (int k = 0; k <= count; k++)
        set_item_state(g_subtitle_menu, (UINT)(SUBTITLE_MENU_OFF + k), FALSE,
                       k == current + 1 ? MFS_CHECKED : 0);
    return 1;
}

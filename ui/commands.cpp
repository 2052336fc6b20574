#include "ui/commands.h"

#include "engine/player.h"
#include "ui/about_dialog.h"
#include "ui/file_assoc_dialog.h"
#include "ui/layout.h"
#include "ui/media_info_dialog.h"
#include "ui/menus.h"
#include "ui/open_source.h"
#include "ui/playlist.h"
#include "ui/settings.h"
#include "ui/stream_dialog.h"
#include "ui/stream_menus.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"
#include "ui/url_dialog.h"
#include "ui/window_helpers.h"

#include <cstdio>
#include <cstring>

static void open_from_playlist(HWND window, const char* path)
{
    // Paths are compared exactly: on a case-sensitive file system a.mkv and A.mkv are two files.
    if (path == nullptr || strcmp(path, g_ui.current_path) == 0)
        return;
    if (!path_fits(path)) {
        // A row whose folder and name together are longer than any path: refused, never cut.
        main_open_local_file(path, window);
        current_path_set(path);
        return;
    }
    char copy[PATH_BUFFER_SIZE];
    copy_bounded(copy, path, sizeof copy); // the path lives in the playlist's own buffer
    main_open_local_file(copy, window);
    current_path_set(copy);
    split_folder_and_name(copy, g_ui.current_folder, g_ui.current_name);
}

static void open_file_dialog(HWND window)
{
    char file[PATH_BUFFER_SIZE];
    file[0] = 0;
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window;
    ofn.hInstance = g_ui.instance;
    ofn.lpstrFilter = "All Files\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_LONGNAMES;
    if (!GetOpenFileNameA(&ofn)) {
        // A chosen path longer than the buffer is refused as one that cannot be played.
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
            MessageBoxA(window, ui_text(TEXT_CANNOT_PLAY), ui_text(TEXT_ERROR), MB_OK);
        return;
    }
    file[sizeof file - 1] = 0;
    main_open_local_file(file, window);
    current_path_set(file);
    playlist_show_folder_of(file);
}

static void open_url(HWND window)
{
    char url[PATH_BUFFER_SIZE];
    const int asked = url_dialog_ask(window, url, sizeof url);
    if (asked == 0)
        return;
    if (asked < 0) {
        // A text longer than the dialog takes is refused as one that cannot be played, not cut
        // and opened.
        main_open_source(nullptr, window);
        g_ui.current_path[0] = 0;
        playlist_select_name(g_ui.playlist_window, g_ui.current_name, 0);
        return;
    }
    main_open_source(url, window);
    current_path_set(url);
    playlist_select_name(g_ui.playlist_window, g_ui.current_name, 0);
}

static void open_bluray(HWND window)
{
    // The locator "bluray:" and the mount folder must fit a path buffer.
    char drive[PATH_BUFFER_SIZE - 7];
    if (!bluray_find_disc_drive(sizeof drive, drive)) {
        MessageBoxA(window, "Not found or can not play this bluray disc", "Warning", MB_OK);
        return;
    }
    snprintf(g_ui.current_path, PATH_BUFFER_SIZE, "bluray:%s", drive);
    char locator[PATH_BUFFER_SIZE];
    copy_bounded(locator, g_ui.current_path, sizeof locator);
    main_open_source(locator, window);
    playlist_select_name(g_ui.playlist_window, g_ui.current_name, 0);
}

static void close_file(void)
{
    main_close_source();
    playlist_select_name(g_ui.playlist_window, g_ui.current_name, 0);
    g_ui.current_path[0] = 0;
    g_ui.current_name[0] = 0;
    InvalidateRect(g_ui.video_window, nullptr, TRUE);
}

int main_on_command(HWND window, int command, LPARAM data)
{
    switch (command) {
    case CMD_OPEN_FROM_PLAYLIST:
        open_from_playlist(window, (const char*)data);
        return 1;
    case CMD_MEDIA_INFORMATION:
        media_info_dialog_show(window);
        return 1;
    case SUBTITLE_MENU_DIALOG:
        stream_dialog_show(window);
        return 1;
    case CMD_EXIT:
        PostQuitMessage(0);
        return 1;
    case CMD_CLOSE_FILE:
        close_file();
        return 1;
    case CMD_OPEN_FILE:
        open_file_dialog(window);
        return 1;
    case CMD_FULL_SCREEN:
        fullscreen_toggle();
        return 1;
    case CMD_KEEP_ASPECT:
        keep_aspect_toggle();
        return 1;
    case CMD_OPEN_URL:
        open_url(window);
        return 1;
    case CMD_FILE_ASSOCIATION:
        assoc_dialog_show(window);
        return 1;
    case CMD_ABOUT:
        about_dialog_show(window);
        return 1;
    case CMD_UPDATE:
        ShellExecuteA(nullptr, "open", settings_web_page(), nullptr, nullptr, SW_SHOW);
        return 1;
    case CMD_OPEN_BLURAY:
        open_bluray(window);
        return 1;
    case CMD_NO_LOOP:
        g_ui.loop_file = 0;
        menus_update_states();
        return 1;
    case CMD_LOOP_FILE:
        g_ui.loop_file = 1;
        menus_update_states();
        return 1;
    default:
        break;
    }
    // A stream command queued before a wait on the network reaches the window only now: the
    // Player is the waiting thread's.
    if (main_network_waiting())
        return 1;
    if (command >= SUBTITLE_MENU_OFF && command <= SUBTITLE_MENU_LAST) {
        if (g_ui.player != nullptr) {
            player_select_subtitle(g_ui.player, command - SUBTITLE_MENU_FIRST);
            subtitle_menu_update_checks();
            stream_dialog_update_selection();
        }
    } else if (command >= AUDIO_MENU_FIRST && command <= AUDIO_MENU_LAST) {
        if (g_ui.player != nullptr) {
            player_select_audio(g_ui.player, command - AUDIO_MENU_FIRST);
            audio_menu_update_checks();
        }
    }
    return 1;
}

int context_menu_show(LPARAM point)
{
    TrackPopupMenu(GetSubMenu(g_ui.context_menu, 0), 0, GET_X_LPARAM(point), GET_Y_LPARAM(point), 0,
                   g_ui.main_window, nullptr);
    return 1;
}

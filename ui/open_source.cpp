#include "ui/open_source.h"

#include "engine/player.h"
#include "output/video_renderer.h"
#include "ui/layout.h"
#include "ui/menus.h"
#include "ui/stream_dialog.h"
#include "ui/stream_menus.h"
#include "ui/toolbar.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

static int g_fail_start = 0;

void open_source_test_fail_start(int fail)
{
    g_fail_start = fail;
}

int start_player(Player* player)
{
    if (g_fail_start)
        return 0;
    return player_start(player, g_ui.renderer, g_ui.video_window);
}

void drop_engine_notifications(void)
{
    MSG message;
    while (PeekMessageA(&message, g_ui.main_window, WM_PLAYBACK_ENDED, WM_STREAMS_CHANGED, PM_REMOVE)) {
    }
}

void set_main_title(const char* path)
{
    if (path != nullptr)
        snprintf(g_ui.title_text, sizeof g_ui.title_text, "%s - %s", APP_NAME, path);
    else
        snprintf(g_ui.title_text, sizeof g_ui.title_text, "%s", APP_NAME);
    SetWindowTextA(g_ui.main_window, g_ui.title_text);
}

static void refresh_stream_menus(void)
{
    subtitle_menu_rebuild(g_ui.menu_bar, g_ui.context_menu);
    stream_dialog_refresh();
    audio_menu_rebuild(g_ui.menu_bar, g_ui.context_menu);
    menus_update_states();
    DrawMenuBar(g_ui.main_window);
}

static void destroy_player(void)
{
    if (g_ui.player == nullptr)
        return;
    player_destroy(g_ui.player);
    g_ui.player = nullptr;
    drop_engine_notifications();
}

int main_open_source(const char* path, HWND owner)
{
    // Detached first, so the toolbar never holds a player that is gone.
    toolbar_attach(g_ui.toolbar_window, nullptr);
    destroy_player();
    g_ui.player = player_create(path);
    int started = 0;
    if (g_ui.player != nullptr) {
        main_window_layout(g_ui.toolbar_window, g_ui.video_window);
        if (g_ui.renderer != nullptr) {
            renderer_destroy(g_ui.renderer);
            g_ui.renderer = nullptr;
        }
        int width = 0;
        int height = 0;
        video_fit_size(g_ui.monitor_index, g_ui.player, &width, &height);
        g_ui.renderer = renderer_create(g_ui.video_window, g_ui.monitor_index, width, height);
        started = start_player(g_ui.player);
        if (!started)
            destroy_player(); // a player whose threads could not be made shows and plays nothing
    }
    if (started) {
        toolbar_attach(g_ui.toolbar_window, g_ui.player);
        set_main_title(path);
    } else {
        // The player that went cleared the renderer's picture; a repaint puts that black on the
        // screen, so no picture of a file that is no longer open stays there.
        InvalidateRect(g_ui.video_window, nullptr, TRUE);
        MessageBoxA(owner, ui_text(TEXT_CANNOT_PLAY), ui_text(TEXT_ERROR), MB_OK);
        set_main_title(nullptr);
    }
    refresh_stream_menus();
    return 1;
}

int main_close_source(void)
{
    if (g_ui.player == nullptr)
        return 1;
    toolbar_attach(g_ui.toolbar_window, nullptr);
    destroy_player();
    set_main_title(nullptr); // nothing is open: the title names no file
    refresh_stream_menus();
    return 1;
}

int bluray_find_disc_drive(size_t size, char* buffer)
{
    if (buffer == nullptr || size < 4)
        return 0;
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; i++) {
        if (!(drives & (1u << i)))
            continue;
        char root[4] = {(char)('A' + i), ':', 0, 0};
        if (GetDriveTypeA(root) != DRIVE_CDROM)
            continue;
        DWORD flags = 0;
        if (!GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) || flags == 0)
            continue;
        char folder[1024];
        if (!drive_mount_folder(root[0], folder, (int)sizeof folder))
            continue;
        char bdmv[1100];
        snprintf(bdmv, sizeof bdmv, "%s/BDMV", folder);
        struct stat info;
        if (stat(bdmv, &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        snprintf(buffer, size, "%s", folder);
        return 1;
    }
    return 0;
}

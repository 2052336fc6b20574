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

#include "ui/window_helpers.h"

#include "ui/app.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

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

int path_fits(const char* path)
{
    return path != nullptr && strnlen(path, PATH_BUFFER_SIZE) < PATH_BUFFER_SIZE ? 1 : 0;
}

void current_path_set(const char* path)
{
    if (path_fits(path))
        copy_bounded(g_ui.current_path, path, PATH_BUFFER_SIZE);
    else
        g_ui.current_path[0] = 0;
}

// 1 while the window waits on a network step (an open, or a Play that reads again): no other
// open starts meanwhile (a drop queued before the wait), and no command reaches the Player.
static int g_network_waiting = 0;

// What the working thread and the window thread share during one wait.
struct WaitJob {
    std::atomic<int32_t> cancel{0};
    std::atomic<int32_t> done{0};
};

// Runs `work` (given the cancel flag to watch) on a thread of its own while this thread serves
// every message, as under a modal dialog: the main window and the subtitle list window take no
// input, everything else is served, and the main window's close is taken. The engine's
// notifications that come meanwhile are held and posted again after the wait, so that none is
// answered while the work uses the Player. Returns 1 when the work ended by itself (also when no
// thread could be made: it then ran here); 0 when the main window was closed during the wait: the
// work was cancelled and has ended, the held notifications are dropped, and *quit_code holds the
// quit's code, for the caller to post again once it has let go of what the work touched.
static int wait_answering(const std::function<void(const std::atomic<int32_t>*)>& work, WPARAM* quit_code)
{
    *quit_code = 0;
    auto job = std::make_shared<WaitJob>();
    const HWND main = g_ui.main_window;
    std::thread worker;
    try {
        worker = std::thread([job, &work] {
            work(&job->cancel);
            job->done = 1;
            // Wakes the wait below as a thread message: one for the main window would be refused
            // once that window is gone, and the wait would sleep for good.
            PostMessageA(nullptr, WM_NULL, 0, 0);
        });
    } catch (const std::system_error&) {
        work(nullptr);
        return 1;
    }
    const BOOL was_disabled = EnableWindow(main, FALSE);
    const HWND dialog = stream_dialog_window();
    const BOOL dialog_was_disabled = dialog != nullptr ? EnableWindow(dialog, FALSE) : TRUE;
    window_accept_close_while_disabled(main, TRUE);
    g_network_waiting = 1;
    // A quit asked for before the wait began ends the program after it, as it would have
    // without the wait; one that comes during the wait (the window was closed) gives it up.
    MSG pending;
    int deferred_quit = PeekMessageA(&pending, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) ? 1 : 0;
    int quit = 0;
    std::vector<MSG> held;
    while (!job->done.load()) {
        MSG message;
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 && deferred_quit == 1) {
            deferred_quit = 2;
            *quit_code = message.wParam;
            continue;
        }
        if (got == 0) {
            quit = 1;
            *quit_code = message.wParam;
            job->cancel = 1;
            break;
        }
        if (got < 0)
            break;
        if (message.hwnd == main && message.message >= WM_PLAYBACK_ENDED &&
            message.message <= WM_STREAMS_CHANGED)
            held.push_back(message);
        else
            app_dispatch_message(&message);
    }
    worker.join();
    g_network_waiting = 0;
    window_accept_close_while_disabled(main, FALSE);
    if (dialog != nullptr && !dialog_was_disabled && IsWindow(dialog))
        EnableWindow(dialog, TRUE);
    if (!was_disabled)
        EnableWindow(main, TRUE);
    if (quit)
        return 0;
    for (const MSG& message : held)
        PostMessageA(message.hwnd, message.message, message.wParam, message.lParam);
    if (deferred_quit == 2)
        PostQuitMessage((int)*quit_code);
    return 1;
}

Player* open_player_answering(const char* path, int32_t kind, int* abandoned)
{
    *abandoned = 0;
    Player* player = nullptr;
    WPARAM quit_code = 0;
    const std::string name = path;
    if (wait_answering(
            [&](const std::atomic<int32_t>* cancel) {
                player = player_create_as(name.c_str(), kind, cancel);
            },
            &quit_code))
        return player;
    if (player != nullptr)
        player_destroy(player);
    *abandoned = 1;
    PostQuitMessage((int)quit_code);
    return nullptr;
}

// Runs work on the Player through wait_answering. 1 when it ended by itself; -1 when the window
// was closed meanwhile: the program ends, and the paused Player with it.
static int wait_on_player(const std::function<void(const std::atomic<int32_t>*)>& work)
{
    WPARAM quit_code = 0;
    if (wait_answering(work, &quit_code))
        return 1;
    drop_engine_notifications();
    PostQuitMessage((int)quit_code);
    return -1;
}

int main_resume_player(Player* player)
{
    if (g_network_waiting)
        return 0;
    if (!player_input_failed(player))
        return player_set_paused(player, 0);
    // Its input failed: the Play reads the network again, which may wait for as long as the
    // read time-out while the network stays away.
    int read = 0;
    if (wait_on_player(
            [&](const std::atomic<int32_t>* cancel) { read = player_read_again(player, cancel); }) < 0)
        return -1;
    // Read again, it plays on from there; otherwise it stays paused, and the failure it told
    // again is queued.
    return read ? player_set_paused(player, 0) : 0;
}

int main_seek_player(Player* player, int32_t position_ms, int backward, int key_only)
{
    if (g_network_waiting)
        return 0;
    if (!player_input_failed(player))
        return player_seek(player, position_ms, backward, key_only);
    // Its input failed: the seek reads the network, which may wait for as long as the seek's
    // own time-out while the network stays away.
    int moved = 0;
    if (wait_on_player([&](const std::atomic<int32_t>*) {
            moved = player_seek(player, position_ms, backward, key_only);
        }) < 0)
        return -1;
    return moved;
}

int main_network_waiting(void)
{
    return g_network_waiting;
}

static int open_named(const char* path, int32_t kind, HWND owner)
{
    if (g_network_waiting)
        return 1;
    // Detached first, so the toolbar never holds a player that is gone.
    toolbar_attach(g_ui.toolbar_window, nullptr);
    destroy_player();
    // A name longer than any path is refused whole: cut, it would name another file or URL.
    int abandoned = 0;
    g_ui.player = path_fits(path) ? open_player_answering(path, kind, &abandoned) : nullptr;
    if (abandoned)
        return 1; // the program ends: nothing is told or laid out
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

int main_open_source(const char* path, HWND owner)
{
    return open_named(path, MEDIA_OPEN_LOCATOR, owner);
}

int main_open_local_file(const char* path, HWND owner)
{
    return open_named(path, MEDIA_OPEN_LOCAL_FILE, owner);
}

int main_close_source(void)
{
    if (g_ui.player == nullptr || g_network_waiting)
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
        char folder[PATH_BUFFER_SIZE];
        if (!drive_mount_folder(root[0], folder, (int)sizeof folder))
            continue;
        // A mount folder that does not fit the caller's buffer is no drive it can open.
        if (strlen(folder) + 1 > size)
            continue;
        const std::string bdmv = std::string(folder) + "/BDMV";
        struct stat info;
        if (stat(bdmv.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        snprintf(buffer, size, "%s", folder);
        return 1;
    }
    return 0;
}

/*
 * Starts the program and runs its one message loop. app_init allocates the three path buffers in
 * the shared UI state, registers the controls, loads strings and menus, and creates the main,
 * toolbar, video and playlist windows before the engine and the display table. app_open_argument
 * then opens the first command-line argument and refreshes the menus, layout and playlist from
 * whatever state that leaves. Every retrieved message goes through app_dispatch_message, which
 * sends Escape keys and mouse moves from child windows a second time to the main window.
 */
#include "ui/app.h"

#include "engine/player.h"
#include "output/monitor_table.h"
#include "output/video_renderer.h"
#include "ui/custom_controls.h"
#include "ui/layout.h"
#include "ui/main_window.h"
#include "ui/menus.h"
#include "ui/open_source.h"
#include "ui/playlist.h"
#include "ui/stream_menus.h"
#include "ui/toolbar.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"
#include "ui/video_window.h"
#include "ui/window_helpers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Set by app_set_arguments; WinMain reads only the entry after the program's name.
static int g_argc = 0;
static char** g_argv = nullptr;

void app_set_arguments(int argc, char** argv)
{
    g_argc = argc;
    g_argv = argv;
}

int system_language_is_chinese(void)
{
    // The five listed locale identifiers return 1; any other returns 0.
    switch (GetSystemDefaultLCID()) {
    case 0x0404:
    case 0x0804:
    case 0x0C04:
    case 0x1004:
    case 0x1404:
        return 1;
    default:
        return 0;
    }
}

int app_init(void)
{
    g_ui.current_path = (char*)malloc(PATH_BUFFER_SIZE);
    if (g_ui.current_path == nullptr)
        return 0;
    g_ui.current_folder = (char*)malloc(PATH_BUFFER_SIZE);
    if (g_ui.current_folder == nullptr)
        return 0;
    g_ui.current_name = (char*)malloc(PATH_BUFFER_SIZE);
    if (g_ui.current_name == nullptr)
        return 0;
    // The buffers start empty, so the title, the playlist and path comparisons see no path before
    // an open.
    memset(g_ui.current_path, 0, PATH_BUFFER_SIZE);
    memset(g_ui.current_folder, 0, PATH_BUFFER_SIZE);
    memset(g_ui.current_name, 0, PATH_BUFFER_SIZE);

    g_ui.chinese = system_language_is_chinese();
    INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), 0xFFFF};
    InitCommonControlsEx(&controls);
    g_ui.black_brush = CreateSolidBrush(RGB(0, 0, 0));
    g_ui.app_icon = LoadIconA(g_ui.instance, MAKEINTRESOURCEA(100));
    custom_controls_register();
    ui_strings_load_all();
    menus_load();

    g_ui.main_window = main_window_create();
    if (g_ui.main_window == nullptr)
        return 0;
    RECT client = {};
    GetClientRect(g_ui.main_window, &client);
    g_ui.toolbar_window = media_toolbar_create(g_ui.main_window);
    g_ui.video_window = video_window_create(g_ui.main_window);
    g_ui.playlist_window = playlist_window_create(g_ui.main_window, client.bottom - TOOLBAR_HEIGHT);

    // The engine starts only after the main window exists, because it is given that window and the
    // two message numbers it posts stream changes and playback ends with.
    if (!engine_init(g_ui.main_window, WM_STREAMS_CHANGED, WM_PLAYBACK_ENDED))
        return 0;
    if (!monitor_table_build())
        return 0;
    g_ui.monitor_index = 0;
    // If no primary display is reported, the first entry of the table is used.
    if (!monitor_table_get_primary(&g_ui.monitor_index))
        g_ui.monitor_index = 0;
    ShowWindow(g_ui.main_window, SW_SHOWNORMAL);
    SetFocus(g_ui.video_window);
    return 1;
}

// How the command line's argument is taken: a file that exists is a local file whatever its
// characters; otherwise a "scheme://" URL or a "bluray:" locator is a locator, and anything else
// a local file (that cannot be opened).
static int32_t argument_kind(const char* argument)
{
    struct stat status;
    // An existing path wins, so a file on disk whose name looks like a URL opens as a local file.
    if (stat(argument, &status) == 0)
        return MEDIA_OPEN_LOCAL_FILE;
    if (strncmp(argument, "bluray:", 7) == 0)
        return MEDIA_OPEN_LOCATOR;
    const char* scheme_end = strstr(argument, "://");
    if (scheme_end != nullptr && scheme_end > argument) {
        int scheme = isalpha((unsigned char)argument[0]) ? 1 : 0;
        for (const char* c = argument; scheme && c < scheme_end; c++)
            scheme = isalnum((unsigned char)*c) || *c == '+' || *c == '-' || *c == '.';
        if (scheme)
            return MEDIA_OPEN_LOCATOR;
    }
    return MEDIA_OPEN_LOCAL_FILE;
}

// Opens the command line's file. The title names the path when it opened; otherwise nothing is
// open and the title is the bare name, as after any failed open. An argument longer than any
// path is refused whole, never cut.
static void open_command_line_file(const char* argument)
{
    // path_fits is checked before the copy, so copy_bounded below does not shorten the argument.
    if (!path_fits(argument)) {
        g_ui.current_path[0] = 0;
        MessageBoxA(g_ui.main_window, ui_text(TEXT_CANNOT_PLAY), ui_text(TEXT_ERROR), MB_OK);
        set_main_title(nullptr);
        return;
    }
    copy_bounded(g_ui.current_path, argument, PATH_BUFFER_SIZE);
    split_folder_and_name(g_ui.current_path, g_ui.current_folder, g_ui.current_name);
    int abandoned = 0;
    g_ui.player = open_player_answering(g_ui.current_path, argument_kind(g_ui.current_path), &abandoned);
    if (abandoned)
        return; // the window was closed during the open: the program ends
    int started = 0;
    if (g_ui.player != nullptr) {
        int width = 0;
        int height = 0;
        // The size fitted to the chosen display sizes the renderer before playback starts.
        video_fit_size(g_ui.monitor_index, g_ui.player, &width, &height);
        g_ui.renderer = renderer_create(g_ui.video_window, g_ui.monitor_index, width, height);
        started = start_player(g_ui.player);
        if (started) {
            toolbar_attach(g_ui.toolbar_window, g_ui.player);
        } else {
            // A player that fails to start is destroyed, and pending engine notifications are
            // dropped so that the window does not act on them.
            player_destroy(g_ui.player);
            g_ui.player = nullptr;
            drop_engine_notifications();
        }
    }
    if (!started)
        MessageBoxA(g_ui.main_window, ui_text(TEXT_CANNOT_PLAY), ui_text(TEXT_ERROR), MB_OK);
    // The title names the path only after a successful start.
    set_main_title(started ? g_ui.current_path : nullptr);
}

void app_open_argument(const char* argument)
{
    if (argument != nullptr)
        open_command_line_file(argument);
    // These steps run even without an argument, so the menus, layout and playlist show the empty
    // state app_init left.
    subtitle_menu_rebuild(g_ui.menu_bar, g_ui.context_menu);
    audio_menu_rebuild(g_ui.menu_bar, g_ui.context_menu);
    menus_update_states();
    DrawMenuBar(g_ui.main_window);
    main_window_fit_to_video();
    main_window_layout(g_ui.toolbar_window, g_ui.video_window);
    playlist_fill_from_folder(g_ui.playlist_window, g_ui.current_folder);
    playlist_select_name(g_ui.playlist_window, g_ui.current_name, 1);
}

void app_dispatch_message(const MSG* message)
{
    TranslateMessage(message);
    DispatchMessageA(message);
    // Messages already aimed at the main window, thread messages without a window, and anything
    // before the main window exists are dispatched only once.
    if (message->hwnd == g_ui.main_window || g_ui.main_window == nullptr || message->hwnd == nullptr)
        return;
    // Both key down and key up of Escape are forwarded, so the main window sees a whole press from
    // whichever child had focus.
    if ((message->message == WM_KEYDOWN || message->message == WM_KEYUP) && message->wParam == VK_ESCAPE) {
        MSG again = *message;
        again.hwnd = g_ui.main_window;
        DispatchMessageA(&again);
    } else if (message->message == WM_MOUSEMOVE) {
        // The point moves from the child's client space to the main window's. A move at (10,20) in
        // a child whose client origin lies 80 right and 10 down of the main window's lands at
        // (90,30).
        POINT p = {GET_X_LPARAM(message->lParam), GET_Y_LPARAM(message->lParam)};
        ClientToScreen(message->hwnd, &p);
        ScreenToClient(g_ui.main_window, &p);
        MSG again = *message;
        again.hwnd = g_ui.main_window;
        // Each coordinate is masked to 16 bits so a negative value packs into its half in the
        // signed form that GET_X_LPARAM reads back.
        again.lParam = MAKELPARAM(p.x & 0xFFFF, p.y & 0xFFFF);
        DispatchMessageA(&again);
    }
}

void app_message_loop(void)
{
    MSG message;
    // GetMessageA returns -1 on error and 0 on quit; either one ends the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        app_dispatch_message(&message);
}

int app_pump_until_idle(void)
{
    int count = 0;
    MSG message;
    // Bounded, so that a window that never validates its paint cannot hold a test forever.
    while (count < 100000 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The quit is posted again so it stays pending for the real loop; the test pump does
            // not consume the program's end.
            PostQuitMessage((int)message.wParam);
            break;
        }
        app_dispatch_message(&message);
        count++;
    }
    return count;
}

void app_shutdown(void)
{
    if (g_ui.player != nullptr) {
        player_destroy(g_ui.player);
        g_ui.player = nullptr;
    }
    if (g_ui.renderer != nullptr) {
        renderer_destroy(g_ui.renderer);
        g_ui.renderer = nullptr;
    }
    monitor_table_free();
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    g_ui.instance = instance;
    // A failed start-up returns 0 before the argument is opened, the loop runs or shutdown
    // happens.
    if (!app_init())
        return 0;
    // The first argument after the program's name, when there is one; a command line of blanks
    // has none.
    app_open_argument(g_argc >= 2 && g_argv != nullptr ? g_argv[1] : nullptr);
    app_message_loop();
    app_shutdown();
    return 1;
}

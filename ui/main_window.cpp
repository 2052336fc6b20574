/*
 * Creates the main window and the playlist list view, and runs the main window's procedure, which
 * hands each message to the code that owns it. Sizes go to the layout, commands to
 * main_on_command, playlist notifications to the playlist, and the engine's playback-ended and
 * streams-changed messages to the two handlers here. Shared state is read from g_ui, so
 * main_window_create needs the instance, icon, brush and menu bar set there first.
 */
#include "ui/main_window.h"

#include "engine/player.h"
#include "ui/commands.h"
#include "ui/layout.h"
#include "ui/menus.h"
#include "ui/playlist.h"
#include "ui/stream_dialog.h"
#include "ui/stream_menus.h"
#include "ui/toolbar.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"

HWND main_window_create(void)
{
    WNDCLASSA wc = {};
    // CS_DBLCLKS is what lets the window receive the WM_LBUTTONDBLCLK that toggles full screen.
    // The black brush fills whatever the video window leaves uncovered, such as the bars left by
    // keep aspect.
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = g_ui.instance;
    wc.hIcon = g_ui.app_icon;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = g_ui.black_brush;
    wc.lpszClassName = APP_NAME;
    RegisterClassA(&wc);
    return CreateWindowExA(0, APP_NAME, APP_NAME, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, g_ui.menu_bar, g_ui.instance,
                           nullptr);
}

HWND playlist_window_create(HWND parent, int height)
{
    // A report-style list with single selection, no column header and a fixed child id,
    // PLAYLIST_ID, placed at the client's left edge.
    HWND list = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WC_LISTVIEWA, PLAYLIST_TITLE,
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER | LVS_REPORT |
                                    LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER,
                                0, 0, PLAYLIST_WIDTH, height, parent, (HMENU)(INT_PTR)PLAYLIST_ID,
                                g_ui.instance, nullptr);
    if (list == nullptr)
        return nullptr;
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_INFOTIP | LVS_EX_UNDERLINEHOT);
    SendMessageA(list, LVM_SETBKCOLOR, 0, (LPARAM)RGB(48, 48, 48));
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, (LPARAM)RGB(48, 48, 48));
    SendMessageA(list, LVM_SETTEXTCOLOR, 0, (LPARAM)RGB(255, 255, 255));
    SendMessageA(list, LVM_SETOUTLINECOLOR, 0, (LPARAM)RGB(0, 0, 0));
    return list;
}

// A non-zero failed means the input failed. Otherwise the file has ended: it restarts when
// loop_file is set, or else it is paused. In each case the play button is updated to match.
static void on_playback_ended(WPARAM failed)
{
    if (failed && g_ui.player != nullptr) {
        // The input failed under the playback: it stops where it is, its last picture shown, and
        // the user is told once; a seek or Play reads again.
        player_set_paused(g_ui.player, 1);
        toolbar_update_play_button(g_ui.toolbar_window);
        MessageBoxA(g_ui.main_window, ui_text(TEXT_CANNOT_PLAY), ui_text(TEXT_ERROR), MB_OK);
        return;
    }
    if (g_ui.loop_file)
        player_restart(g_ui.player);
    else
        player_set_paused(g_ui.player, 1);
    toolbar_update_play_button(g_ui.toolbar_window);
}

static void on_streams_changed(void)
{
    // Rebuilds the subtitle menus in both the menu bar and the context menu. DrawMenuBar is needed
    // for the changed bar to be repainted.
    subtitle_menu_rebuild(g_ui.menu_bar, g_ui.context_menu);
    stream_dialog_refresh();
    menus_update_states();
    DrawMenuBar(g_ui.main_window);
}

// Every message goes on to DefWindowProcA, handled or not. The exceptions are a playlist
// notification and a context menu shown here, which return directly.
LRESULT main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_SIZE:
        main_window_layout(g_ui.toolbar_window, g_ui.video_window);
        break;
    case WM_CLOSE:
        PostQuitMessage(0);
        break;
    case WM_DESTROY:
        // However the window goes (its close box, or the display destroying it from outside),
        // the program ends with it.
        PostQuitMessage(0);
        break;
    case WM_NOTIFY: {
        const NMHDR* header = (const NMHDR*)lparam;
        if (header != nullptr && g_ui.playlist_window != nullptr && header->hwndFrom == g_ui.playlist_window)
            return playlist_on_notify(g_ui.playlist_window, header, g_ui.current_folder);
        break;
    }
    case WM_CONTEXTMENU:
        // wparam is the window clicked in. Only the main window and the video window show this
        // menu, so the playlist and toolbar keep their own behaviour.
        if ((HWND)wparam == window || ((HWND)wparam == g_ui.video_window && g_ui.video_window != nullptr)) {
            context_menu_show(lparam);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (wparam == VK_ESCAPE && g_ui.full_screen)
            fullscreen_toggle();
        break;
    case WM_LBUTTONDBLCLK:
        // A double click anywhere on the main window's own client area toggles full screen.
        fullscreen_toggle();
        break;
    case WM_COMMAND:
        // The command id is the low word; lparam, the sending control, is passed on as it is.
        main_on_command(window, LOWORD(wparam), lparam);
        break;
    case WM_MOUSEMOVE:
        fullscreen_overlay_on_mouse_move(lparam, window, wparam);
        break;
    case WM_PLAYBACK_ENDED:
        on_playback_ended(wparam);
        break;
    case WM_STREAMS_CHANGED:
        on_streams_changed();
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

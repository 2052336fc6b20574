/*
 * Creates the child window the video is shown in and handles its messages. The window fills the
 * parent's client area except 32 pixels at the bottom. Paints are handed to the renderer,
 * double-clicks toggle fullscreen and dropped files go to video_window_on_drop. That function
 * opens the first name and updates the current path and the playlist. Every message except
 * WM_PAINT also reaches DefWindowProcA.
 */
#include "ui/video_window.h"

#include "output/video_renderer.h"
#include "ui/layout.h"
#include "ui/open_source.h"
#include "ui/playlist.h"
#include "ui/ui_state.h"
#include "ui/window_helpers.h"

HWND video_window_create(HWND parent)
{
    WNDCLASSA wc = {};
    // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive at all.
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = video_window_proc;
    wc.hInstance = g_ui.instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = g_ui.black_brush;
    wc.lpszClassName = VIDEO_WINDOW_CLASS;
    // On a later call the class already exists, so registration fails and the class registered
    // before is used.
    RegisterClassA(&wc);
    RECT client = {};
    GetClientRect(parent, &client);
    // Height example: a client area 20 pixels tall gives 20 - 32 < 0, so 0.
    HWND video = CreateWindowExA(0, VIDEO_WINDOW_CLASS, VIDEO_WINDOW_CLASS, WS_CHILD | WS_CLIPSIBLINGS, 0, 0,
                                 client.right, client.bottom - 32 > 0 ? client.bottom - 32 : 0, parent,
                                 nullptr, g_ui.instance, nullptr);
    if (video == nullptr)
        return nullptr;
    ShowWindow(video, SW_SHOWNORMAL);
    DragAcceptFiles(video, TRUE);
    return video;
}

void video_window_on_drop(HDROP drop)
{
    // Index 0xFFFFFFFF asks for the number of dropped files, not a name.
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    if (count == 0 || count == 0xFFFFFFFF) {
        DragFinish(drop); // an empty drop still gives its handle back
        return;
    }
    if (main_network_waiting()) {
        DragFinish(drop); // the window takes no drop while it waits on the network
        return;
    }
    char name[PATH_BUFFER_SIZE];
    name[0] = 0;
    // A name that does not fit is refused whole: cut, it would name another file.
    const UINT length = DragQueryFileA(drop, 0, nullptr, 0);
    if (length < sizeof name)
        DragQueryFileA(drop, 0, name, sizeof name);
    name[sizeof name - 1] = 0;
    DragFinish(drop);
    if (length >= sizeof name) {
        // A name too long is passed on as null and the current path is cleared, so no cut name is
        // ever kept.
        main_open_local_file(nullptr, g_ui.video_window);
        g_ui.current_path[0] = 0;
        return;
    }
    main_open_local_file(name, g_ui.video_window);
    current_path_set(name);
    playlist_show_folder_of(name);
}

LRESULT video_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint validate the region so WM_PAINT stops repeating; the picture
        // itself comes from the renderer.
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        renderer_request_present(g_ui.renderer);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        fullscreen_toggle();
        break;
    case WM_DROPFILES:
        video_window_on_drop((HDROP)wparam);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

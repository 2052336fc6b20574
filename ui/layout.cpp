/*
 * Places the main window's children, and the main window itself, around the current video, keeping
 * all its state in g_ui. main_window_layout is the centre: WM_SIZE and keep_aspect_toggle call it,
 * and it reads full_screen and keep_aspect to choose between the docked layout and the full-screen
 * one. fullscreen_toggle switches the frame and the menu bar. In full screen,
 * fullscreen_overlay_on_mouse_move shows and hides the playlist and toolbar as the pointer moves,
 * keeping playlist_shown and toolbar_shown in step with what is visible.
 */
#include "ui/layout.h"

#include "engine/player.h"
#include "output/monitor_table.h"
#include "ui/menus.h"
#include "ui/ui_state.h"

// Reads the size of g_ui.player's selected video track; on 0, width and height are left untouched.
static int current_video_size(int* width, int* height)
{
    VideoStreamInfo info = {};
    if (!player_get_video_info(g_ui.player, player_get_video_track(g_ui.player), &info))
        return 0;
    *width = info.width;
    *height = info.height;
    return 1;
}

// Starts from the monitor's size, or 0 x 0 when monitor_index gives no rectangle, then lowers each
// dimension to the video's where the video's is smaller. Example: a 1920 x 1080 display and a 1280
// x 1440 video give 1280 x 1080. Without a monitor rectangle both stay 0, since the video can only
// lower them.
int video_fit_size(int monitor_index, Player* player, int* width, int* height)
{
    RECT display = {};
    *width = 0;
    *height = 0;
    if (monitor_table_get_rect(monitor_index, &display)) {
        *width = display.right - display.left;
        *height = display.bottom - display.top;
    }
    VideoStreamInfo info = {};
    if (player_get_video_info(player, player_get_video_track(player), &info)) {
        if (info.width < *width)
            *width = info.width;
        if (info.height < *height)
            *height = info.height;
    }
    return 1;
}

// The wanted client area is the fitted video plus PLAYLIST_WIDTH across and TOOLBAR_HEIGHT down.
// It is moved to the client's screen origin, then grown by AdjustWindowRectEx into the outer
// window rectangle, counting the menu bar.
int main_window_fit_to_video(void)
{
    if (g_ui.player == nullptr || g_ui.full_screen)
        return 1;
    int w = 0;
    int h = 0;
    video_fit_size(g_ui.monitor_index, g_ui.player, &w, &h);
    RECT display = {};
    monitor_table_get_rect(g_ui.monitor_index, &display);
    const int display_width = display.right - display.left;
    const int display_height = display.bottom - display.top;
    RECT r = {0, 0, w + PLAYLIST_WIDTH, h + TOOLBAR_HEIGHT};
    POINT origin = {0, 0};
    ClientToScreen(g_ui.main_window, &origin);
    OffsetRect(&r, origin.x, origin.y);
    AdjustWindowRectEx(&r, (DWORD)GetWindowLongA(g_ui.main_window, GWL_STYLE), TRUE,
                       (DWORD)GetWindowLongA(g_ui.main_window, GWL_EXSTYLE));
    if (r.right > display_width)
        r.right = display_width;
    if (r.bottom > display_height)
        r.bottom = display_height;
    MoveWindow(g_ui.main_window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    return 1;
}

static int at_least_zero(int value)
{
    return value < 0 ? 0 : value;
}

// The toolbar always spans the client's bottom TOOLBAR_HEIGHT rows at full width. In full screen
// it and the playlist are hidden and the video area is the whole client. Otherwise the playlist
// takes the left PLAYLIST_WIDTH columns above the toolbar, and the video takes the rest.
int main_window_layout(HWND toolbar, HWND video)
{
    // The first WM_SIZE comes while the main window is being made, before its children.
    if (toolbar == nullptr || video == nullptr)
        return 1;
    RECT client = {};
    // The client size is taken from the toolbar's parent, the main window.
    GetClientRect(GetParent(toolbar), &client);
    const int W = client.right - client.left;
    const int H = client.bottom - client.top;
    int x0;
    int ah;
    if (g_ui.full_screen) {
        ShowWindow(toolbar, SW_HIDE);
        g_ui.toolbar_shown = 0;
        MoveWindow(g_ui.playlist_window, 0, 0, PLAYLIST_WIDTH, H, TRUE);
        ShowWindow(g_ui.playlist_window, SW_HIDE);
        // The hidden playlist is raised to the top of the z-order, so that when the pointer shows
        // it, it lies over the video window.
        SetWindowPos(g_ui.playlist_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        g_ui.playlist_shown = 0;
        x0 = 0;
        ah = H;
    } else {
        MoveWindow(g_ui.playlist_window, 0, 0, PLAYLIST_WIDTH, at_least_zero(H - TOOLBAR_HEIGHT), TRUE);
        ShowWindow(g_ui.playlist_window, SW_SHOW);
        ShowWindow(toolbar, SW_SHOW);
        g_ui.toolbar_shown = 1;
        g_ui.playlist_shown = 1;
        x0 = PLAYLIST_WIDTH;
        ah = H - TOOLBAR_HEIGHT;
    }
    MoveWindow(toolbar, 0, H - TOOLBAR_HEIGHT, at_least_zero(W), TOOLBAR_HEIGHT, TRUE);
    const int aw = at_least_zero(W - x0);
    ah = at_least_zero(ah);
    int vw = 0;
    int vh = 0;
    // Keeping the aspect needs a known video size and a positive area; otherwise the video window
    // simply fills the area.
    if (g_ui.keep_aspect && current_video_size(&vw, &vh) && vw > 0 && vh > 0 && aw > 0 && ah > 0) {
        // f > 1 means the video is wider than the area, so it gets the full width and height ah /
        // f, centred vertically; otherwise it gets the full height and width aw * f, centred
        // across. Example: a 1920 x 1080 video in a 1000 x 1000 area gives f = 1.78, height 563
        // and y = 218.
        const double f = ((double)vw / (double)vh) / ((double)aw / (double)ah);
        if (f > 1) {
            const int nh = (int)((double)ah / f + 0.5);
            const int y = (ah - nh) / 2;
            // HWND_BOTTOM keeps the video window beneath its siblings, the playlist and the
            // toolbar.
            SetWindowPos(video, HWND_BOTTOM, x0, y, aw, nh, SWP_SHOWWINDOW);
        } else {
            const int nw = (int)((double)aw * f + 0.5);
            const int x = x0 + (aw - nw) / 2;
            SetWindowPos(video, HWND_BOTTOM, x, 0, nw, ah, SWP_SHOWWINDOW);
        }
        return 1;
    }
    MoveWindow(video, x0, 0, aw, ah, TRUE);
    return 1;
}

// Menu states are updated before the frame changes. Entering full screen swaps in a borderless
// popup style, drops the menu bar and maximizes. Leaving restores the menu bar and size, then the
// overlapped style, and SWP_FRAMECHANGED makes the new frame take effect.
int fullscreen_toggle(void)
{
    g_ui.full_screen = !g_ui.full_screen;
    menus_update_states();
    if (g_ui.full_screen) {
        SetWindowLongA(g_ui.main_window, GWL_STYLE, (LONG)WS_POPUP);
        SetMenu(g_ui.main_window, nullptr);
        ShowWindow(g_ui.main_window, SW_SHOWMAXIMIZED);
    } else {
        SetMenu(g_ui.main_window, g_ui.menu_bar);
        ShowWindow(g_ui.main_window, SW_RESTORE);
        SetWindowLongA(g_ui.main_window, GWL_STYLE, (LONG)WS_OVERLAPPEDWINDOW);
        SetWindowPos(g_ui.main_window, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    }
    return 1;
}

int keep_aspect_toggle(void)
{
    // Lays out again at once, so the video window is resized or returns to filling its area.
    g_ui.keep_aspect = !g_ui.keep_aspect;
    main_window_layout(g_ui.toolbar_window, g_ui.video_window);
    menus_update_states();
    return 1;
}

// The pointer is turned into screen coordinates to compare it with the overlays' window
// rectangles. While the left button is held, leaving a zone hides nothing, so a drag over an
// overlay doesn't lose it.
int fullscreen_overlay_on_mouse_move(LPARAM point, HWND window, WPARAM keys)
{
    if (!g_ui.full_screen)
        return 1;
    POINT p = {GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    ClientToScreen(window, &p);
    const int held = (keys & MK_LBUTTON) != 0;

    RECT playlist_zone = {};
    GetWindowRect(g_ui.playlist_window, &playlist_zone);
    // A hidden playlist reacts only in the top four fifths of its rectangle: for a 600-pixel-high
    // playlist, the bottom 120 pixels are left out. Its zone also reaches OVERLAY_MARGIN pixels to
    // its right.
    if (!g_ui.playlist_shown)
        playlist_zone.bottom -= (playlist_zone.bottom - playlist_zone.top) / 5;
    playlist_zone.right += OVERLAY_MARGIN;
    if (PtInRect(&playlist_zone, p)) {
        // The playlist is not shown over a visible toolbar.
        if (!g_ui.toolbar_shown) {
            ShowWindow(g_ui.playlist_window, SW_SHOW);
            g_ui.playlist_shown = 1;
        }
    } else if (!held) {
        ShowWindow(g_ui.playlist_window, SW_HIDE);
        g_ui.playlist_shown = 0;
    }

    RECT toolbar_zone = {};
    GetWindowRect(g_ui.toolbar_window, &toolbar_zone);
    // The toolbar zone reaches OVERLAY_MARGIN pixels above the toolbar.
    toolbar_zone.top -= OVERLAY_MARGIN;
    if (PtInRect(&toolbar_zone, p)) {
        // While the playlist is shown, the toolbar is left as it is and no further change is made.
        if (g_ui.playlist_shown)
            return 1;
        ShowWindow(g_ui.toolbar_window, SW_SHOW);
        SetWindowPos(g_ui.toolbar_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        g_ui.toolbar_shown = 1;
    } else if (!held) {
        ShowWindow(g_ui.toolbar_window, SW_HIDE);
        g_ui.toolbar_shown = 0;
    }
    return 1;
}

#include "ui/toolbar.h"

#include "engine/player.h"
#include "ui/custom_controls.h"
#include "ui/open_source.h"
#include "ui/ui_strings.h"
#include "ui/window_helpers.h"

#include <cstdlib>
#include <cstring>

const ToolbarButton ToolbarButtonTable[3] = {
    {ICON_PAUSE_SYMBOL, TOOLBAR_PLAY_ID},
    {ICON_BACK, TOOLBAR_BACK_ID},
    {ICON_FORWARD, TOOLBAR_FORWARD_ID},
};

// The dark-grey brush: made with the first toolbar, kept for the life of the process.
static HBRUSH g_toolbar_brush = nullptr;

void toolbar_forget_brush(void)
{
    g_toolbar_brush = nullptr;
}

ToolbarState* toolbar_state(HWND toolbar)
{
    return (ToolbarState*)GetPropA(toolbar, TOOLBAR_PROP);
}

void child_rect_in_parent(RECT* out, HWND child)
{
    GetWindowRect(child, out);
    POINT origin = {0, 0};
    ClientToScreen(GetParent(child), &origin);
    OffsetRect(out, -origin.x, -origin.y);
}

// Redraws the texts at once through a device context of the toolbar.
static void redraw_texts(HWND toolbar)
{
    HDC dc = GetDC(toolbar);
    if (dc == nullptr)
        return;
    toolbar_paint_texts(toolbar, dc);
    ReleaseDC(toolbar, dc);
}

// Starts the 500 ms timer unless it runs. A paused player's ticks stop once one finds nothing new
// to show (see toolbar_on_timer); whatever the toolbar does to the player starts them again.
static void toolbar_start_timer(HWND toolbar, ToolbarState* state)
{
    if (state->timer_id == 0)
        state->timer_id =
            SetTimer(toolbar, TOOLBAR_TIMER_ID, TOOLBAR_TIMER_MS, nullptr) != 0 ? TOOLBAR_TIMER_ID : 0;
}

static HICON load_icon(int id)
{
    return (HICON)LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR);
}

// Gives the play/pause button the icon for the pause state, destroying the one it had.
static void swap_play_icon(HWND toolbar, int paused)
{
    HWND button = GetDlgItem(toolbar, TOOLBAR_PLAY_ID);
    if (button == nullptr)
        return;
    HICON old = (HICON)SendMessageA(button, BM_GETIMAGE, IMAGE_ICON, 0);
    HICON icon = load_icon(paused ? ICON_PLAY_SYMBOL : ICON_PAUSE_SYMBOL);
    SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, (LPARAM)icon);
    if (old != nullptr)
        DestroyIcon(old);
}

// The band: the seek bar's rectangle in toolbar coordinates, from y 0 to 16.
static int seek_band(HWND toolbar, RECT* band)
{
    HWND bar = GetDlgItem(toolbar, TOOLBAR_SEEK_ID);
    if (bar == nullptr)
        return 0;
    child_rect_in_parent(band, bar);
    band->top = 0;
    band->bottom = 16;
    return 1;
}

// The seek position for a mouse x on the band; 0 when the range is empty.
static int position_from_x(HWND toolbar, const RECT& band, int x, int32_t* position)
{
    HWND bar = GetDlgItem(toolbar, TOOLBAR_SEEK_ID);
    const int32_t low = (int32_t)SendMessageA(bar, PBM_GETRANGE, 1, 0);
    const int32_t high = (int32_t)SendMessageA(bar, PBM_GETRANGE, 0, 0);
    const int width = band.right - band.left;
    if (high == low || width <= 0)
        return 0;
    const double offset = ((double)(x - band.left) / (double)width) * (double)((int64_t)high - low);
    *position = (int32_t)((int64_t)low + (int64_t)offset);
    return 1;
}

// -1 when the window was closed during the seek's wait: the program ends, nothing more is done.
static int seek_to(HWND toolbar, ToolbarState* state, int32_t position)
{
    SendMessageA(GetDlgItem(toolbar, TOOLBAR_SEEK_ID), PBM_SETPOS, (WPARAM)position, 0);
    if (main_seek_player(state->player, position, 1, 0) < 0)
        return -1;
    state->position_ms = position;
    redraw_texts(toolbar);
    toolbar_start_timer(toolbar, state); // the next tick shows where the seek landed
    return 1;
}

HWND toolbar_window_create(HWND parent)
{
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = toolbar_window_proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = g_toolbar_brush;
    wc.lpszClassName = TOOLBAR_CLASS;
    RegisterClassA(&wc);
    RECT client = {};
    GetClientRect(parent, &client);
    return CreateWindowExA(0, TOOLBAR_CLASS, TOOLBAR_CLASS, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                           client.bottom - 32, client.right, 32, parent, nullptr, nullptr, nullptr);
}

HWND media_toolbar_create(HWND parent)
{
    if (g_toolbar_brush == nullptr)
        g_toolbar_brush = CreateSolidBrush(TOOLBAR_GREY);
    ToolbarState* state = (ToolbarState*)calloc(1, sizeof(ToolbarState));
    if (state == nullptr)
        return nullptr;
    HWND toolbar = toolbar_window_create(parent);
    if (toolbar == nullptr) {
        free(state);
        return nullptr;
    }
    RECT client;
    GetClientRect(toolbar, &client);
    const int w = client.right;
    int x = (w - 48) / 2;
    for (const ToolbarButton& row : ToolbarButtonTable) {
        HICON icon = load_icon(row.icon_id);
        HWND button = CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_ICON, x,
                                      16, 16, 16, toolbar, (HMENU)(INT_PTR)row.control_id, nullptr, nullptr);
        if (button != nullptr)
            SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, (LPARAM)icon);
        else if (icon != nullptr)
            DestroyIcon(icon);
        x += 16;
    }
    HWND bar = CreateWindowExA(0, PROGRESS_BAR_CLASS, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER,
                               0, 3, w, 10, toolbar, (HMENU)(INT_PTR)TOOLBAR_SEEK_ID, nullptr, nullptr);
    SendMessageA(bar, CCM_SETBKCOLOR, 0, (LPARAM)RGB(0, 0, 0));
    EnableWindow(bar, FALSE);
    SetPropA(toolbar, TOOLBAR_PROP, state);
    swap_play_icon(toolbar, 1); // nothing attached yet: the button offers to play
    ShowWindow(toolbar, SW_SHOW);
    return toolbar;
}

int toolbar_layout(HWND toolbar)
{
    RECT client;
    GetClientRect(toolbar, &client);
    const int w = client.right;
    const int x0 = (w - 48) / 2;
    for (int i = 0; i < 3; i++) {
        if (HWND button = GetDlgItem(toolbar, ToolbarButtonTable[i].control_id))
            MoveWindow(button, x0 + 16 * i, 16, 16, 16, TRUE);
    }
    if (HWND bar = GetDlgItem(toolbar, TOOLBAR_SEEK_ID))
        MoveWindow(bar, 0, 3, w, 10, TRUE);
    return 1;
}

int toolbar_paint_texts(HWND toolbar, HDC dc)
{
    ToolbarState* state = toolbar_state(toolbar);
    if (state == nullptr)
        return 0;
    RECT client;
    GetClientRect(toolbar, &client);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, TOOLBAR_GREY);
    char text[256];
    format_duration(text, state->position_ms, sizeof text);
    RECT position = {client.right - 100, 16, client.right, client.bottom};
    FillRect(dc, &position, g_toolbar_brush);
    DrawTextA(dc, text, -1, &position, 0);
    const char* status = ui_text(TEXT_STOP);
    if (state->player != nullptr)
        status = state->paused ? ui_text(TEXT_PAUSE) : ui_text(TEXT_PLAYING);
    copy_bounded(text, status, sizeof text);
    RECT status_rect = {16, 16, 200, client.bottom};
    FillRect(dc, &status_rect, g_toolbar_brush);
    DrawTextA(dc, text, -1, &status_rect, 0);
    return 1;
}

void toolbar_on_button(HWND toolbar, WPARAM command)
{
    ToolbarState* state = toolbar_state(toolbar);
    // A click queued before a wait on the network reaches the toolbar only now: the Player is
    // the waiting thread's.
    if (state == nullptr || state->player == nullptr || main_network_waiting())
        return;
    int32_t start = 0;
    int32_t duration = 0;
    int32_t position = 0;
    switch (LOWORD(command)) {
    case TOOLBAR_PLAY_ID: {
        int p = 0;
        player_is_paused(state->player, &p);
        if (p == 0)
            player_set_paused(state->player, 1);
        else if (main_resume_player(state->player) < 0)
            return; // the window was closed meanwhile: the program ends
        // A Play whose input still fails stays paused.
        player_is_paused(state->player, &state->paused);
        swap_play_icon(toolbar, state->paused);
        redraw_texts(toolbar);
        break;
    }
    case TOOLBAR_BACK_ID:
        player_get_times(state->player, &start, &duration, &position);
        if (main_seek_player(state->player, position - 10000, 1, 0) < 0)
            return; // the window was closed meanwhile: the program ends
        redraw_texts(toolbar);
        break;
    case TOOLBAR_FORWARD_ID:
        player_get_times(state->player, &start, &duration, &position);
        if (main_seek_player(state->player, position + 10000, 0, 1) < 0)
            return; // the window was closed meanwhile: the program ends
        redraw_texts(toolbar);
        break;
    default:
        return;
    }
    toolbar_start_timer(toolbar, state);
}

void toolbar_on_mouse_down(HWND toolbar, LPARAM point)
{
    ToolbarState* state = toolbar_state(toolbar);
    if (state == nullptr || state->player == nullptr || main_network_waiting())
        return;
    const int x = GET_X_LPARAM(point);
    const int y = GET_Y_LPARAM(point);
    RECT band;
    if (!seek_band(toolbar, &band))
        return;
    if (x < band.left || x >= band.right || y < 0 || y >= 16)
        return;
    int32_t position = 0;
    if (!position_from_x(toolbar, band, x, &position))
        return;
    if (seek_to(toolbar, state, position) < 0)
        return;
    state->dragging = 1;
    player_set_paused(state->player, 1);
}

void toolbar_on_mouse_drag(HWND toolbar, WPARAM keys, LPARAM point)
{
    ToolbarState* state = toolbar_state(toolbar);
    if (state == nullptr || state->player == nullptr || !state->dragging || !(keys & MK_LBUTTON))
        return;
    RECT band;
    if (!seek_band(toolbar, &band))
        return;
    int x = GET_X_LPARAM(point);
    if (x < band.left)
        x = band.left;
    if (x > band.right - 1)
        x = band.right - 1;
    int32_t position = 0;
    if (!position_from_x(toolbar, band, x, &position))
        return;
    seek_to(toolbar, state, position);
}

void toolbar_on_capture_changed(HWND toolbar, HWND gaining)
{
    ToolbarState* state = toolbar_state(toolbar);
    if (state == nullptr || state->player == nullptr || gaining == toolbar)
        return;
    state->dragging = 0;
    if (state->paused == 0)
        player_set_paused(state->player, 0);
    toolbar_start_timer(toolbar, state);
}

void toolbar_on_timer(HWND toolbar)
{
    ToolbarState* state = toolbar_state(toolbar);
    if (state == nullptr || state->player == nullptr)
        return;
    int32_t start = 0;
    int32_t duration = 0;
    int32_t position = 0;
    player_get_times(state->player, &start, &duration, &position);
    const int32_t end = (int32_t)((int64_t)start + duration);
    HWND bar = GetDlgItem(toolbar, TOOLBAR_SEEK_ID);
    const int same_range = (int32_t)SendMessageA(bar, PBM_GETRANGE, 1, 0) == start &&
                           (int32_t)SendMessageA(bar, PBM_GETRANGE, 0, 0) == end;
    SendMessageA(bar, PBM_SETRANGE32, (WPARAM)start, (LPARAM)end);
    SendMessageA(bar, PBM_SETPOS, (WPARAM)position, 0);
    // The texts change only with the position here (the status is redrawn where it changes): a
    // tick that finds the same position draws nothing.
    if (position != state->position_ms) {
        state->position_ms = position;
        redraw_texts(toolbar);
        return;
    }
    // Paused, the player's position moves only when the toolbar moves it, and the toolbar then
    // starts the ticks again: a tick that finds nothing new is the last one, so a paused player
    // does not wake the window thread.
    int paused = 0;
    player_is_paused(state->player, &paused);
    if (paused && same_range && state->timer_id != 0) {
        KillTimer(toolbar, state->timer_id);
        state->timer_id = 0;
    }
}

int toolbar_attach(HWND toolbar, Player* player)
{
    ToolbarState* state = toolbar_state(toolbar);
    if (state == nullptr)
        return 0;
    state->player = player;
    HWND bar = GetDlgItem(toolbar, TOOLBAR_SEEK_ID);
    if (player != nullptr) {
        ShowWindow(toolbar, SW_SHOW);
        int p = 0;
        player_is_paused(player, &p);
        swap_play_icon(toolbar, p);
        state->paused = p;
        int32_t start = 0;
        int32_t duration = 0;
        int32_t position = 0;
        player_get_times(player, &start, &duration, &position);
        SendMessageA(bar, PBM_SETRANGE32, (WPARAM)start, (LPARAM)(int32_t)((int64_t)start + duration));
        SendMessageA(bar, PBM_SETPOS, (WPARAM)position, 0);
        state->position_ms = position;
        toolbar_start_timer(toolbar, state);
    } else {
        // Nothing plays: the button offers to play, as the status says "Stop".
        swap_play_icon(toolbar, 1);
        if (state->timer_id != 0)
            KillTimer(toolbar, state->timer_id);
        state->timer_id = 0;
        SendMessageA(bar, PBM_SETRANGE32, 0, 1);
        SendMessageA(bar, PBM_SETPOS, 0, 0);
        state->position_ms = 0;
    }
    redraw_texts(toolbar);
    return 1;
}

int toolbar_update_play_button(HWND toolbar)
{
    ToolbarState* state = toolbar_state(toolbar);
    if (state == nullptr)
        return 0;
    int p = 0;
    player_is_paused(state->player, &p);
    swap_play_icon(toolbar, p || state->player == nullptr);
    state->paused = p;
    InvalidateRect(toolbar, nullptr, TRUE);
    if (state->player != nullptr)
        toolbar_start_timer(toolbar, state);
    return 1;
}

LRESULT toolbar_window_proc(HWND toolbar, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The property goes before the record, so nothing can reach freed memory through it.
        if (ToolbarState* state = (ToolbarState*)RemovePropA(toolbar, TOOLBAR_PROP))
            free(state);
        break;
    case WM_SIZE:
        toolbar_layout(toolbar);
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(toolbar, &ps);
        toolbar_paint_texts(toolbar, dc);
        EndPaint(toolbar, &ps);
        return 0;
    }
    case WM_COMMAND:
        toolbar_on_button(toolbar, wparam);
        break;
    case WM_TIMER:
        toolbar_on_timer(toolbar);
        break;
    case WM_MOUSEMOVE:
        toolbar_on_mouse_drag(toolbar, wparam, lparam);
        break;
    case WM_LBUTTONDOWN:
        SetCapture(toolbar);
        toolbar_on_mouse_down(toolbar, lparam);
        break;
    case WM_LBUTTONUP:
        ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        toolbar_on_capture_changed(toolbar, (HWND)lparam);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(toolbar, message, wparam, lparam);
}

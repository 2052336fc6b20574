/*
 * Two hand-drawn window classes: a progress bar and a link label. The bar keeps its range,
 * position and colours in a block allocated on WM_CREATE, held in the window's first extra slot
 * and freed on WM_DESTROY. The PBM_ and CCM_ messages update that block, and
 * progress_bar_fill_width turns it into the filled width that progress_bar_paint draws. The label
 * paints its text in blue with the parent's font and turns a left click into an NM_CLICK
 * notification to its parent. custom_controls_register must run before either class is created.
 */
#include "ui/custom_controls.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static ProgressBarState* bar_state(HWND window)
{
    // Null if the creation allocation failed or after WM_DESTROY; each caller here checks for it.
    return (ProgressBarState*)GetWindowLongPtrA(window, 0);
}

int progress_bar_fill_width(const ProgressBarState* state, int width)
{
    if (state == nullptr || width <= 0)
        return 0;
    // The differences are taken in 64 bits: the range of a long source reaches far into the
    // 32-bit span, and high - low may not fit in it.
    const int64_t span = (int64_t)state->high - state->low;
    if (span == 0)
        return 0;
    // Worked: low 0, high 100, position 25 and width 200 give 0.25 * 200 = 50 pixels.
    const double fill = ((double)((int64_t)state->position - state->low) / (double)span) * width;
    // A zero or negative fill, from a position on the far side of low, draws nothing.
    if (!(fill > 0))
        return 0;
    // A position past high is clamped to the full width.
    if (fill >= width)
        return width;
    return (int)fill;
}

int progress_bar_paint(const ProgressBarState* state, HWND window, HDC dc)
{
    if (state == nullptr)
        return 0;
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int fill = progress_bar_fill_width(state, width);
    const RECT filled = {0, 0, fill, height};
    const RECT rest = {fill, 0, width, height};
    // If a brush cannot be made, that part stays unpainted and the paint still returns 1.
    if (HBRUSH brush = CreateSolidBrush(state->fill_colour)) {
        FillRect(dc, &filled, brush);
        DeleteObject(brush);
    }
    if (HBRUSH brush = CreateSolidBrush(state->back_colour)) {
        FillRect(dc, &rest, brush);
        DeleteObject(brush);
    }
    return 1;
}

LRESULT progress_bar_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE: {
        // If the allocation fails the slot holds null, and the bar then paints nothing and ignores
        // its messages.
        ProgressBarState* state = (ProgressBarState*)calloc(1, sizeof(ProgressBarState));
        if (state != nullptr) {
            state->low = 0;
            state->high = 100;
            state->position = 0;
            state->back_colour = RGB(0, 0, 0);
            state->fill_colour = RGB(0, 255, 64);
        }
        SetWindowLongPtrA(window, 0, (LONG_PTR)state);
        break;
    }
    case WM_DESTROY: {
        ProgressBarState* state = bar_state(window);
        free(state);
        // Clearing the slot makes any later message find null instead of the freed block.
        SetWindowLongPtrA(window, 0, 0);
        break;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        progress_bar_paint(bar_state(window), window, dc);
        EndPaint(window, &ps);
        break;
    }
    case PBM_SETPOS:
        // The same position leaves the bar as drawn: the toolbar sets it at every tick, paused or not.
        if (ProgressBarState* state = bar_state(window);
            state != nullptr && state->position != (int32_t)wparam) {
            state->position = (int32_t)wparam;
            // Paints at once through a window DC rather than invalidating, so the bar moves
            // without waiting for WM_PAINT.
            HDC dc = GetDC(window);
            progress_bar_paint(state, window, dc);
            ReleaseDC(window, dc);
        }
        break;
    case PBM_SETRANGE32:
        if (ProgressBarState* state = bar_state(window);
            state != nullptr && (state->low != (int32_t)wparam || state->high != (int32_t)lparam)) {
            state->low = (int32_t)wparam;
            state->high = (int32_t)lparam;
            // A changed range repaints later through WM_PAINT; an unchanged range causes no
            // redraw.
            InvalidateRect(window, nullptr, FALSE);
        }
        break;
    case PBM_GETRANGE: {
        ProgressBarState* state = bar_state(window);
        if (state == nullptr)
            return 0;
        // A nonzero wparam asks for the low end, zero for the high end.
        return wparam != 0 ? state->low : state->high;
    }
    case CCM_SETBKCOLOR:
        if (ProgressBarState* state = bar_state(window)) {
            state->back_colour = (COLORREF)lparam;
            InvalidateRect(window, nullptr, FALSE);
        }
        break;
    default:
        break;
    }
    // Handled messages still reach DefWindowProcA, and its result is what the sender gets.
    return DefWindowProcA(window, message, wparam, lparam);
}

int link_label_paint(HDC dc, HWND window)
{
    char text[256];
    text[0] = 0;
    GetWindowTextA(window, text, (int)sizeof text);
    text[sizeof text - 1] = 0;
    HFONT font = (HFONT)SendMessageA(GetParent(window), WM_GETFONT, 0, 0);
    // The parent's font is selected only when it has one, and is restored afterwards so the DC
    // goes back as it came.
    HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 255));
    TextOutA(dc, 0, 0, text, (int)strlen(text));
    if (previous != nullptr)
        SelectObject(dc, previous);
    return 1;
}

LRESULT link_label_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        link_label_paint(dc, window);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        NMLINK link;
        // The zero fill leaves item.iLink at 0, the only index about_on_link acts on.
        memset(&link, 0, sizeof link);
        link.hdr.hwndFrom = window;
        link.hdr.idFrom = (UINT_PTR)GetDlgCtrlID(window);
        link.hdr.code = (UINT)NM_CLICK;
        SendMessageA(GetParent(window), WM_NOTIFY, (WPARAM)link.hdr.idFrom, (LPARAM)&link);
        break;
    }
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

static void register_class(const char* name, WNDPROC proc, int extra)
{
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    // Both classes show the hand cursor.
    wc.hCursor = LoadCursorA(nullptr, IDC_HAND);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

int progress_bar_register(void)
{
    // One pointer-sized extra slot holds the state block at offset 0; the label needs no slot.
    register_class(PROGRESS_BAR_CLASS, progress_bar_proc, (int)sizeof(void*));
    return 1;
}

int link_label_register(void)
{
    register_class(LINK_LABEL_CLASS, link_label_proc, 0);
    return 1;
}

int custom_controls_register(void)
{
    progress_bar_register();
    link_label_register();
    return 1;
}

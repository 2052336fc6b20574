/*
 * Stateless helpers shared by the window code. Each one returns early on a null destination, a
 * zero size or a non-window, and otherwise only formats text or sends window messages.
 */
#include "ui/window_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void copy_bounded(char* dest, const char* source, size_t size)
{
    if (dest == nullptr || size == 0)
        return;
    // strncpy zero-fills the rest of dest but leaves it unterminated when source has size or more
    // characters, hence the next line.
    strncpy(dest, source != nullptr ? source : "", size);
    dest[size - 1] = 0;
}

void format_duration(char* dest, int64_t ms, size_t size)
{
    if (dest == nullptr || size == 0)
        return;
    // Example: 3725000 ms gives s 3725, h 1, r 125, m 2, sec 5, so "01:02:05". Division truncates
    // toward zero, so a negative ms gives negative fields, and hours over 99 print more digits.
    const int64_t s = ms / 1000;
    const int64_t h = s / 3600;
    const int64_t r = s % 3600;
    const int64_t m = r / 60;
    const int64_t sec = r % 60;
    snprintf(dest, size, "%.2d:%.2d:%.2d", (int32_t)h, (int32_t)m, (int32_t)sec);
    dest[size - 1] = 0;
}

void window_center(HWND window)
{
    RECT reference;
    HWND parent = GetParent(window);
    if (parent == nullptr || !GetWindowRect(parent, &reference))
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &reference, 0);
    int cx;
    int cy;
    // A child is placed in its parent's client coordinates, so only the reference's size counts;
    // otherwise screen coordinates are used.
    if (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) {
        cx = (reference.right - reference.left) / 2;
        cy = (reference.bottom - reference.top) / 2;
    } else {
        cx = reference.left + (reference.right - reference.left) / 2;
        cy = reference.top + (reference.bottom - reference.top) / 2;
    }
    RECT own;
    if (!GetWindowRect(window, &own))
        return;
    const int w = own.right - own.left;
    const int h = own.bottom - own.top;
    // SWP_NOSIZE keeps the current size, so the zero width and height are ignored.
    SetWindowPos(window, HWND_TOP, cx - w / 2, cy - h / 2, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
}

int listview_append_row(HWND list, int count, ...)
{
    if (!IsWindow(list))
        return 0;
    // The current count is the index one past the last row, so the new row goes at the end.
    const int row = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    char blank[] = " ";
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = blank;
    item.lParam = 0;
    // The insert gives the new index, or -1 on failure, in which case the cells are aimed at row
    // instead.
    const int inserted = (int)SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    va_list values;
    va_start(values, count);
    // Pairs are read while both values exist: count 5 gives cells 0 and 1 and ignores the fifth
    // value. Cell 0 overwrites the " " placeholder text.
    for (int cell = 0; cell * 2 + 1 < count; cell++) {
        // The image index arrives promoted to int, so it is read as int and then narrowed.
        const short image = (short)va_arg(values, int);
        const char* text = va_arg(values, const char*);
        LVITEMA set = {};
        set.mask = LVIF_TEXT;
        set.iItem = inserted >= 0 ? inserted : row;
        set.iSubItem = cell;
        set.pszText = (LPSTR)text;
        if (image != -1) {
            set.mask |= LVIF_IMAGE;
            set.iImage = image;
        }
        SendMessageA(list, LVM_SETITEMA, 0, (LPARAM)&set);
    }
    va_end(values);
    return 1;
}

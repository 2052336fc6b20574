// Small operations the window code shares: a bounded text copy, the hours-minutes-seconds text
// of a time, centring a dialog and appending a row to a list view. Window thread; no state.
#pragma once

#include "ui/layer_services.h"

#include <cstddef>
#include <cstdint>

// Copies at most size - 1 characters and always terminates; the rest of dest is zero-filled.
void copy_bounded(char* dest, const char* source, size_t size);
// "%.2d:%.2d:%.2d" of hours, minutes and seconds, cut to size and terminated.
void format_duration(char* dest, int64_t ms, size_t size);
// Centres a window over its parent or owner (a window with neither: over the work area),
// brings it to the top and shows it.
void window_center(HWND window);
// Appends a row after every existing row. count is the number of values that follow, two per
// cell: an image index (int, -1 for none) and a text (const char*). 1; 0 when list is not a
// window.
int listview_append_row(HWND list, int count, ...);

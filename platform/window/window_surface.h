// The window-surface call: how the video renderer's thread puts pixels on screen without the
// window thread. Implemented by the window system; used by the Direct3D 9 stand-in's Present.
#pragma once

#include "platform/win_types.h"

// Any thread. Writes the client size of hwnd into *width and *height. Returns 1, or 0 (both
// set to 0) for a null or dead window.
int window_surface_get_client_size(HWND hwnd, int* width, int* height);

// Any thread; never waits for the window thread. Copies a BGRX picture of width x height
// pixels (pitch bytes from row to row) into hwnd's client area with its top-left corner at
// client point (x, y), clipped to the client area and to the window's visible region (windows
// stacked above keep their pixels), and asks the display to show the changed rectangle.
// Returns 1 when something was put, 0 for a null or dead window, a hidden window or bad sizes.
int window_surface_put(HWND hwnd, int x, int y, int width, int height, const void* bgrx, int pitch);

// Draws rows of a picture straight into the store: `bgrx` is the first pixel of the band, pitch
// bytes from row to row. Called with the window system's state lock held: it must not call into
// the window system, and should be quick (a band, not a frame).
typedef void (*WindowSurfaceDraw)(void* context, uint32_t* bgrx, int pitch);

// Any thread; never waits for the window thread. The same as drawing the band into a picture
// and putting it with window_surface_put(hwnd, 0, y, width, rows, ...), without the picture:
// when the band lies wholly inside hwnd's client area and nothing covers any of it, `draw`
// writes it into the top-level backing store, the display is asked to show it, and then `shown`
// (when not null) sees the band as shown, still under the lock. Returns 1 then; 0 (no call) when
// the band is partly covered, outside the client area, or the window is null, dead or hidden:
// the caller puts a drawn picture itself, which clips it.
int window_surface_draw(HWND hwnd, int y, int width, int rows, WindowSurfaceDraw draw,
                        WindowSurfaceDraw shown, void* context);

// The drawing objects behind HDC, HBRUSH, HPEN and HFONT handles, shared by the drawing files.
//
// Threads: window thread only.
#pragma once

#include "platform/window/window_system.h"

#include <pango/pango.h>

struct GdiBrush {
    COLORREF color;
    int hollow; // NULL_BRUSH: draws nothing
    int stock;
};

struct GdiPen {
    int style;
    int width;
    COLORREF color;
    int stock;
};

struct GdiFont {
    LOGFONTA logfont;
    PangoFontDescription* description;
    int stock;
};

struct DeviceContext {
    HDC handle;
    HWND hwnd;    // null: the screen, which draws nothing
    Region clip;  // store coordinates
    POINT origin; // store coordinates of the DC's (0, 0)
    COLORREF text_color;
    COLORREF bk_color;
    int bk_mode;
    HFONT font;
    HBRUSH brush;
    HPEN pen;
    POINT position; // MoveToEx / LineTo
};

DeviceContext* gdi_dc(HDC hdc);
GdiFont* gdi_font(HFONT font); // the DC's font when null: the default GUI font
GdiBrush* gdi_brush(HBRUSH brush);
GdiPen* gdi_pen(HPEN pen);
// The top-level window a DC draws into, or null (dead window, the screen).
Window* gdi_dc_target(DeviceContext* dc);

#include <cairo.h>

// A cairo context over the top-level store, clipped to the DC's clip (and to `limit`, in DC
// coordinates, when given), with the DC's origin as (0, 0). Caller holds state_lock and ends
// with gdi_cairo_end. Null when there is nothing to draw into.
cairo_t* gdi_cairo_begin(DeviceContext* dc, Window* top, const RECT* limit);
void gdi_cairo_end(cairo_t* cr);
void gdi_cairo_set_color(cairo_t* cr, COLORREF color);
// Marks the DC-coordinate rectangle changed (clipped to the DC's clip bounds).
void gdi_mark_dirty(DeviceContext* dc, Window* top, RECT r);

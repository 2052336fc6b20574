// Two window classes of the program's own: "kd_progress_bar", a flat two-colour bar (the
// toolbar's seek bar), and "kd_syslink", a blue text label that reports a press to its parent
// as a link notification. Window thread only.
#pragma once

#include "ui/layer_services.h"

#include <cstdint>

// The common progress bar's message numbers, which the bar answers. PBM_SETPOS paints the bar at
// once and PBM_SETRANGE32 invalidates it, each only when the value changes.
#ifndef PBM_SETPOS
#define PBM_SETPOS (WM_USER + 2)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#endif
#ifndef CCM_SETBKCOLOR
#define CCM_SETBKCOLOR 0x2001
#endif

// The link notification record (only its header is filled here).
#ifndef MAX_LINKID_TEXT
#define MAX_LINKID_TEXT 48
#define L_MAX_URL_LENGTH 2084
typedef uint16_t QV_LINK_WCHAR;
struct LITEM {
    UINT mask;
    int iLink;
    UINT state;
    UINT stateMask;
    QV_LINK_WCHAR szID[MAX_LINKID_TEXT];
    QV_LINK_WCHAR szUrl[L_MAX_URL_LENGTH];
};
struct NMLINK {
    NMHDR hdr;
    LITEM item;
};
#endif

#define PROGRESS_BAR_CLASS "kd_progress_bar"
#define LINK_LABEL_CLASS "kd_syslink"

// One per bar window, in its single extra window slot; lives from WM_CREATE to WM_DESTROY.
struct ProgressBarState {
    int32_t low;
    int32_t high;
    int32_t position;
    COLORREF back_colour;
    COLORREF fill_colour;
};

// Registers both classes; returns 1.
int custom_controls_register(void);
int progress_bar_register(void);
int link_label_register(void);
LRESULT progress_bar_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT link_label_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Width of the fill of a bar `width` pixels wide: 0 for an empty or inverted fill and for an
// empty range, never more than width.
int progress_bar_fill_width(const ProgressBarState* state, int width);
int progress_bar_paint(const ProgressBarState* state, HWND window, HDC dc);
int link_label_paint(HDC dc, HWND window);

// The menus' windows and the tracking state they draw from, shared by the files of
// platform/menus/: the menu bar strip, the popup windows (class "#32768") and the modal loop.
//
// Threads: window thread only.
#pragma once

#include "platform/menus/menu_drawing.h"

#include <vector>

struct Window;

// ---- Menu bar strip (menu_bar.cpp) ----
// The items' rectangles in window coordinates (the strip is the top MENU_BAR_HEIGHT pixels);
// empty when the window has no live menu bar.
std::vector<RECT> menu_bar_layout(Window* top);
// The bar item under a screen point, -1 when none.
int menu_bar_item_at(Window* top, POINT screen);

// ---- Popup windows (menu_popup.cpp) ----
struct PopupLayout {
    std::vector<RECT> rows; // one per item, client coordinates
    int width;
    int height;
};
void menu_popup_layout(HMENU menu, PopupLayout* out);
// A hidden popup window of the given size; level is the index the tracker knows it by.
HWND menu_popup_create(HWND owner, int level);
void menu_popup_paint(HDC dc, HMENU menu, const PopupLayout& layout, int hot);
// The row under a client point, -1 when none.
int menu_popup_row_at(const PopupLayout& layout, POINT client);

// ---- Tracking (menu_tracking.cpp) ----
// The highlighted bar item of a top-level window whose menu bar is being tracked, else -1.
int menu_tracking_bar_hot(HWND top);
// What a popup window shows; 0 when it is not an open popup of the current tracking.
int menu_tracking_popup_view(HWND popup, HMENU* menu, const PopupLayout** layout, int* hot);
// Starts tracking the window's menu bar: from a press on the strip at a screen point, or from
// the keyboard (Alt or F10: key 0, the first item highlighted; Alt and a character: the item of
// that mnemonic opened).
void menu_track_bar_mouse(HWND top, POINT screen);
void menu_track_bar_keyboard(HWND top, int key);

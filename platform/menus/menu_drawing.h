// Drawing shared by the menu bar strip and the popup windows: item texts with their mnemonics
// underlined, and the sizes both lay out with.
//
// Threads: window thread only.
#pragma once

#include "platform/menus/menu_model.h"

#include "platform/gdi/wingdi.h"

#include <algorithm>
#include <string>

// Menu bar items: horizontal padding on each side of the text.
#define MENU_BAR_ITEM_PADDING 7
// Popups: frame, columns for the check mark and the submenu arrow, row heights.
#define MENU_POPUP_BORDER 3
#define MENU_POPUP_CHECK_COLUMN 22
#define MENU_POPUP_ARROW_COLUMN 22
#define MENU_POPUP_SEPARATOR_HEIGHT 9
#define MENU_POPUP_MIN_ROW 20
#define MENU_POPUP_MIN_WIDTH 80

// The width of the text as shown (mnemonic marks left out), and the height of a line.
int menu_text_width(HDC dc, const std::string& text);
int menu_text_height(HDC dc);
// Draws the text as shown, its left edge at x, centred vertically in row, with the mnemonic
// character underlined.
void menu_draw_text(HDC dc, const std::string& text, int x, const RECT& row, COLORREF color);
void menu_fill(HDC dc, const RECT& r, COLORREF color);

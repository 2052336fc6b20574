// The menu records behind menu handles, shared by the files of platform/menus/ (the calls on
// items, the menu bar strip, popup windows and tracking). Not for the program: it uses menus.h.
//
// Threads: window thread only.
#pragma once

#include "platform/menus/menus.h"

#include <string>
#include <vector>

struct MenuItem {
    UINT type;  // MFT_STRING or MFT_SEPARATOR (other MFT_* bits are kept, not drawn)
    UINT state; // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_HILITE, MF_DEFAULT bits
    UINT id;
    HMENU submenu; // the popup this item opens (it may have died since), or null
    std::string text;
    ULONG_PTR data;
};

struct Menu {
    HMENU handle;
    int popup; // CreatePopupMenu (1) or CreateMenu (0)
    std::vector<MenuItem> items;
};

// Counts every change to any menu (items, states, texts, destruction), so that open popups
// notice they must be laid out and drawn again.
unsigned menu_change_count(void);

// The record of a live menu handle, or null.
Menu* menu_from_handle(HMENU menu);

// Where an item is: its menu and index. By command the search goes depth first through the
// popups (an item's popup before the items after it).
struct MenuItemRef {
    Menu* menu;
    int index;
};
MenuItemRef menu_find_item(HMENU menu, UINT item, int by_position);

// 1 when the item can be chosen (not grayed, not disabled, not a separator).
int menu_item_enabled(const MenuItem& item);
// The mnemonic of a text: the lower-case ASCII letter or digit after a single "&", 0 when none.
int menu_text_mnemonic(const std::string& text);
// The text as shown: single "&" removed, "&&" as "&"; *underline gets the byte offset of the
// mnemonic character in the shown text (-1 when none) and *underline_len its byte length.
std::string menu_text_shown(const std::string& text, int* underline, int* underline_len);

// The program's resources: its string table and its menus, registered as tables at start-up
// (before the first LoadStringA or LoadMenuA) and loaded by the published calls. Icons are in
// resource_icons.h and winuser.h (LoadIconA, LoadImageA).
//
// Threads: registration and loading on the window thread. The tables are copied when they are
// registered; registration lasts for the process.
#pragma once

#include "platform/win_types.h"

// ---- String table ----
struct ResourceString {
    UINT id;
    const char* utf8;
};
// Adds the rows; a row whose id is already known replaces its text. Rows with a null text are
// skipped. Returns 1, 0 for no rows.
int resource_strings_add(const ResourceString* rows, int count);

// Copies the text of string `id` into buffer: at most size - 1 bytes, never ending inside a
// UTF-8 character, always terminated. Returns the bytes copied; an unknown id gives 0 and an
// empty text; a null buffer or a size below 1 gives 0 and writes nothing. The instance is not
// consulted: the process has one set of resources.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);

// ---- Menus ----
// One item of a menu resource, in order: depth 0 items form the menu bar (or the top of the
// menu), an MF_POPUP item opens a popup whose items follow it at depth + 1. flags: MF_POPUP,
// MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_MENUBARBREAK, MF_MENUBREAK, MF_RIGHTJUSTIFY.
struct ResourceMenuItem {
    int depth;
    UINT flags;
    UINT id;
    const char* text;
};
// Registers (or replaces) menu resource `id`. Returns 1, or 0 for a malformed table (no items, a
// depth below 0, or an item deeper than the popup it would belong to).
int resource_menu_add(int id, const ResourceMenuItem* items, int count);

// A new menu built from menu resource `name` (MAKEINTRESOURCE of its id): a menu bar whose
// MF_POPUP items open popup menus. The caller owns it (DestroyMenu). Null for an unknown id.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);

// Menus: menu bars, popup menus and their items, the menu bar strip of a top-level window, and
// the modal tracking of menus by mouse and keyboard, with the published names and values.
//
// Threads: window thread only.
//
// Handles: a menu handle is a checked handle; a null or dead one is refused quietly (0, FALSE,
// -1 or null as each call says), never followed. One popup may stand in several menus at once
// (the same handle as the submenu of items in two menus): every change to it shows in both.
//
// Ownership: the caller owns the menus it creates or loads until DestroyMenu, which also
// destroys the popups its items open. DeleteMenu destroys the popup that the deleted item
// opens; RemoveMenu only takes the item out. A menu attached to a window with SetMenu stays the
// caller's: SetMenu(null) and the window's destruction leave it alive.
//
// Text is UTF-8; "&" marks the next character as the item's mnemonic (shown underlined), "&&"
// is a literal ampersand.
#pragma once

#include "platform/win_types.h"

// ---- Item flags (InsertMenuA, AppendMenuA, GetMenuState, CheckMenuItem, EnableMenuItem) ----
#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L // cannot be chosen, drawn as usual
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_USECHECKBITMAPS 0x00000200L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_RIGHTJUSTIFY 0x00004000L
#define MF_MOUSESELECT 0x00008000L

// ---- MENUITEMINFOA ----
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTORDER 0x00002000L
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY

#define MFS_GRAYED 0x00000003L // grayed and disabled
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_UNHILITE MF_UNHILITE
#define MFS_DEFAULT MF_DEFAULT

// ---- TrackPopupMenu ----
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

// WM_SYSCOMMAND codes that start menu tracking (DefWindowProcA sends them for the menu bar).
#ifndef SC_KEYMENU
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#endif

struct MENUITEMINFOA {
    UINT cbSize; // sizeof(MENUITEMINFOA)
    UINT fMask;  // MIIM_*: which of the members below are read or written
    UINT fType;  // MFT_*
    UINT fState; // MFS_*
    UINT wID;
    HMENU hSubMenu;
    HANDLE hbmpChecked; // bitmaps are not drawn; kept as given
    HANDLE hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPSTR dwTypeData; // the text (MIIM_STRING, or MIIM_TYPE with MFT_STRING)
    UINT cch;         // GetMenuItemInfoA: the buffer's size in; the text's length in bytes out
    HANDLE hbmpItem;
};
typedef MENUITEMINFOA* LPMENUITEMINFOA;
typedef const MENUITEMINFOA* LPCMENUITEMINFOA;

// ---- Menus and items ----
// CreateMenu makes a menu bar, CreatePopupMenu a popup (a dropped or context menu).
HMENU CreateMenu(void);
HMENU CreatePopupMenu(void);
// Destroys the menu and, recursively, every popup its items open. FALSE for a dead handle.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// Inserts before the item at `position` (MF_BYPOSITION; -1 or past the end appends) or before
// the item with command `position` (MF_BYCOMMAND, searched depth first through the popups).
// With MF_POPUP, id_or_popup is the popup's handle; with MF_SEPARATOR the text is ignored.
// A popup that would contain itself is refused.
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info);
// DeleteMenu destroys the popup the item opens; RemoveMenu leaves it alive.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);

int GetMenuItemCount(HMENU menu);        // -1 for a dead handle
HMENU GetSubMenu(HMENU menu, int pos);   // null when the item opens no (live) popup
UINT GetMenuItemID(HMENU menu, int pos); // 0xFFFFFFFF for a popup item or no item
// MF_* flags of the item; for a popup item the popup's item count in the high byte.
// 0xFFFFFFFF when there is no such item.
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
// Copies at most size - 1 bytes of the item's text and terminates, never splitting a UTF-8
// character; returns the bytes copied. A null buffer (or size 0) gives the text's length.
int GetMenuStringA(HMENU menu, UINT id, LPSTR buffer, int size, UINT flags);
// Return the previous MF_CHECKED bit / MF_GRAYED and MF_DISABLED bits, or 0xFFFFFFFF (-1) when
// there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info);
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOA info);

// ---- The menu bar of a top-level window ----
// Attaches (or with null removes) the window's menu bar: the client area changes and WM_SIZE
// follows. Child windows have no menu bar (FALSE).
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
// Redraws the window's menu bar strip after its items changed.
BOOL DrawMenuBar(HWND hwnd);

// ---- Tracking ----
// Shows the popup with its top-left corner at the screen point (moved to stay on the monitor)
// and runs a modal loop until an item is chosen or the menu is cancelled; other messages of
// the thread are dispatched meanwhile. The owner receives WM_INITMENU, then WM_INITMENUPOPUP
// before each popup opens; a chosen item is posted to it as WM_COMMAND (wParam the command,
// lParam 0). Returns nonzero when the menu was shown (with TPM_RETURNCMD: the command chosen,
// 0 when none, and nothing is posted). Fails while another menu is being tracked.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);

// Dialog boxes: templates kept as tables, the dialog manager (modal and modeless dialogs, the
// dialog class "#32770" with its default processing, the dialog keys of a modal loop) and
// message boxes, with the platform's published names and values.
//
// Threads: window thread only. A modal call (DialogBoxParamA/W, MessageBoxA) runs its own
// message loop: every message of the thread keeps being dispatched (posted messages, timers,
// paint), the owner's top-level window is disabled while it runs, and
// window_system_modal_loop_started is told the modal window before the loop first waits.
//
// Templates: a DialogTemplate and its rows belong to the caller and must outlive every dialog
// made from them (the program's tables are static data). Sizes and positions are dialog units;
// the base units are fixed at 6 x 13 pixels (GetDialogBaseUnits), so a unit is 6/4 pixels across
// and 13/8 pixels down, as MapDialogRect computes. The caption and frame belong to the window
// manager and count as zero, so the template's size is the dialog's client and window size.
//
// Text is UTF-8 throughout.
#pragma once

#include "platform/win_types.h"
#include "platform/window/winuser.h"

// ---- Template tables ----

// One control of a dialog, created in table order (which is also the Tab order).
struct DialogItemTemplate {
    const char* class_name; // a registered window class: "Button", "Static", "Edit", "SysListView32"...
    const char* text;       // null: empty
    int id;                 // control identifier (-1 for controls nobody addresses)
    int x, y, cx, cy;       // dialog units, in the dialog's client area
    DWORD style;            // WS_CHILD is added when missing
    DWORD ex_style;
};

struct DialogTemplate {
    DWORD style; // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT ...
    DWORD ex_style;
    int x, y, cx, cy;      // dialog units; x and y from the owner's client origin (the screen without one)
    const char* caption;   // null: empty
    const char* font_name; // null: the default GUI font; "MS Shell Dlg" maps to the interface face
    int font_size;         // points (8 is the usual size)
    const DialogItemTemplate* items;
    int item_count;
};

// Registers a template under a resource identifier (the program does this at start-up for its
// dialogs). The table is kept by pointer, not copied. A second registration of an id replaces
// the first; a null template removes it. Returns 1, or 0 for an id outside 1..65535.
int resource_dialog_add(int id, const DialogTemplate* t);
// The template registered under id, or null.
const DialogTemplate* resource_dialog_find(int id);

// ---- Dialog styles ----
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_FIXEDSYS 0x08L
#define DS_NOFAILCREATE 0x10L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// The dialog class, by its published atom name.
#define WC_DIALOG "#32770"

// ---- Dialog procedures ----

// Returns TRUE when it handled the message (the window's result is then DWLP_MSGRESULT, except
// for WM_INITDIALOG and WM_CTLCOLOR*, whose result is the return value itself), FALSE for the
// dialog class's default processing.
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Window bytes of the dialog class (GetWindowLongPtrA / SetWindowLongPtrA).
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + (int)sizeof(LRESULT))
#define DWLP_USER (DWLP_DLGPROC + (int)sizeof(DLGPROC))
#define DLGWINDOWEXTRA 30

// Dialog messages.
#define DM_GETDEFID (WM_USER + 0) // HIWORD DC_HASDEFID and LOWORD the default button's id, or 0
#define DM_SETDEFID (WM_USER + 1) // wParam the new default button's id
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE answers of controls: which keys the control keeps from the dialog manager.
#ifndef DLGC_WANTARROWS
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#endif

// Command identifiers of the standard buttons (also MessageBoxA's results).
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9

#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)((WORD)(i)))

// ---- Dialog calls ----

// Template names are MAKEINTRESOURCE identifiers of registered templates; any other name is not
// found (the call fails as for a missing resource).
//
// Runs a modal dialog: creates it from the template (controls in order, each given the dialog's
// font with WM_SETFONT), sends WM_INITDIALOG (wParam the first WS_TABSTOP control, lParam
// init_param; TRUE from it puts the focus there), disables the owner's top-level window, shows
// the dialog and runs the modal loop until EndDialog. The loop handles the dialog keys: Tab and
// Shift+Tab move between WS_TABSTOP controls, Enter sends WM_COMMAND with the focused push
// button's id or else the default button's (DM_GETDEFID; IDOK without one), Escape sends
// IDCANCEL; controls keep the keys their WM_GETDLGCODE asks for. A WM_QUIT ends the loop and is
// posted again. Returns EndDialog's result; 0 when the loop ended without one (quit, or the
// dialog destroyed); -1 when the template is missing or the dialog or a control cannot be made.
// The owner is enabled again and activated before the dialog is destroyed.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                        LPARAM init_param);
// The same; the name is a resource identifier made with MAKEINTRESOURCEW.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC proc,
                        LPARAM init_param);
#define DialogBoxA(i, t, o, p) DialogBoxParamA(i, t, o, p, 0)
// The same from a template given directly (built-in dialogs, tests).
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc,
                                LPARAM init_param);

// Creates a modeless dialog the same way (WM_SETFONT to each control, then WM_INITDIALOG) and
// returns it; shown only when the template has WS_VISIBLE. It gets no dialog-key handling (the
// program's message loop does no IsDialogMessage). The caller destroys it with DestroyWindow.
// Null on failure.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                        LPARAM init_param);
HWND CreateDialogIndirectParamA(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc,
                                LPARAM init_param);

// Ends a modal dialog with a result once the current message has been handled (it may be called
// from WM_INITDIALOG: the dialog is then never shown). On a modeless dialog it only hides it.
BOOL EndDialog(HWND dialog, INT_PTR result);

// The dialog class's default processing (what a window of class "#32770" does with a message its
// dialog procedure leaves): WM_CLOSE posts WM_COMMAND IDCANCEL (unless a disabled IDCANCEL
// control exists), DM_GETDEFID / DM_SETDEFID, WM_NEXTDLGCTL, focus kept across activation.
LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size); // characters copied (bytes)
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
// The next (or previous) WS_TABSTOP control after ctl in Tab order, wrapping; skips hidden and
// disabled controls. Null ctl starts at the beginning (or the end).
HWND GetNextDlgTabItem(HWND dialog, HWND ctl, BOOL previous);
// GetDlgItem and GetDlgCtrlID are in winuser.h.

// ---- Message boxes ----
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFMASK 0x00000F00L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L

// Shows a modal message box, centred on its owner's window (on the work area without one), with
// the caption, the text (wrapped, several lines; CR LF or LF break lines) and the buttons of the
// type. The owner's top-level window is disabled while it is up; the modal-loop callback fires.
// Enter chooses the default button; Escape and the close box give IDCANCEL, or IDOK for a box
// whose only button is OK; boxes without Cancel ignore them otherwise. The text is a Static of
// id 0xFFFF, the buttons carry their result ids. Returns the chosen id, 0 when it cannot be shown.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// What the dialog manager shares with the message box and the Open dialog, which are dialogs
// of their own built in code: the per-dialog record, creation from a template, the modal loop.
//
// Threads: window thread only.
#pragma once

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/dialogs_register.h"
#include "platform/gdi/wingdi.h"

// The dialog manager's record of one dialog, reached from the dialog window's extra bytes.
// A modal dialog's record lives on its DialogBoxParam call's stack (it must outlive the window,
// which may be destroyed before the loop notices); a modeless dialog's is freed with the window.
struct DialogState {
    int modal;
    int heap;     // freed at WM_NCDESTROY
    int creating; // a heap record still belongs to its creator (a failed creation frees it)
    int ended;
    INT_PTR result;
    HFONT font;
    int own_font;     // made from the template: deleted with the dialog
    int default_id;   // set by DM_SETDEFID; 0: the first default push button
    HWND saved_focus; // the control that had the focus when the dialog was deactivated
};

// The record of a dialog window, or null for any other window.
DialogState* dialog_state(HWND dialog);

// Creates the window of a dialog (class "#32770", hidden) with its procedure, record and font
// (the default GUI font when null; deleted with the dialog when own_font), and sends it
// WM_SETFONT. Position and size in pixels, on the screen. Null on failure.
HWND dialog_window_create(const char* caption, DWORD style, DWORD ex_style, int x, int y, int width,
                          int height, HWND owner, HINSTANCE instance, DLGPROC proc, DialogState* st,
                          HFONT font, int own_font);

// Creates a dialog from a template, hidden: the window, the font, the controls in table order
// (each given the font), then WM_INITDIALOG; shows it afterwards only when show_if_visible and
// the template has WS_VISIBLE. st is the caller's record (see DialogState). Null on failure.
HWND dialog_create(const DialogTemplate* t, HINSTANCE instance, HWND owner, DLGPROC proc, LPARAM param,
                   DialogState* st, int show_if_visible);

// Runs the modal loop of a dialog made by dialog_create: disables the owner's top-level window,
// shows the dialog, tells window_system_modal_loop_started, dispatches until EndDialog, a quit
// (posted again) or the dialog's destruction, then enables and activates the owner (giving the
// focus back to focus_before when it is the owner's), and destroys the dialog. Returns the
// EndDialog result, 0 without one.
INT_PTR dialog_run_modal(HWND dialog, DialogState* st, HWND focus_before);

// Gives a control the focus the way Tab does (an edit field's text is selected).
void dialog_set_focus(HWND dialog, HWND ctl);

// A font of a face at a size in points, for the dialog's text (caller deletes it).
HFONT dialog_font_create(const char* face, int points);

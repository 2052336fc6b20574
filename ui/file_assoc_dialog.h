// The File Association dialog: one check box per media file extension of the playlist's
// table; a checked box means the extension opens in this player. The boxes show the
// associations as they stand when the dialog opens; OK writes the boxes the user changed,
// one extension at a time in table order, in one apply that the store saves once, tells the
// shell that associations changed, and tells the user in a message box when the changes could
// not all be saved; Cancel and the close box change nothing.
//
// Threads: window thread only. The association object of the registry back end lives exactly
// from just before the dialog is made to just after it ends.
#pragma once

#include "ui/layer_services.h"
#include "ui/playlist.h"

// The dialog resource and its controls.
#define IDD_FILE_ASSOCIATION 113
#define IDC_ASSOC_LIST 1010
#define IDC_ASSOC_SELECT_ALL 1011
#define IDC_ASSOC_CLEAR_ALL 1012

// What the player registers itself as, and the icon its documents show (the program file's
// second icon group, resource 112).
#define ASSOC_APP_NAME "QvMediaPlayer"
#define ASSOC_APP_DESCRIPTION "QvMediaPlayer - video player"
#define ASSOC_ICON_INDEX 1
#define ASSOC_DOCUMENT_ICON_ID 112

// One entry per row of MediaExtensionTable: 1 when the extension was the player's when the
// dialog opened, and 1 when its box was checked when OK was pressed. Cleared each time the
// dialog initialises.
extern int assoc_state_at_open[MEDIA_EXTENSION_COUNT];
extern int assoc_state_on_ok[MEDIA_EXTENSION_COUNT];

// Runs the dialog modally over owner, bracketed by the association object. Always 1.
int assoc_dialog_show(HWND owner);
INT_PTR assoc_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Labels the dialog in the interface language and fills the list from the registry. 0 when
// the dialog has no list, else 1.
int assoc_dialog_init(HWND dialog);
// OK applies and ends the dialog, Cancel ends it, Select all and Clear all set every box.
// Always 1.
int assoc_dialog_on_command(HWND dialog, WPARAM wparam);
// Checks (1) or unchecks (0) every box. Always 1.
int assoc_dialog_set_all_checks(HWND dialog, int checked);
// Writes the rows whose box differs from the state at opening, then notifies the shell. 0
// when nothing could be applied: no list, or a list that does not hold exactly the table's
// rows (a row the user never saw is never associated); 0 too, after an error box over the
// dialog, when a changed row could not be saved (the store may not be written, cannot be read,
// or the disk is full).
int assoc_dialog_apply(HWND dialog);

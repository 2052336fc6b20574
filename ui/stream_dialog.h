// The subtitle list: a small modeless window that lists the current Player's subtitle tracks
// in a dark list; choosing a row switches the subtitles at once. At most one exists; the main
// window keeps it current after every open and close, after a stream change and after a
// subtitle choice made in the menu. It has no row for subtitles off (the menu's "Close" has).
//
// Threads: window thread only. The dialog is destroyed by its Close button or close box, never
// with the source; closing the source empties its list.
#pragma once

#include "ui/layer_services.h"

#define STREAM_DIALOG_ID 141
#define STREAM_DIALOG_CLOSE 8
#define STREAM_DIALOG_LIST 1023

// Creates and shows the dialog over owner unless it is already open. Returns 1.
int stream_dialog_show(HWND owner);
// Refills the list when the dialog is open. Returns 1.
int stream_dialog_refresh(void);
// Selects the current subtitle track's row (none while subtitles are off) when the dialog and
// a Player are open. Returns 1.
int stream_dialog_update_selection(void);

INT_PTR stream_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Texts, the one column and the first filling, on WM_INITDIALOG. Returns 1.
int stream_dialog_init(HWND dialog);
// Empties the list and fills it from the current Player. Returns 1.
int stream_dialog_fill(HWND dialog);
// A notification of the list: 1 when a newly selected row made it switch subtitles, else 0.
int stream_dialog_on_notify(const NMHDR* header);
// The open dialog, or null.
HWND stream_dialog_window(void);

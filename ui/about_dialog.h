// The About box: the product line, a notice line, a credit line and two link labels, one for
// the product web page and one for the product mail link (both settings).
//
// Threads: window thread only.
#pragma once

#include "ui/layer_services.h"

#define ABOUT_DIALOG_ID 115
#define ABOUT_WEB_LINK 1013
#define ABOUT_MAIL_LINK 1014
#define ABOUT_NOTICE 1015
#define PRODUCT_LINE "Qv Media Player 1.0"

// Runs the box over owner. Returns 1 whichever way it was closed.
int about_dialog_show(HWND owner);
INT_PTR about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Localizes the caption, the notice line and the buttons; puts the addresses on the links.
// Returns 1.
int about_init_texts(HWND dialog);
// A click (or Enter) on the first link of either label opens its address through the shell;
// any other sender or code does nothing, and only a label's notification is read as a link
// record. Returns 1.
int about_on_link(const NMHDR* notification);

// The dialogs the commands open: About, Open URL, media information and file association.
//
// For now these are their smallest useful forms: About is a message box with the product line,
// the notice line and the two addresses; Open URL answers as if cancelled; media information
// and file association open nothing. Window thread only.
#pragma once

#include "ui/layer_services.h"

#include <cstddef>

#define PRODUCT_LINE "Qv Media Player 1.0"

int about_dialog_show(HWND owner);
// 1 with buffer holding the typed text when the user confirmed, else 0 with buffer empty.
int url_dialog_show(HWND owner, char* buffer, size_t size);
int media_info_dialog_show(HWND owner);
int assoc_dialog_show(HWND owner);

// The Open URL dialog: asks for a locator (a URL, a path, a "bluray:" locator) and hands the
// text back as typed, without trimming or checking it.
//
// Threads: window thread only.
#pragma once

#include "ui/layer_services.h"

#include <cstddef>

#define URL_DIALOG_ID 110
#define URL_DIALOG_EDIT 1007
#define URL_TEXT_SIZE 1024

// Receives the edit field's text when the user confirms; emptied each time the dialog opens.
extern char url_text[URL_TEXT_SIZE];

// Runs the dialog over owner. 1 when the user confirmed, with buffer holding the text (at most
// size - 1 characters, terminated); 0 otherwise (cancelled, closed, or the dialog could not be
// made) with buffer empty.
int url_dialog_show(HWND owner, char* buffer, size_t size);
// As url_dialog_show, for a caller that opens the text: a confirmed text that does not fit (more
// than 1023 characters in the field, or more than size - 1) gives -1 with buffer empty, so that
// it is refused rather than cut and opened.
int url_dialog_ask(HWND owner, char* buffer, size_t size);
INT_PTR url_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Localizes the OK and Cancel buttons (the caption and the label stay English). Returns 1.
int url_dialog_init_texts(HWND dialog);
// OK reads the field (at most 1023 characters) and ends with 1; Cancel ends with 0. Returns 1.
int url_dialog_on_command(HWND dialog, WPARAM wparam);

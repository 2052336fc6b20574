// The text clipboard the edit field copies to and pastes from: the X clipboard (the CLIPBOARD
// selection) on the x11 display, a clipboard inside the process on the memory display.
//
// Threads: window thread. On x11 a helper thread with its own X connection answers other
// programs' requests for the text we own, so they can paste while the window thread is busy.
#pragma once

#include <string>

// Takes a copy of the UTF-8 text. Returns 1 when the clipboard now holds it.
int clipboard_set_text(const std::string& utf8);
// The clipboard's text (UTF-8). Returns 0 when there is none or no answer came within a second.
int clipboard_get_text(std::string* out);

// The x11 half (clipboard_x11.cpp): 0 when the X clipboard cannot be used.
int clipboard_x11_set_text(const std::string& utf8);
int clipboard_x11_get_text(std::string* out);

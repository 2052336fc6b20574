// The commands of the menus, the stream submenus and the playlist's open request, carried out
// on the main window's WM_COMMAND; and the context menu. Window thread only.
#pragma once

#include "ui/layer_services.h"

// command: the low 16 bits of wParam; data: lParam (for 106 the path to open). Returns 1.
int main_on_command(HWND window, int command, LPARAM data);
// point: the WM_CONTEXTMENU lParam (screen coordinates, signed halves). Returns 1.
int context_menu_show(LPARAM point);

// The main window: the one top-level window, with the menu bar, owner of the boxes and
// dialogs, host of the video window, the toolbar and the playlist. Its procedure routes the
// commands, the context menu, full-screen switching, the playlist's notifications, the mouse
// moves of the overlays and the engine's two messages. Window thread only.
#pragma once

#include "ui/layer_services.h"

#define MAIN_WINDOW_CLASS "Qv Media Player"

// Registers the class and creates the main window (hidden); its handle or null.
HWND main_window_create(void);
LRESULT main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Creates the playlist list view as a child of the main window (styles, colours). Its handle.
HWND playlist_window_create(HWND parent, int height);

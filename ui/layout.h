// Layout of the main window's three children, fitting the main window to a new video, full
// screen with the playlist and toolbar as overlays, and keep aspect ratio. The renderer
// stretches each picture over the whole video window, so the proportions are kept by sizing
// and centring the video window. Window thread only.
#pragma once

#include "ui/layer_services.h"

struct Player;

#define OVERLAY_MARGIN 32

// The renderer's size: the display's, each dimension limited to the video's. Returns 1.
int video_fit_size(int monitor_index, Player* player, int* width, int* height);
// Sizes the main window so that the video fits beside the playlist and above the toolbar,
// within the display. Nothing while no player is open or in full screen. Returns 1.
int main_window_fit_to_video(void);
// Lays out the playlist, the toolbar and the video window. Returns 1.
int main_window_layout(HWND toolbar, HWND video);
int fullscreen_toggle(void);
int keep_aspect_toggle(void);
// point: a WM_MOUSEMOVE lParam in window's client coordinates; keys its wParam. Returns 1.
int fullscreen_overlay_on_mouse_move(LPARAM point, HWND window, WPARAM keys);

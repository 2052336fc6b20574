// The video window: the surface the VideoRenderer presents into. It repaints by asking the
// renderer for a present and accepts files dropped from the desktop. Window thread only.
#pragma once

#include "ui/layer_services.h"

#define VIDEO_WINDOW_CLASS "QV_PLAY_CHILD"

// Registers the class, creates and shows the video window and makes it a drop target.
HWND video_window_create(HWND parent);
LRESULT video_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The drop: opens the first name (the error box owned by the video window) and shows its
// folder in the playlist. The drop handle is always released.
void video_window_on_drop(HDROP drop);

// The toolbar: the 32-pixel strip along the bottom of the main window with the seek bar, the
// play/pause, back 10 s and forward 10 s buttons, the status text and the position text. It
// drives the attached Player through the engine's operations and polls it every 500 ms. A poll
// that finds nothing changed draws nothing; while the player is paused, such a poll is the last
// one until the toolbar acts on the player again (its buttons, the seek band, a new attach, a
// refresh of the play button), since nothing else moves a paused player.
//
// Threads: window thread only. Ownership: the toolbar never owns the Player it is attached to;
// whoever destroys that Player detaches the toolbar first.
#pragma once

#include "ui/layer_services.h"

#include <cstdint>

struct Player;

#define TOOLBAR_CLASS "MEDIA_TOOLBAR"
#define TOOLBAR_PROP "MEDIA_TOOLBAR_PROP"
#define TOOLBAR_TIMER_ID 1
#define TOOLBAR_TIMER_MS 500
#define TOOLBAR_PLAY_ID 102
#define TOOLBAR_BACK_ID 103
#define TOOLBAR_FORWARD_ID 104
#define TOOLBAR_SEEK_ID 105
#define ICON_PAUSE_SYMBOL 136 // shown while playing
#define ICON_PLAY_SYMBOL 137  // shown while paused
#define ICON_BACK 138
#define ICON_FORWARD 139
#define TOOLBAR_GREY RGB(48, 48, 48)

// One per toolbar window, stored as its TOOLBAR_PROP property.
struct ToolbarState {
    int dragging;        // a press on the seek band paused the player until the capture is lost
    int paused;          // the pause the user chose (a drag's own pause does not change it)
    int32_t position_ms; // the position the position text shows
    Player* player;      // attached, not owned; null while detached
    UINT_PTR timer_id;   // the running 500 ms timer, 0 when none (detached, or paused and up to date)
};

struct ToolbarButton {
    int icon_id;
    int control_id;
};
extern const ToolbarButton ToolbarButtonTable[3];

// Creates the toolbar (hidden while it is filled, then shown) as a child of parent; null when
// the state or the window cannot be made.
HWND media_toolbar_create(HWND parent);
// Attaches a player (non-null) or detaches (null). 1; 0 without a ToolbarState. The play button
// shows the play symbol while nothing is attached (and while the attached player is paused).
int toolbar_attach(HWND toolbar, Player* player);
// Re-reads the attached player's pause state into the play/pause icon and repaints; with a
// player attached, the ticks run again. 1; 0 without a ToolbarState.
int toolbar_update_play_button(HWND toolbar);
LRESULT toolbar_window_proc(HWND toolbar, UINT message, WPARAM wparam, LPARAM lparam);

// Steps of the toolbar, for its procedure and for tests.
HWND toolbar_window_create(HWND parent);
int toolbar_layout(HWND toolbar);
int toolbar_paint_texts(HWND toolbar, HDC dc);
void toolbar_on_button(HWND toolbar, WPARAM command);
void toolbar_on_mouse_down(HWND toolbar, LPARAM point);
void toolbar_on_mouse_drag(HWND toolbar, WPARAM keys, LPARAM point);
void toolbar_on_capture_changed(HWND toolbar, HWND gaining);
void toolbar_on_timer(HWND toolbar);
void child_rect_in_parent(RECT* out, HWND child);
ToolbarState* toolbar_state(HWND toolbar);
// Tests only: forgets the dark-grey brush (a window-system reset has deleted it).
void toolbar_forget_brush(void);

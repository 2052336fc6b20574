// The program's entry point and its start-up, message loop and shutdown.
//
// WinMain builds the user interface and the engine in a fixed order, opens the file named by
// the first argument, runs the one message loop of the process (which forwards the Escape key
// and every mouse move to the main window) and tears everything down when the loop ends.
// Everything here runs on the window thread, the thread that enters WinMain.
#pragma once

#include "ui/layer_services.h"

// The process's arguments, as the C run-time's argument vector would give them.
void app_set_arguments(int argc, char** argv);

// Returns the exit code: 0 when start-up fails, 1 after a normal run.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);

// 1 for the Chinese locales (0x0404, 0x0804, 0x0C04, 0x1004, 0x1404), else 0.
int system_language_is_chinese(void);
// Builds the state, the windows and the engine; 1, or 0 when a fatal step fails.
int app_init(void);
// The steps of WinMain between start-up and the loop: opens argument when it is not null,
// refreshes the menus, fits and lays out the windows, fills the playlist.
void app_open_argument(const char* argument);
// The loop's handling of one retrieved message: dispatch, then the second dispatch of Escape
// keys and mouse moves to the main window.
void app_dispatch_message(const MSG* message);
// Runs the message loop until the quit message.
void app_message_loop(void);
// Tests: dispatches through app_dispatch_message every message that is ready, without
// waiting; a quit message is left pending. Returns how many were dispatched.
int app_pump_until_idle(void);
// Destroys the player, then the renderer, then frees the display table.
void app_shutdown(void);

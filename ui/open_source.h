// Opening and closing sources, and the search for a drive that holds a Blu-ray disc.
//
// The window code holds at most one Player and one VideoRenderer (in UiState). Opening replaces
// the player and, on success, the renderer; closing destroys the player and keeps the
// renderer. Window thread only.
#pragma once

#include "ui/layer_services.h"

#include <cstddef>

struct Player;

// Opens a path, URL or "bluray:" locator; owner owns the error box. Returns 1 in every case
// (success shows as a non-null g_ui.player). Does not write current_path.
int main_open_source(const char* path, HWND owner);
// Closes the current source; the title goes back to the bare name. Returns 1.
int main_close_source(void);
// Finds the first optical drive whose volume answers and whose root holds a BDMV folder; 1
// with buffer holding the "bluray:" locator's drive part (its mount folder), else 0.
int bluray_find_disc_drive(size_t size, char* buffer);
// Removes the engine's queued notifications for the main window: after a player is destroyed
// they name a player that no longer exists (a new one may even have its address).
void drop_engine_notifications(void);
// Starts the player as player_start does; 0 when its threads cannot be made (the caller then
// treats the source as one that cannot be opened).
int start_player(Player* player);
// Tests only: makes start_player report that the threads could not be made.
void open_source_test_fail_start(int fail);
// The title "Qv Media Player - path", cut to the title buffer, or the bare name for null.
void set_main_title(const char* path);

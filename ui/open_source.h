// Opening and closing sources, and the search for a drive that holds a Blu-ray disc.
//
// The window code holds at most one Player and one VideoRenderer (in UiState). Opening replaces
// the player and, on success, the renderer; closing destroys the player and keeps the
// renderer. Window thread only.
#pragma once

#include "ui/layer_services.h"

#include <cstddef>

struct Player;

// Opens a locator meant as one (a URL, a "bluray:" locator, a text typed as a locator); owner
// owns the error box. Returns 1 in every case (success shows as a non-null g_ui.player). Does
// not write current_path. A locator that does not fit PATH_BUFFER_SIZE is refused like one that
// cannot be played.
int main_open_source(const char* path, HWND owner);
// The same for a path that came from the file system (a playlist row, a drop, Open File, a
// command-line argument naming a file): it is opened as a local file whatever its characters,
// never as a URL.
int main_open_local_file(const char* path, HWND owner);
// Creates the Player for the name (player_create_as) on a thread of its own, so that a network
// source that is slow to answer does not hold the window: meanwhile the main window is disabled
// as under a modal dialog (it paints and takes no commands) and this thread serves every message.
// Closing the main window ends the wait: the open is given up, *abandoned is set, the quit
// message is posted again for the program's loop and null is returned. Window thread.
Player* open_player_answering(const char* path, int32_t kind, int* abandoned);
// Resumes the Player as player_set_paused with 0 does. When its input failed, the reading again
// runs on a thread of its own (player_read_again) while the window answers, as during
// open_player_answering; the Player then plays on, or stays paused with the failure told again.
// Closing the main window ends that wait: the quit message is posted again for the program's
// loop, which ends the program, the Player staying paused, and -1 is returned (the window is
// gone: the caller touches none of its windows). Otherwise player_set_paused's result; 0 when the
// input still failed and during another wait. Window thread.
int main_resume_player(Player* player);
// Moves the Player as player_seek does. When its input failed, the seek runs on a thread of its
// own while the window answers, as for main_resume_player; closing the main window meanwhile
// ends the program as there (-1, the caller touches none of its windows; the seek itself is not
// cut short). Otherwise player_seek's result; 0 during another wait. Window thread.
int main_seek_player(Player* player, int32_t position_ms, int backward, int key_only);
// 1 while open_player_answering, main_resume_player or main_seek_player waits: no other open may
// start (a drop queued before it), and neither the toolbar (its buttons and seek bar) nor the
// audio and subtitle commands (the menus and the subtitle list) send the Player anything. The
// window then calls nothing on the Player but the toolbar's player_get_times and
// player_is_paused.
int main_network_waiting(void);
// 1 when the text fits a PATH_BUFFER_SIZE buffer with its terminator.
int path_fits(const char* path);
// current_path = path when it fits; empty otherwise (a refused name is never kept cut).
void current_path_set(const char* path);
// Closes the current source; the title goes back to the bare name. Returns 1.
int main_close_source(void);
// Finds the first optical drive whose volume answers and whose root holds a BDMV folder; 1
// with buffer holding the "bluray:" locator's drive part (its mount folder), else 0. A drive
// whose mount folder does not fit size bytes is passed over, never cut.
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

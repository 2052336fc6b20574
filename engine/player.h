// The player engine's interface to the window code: one Player per opened source, with its
// reader and video threads, driven through these operations and answering only by posting
// window messages (WM_STREAMS_CHANGED, WM_PLAYBACK_ENDED) to the window given to engine_init.
//
// Threads: every operation here runs on the window thread, except player_read_again and, on a
// failed input, player_seek, which may run on a thread of the window code's own while the window
// thread waits (see player_read_again). Every operation accepts a null
// Player (it changes nothing and returns 0, -1 for a track number, null for a language tag;
// out-values that it always sets are zeroed), except player_destroy, whose callers test first.
// Ownership: the window code owns the Player and the VideoRenderer given to player_start; the
// Player owns its source, decoders, stream records, picture buffers and AudioOutput.
#pragma once

#include <atomic>
#include <cstdint>

#include "media/media_info.h"
#include "media/media_library.h"
#include "media/media_source.h"
#include "output/times.h"
#include "platform/win_types.h"

struct Player;
struct VideoRenderer;

// The messages the window code passes to engine_init, and their meaning:
//  WM_STREAMS_CHANGED: the stream lists were re-read after the source announced a stream;
//  WM_PLAYBACK_ENDED: the end of playback was reached, once per playback; wParam 1 when the
//  input failed under it (a read error that the network's own retries did not mend), else 0.
// Both carry lParam the Player; WM_STREAMS_CHANGED carries wParam 0.
#define WM_PLAYBACK_ENDED 1025
#define WM_STREAMS_CHANGED 1026

// Once at start-up, before any Player exists: registers the media libraries, creates the
// process's sound device for `window` (its failure only means every Player plays without
// sound) and stores where and what to post. Always returns 1.
int engine_init(HWND window, UINT stream_change_message, UINT end_message);

// Opens the path or URL and builds everything that plays it; no thread runs yet. Null when
// the source cannot be opened or neither of its first two video streams can be decoded.
Player* player_create(const char* locator);

// As player_create, with the name taken as `kind` says: MEDIA_OPEN_LOCATOR (what player_create
// does) or MEDIA_OPEN_LOCAL_FILE (a path from the file system, always a local file). It may run
// on a thread other than the window thread, once engine_init has run, while that thread does
// not touch the Player it is making; `cancel`, when given, is watched during the open of the
// source: once it holds non-zero, the open ends and null is returned.
Player* player_create_as(const char* name, int32_t kind, const std::atomic<int32_t>* cancel);

// Stops both threads (waking parked ones), releases everything and clears the picture on the
// renderer to black. The renderer itself stays with the window code. Returns 1.
int player_destroy(Player* player);

// Binds the renderer (may be null: pictures are decoded but not shown), enables the first
// video stream when a video window is given, and starts the reader and then the video thread.
// Returns 1 (also when already started); 0 for a null Player or when a thread cannot be made.
int player_start(Player* player, VideoRenderer* renderer, HWND video_window);

// Moves playback to position_ms on the media's own timeline and shows the first picture there
// at once; a paused Player stays paused. backward: land on a key frame at or before the
// position (or on the first one after it when there is none before); key_only: the first
// picture shown is that of a key packet. Returns 1; 0 for a null Player, and when the source
// cannot be moved: playback then goes on where it was, with its picture, and "seek failed\n"
// is written to standard output. On a failed input (player_input_failed) it reads the network
// and may wait up to the read time-out: the window code may then run it on another thread, under
// the same terms as player_read_again.
int player_seek(Player* player, int32_t position_ms, int backward, int key_only);

// 1 pauses (threads parked, sound stopped, clock frozen), 0 resumes (from the start when the
// playback had ended; where it stood when it ended on a failed input, which is read again from
// there). Returns 1 when done or already paused; 0 for a resume of a Player that is not paused,
// and for one whose input still cannot be read: it then stays paused where it stood, and the
// failure is told again (WM_PLAYBACK_ENDED with wParam 1).
int player_set_paused(Player* player, int paused);

// 1 when the Player is paused on a playback that ended because its input failed: its resume
// reads the source again, which waits on the network while that stays away (up to the read
// time-out). 0 otherwise, and for a null Player.
int player_input_failed(Player* player);

// The reading again of such a resume, done apart so that the window code can keep its window
// answering meanwhile: moves the source back to where the playback stood and shows the picture
// there, the Player staying paused; player_set_paused with 0 then plays on from there at once.
// It may run on a thread other than the window thread while the window thread calls nothing on
// the Player but player_get_times and player_is_paused (the toolbar's ticks);
// `cancel`, when given, is watched during the reads: once it holds non-zero they fail at once.
// Returns 1 when the source was read again, or when the Player did not stand on a failed input
// (nothing is done); 0 for a null Player, and when the source still cannot be read: the Player
// stays paused where it stood and the failure is told again, as by player_set_paused.
int player_read_again(Player* player, const std::atomic<int32_t>* cancel);

// Plays from the beginning, from any state. Returns 1.
int player_restart(Player* player);

// *paused = 1 while the Player is paused. Returns 1; 0 with *paused = 0 for a null Player.
int player_is_paused(Player* player, int* paused);

// Stream lists and descriptions. They answer from the Player's own copy of what the source
// described (at load, after each stream discovery, after decoders opened), so they never touch
// the source while the reader thread reads it.
int player_get_media_info(Player* player, MediaInfo* info);
int player_get_video_info(Player* player, int32_t video_track, VideoStreamInfo* info);
int player_get_audio_info(Player* player, int32_t audio_track, AudioStreamInfo* info);

int32_t player_get_video_track(Player* player);
int32_t player_get_audio_track(Player* player);
int32_t player_get_subtitle_track(Player* player);
int32_t player_get_audio_count(Player* player);
int32_t player_get_subtitle_count(Player* player);

// The track's language tag inside the Player; valid for the Player's life (a discovery never
// moves an entry that exists). Null for a null Player or a track out of range.
const LanguageTag* player_get_audio_language(Player* player, int32_t audio_track);
const LanguageTag* player_get_subtitle_language(Player* player, int32_t subtitle_track);

// Switches the audio track, parking the threads for the switch. Returns 1 switched or already
// current; 0 for a track outside 0 to count - 1.
int player_select_audio(Player* player, int32_t audio_track);

// Switches the subtitle track (negative: off) without parking; a paused picture is redrawn.
// Returns 1 switched or already current; 0 for a track at or above the count.
int player_select_subtitle(Player* player, int32_t subtitle_track);

// The start, duration and clock position on the media's timeline, in ms, for the toolbar.
// Returns 1; 0 for a null Player with *duration and *position 0 and *start untouched.
int player_get_times(Player* player, int32_t* start, int32_t* duration, int32_t* position);

// Pictures decoded but not shown since the Player was created, because they came more than
// half a second after their time while the sound played (a machine that cannot keep up). Any
// thread; 0 for a null Player.
int64_t player_get_dropped_pictures(Player* player);

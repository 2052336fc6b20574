// The Player record and the engine's internal operations on it. Only the engine's own files
// and its tests include this header; the window code sees Player as an opaque record.
//
// Threads and ownership of the fields:
// - `flags`, `reader_stop` and `video_stop` are written only by the window thread and read by
//   the player threads at the top of each pass (atomics).
// - The window thread changes the other fields only while both threads are parked or not
//   running, except `subtitle_track` and `subtitle_index` (changed without parking; the video
//   thread reads `subtitle_index` as an atomic word).
// - The reader thread writes `input_ended`, `clock_started`, `audio_catch_up`, `audio_index`,
//   `pending_video` and, under `info_lock`, the new entries of `info`, the descriptions and the
//   new `subtitle_streams`; the video thread writes `end_reported`.
// - `info_lock` guards `info`, the descriptions, the times and `subtitle_streams` against
//   stream discovery. The reader reads them without it, being their only writer while it runs.
//   No code holds `info_lock` together with a ring's lock.
// - The MediaSource is touched only by the reader thread while it runs, and by the window
//   thread only while the reader is parked or not running. A reader parked inside a stalled
//   network read (reader_parked_in_read) leaves the demuxer in the middle of that read: the
//   window thread may then look at the stream table (an audio switch opens a decoder), but
//   reads or moves the source only after player_take_source made the reader give the read up.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/player.h"
#include "engine/subtitle_stream.h"
#include "engine/video_stream.h"
#include "media/media_info.h"
#include "media/media_library.h"
#include "media/media_source.h"
#include "output/audio_output.h"
#include "output/times.h"
#include "platform/sound/dsound.h"
#include "platform/system/manual_event.h"

struct AudioDecoder;
struct AVPacket;

enum PlayerFlags : int32_t {
    PLAYER_SEEKING = 1,
    PLAYER_PAUSED = 2,
};

// Reader back-off and end-of-playback thresholds.
#define READER_AHEAD_AUDIO_MS 500     // back off with more audio than this queued...
#define READER_AHEAD_VIDEO_PACKETS 10 // ...and more packets than this in every enabled ring
#define AUDIO_CATCH_UP_MS 500         // after a seek, audio older than clock - this is dropped
#define PICTURE_WAIT_MAX_MS 50        // an early picture waits for its time in slices this long
#define PICTURE_EARLY_MAX_MS 10000    // ...unless it is further ahead: a jump, one slice only
// While sound plays, a picture due more than this before the clock is decoded but neither
// converted nor shown, and so are the next ones until the pictures have caught up with the
// clock; one picture per PICTURE_CATCH_UP_SHOW_MS of clock is still shown meanwhile.
#define PICTURE_LATE_MAX_MS 500
#define PICTURE_CATCH_UP_SHOW_MS 1000
// Catching up, pictures that fall this much further behind than when it began show that even
// decoding is slower than the clock: from then on the decoders leave out the pictures no other
// refers to whenever a picture comes more than PICTURE_SKIP_BEHIND_MS late, until one comes in
// time.
#define PICTURE_DECODE_SLOW_MS 250
#define PICTURE_SKIP_BEHIND_MS 50
// And a picture this far behind the clock while they do has the queued packets dropped up to a
// key packet, rather than the whole gap decoded.
#define PICTURE_SKIP_TO_KEY_MS 1000
// Playback starts without a picture after this many packets that gave none (a stream that does
// not decode must not hold the sound back).
#define FIRST_PICTURE_MAX_WAIT_PACKETS 50
// Before a picture replaces the one before in the renderer, the video thread waits this long at
// most for the render thread to present that one, in slices that let a park or a stop in.
#define PRESENT_WAIT_MAX_MS 2000
#define PRESENT_WAIT_SLICE_MS 5
// A controller waiting for a reader blocked in a network read wakes the read's wait this often.
#define READ_WAKE_INTERVAL_MS 2

// A read from the source that blocks longer than this (a dead server) fails.
#define NETWORK_READ_TIMEOUT_MS 10000
#define NETWORK_OPEN_TIMEOUT_MS 15000
// read_deadline_ns once the deadline ended a step of the read or seek.
#define READ_DEADLINE_CUT (-1)

// The first-picture search of a seek gives up after this many packets or this much media.
#define FIRST_PICTURE_MAX_PACKETS 1000
#define FIRST_PICTURE_MAX_SPAN_MS 2000

struct Player {
    int32_t started;
    std::atomic<int32_t> clock_started;
    // 1 once the clock holds a media time for this playback: anchored (clock_started), set by a
    // seek, or carried over by an audio switch. Until then the clock still runs on the raw timer,
    // and the position reported is the start of the media. Cleared by player_reset.
    std::atomic<int32_t> clock_known;
    // 1 from a start or restart (player_reset) until the playback starts (player_start_playback).
    // Meanwhile the clock, still frozen, is being anchored: placed by the first video packet,
    // then set by the first picture the decoder gives, or by where the sound starts. The position
    // reported stays at the start of the media until the clock runs, so that it never reads
    // backwards (unless a seek made the clock known).
    std::atomic<int32_t> starting;
    // 1 from a start, a seek, a resume or a restart until the video thread has its first
    // picture ready (or knows none will come): meanwhile the sound stays stopped and the clock
    // frozen, so that playback starts with a picture to show rather than with the pictures
    // behind. Set by the window thread while the player threads are parked or not running;
    // cleared by the video thread (player_start_playback).
    std::atomic<int32_t> awaiting_picture;
    // Orders the moves of the clock that its start allows with that start
    // (player_start_playback): the first picture's setting of the clock, and the feeds of sound,
    // which from the start on are heard from the clock on; so the clock moves only while frozen.
    std::mutex start_lock;
    // Video thread: packets taken while awaiting the first picture without one coming out.
    int32_t packets_without_picture;
    std::atomic<int32_t> audio_catch_up;
    MediaInfo info;
    AudioOutput* audio_output;
    MediaSource* source;
    AudioDecoder* audio_decoder;
    VideoStream* video_a;
    VideoStream* video_b;
    SubtitleStream* subtitle_streams[MAX_STREAMS_PER_KIND];
    std::atomic<int32_t> audio_index;
    std::atomic<int32_t> subtitle_index;
    int32_t video_track;
    std::atomic<int32_t> audio_track;
    std::atomic<int32_t> subtitle_track;
    AVPacket* read_packet;
    std::thread reader_handle;
    std::atomic<int32_t> input_ended;
    // With input_ended: 1 when the input ended on a read error (a network that went) rather than
    // at its end; written by the reader before input_ended, cleared with it.
    std::atomic<int32_t> read_failed;
    std::thread video_handle;
    std::atomic<int32_t> end_reported;
    std::atomic<int32_t> video_stop;
    std::atomic<int32_t> reader_stop;
    std::atomic<int32_t> flags;
    // Park requests are numbered: a controller counts up park_serial before it sets its bit, and
    // a thread that parks stores the number it saw before it sets its parked event. A controller
    // then takes only a park that followed its own request, never one left over from before
    // (a Player paused before it was started parks its threads with nobody waiting).
    std::atomic<uint32_t> park_serial;
    std::atomic<uint32_t> reader_parked_serial;
    std::atomic<uint32_t> video_parked_serial;
    ManualEvent* video_parked;
    ManualEvent* reader_parked;
    ManualEvent* resume_video;
    ManualEvent* resume_reader;
    VideoRenderer* renderer;
    TimeMs paused_clock;
    std::mutex info_lock;

    // What the window thread's queries need, copied from the source by whichever thread owns
    // the source at the time (load, discovery, decoder opening, audio switch); under info_lock.
    VideoStreamInfo video_infos[MAX_STREAMS_PER_KIND];
    AudioStreamInfo audio_infos[MAX_STREAMS_PER_KIND];
    TimeMs start_ms;
    TimeUs duration_us;

    // Reader thread: 1 while read_packet holds a video packet that a full ring refused when a
    // pause or an audio switch parked the reader; it is queued after the resume. Every
    // operation that moves the source drops it.
    int32_t pending_video;
    // Reader thread: the media time in microseconds at which the last fed audio chunk ends
    // (NO_TIME when unknown), given to the next packet that has no time of its own.
    TimeUs audio_next_us;
    // Reader thread: the StreamKind + 1 last seen per stream index that no list holds, so a
    // stream that does not fit the lists triggers one discovery, not one per packet.
    std::vector<uint8_t> unlisted_kinds;
    // Video thread: how long uploading a picture to the renderer takes, in 1/16 ms (a running
    // average), so that the upload can start that much before the picture's time.
    int32_t draw_lead_ms16;
    // Video thread: when the first picture of a start or seek was put up (steady-clock ns; 0
    // otherwise) and its time. The clock starts only once that picture's present ended, on a
    // blank, and the picture after it comes halfway between it and the next, due or not.
    int64_t first_shown_ns;
    TimeMs first_shown_time;
    // Video thread: 1 while it holds the clock frozen for a stall of the input (the sound read
    // before it heard, no packet to decode). Cleared, with the clock frozen, by
    // player_await_first_picture.
    int32_t clock_held;
    // Set by player_destroy before it stops the threads: ends a blocking network read.
    std::atomic<int32_t> closing;
    // When the read, seek or open in progress must have ended (steady-clock ns), 0 between
    // them: a network read or seek that blocks longer than read_timeout_ms fails as an error.
    // READ_DEADLINE_CUT once the interrupt callback ended a step of it for the deadline, so that
    // a seek the deadline cut is told from one that merely finished late.
    std::atomic<int64_t> read_deadline_ns;
    // NETWORK_READ_TIMEOUT_MS, set at load; tests shorten it.
    int32_t read_timeout_ms;
    // A park requested while the reader is blocked in a read (a stalled network source) is
    // answered from inside the read: the interrupt callback parks the reader there, and after
    // the resume the read goes on where it stood, so nothing read so far is lost. A source
    // whose reads never wait (a regular file) is never parked inside a read.
    // reader_reading: 1 while the reader thread is in player_read (the window thread wakes a
    // blocked network wait then); reader_parked_in_read: 1 while it is parked inside the read,
    // the source being in the middle of a read; abandon_read: set by a controller that must move
    // the source, so that the parked read ends as a failure (and every later wait of that read).
    std::atomic<int32_t> reader_reading;
    std::atomic<int32_t> reader_parked_in_read;
    std::atomic<int32_t> abandon_read;
    std::thread::native_handle_type reader_native;
    // Video thread: 1 while pictures are dropped to catch up with the clock (PICTURE_LATE_MAX_MS),
    // and the clock when the last picture was shown meanwhile.
    int32_t catching_up;
    TimeMs catch_up_shown_clock;
    // How far behind the picture that began the catch up was; decoding_slow: 1 once decoding
    // was found slower than the clock (PICTURE_DECODE_SLOW_MS), until a start, seek or resume or
    // until the heard sound runs out; skipping: 1 while the decoders leave out pictures.
    TimeMs catch_up_behind;
    int32_t decoding_slow;
    int32_t skipping;
    // Pictures decoded but not shown because they came too late; counted by the video thread,
    // read by any thread (player_get_dropped_pictures).
    std::atomic<int64_t> pictures_dropped;
    // While the source opens, or while player_read_again reads: the caller's cancel flag (null
    // when none), watched by the interrupt callback; null otherwise.
    std::atomic<const std::atomic<int32_t>*> cancel;
};

// Engine-wide state set once by engine_init.
struct EngineState {
    IDirectSound* sound_device;
    HWND notify_window;
    UINT stream_change_message;
    UINT end_message;
};
extern EngineState g_engine;

Player* player_alloc(const char* locator, int32_t kind, const std::atomic<int32_t>* cancel);
int player_load(Player* player, const char* locator, int32_t kind);
int player_reset(Player* player);

// Reader thread: its loop, stream discovery and the audio packet path.
int reader_thread(Player* player);
// One pass of the reader after its park: reads and hands on one packet, or waits.
void player_reader_pass(Player* player);
int player_check_new_stream(Player* player, AVPacket* packet);
int player_handle_audio_packet(Player* player, AVPacket* packet);
// 1 when the reader should wait: more than READER_AHEAD_AUDIO_MS of audio queued and every
// enabled ring holds more than READER_AHEAD_VIDEO_PACKETS (an absent or disabled ring does not
// count; with none enabled only the audio counts).
int player_reader_should_back_off(int32_t queued_audio_ms, const VideoStream* a, int32_t a_count,
                                  const VideoStream* b, int32_t b_count);

// The steady clock in ns, the timeline of the deadlines and times the threads keep. Any thread.
int64_t player_steady_ns(void);

// Video thread.
int video_thread(Player* player);
// Starts the sound and lets the clock run when the Player awaits its first picture; nothing
// otherwise.
void player_start_playback(Player* player);
// At the first picture of a start, `time` its presentation time: where no sound is queued (the
// pictures alone start the clock), the clock, still frozen, is set to it.
void player_clock_at_first_picture(Player* player, TimeMs time);
// Window thread, threads parked or not running: holds the sound and the clock until the first
// picture is ready.
void player_await_first_picture(Player* player);
// 1 when the input ended and no enabled video stream holds a packet or an undrained picture.
int player_is_drained(Player* player);

// Control (window thread).
// After a move of the source (threads parked): reads on to the first picture of an enabled
// video stream (from a key packet on when key_only) and shows it. 1 when one was shown, with
// *landed its presentation time; 0 when none came (end of input, or the search's limits), with
// *landed the time of the first video packet sent to the decoder (NO_TIME when none was).
int player_show_first_picture(Player* player, int key_only, TimeMs* landed);
// Sets the bit and waits for the threads that exist to park.
void player_park(Player* player, int32_t bit);
// Thread side of the handshake: reports a park (with the request it answers) through `parked`,
// waits for `resume` and resets it. The caller checks the flags and the stop flag again after.
void player_thread_park(Player* player, std::atomic<uint32_t>* parked_serial, ManualEvent* parked,
                        ManualEvent* resume);
// Clears the bit and wakes the reader, then the video thread.
void player_unpark(Player* player, int32_t bit);
// After the source was moved: flushes every open decoder and every ring, restarts the
// smoothing and drops the reader's pending packet. Threads parked; the sound is the caller's.
void player_flush_after_source_move(Player* player);

// Copies the source's lists into the Player (only the entries beyond those it holds, so a tag
// handed out never changes), with the stream descriptions, start time and duration. Called by
// whichever thread owns the source at the time. `made`, when given, holds a new SubtitleStream (or null) per
// subtitle position, stored into the empty positions of subtitle_streams in the same locked section.
void player_take_descriptions(Player* player, const MediaInfo* fresh, SubtitleStream* const* made);
// The same, reading the lists afresh from the source.
void player_refresh_descriptions(Player* player);

// Player record lookup for a SubtitleStream by stream index, under info_lock.
SubtitleStream* player_find_subtitle_stream(Player* player, int32_t stream_index);

// Reads the next packet into read_packet under the read time-out. Whoever owns the source.
int player_read(Player* player);
// The reader thread's read: as player_read, and a park requested meanwhile parks the reader
// inside the read. 1 with a packet; 0 at the end of the input or on an error; -1 when a
// controller abandoned the read to move the source (not the end of the input).
int player_reader_read(Player* player);
// Window thread, threads parked: when the reader is parked inside a read, makes it abandon the
// read and park again outside it, so that the source may be moved or read. Otherwise nothing.
void player_take_source(Player* player);
// Installs (once per process) the no-op handler of the signal that player_wake_reader sends.
void player_prepare_read_wake(void);
// Wakes a reader blocked in the wait of a network read, so that its interrupt callback sees a
// park request at once instead of at the wait's next poll. Any thread; harmless at any time.
void player_wake_reader(Player* player);
// media_source_seek under the same time-out: a seek reads too, and it runs on the window
// thread, which a dead server must not hold; a seek that ran into the time-out failed. Threads
// parked or not running. `backward` PLAYER_SEEK_KEY_AFTER moves to the first key frame at or
// after the position instead (media_source_seek_key).
#define PLAYER_SEEK_KEY_AFTER 2
int player_seek_source(Player* player, int32_t stream_index, TimeUs position, int backward);

// Posts one of the engine's messages to the notification window.
void engine_post(UINT message, Player* player);
// Posts the end of playback: wParam 1 when the input failed under it (read_failed), else 0.
void engine_post_end(Player* player);
// Removes the end-of-playback messages of this Player still queued for the window. Called on
// the window thread by the controls that restart playback (seek, resume, restart) while both
// threads are parked: an end posted before the control is stale once it returns, and one posted
// after the threads resume is kept. Messages of other Players keep their place among their own.
void engine_drop_queued_end(Player* player);

// Test hook: make the next creation of a player thread fail (1 reader, 2 video, 0 none).
void engine_test_fail_thread_creation(int which);
// Test hook: make the next count seeks of a source fail without moving it (0: none).
void engine_test_fail_source_seek(int count);
// Test hook: every seek of a source that moved it takes ms longer to come back (a slow disk or
// server that answers just after the seek's deadline); 0 turns it off.
void engine_test_slow_source_seek(int ms);
// Test hook: while hold is 1, a read of the reader thread waits inside the read (where the
// media library asks the interrupt callback) until a park is asked for; engine_test_reads_held
// counts the reads held so far.
void engine_test_hold_reads(int hold);
int engine_test_reads_held(void);
// Test hook: every decoded picture takes ms longer on the video thread, which meanwhile does
// nothing else (a machine too slow for the pictures); 0 turns it off.
void engine_test_slow_pictures(int ms);

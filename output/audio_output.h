// AudioOutput: the sound of one player (16-bit signed interleaved PCM) and its playback clock.
// PCM chunks go into a 4 MiB AudioRing in front of a looping DirectSound secondary buffer of
// AUDIO_BUFFER_MS; each feed or pump moves what fits from the ring into the buffer, and each
// feed re-anchors the clock to the media time playing at the buffer's play cursor. Between
// feeds (and always for an output without sound buffer) the clock runs on the millisecond
// timer. An output without sound buffer (no device, no audio, a failed buffer creation) keeps
// only the clock.
//
// Threads: the reader thread feeds and re-formats, the video thread pumps and reads the clock
// and the queued time, the window thread reads the clock and drives play state, freezing,
// setting and flushing. Every operation except create and destroy takes the output's lock for
// its whole run (also while it calls DirectSound, whose buffer lock is the layer's own and is
// never held on return) and takes no other lock of the player's. Create and destroy run on the
// window thread while no other thread can reach the output.
//
// Ownership: the output owns its ring, staging block and sound buffer; the caller owns the
// output and the PCM it passes (copied before the feed returns). Every operation accepts a
// null output and then returns 0 (out-values 0).
#pragma once

#include "output/audio_ring.h"
#include "output/times.h"
#include "platform/sound/dsound.h"

#include <cstdint>
#include <mutex>

// The sound-buffer length the engine asks for whenever it creates or re-formats an output.
#define AUDIO_BUFFER_MS 1200

// A chunk whose time lies this far or further after the end of the queued sound (or after the
// clock, when nothing is queued) follows a hole in the sound: silence fills the hole, so the
// chunk plays at its own time and the clock runs on through the hole. Timestamp jitter stays
// well below the lower bound; a jump beyond the upper one is a new timeline, not a hole.
#define AUDIO_HOLE_MIN_MS 40
#define AUDIO_HOLE_MAX_MS 10000

struct AudioOutput {
    IDirectSoundBuffer* sound_buffer; // owned; null for an output that keeps only the clock
    AudioRing* ring;                  // owned; null exactly when sound_buffer is null
    int playing;                      // the sound buffer was told to play (also kept without one)
    int clock_frozen;                 // the clock reads frozen_clock
    uint8_t* staging;                 // owned; buffer_size bytes through which ring data passes
    uint32_t buffer_size;             // sound-buffer bytes, a multiple of block_align
    uint32_t write_pos;               // where the next bytes go in the sound buffer, < buffer_size
    TimeMs frozen_clock;              // the clock's value while frozen
    int channels;
    int sample_rate;
    int bytes_per_second;   // 2 x channels x sample_rate
    TimeMs clock_base;      // media time at the play cursor at clock_stamp
    int64_t latency;        // ms of sound queued (ring and buffer) at latency_stamp
    uint32_t clock_stamp;   // timeGetTime() that goes with clock_base
    uint32_t latency_stamp; // timeGetTime() that goes with latency
    int block_align;        // 2 x channels
    // What the buffer holds ahead of the play cursor. The looping buffer would play its old
    // bytes again once the cursor passes the write position, so the bytes the cursor has passed
    // are silenced at each look (up to silenced_to, the cursor at the last look), and
    // holds_sound says whether the cursor had not yet reached the write position then. Once it
    // has, the next bytes go in at the write cursor.
    uint32_t silenced_to;
    int holds_sound;
    TimeMs end_time; // media time just after the last queued byte (while anything is queued)
    std::mutex lock; // guards every field above
};

// Bytes of a sound buffer of length_ms for the format: whole sample frames, rounded down.
int audio_output_buffer_bytes(int channels, int sample_rate, int length_ms);

// Window thread. An output for PCM of channels x sample_rate with a sound buffer of buffer_ms
// on device; without a device (null, 0, 0, 0), with channels below 1 or when any part cannot
// be made, an output that keeps only the clock (the format is still recorded). Null only when
// the record's own memory cannot be had.
AudioOutput* audio_output_create(IDirectSound* device, int channels, int sample_rate, int buffer_ms);
// Window thread, no other user left. Releases the sound buffer (which stops it), frees the
// staging block, the ring and the record.
int audio_output_destroy(AudioOutput* output);
// Reader or window thread. Plays PCM of a new format from now on, keeping the clock; the
// queued sound is dropped and the output is stopped. Same format and size: 1, nothing
// changes. Null device or output, or channels below 1: 0, nothing changes. A failed buffer
// creation gives 0 and leaves an output that keeps only the clock, with the new format.
int audio_output_reformat(IDirectSound* device, AudioOutput* output, int channels, int sample_rate,
                          int buffer_ms);
// Window thread, player threads parked. An output whose sound buffer could not be made (no
// device then, or a busy one) asks for it again, for the format it recorded: 1 when it has one
// now (also when it had one already), 0 when it still keeps only the clock (also for a null
// device or output, and for an output made without a format). It never waits for a sound
// system that is still starting: 0 then, and a later retry finds it up. A new buffer starts
// stopped and empty; the clock is not touched.
int audio_output_retry_sound(IDirectSound* device, AudioOutput* output);
// Reader thread (feeds) and reader or video thread (pumps). Queues bytes of PCM whose first
// sample has media time time, moves what fits into the sound buffer and re-anchors the clock.
// A chunk that starts AUDIO_HOLE_MIN_MS to AUDIO_HOLE_MAX_MS after the end of the queued sound
// (or after the clock, when nothing is queued) is queued after silence up to its time, when
// the ring has room for both. What the buffer has played is silenced, so a buffer that runs
// dry plays silence, never its old sound.
// With pcm null it only moves queued PCM (a pump) and leaves the clock alone. 0 for an output
// without sound buffer (the chunk is dropped), for a negative count, or when the buffer's
// cursors cannot be read (the chunk stays queued) or the buffer cannot be locked (the bytes
// taken for it are lost; "sound buffer lock failed\n").
int audio_output_feed(AudioOutput* output, const void* pcm, int bytes, TimeMs time);
// Any thread. *played_out = 1 when nothing queued is left to hear: the play cursor has reached
// the end of the queued sound, or the output does not play (stopped, or without sound buffer).
// 0 (and *played_out 1) for a null output.
int audio_output_get_played_out(AudioOutput* output, int* played_out);
// Window thread, player threads parked. Drops everything queued. Refused (0) while playing
// and for an output without sound buffer. The clock is not touched.
int audio_output_flush(AudioOutput* output);

// ---- Play state and the playback clock ----------------------------------------------------
// Any thread.

// The clock's value: the frozen value while frozen, else clock_base + the timer's advance
// since clock_stamp (taken modulo 2^32, so a timer wrap does no harm).
int audio_clock_get(AudioOutput* output, TimeMs* time);
// Sets the clock to time (and the frozen value too while frozen). Refused (0) while a sound
// buffer plays: the sound anchors the clock then.
int audio_clock_set(AudioOutput* output, TimeMs time);
// Freezes (1) or lets run (0) the clock; time spent frozen does not advance it.
int audio_clock_set_paused(AudioOutput* output, int frozen);
// Starts (1) or stops (0) the sound buffer, looping when loop is non-zero. The state is kept
// also without sound buffer, which then gives 0. Asking for the current state changes nothing.
int audio_output_set_playing(AudioOutput* output, int playing, int loop);
// The millisecond timer as the output reads it: timeGetTime inside a request for 1 ms
// resolution. Every stamp and clock reading of an output comes from here.
uint32_t audio_clock_now(void);
// Milliseconds of sound still queued (negative once it ran out while playing); 0 with result
// 0 for an output without sound buffer.
int audio_output_get_queued_ms(AudioOutput* output, int* ms);

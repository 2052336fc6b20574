// The contract between the DirectSound stand-in and its sinks: what consumes a secondary
// buffer's memory and where its play cursor is. Each sink is one file that fills in one
// SoundSinkOps table: sound_sink_sdl.cpp (a real output device) and sound_sink_virtual.cpp
// (paced by the layer's clock, with capture for tests). Without a sink there is no device.
//
// Locks: each buffer has its own lock (DsBufferState::lock). A sink's own thread (SDL's audio
// callback) takes it while SDL holds its device lock, so the stand-in never calls into SDL
// (open, close, pause, device lock) while holding a buffer's lock: buffer_open and
// buffer_close run without it, every other operation runs with it held.
#pragma once

#include "platform/sound/dsound.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct SoundSinkOps;

struct DsDeviceState {
    std::atomic<ULONG> refs;
    DWORD level; // co-operative level; 0 until SetCooperativeLevel
    const SoundSinkOps* sink;
};

struct DsBufferState {
    std::mutex lock; // the buffer's own lock: guards everything below but refs
    std::atomic<ULONG> refs;
    IDirectSound* device; // holds a reference
    const SoundSinkOps* sink;
    void* sink_data; // the sink's own per-buffer state

    uint8_t* data; // size bytes, the looping buffer
    DWORD size;
    DWORD flags; // creation flags
    WAVEFORMATEXTENSIBLE format;
    int block_align;
    int sample_rate;
    int channels;
    int bits;

    bool playing;
    bool looping;
    DWORD position; // the play cursor, block aligned; the sink keeps it current in advance
    int locks_out;  // Lock calls not yet matched by Unlock
    // The region handed out by the outstanding Lock (the whole buffer while more than one is
    // out): the caller is writing there, so a sink that reads the buffer on a thread of its own
    // leaves it alone until Unlock. locked_bytes is 0 while nothing is locked.
    DWORD locked_from;
    DWORD locked_bytes;
};

struct SoundSinkOps {
    const char* name;
    // DirectSoundCreate and the device's last Release. 0: no device on this sink.
    int (*device_open)(void);
    void (*device_close)(void);
    // CreateSoundBuffer, after the state is filled in, and the buffer's last Release. Called
    // without the buffer's lock. After buffer_close returns the sink never touches it again.
    int (*buffer_open)(DsBufferState* buffer);
    void (*buffer_close)(DsBufferState* buffer);
    // The rest run with the buffer's lock held.
    // Brings position (and anything the sink records) up to now; may stop a buffer that
    // played to its end without looping.
    void (*advance)(DsBufferState* buffer);
    // The write cursor of a playing buffer (after advance).
    DWORD (*write_cursor)(DsBufferState* buffer);
    // playing was just set, or position was moved while playing: play on from position now.
    void (*restart)(DsBufferState* buffer);
    // playing is about to be cleared (after advance): settle position where the device stops.
    void (*stop)(DsBufferState* buffer);
    // Play, before it takes the buffer's lock (null: nothing to do): a sink that lets its device
    // go while the buffer is stopped has it back by the time Play returns.
    void (*before_play)(DsBufferState* buffer);
};

// The play cursor of a device that takes its data in periods (the SDL sink), in bytes since the
// last start: the period taken at callback_ns (taken_before up to taken) is heard from then on
// at rate frames a second. The result is block aligned, never behind shown (what was last
// reported), never past taken; with no period taken yet (callback_ns 0) it stays at shown.
uint64_t sound_sink_interpolate_cursor(uint64_t shown, uint64_t taken_before, uint64_t taken,
                                       uint64_t callback_ns, uint64_t now_ns, int rate, int block_align);

// The capture of the test hooks (qv_test_sound_capture_start): a device took bytes of the
// buffer at play_ns. Any thread, the buffer's lock held.
void sound_capture_period(const DsBufferState* buffer, uint64_t play_ns, const uint8_t* pcm, size_t bytes);

// The test hooks' counts of faults to come: takes one, true when one was due. Any thread.
bool sound_hook_take(std::atomic<int>& count);

extern const SoundSinkOps SOUND_SINK_SDL;
extern const SoundSinkOps SOUND_SINK_VIRTUAL;

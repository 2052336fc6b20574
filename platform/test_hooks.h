// Test hooks: used only by tests and benchmarks, never by the program itself.
// Each area of the layer keeps its hooks in its own section below.
#pragma once

#include "platform/win_types.h"

// ---------------------------------------------------------------------------------------------
// Window system: pumping, injected input, reading pixels, fake monitors, modal-loop callback.
// ---------------------------------------------------------------------------------------------



// ---------------------------------------------------------------------------------------------
// Sound: choosing the sink, the virtual sink's captured PCM.
// ---------------------------------------------------------------------------------------------
#include "platform/dsound.h"

#include <cstdint>
#include <vector>

// The sink that DirectSoundCreate uses from now on: "sdl", "virtual" or "none"; null goes back
// to the environment's choice (QV_SOUND_SINK, default "sdl").
void qv_test_sound_set_sink(const char* name);

// Manual time: while on, the layer's clock (timeGetTime and the virtual sink) stands still at
// now_ns and moves only by qv_test_clock_advance. Off returns to the monotonic clock.
void qv_test_clock_manual(int on, uint64_t now_ns);
void qv_test_clock_advance(uint64_t ns);

// The version GetVersionExA reports (major 0: the built-in current version); fail non-zero
// makes it fail.
void qv_test_set_windows_version(DWORD major, DWORD minor, int fail);

// Every CreateSoundBuffer call since the last clear: its flags, size, wave format and result.
struct QvSoundBufferRequest {
    DWORD flags;
    DWORD bytes;
    DWORD desc_size;
    WAVEFORMATEXTENSIBLE format; // only the leading WAVEFORMATEX when cbSize is 0
    HRESULT result;
};
std::vector<QvSoundBufferRequest> qv_test_sound_buffer_requests(void);
void qv_test_sound_clear_buffer_requests(void);

// Makes the next count calls of IDirectSoundBuffer::Lock (or GetCurrentPosition) fail.
void qv_test_sound_fail_lock(int count);
void qv_test_sound_fail_position(int count);

// Capture of the virtual sink: the PCM that passed the play cursor of every virtual buffer,
// in runs of continuous play, each with the layer-clock time at which its first frame played.
struct QvSoundCaptureRun {
    uint64_t play_ns;
    int sample_rate;
    int block_align;
    uint64_t buffer_serial; // which buffer it came from: buffers are numbered as they are made
    std::vector<uint8_t> pcm;
};
// Starts capturing afresh (drops what was held).
void qv_test_sound_capture_start(void);
// Brings every playing virtual buffer up to now, stops capturing and hands over the runs.
std::vector<QvSoundCaptureRun> qv_test_sound_capture_take(void);

// The virtual sink's exact play position: frames played by buffer since it was created,
// with the fraction of the frame in play; -1 for a buffer of another sink.
double qv_test_sound_played_frames(IDirectSoundBuffer* buffer);



// ---------------------------------------------------------------------------------------------
// Direct3D 9: multisampling answer, virtual vertical blank.
// ---------------------------------------------------------------------------------------------



// ---------------------------------------------------------------------------------------------
// Shell, registry, drives and locale (later).
// ---------------------------------------------------------------------------------------------

// The process's sound device and the secondary buffers made on it for AudioOutputs.
#pragma once

#include "platform/sound/dsound.h"
#include "platform/win_types.h"

#include <atomic>
#include <cstdint>

struct AudioOutput;

// Window thread, once at start-up. Creates the default sound device into *device and asks
// for priority co-operation with window (the answer is not consulted). 0 when no device can
// be made (*device stays null): every output then keeps only the clock.
int sound_device_create(HWND window, IDirectSound** device);

// Any thread. While cancel is set on the calling thread, its buffer creations stop waiting for
// the sound system to come up as soon as *cancel is non-zero (they then fail, and the output
// keeps only the clock). Null clears it. The flag must outlive the calls made meanwhile.
void sound_device_watch_cancel(const std::atomic<int32_t>* cancel);

// The thread that creates or re-formats output (the latter with the output's lock held).
// Creates a looping 16-bit PCM secondary buffer of buffer_bytes for channels x sample_rate
// into output->sound_buffer: plain PCM for 1 or 2 channels, the extensible format with the
// standard speaker mask for 3 to 6, where a buffer in sound-card memory is asked for first
// and a software one second. 1 when the buffer exists; 0 (sound_buffer stays null) for more
// than six channels, a failed version query or a refused creation.
int sound_buffer_create(IDirectSound* device, AudioOutput* output, int channels, int sample_rate,
                        int buffer_bytes);

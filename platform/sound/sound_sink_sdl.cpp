// The SDL sink: each secondary buffer plays through an SDL2 audio device of its own format
// (SDL converts for the hardware). The device runs from creation to release; while the buffer
// is stopped the callback gives silence. Drivers that offer only one device (SDL's dummy and
// disk drivers) allow one buffer at a time: a second CreateSoundBuffer fails, and its caller
// goes on without sound, as with a busy sound card.
//
// The play cursor is not what the callback has taken (that runs ahead in bursts of a device
// period) but an interpolation: the bytes taken by the last callback start playing when it
// ran and go on at the sample rate. The cursor only moves forward, is block aligned and
// never passes what the device has taken; the write cursor is what it has taken.
//
// Lock order: SDL holds its device lock around the callback, which takes the buffer's lock.
// So SDL is opened and closed only without the buffer's lock (buffer_open, buffer_close).
#include "platform/sound/sound_sink.h"
#include "platform/system/monotonic_clock.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <new>

namespace
{

struct SdlBuffer {
    SDL_AudioDeviceID device;
    DWORD anchor_pos;      // play cursor at the last (re)start
    uint64_t taken;        // bytes taken by the device since then
    uint64_t taken_before; // taken before the last callback
    uint64_t callback_ns;  // when the last callback ran; 0: none since the start
    uint64_t shown;        // play cursor since the start, as last reported
    bool ended;            // a buffer without looping reached its end (in the callback)
};

SdlBuffer* sdl_of(DsBufferState* buffer)
{
    return static_cast<SdlBuffer*>(buffer->sink_data);
}

void sdl_callback(void* user, Uint8* stream, int len)
{
    DsBufferState* b = static_cast<DsBufferState*>(user);
    std::lock_guard<std::mutex> guard(b->lock);
    SdlBuffer* s = sdl_of(b);
    uint8_t silence = b->bits == 8 ? 0x80 : 0;
    if (!b->playing || s->ended) {
        std::memset(stream, silence, size_t(len));
        return;
    }
    s->taken_before = s->taken;
    s->callback_ns = monotonic_clock_ns();
    DWORD at = DWORD((s->anchor_pos + s->taken) % b->size);
    int done = 0;
    while (done < len) {
        DWORD stretch = std::min<DWORD>(DWORD(len - done), b->size - at);
        std::memcpy(stream + done, b->data + at, stretch);
        done += int(stretch);
        s->taken += stretch;
        at = (at + stretch) % b->size;
        if (!b->looping && at == 0) {
            s->ended = true;
            std::memset(stream + done, silence, size_t(len - done));
            break;
        }
    }
}

int sdl_device_open(void)
{
    // The sound library would otherwise take over SIGINT and SIGTERM and turn them into
    // events that nobody reads: the program could then not be ended from a terminal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 ? 1 : 0;
}

void sdl_device_close(void)
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int sdl_buffer_open(DsBufferState* buffer)
{
    SdlBuffer* s = new (std::nothrow) SdlBuffer{};
    if (s == nullptr)
        return 0;
    buffer->sink_data = s;
    SDL_AudioSpec want = {};
    want.freq = buffer->sample_rate;
    want.format = buffer->bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = Uint8(buffer->channels);
    // About 10 ms a period, a power of two as devices like it.
    Uint16 samples = 64;
    while (samples < 4096 && samples * 100 < buffer->sample_rate)
        samples = Uint16(samples * 2);
    want.samples = samples;
    want.callback = sdl_callback;
    want.userdata = buffer;
    SDL_AudioSpec have = {};
    s->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (s->device == 0) {
        delete s;
        buffer->sink_data = nullptr;
        return 0;
    }
    SDL_PauseAudioDevice(s->device, 0);
    return 1;
}

void sdl_buffer_close(DsBufferState* buffer)
{
    SdlBuffer* s = sdl_of(buffer);
    // Waits for a running callback; none comes after it.
    SDL_CloseAudioDevice(s->device);
    delete s;
    buffer->sink_data = nullptr;
}

void sdl_advance(DsBufferState* b)
{
    SdlBuffer* s = sdl_of(b);
    if (!b->playing)
        return;
    s->shown = sound_sink_interpolate_cursor(s->shown, s->taken_before, s->taken, s->callback_ns,
                                             monotonic_clock_ns(), b->sample_rate, b->block_align);
    b->position = DWORD((s->anchor_pos + s->shown) % b->size);
    if (s->ended && s->shown >= s->taken) {
        b->playing = false;
        b->position = 0;
    }
}

DWORD sdl_write_cursor(DsBufferState* b)
{
    SdlBuffer* s = sdl_of(b);
    return DWORD((s->anchor_pos + s->taken) % b->size);
}

void sdl_restart(DsBufferState* b)
{
    SdlBuffer* s = sdl_of(b);
    s->anchor_pos = b->position;
    s->taken = 0;
    s->taken_before = 0;
    s->callback_ns = 0;
    s->shown = 0;
    s->ended = false;
}

void sdl_stop(DsBufferState* b)
{
    // What the device has taken still plays out: the cursor stops after it, so nothing is
    // heard twice when the buffer plays again.
    SdlBuffer* s = sdl_of(b);
    b->position = DWORD((s->anchor_pos + s->taken) % b->size);
}

} // namespace

uint64_t sound_sink_interpolate_cursor(uint64_t shown, uint64_t taken_before, uint64_t taken,
                                       uint64_t callback_ns, uint64_t now_ns, int rate, int block_align)
{
    if (callback_ns == 0 || rate <= 0 || block_align <= 0)
        return shown;
    uint64_t align = uint64_t(block_align);
    uint64_t elapsed = now_ns > callback_ns ? now_ns - callback_ns : 0;
    uint64_t heard = uint64_t((unsigned __int128)elapsed * unsigned(rate) / 1000000000u) * align;
    uint64_t estimate = std::min(taken_before + heard, taken);
    estimate -= estimate % align;
    return std::max(shown, estimate);
}

const SoundSinkOps SOUND_SINK_SDL = {
    "sdl",       sdl_device_open,  sdl_device_close, sdl_buffer_open, sdl_buffer_close,
    sdl_advance, sdl_write_cursor, sdl_restart,      sdl_stop,
};

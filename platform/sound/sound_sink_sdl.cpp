// The SDL sink: each secondary buffer plays through an SDL2 audio device of its own format
// (SDL converts for the hardware). Drivers that offer only one device (SDL's dummy and disk
// drivers) allow one buffer at a time: a second CreateSoundBuffer fails, and its caller goes on
// without sound, as with a busy sound card.
//
// SDL's audio thread wakes every device period, playing silence or not, so a buffer lets its
// device go once it has been stopped for DEVICE_IDLE_MS (a pause, the end of a file; not the
// stop and play of a seek): its keeper thread closes it and then sleeps until the buffer plays
// again. Play opens it again before it returns (a millisecond or two). Should that fail (another
// program took the only device), the buffer plays on silently, its cursor on the clock.
//
// The audio subsystem is started on a thread of its own when the device is created, so that
// its drivers' probing (tens of milliseconds) overlaps the windows' start and the file's opening;
// the first buffer waits for it.
//
// The play cursor is not what the callback has taken (that runs ahead in bursts of a device
// period) but an interpolation: the bytes taken by the last callback start playing when it
// ran and go on at the sample rate. The cursor only moves forward, is block aligned and
// never passes what the device has taken; the write cursor is what it has taken.
//
// Locks, in order: a buffer's device_lock (opening and closing its SDL device), SDL's device
// lock (held around the callback), the buffer's own lock (the callback takes it), its
// keeper_lock (a leaf). So SDL is opened and closed only without the buffer's lock.
#include "platform/sound/sound_sink.h"
#include "platform/system/monotonic_clock.h"

#include <SDL.h>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <new>
#include <thread>

namespace
{

const uint64_t DEVICE_IDLE_NS = 250ull * 1000000ull;

struct SdlBuffer {
    std::mutex device_lock;   // opening and closing `device`
    SDL_AudioDeviceID device; // 0: closed
    bool clock_only;          // the device could not be had again: the cursor follows the clock

    DWORD anchor_pos;      // play cursor at the last (re)start
    uint64_t taken;        // bytes taken by the device since then
    uint64_t taken_before; // taken before the last callback
    uint64_t callback_ns;  // when the last callback ran; 0: none since the start
    uint64_t shown;        // play cursor since the start, as last reported
    uint64_t restart_ns;   // when the buffer last (re)started
    bool ended;            // a buffer without looping reached its end (in the callback)

    // The keeper: closes the device once the buffer has been stopped for DEVICE_IDLE_NS.
    std::mutex keeper_lock;
    std::condition_variable keeper_wake;
    bool wanted;         // playing, or about to: the device stays
    uint64_t stopped_ns; // when it was last stopped
    bool quit;
    std::thread keeper;
};

// The audio subsystem, started in the background by the first device.
// Never destroyed: the detached starter may still be signalling while the process ends.
std::mutex& audio_lock = *new std::mutex;
std::condition_variable& audio_ready = *new std::condition_variable;
int audio_users = 0;
int audio_state = 0; // 0: not started, 1: starting, 2: ready, 3: failed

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
    if (!b->playing || s->ended || s->clock_only) {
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
    std::lock_guard<std::mutex> guard(audio_lock);
    if (audio_users++ == 0) {
        audio_state = 1; // the last close waited until no start was under way
        // Detached: the sound device is process-wide and the program may end without releasing
        // it, so nothing could join the starter; every user waits on audio_state instead.
        std::thread([] {
            // The sound library would otherwise take over SIGINT and SIGTERM and turn them into
            // events that nobody reads: the program could then not be ended from a terminal.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            const int ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
            std::lock_guard<std::mutex> done(audio_lock);
            audio_state = ok ? 2 : 3;
            audio_ready.notify_all();
        }).detach();
    }
    return 1;
}

// 1 once the audio subsystem is up, 0 when it could not be started.
int sdl_audio_wait(void)
{
    std::unique_lock<std::mutex> guard(audio_lock);
    audio_ready.wait(guard, [] { return audio_state != 1; });
    return audio_state == 2;
}

void sdl_device_close(void)
{
    std::unique_lock<std::mutex> guard(audio_lock);
    if (--audio_users > 0)
        return;
    audio_ready.wait(guard, [] { return audio_state != 1; });
    if (audio_state == 2)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_state = 0;
}

// device_lock held. 1 when the buffer's SDL device is open and running.
int sdl_open_device(DsBufferState* buffer)
{
    SdlBuffer* s = sdl_of(buffer);
    if (s->device != 0)
        return 1;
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
    if (s->device == 0)
        return 0;
    SDL_PauseAudioDevice(s->device, 0);
    return 1;
}

// device_lock held. Waits for a running callback; none comes after it.
void sdl_close_device(SdlBuffer* s)
{
    if (s->device != 0)
        SDL_CloseAudioDevice(s->device);
    s->device = 0;
}

void sdl_keeper(DsBufferState* buffer)
{
    SdlBuffer* s = sdl_of(buffer);
    std::unique_lock<std::mutex> keeper(s->keeper_lock);
    while (!s->quit) {
        if (s->wanted) {
            s->keeper_wake.wait(keeper);
            continue;
        }
        const uint64_t now = monotonic_clock_ns();
        if (now < s->stopped_ns + DEVICE_IDLE_NS) {
            s->keeper_wake.wait_for(keeper, std::chrono::nanoseconds(s->stopped_ns + DEVICE_IDLE_NS - now));
            continue;
        }
        // Stopped long enough: the device goes, unless Play came in between.
        keeper.unlock();
        {
            std::lock_guard<std::mutex> device(s->device_lock);
            std::unique_lock<std::mutex> check(s->keeper_lock);
            const bool idle = !s->wanted && !s->quit;
            check.unlock();
            if (idle)
                sdl_close_device(s);
        }
        keeper.lock();
        // Nothing to do until the buffer plays (or goes).
        while (!s->wanted && !s->quit)
            s->keeper_wake.wait(keeper);
    }
}

// Buffer lock held (or the buffer not yet shared): the buffer stopped, or plays again.
void sdl_set_wanted(SdlBuffer* s, bool wanted)
{
    std::lock_guard<std::mutex> guard(s->keeper_lock);
    if (s->wanted == wanted)
        return;
    s->wanted = wanted;
    if (!wanted)
        s->stopped_ns = monotonic_clock_ns();
    s->keeper_wake.notify_one();
}

int sdl_buffer_open(DsBufferState* buffer)
{
    if (!sdl_audio_wait())
        return 0;
    SdlBuffer* s = new (std::nothrow) SdlBuffer{};
    if (s == nullptr)
        return 0;
    buffer->sink_data = s;
    s->stopped_ns = monotonic_clock_ns();
    {
        std::lock_guard<std::mutex> device(s->device_lock);
        if (!sdl_open_device(buffer)) {
            delete s;
            buffer->sink_data = nullptr;
            return 0;
        }
    }
    try {
        s->keeper = std::thread(sdl_keeper, buffer);
    } catch (...) {
        // Without a keeper the device simply stays open.
    }
    return 1;
}

void sdl_buffer_close(DsBufferState* buffer)
{
    SdlBuffer* s = sdl_of(buffer);
    {
        std::lock_guard<std::mutex> guard(s->keeper_lock);
        s->quit = true;
        s->keeper_wake.notify_one();
    }
    if (s->keeper.joinable())
        s->keeper.join();
    {
        std::lock_guard<std::mutex> device(s->device_lock);
        sdl_close_device(s);
    }
    delete s;
    buffer->sink_data = nullptr;
}

void sdl_before_play(DsBufferState* buffer)
{
    SdlBuffer* s = sdl_of(buffer);
    std::lock_guard<std::mutex> device(s->device_lock);
    {
        // Wanted from now on: the keeper leaves the device alone.
        std::lock_guard<std::mutex> guard(s->keeper_lock);
        s->wanted = true;
        s->keeper_wake.notify_one();
    }
    const bool open = sdl_open_device(buffer) != 0;
    std::lock_guard<std::mutex> guard(buffer->lock);
    s->clock_only = !open;
}

void sdl_advance(DsBufferState* b)
{
    SdlBuffer* s = sdl_of(b);
    if (!b->playing)
        return;
    if (s->clock_only) {
        // No device: the bytes play at the sample rate from the start on, as they would have.
        const uint64_t elapsed = monotonic_clock_ns() - s->restart_ns;
        s->taken = uint64_t((unsigned __int128)elapsed * unsigned(b->sample_rate) / 1000000000u) *
                   uint64_t(b->block_align);
        if (!b->looping && s->taken >= b->size - s->anchor_pos) {
            s->taken = b->size - s->anchor_pos;
            s->ended = true;
        }
        s->taken_before = s->taken;
        s->shown = s->taken;
    } else {
        s->shown = sound_sink_interpolate_cursor(s->shown, s->taken_before, s->taken, s->callback_ns,
                                                 monotonic_clock_ns(), b->sample_rate, b->block_align);
    }
    b->position = DWORD((s->anchor_pos + s->shown) % b->size);
    if (s->ended && s->shown >= s->taken) {
        b->playing = false;
        b->position = 0;
        sdl_set_wanted(s, false);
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
    s->restart_ns = monotonic_clock_ns();
    s->ended = false;
    sdl_set_wanted(s, true);
}

void sdl_stop(DsBufferState* b)
{
    // What the device has taken still plays out: the cursor stops after it, so nothing is
    // heard twice when the buffer plays again.
    SdlBuffer* s = sdl_of(b);
    b->position = DWORD((s->anchor_pos + s->taken) % b->size);
    sdl_set_wanted(s, false);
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
    sdl_advance, sdl_write_cursor, sdl_restart,      sdl_stop,        sdl_before_play,
};

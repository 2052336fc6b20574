// The SDL sink: each secondary buffer plays through an SDL2 audio device of its own format
// (SDL converts for the hardware). Drivers that offer only one device (SDL's dummy and disk
// drivers) allow one buffer at a time: a second CreateSoundBuffer fails, and its caller goes on
// without sound, as with a busy sound card.
//
// SDL's audio thread wakes every device period, playing silence or not, so a buffer lets its
// device go once it has been stopped for DEVICE_IDLE_MS (a pause, the end of a file; not the
// stop and play of a seek): its keeper thread closes it and then sleeps until the buffer plays
// again. Play opens it again before it returns (a millisecond or two).
//
// Without a device the buffer plays on its cursor alone, which follows the clock at the sample
// rate: when Play cannot have the device back (another program took the only one), when the
// device goes away while playing (a headset pulled: SDL reports it stopped), and when the
// library stops calling back for STALL_NS. While the buffer plays, its keeper looks at the device
// every WATCH_NS: a device that went away is closed and asked for again every REOPEN_NS; a
// stalled one is kept. Whichever it was, the device's next callback takes the buffer back where
// the cursor stands, whatever came between (a seek's stop and play, a pause).
//
// The audio subsystem is started on a thread of its own when the device is created, so that
// its drivers' probing (tens of milliseconds) overlaps the windows' start and the file's opening.
// A buffer waits for that start, but never without bound: at most START_WAIT_NS from when the
// start began, and not past the creating thread's cancel flag (DirectSoundSetOpenCancel). A start
// that failed is tried again by the next buffer (the next file, the next Play). A start that
// stalls inside a driver is left to itself: nothing ever waits for it to end, the last release
// of the device leaves the subsystem to be shut down by the starter when it returns, and a
// process that exits meanwhile ends before the libraries' finalizers. A wait ended by the cancel
// flag is no failure: the one line on standard error is kept for a real one.
//
// The play cursor is not what the callback has taken (that runs ahead in bursts of a device
// period) but an interpolation: the bytes taken by the last callback start playing when it
// ran and go on at the sample rate. The cursor only moves forward, is block aligned and
// never passes what the device has taken; the write cursor is what it has taken. The callback
// never takes bytes inside a region the caller has locked and not yet unlocked (they are being
// written at that moment, typically at the write cursor of a buffer that ran dry): it plays a
// period of silence instead and takes them next time.
//
// Locks, in order: a buffer's device_lock (opening and closing its SDL device), SDL's device
// lock (held around the callback), the buffer's own lock (the callback takes it), its
// keeper_lock (a leaf). So SDL is opened and closed only without the buffer's lock.
#include "platform/sound/sound_sink.h"
#include "platform/system/monotonic_clock.h"
#include "platform/test_hooks.h"

#include <SDL.h>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <thread>
#include <unistd.h>

namespace
{

const uint64_t MS_NS = 1000000ull;
const uint64_t DEVICE_IDLE_NS = 250 * MS_NS;
const uint64_t START_WAIT_NS = 3000 * MS_NS;
const uint64_t WATCH_NS = 100 * MS_NS;
const uint64_t STALL_NS = 300 * MS_NS;
const uint64_t REOPEN_NS = 1000 * MS_NS;

struct SdlBuffer {
    std::mutex device_lock;   // opening and closing `device`
    SDL_AudioDeviceID device; // 0: closed
    uint64_t open_tried_ns;   // when an open was last tried (device_lock)

    // Under the buffer's lock:
    // The cursor follows the clock: no device, or one that went quiet. The next callback of a
    // device ends it, whatever came between (a stop, a play, a move of the cursor).
    bool clock_only;
    DWORD anchor_pos;      // play cursor at the last (re)start
    uint64_t taken;        // bytes taken by the device since then
    uint64_t taken_before; // taken before the last callback
    uint64_t callback_ns;  // when the last callback took bytes; 0: none since the start
    uint64_t called_ns;    // when the library last called back at all
    uint64_t shown;        // play cursor since the start, as last reported
    uint64_t restart_ns;   // when the buffer last (re)started
    bool ended;            // a buffer without looping reached its end (in the callback)

    // The keeper: closes the device once the buffer has been stopped for DEVICE_IDLE_NS, and
    // watches it while the buffer plays.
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
enum AudioState { AUDIO_DOWN, AUDIO_STARTING, AUDIO_UP, AUDIO_FAILED };
AudioState audio_state = AUDIO_DOWN;
uint64_t audio_start_ns = 0; // when the start under way began

// The thread's cancel flag for waits on the start (DirectSoundSetOpenCancel).
thread_local const std::atomic<int32_t>* t_open_cancel = nullptr;

// Test hooks.
std::atomic<int> hook_fail_opens{0};
std::atomic<int> hook_opens{0};
std::atomic<int> hook_lose_device{0};
std::atomic<int> hook_mute_callbacks{0};
std::mutex& hook_start_lock = *new std::mutex;
std::condition_variable& hook_start_wake = *new std::condition_variable;
bool hook_hold_start = false;

SdlBuffer* sdl_of(DsBufferState* buffer)
{
    return static_cast<SdlBuffer*>(buffer->sink_data);
}

void sdl_callback_entry(void* user, Uint8* stream, int len);

// Says once per process, on standard error, that the sound is gone; the pictures go on.
// `why` is the sound library's own word, when it has one.
void report_no_sound(const char* what, const char* why)
{
    static std::atomic<int> said{0};
    if (said.exchange(1) != 0)
        return;
    if (why != nullptr && why[0] != 0)
        std::fprintf(stderr, "Sound: %s (%s); playing on without sound.\n", what, why);
    else
        std::fprintf(stderr, "Sound: %s; playing on without sound.\n", what);
}

// ALSA's library writes its own lines on standard error for every device it cannot open (eight
// of them on a machine without a card); the one line above says what the user needs to know.
void alsa_error_quiet(const char*, int, const char*, int, const char*, ...) {}
void quiet_alsa(void)
{
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr)
        set(alsa_error_quiet);
    // Kept open: the handler must stay where the library can call it.
}

// At the process's exit (registered with on_exit, so it runs before the libraries' finalizers,
// which were registered before it). A start still under way is inside the sound library (a
// driver's probing, a sound server's connection) and may stay there for seconds: a library's
// finalizer could wait on it all that time. Nothing of the process is left to finalize that
// the system does not take back, so the process ends here then, with its status and its
// written output.
void audio_at_exit(int status, void*)
{
    {
        std::lock_guard<std::mutex> guard(audio_lock);
        if (audio_state != AUDIO_STARTING)
            return;
    }
    std::fflush(nullptr);
    _exit(status);
}

// audio_lock held, no start under way. Starts the audio subsystem on a detached thread: the
// sound device is process-wide and a start can stall inside a driver, so nothing joins it (nor
// does the exit wait for it: audio_at_exit).
void audio_start(void)
{
    static bool exit_watched = false;
    if (!exit_watched)
        exit_watched = on_exit(audio_at_exit, nullptr) == 0;
    audio_state = AUDIO_STARTING;
    audio_start_ns = monotonic_clock_ns();
    try {
        std::thread([] {
            {
                std::unique_lock<std::mutex> hold(hook_start_lock);
                hook_start_wake.wait(hold, [] { return !hook_hold_start; });
            }
            // The sound library would otherwise take over SIGINT and SIGTERM and turn them into
            // events that nobody reads: the program could then not be ended from a terminal.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            quiet_alsa();
            const bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
            std::lock_guard<std::mutex> done(audio_lock);
            if (audio_users == 0) {
                // Everyone let go while the start was under way: it is undone here.
                if (ok)
                    SDL_QuitSubSystem(SDL_INIT_AUDIO);
                audio_state = AUDIO_DOWN;
            } else {
                audio_state = ok ? AUDIO_UP : AUDIO_FAILED;
                if (!ok)
                    report_no_sound("the sound library could not start", SDL_GetError());
            }
            audio_ready.notify_all();
        }).detach();
    } catch (...) {
        audio_state = AUDIO_FAILED;
    }
}

int sdl_device_open(void)
{
    std::lock_guard<std::mutex> guard(audio_lock);
    if (audio_users++ == 0 && audio_state == AUDIO_DOWN)
        audio_start();
    return 1;
}

// 1 once the audio subsystem is up, 0 when it failed or did not start in time (said on standard
// error), -1 when the thread's cancel flag ended the wait: nothing is said then, so that a later
// failure is still told. A start that failed is tried again. The wait ends when the start has
// run for START_WAIT_NS (a start that stalls costs its first waiters that once, and nobody after)
// or when the thread's cancel flag is raised.
int sdl_audio_wait(void)
{
    std::unique_lock<std::mutex> guard(audio_lock);
    if (audio_state == AUDIO_FAILED || audio_state == AUDIO_DOWN)
        audio_start();
    const std::atomic<int32_t>* cancel = t_open_cancel;
    while (audio_state == AUDIO_STARTING) {
        if (cancel != nullptr && cancel->load() != 0)
            return -1;
        const uint64_t now = monotonic_clock_ns();
        if (now >= audio_start_ns + START_WAIT_NS)
            break;
        // In slices, so that a raised cancel flag is seen.
        const uint64_t left = std::min<uint64_t>(audio_start_ns + START_WAIT_NS - now, 20 * MS_NS);
        audio_ready.wait_for(guard, std::chrono::nanoseconds(left));
    }
    if (audio_state == AUDIO_STARTING)
        report_no_sound("the sound library did not start in time", nullptr);
    return audio_state == AUDIO_UP;
}

void sdl_device_close(void)
{
    std::lock_guard<std::mutex> guard(audio_lock);
    if (--audio_users > 0)
        return;
    // A start under way is not waited for: the starter undoes it when it returns, under this
    // same lock, so a new device meanwhile simply finds it under way and waits for it.
    if (audio_state == AUDIO_UP)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (audio_state != AUDIO_STARTING)
        audio_state = AUDIO_DOWN;
}

// device_lock held. 1 when the buffer's SDL device is open and running.
int sdl_open_device(DsBufferState* buffer)
{
    SdlBuffer* s = sdl_of(buffer);
    if (s->device != 0)
        return 1;
    s->open_tried_ns = monotonic_clock_ns();
    SDL_AudioSpec want = {};
    want.freq = buffer->sample_rate;
    want.format = buffer->bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = Uint8(buffer->channels);
    // About 10 ms a period, a power of two as devices like it.
    Uint16 samples = 64;
    while (samples < 4096 && samples * 100 < buffer->sample_rate)
        samples = Uint16(samples * 2);
    want.samples = samples;
    want.callback = sdl_callback_entry;
    want.userdata = buffer;
    SDL_AudioSpec have = {};
    if (sound_hook_take(hook_fail_opens)) {
        SDL_SetError("no device (test)");
        return 0;
    }
    s->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (s->device == 0)
        return 0;
    hook_opens++;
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

// Forward distance on the circle of size bytes.
DWORD ring_distance(DWORD from, DWORD to, DWORD size)
{
    return to >= from ? to - from : size - from + to;
}

// Buffer lock held. Whether bytes at..at+len overlap the region the caller has locked.
bool overlaps_locked(const DsBufferState* b, DWORD at, DWORD len)
{
    if (b->locks_out == 0 || b->locked_bytes == 0 || len == 0)
        return false;
    if (len >= b->size || b->locked_bytes >= b->size)
        return true;
    return ring_distance(at, b->locked_from, b->size) < len ||
           ring_distance(b->locked_from, at, b->size) < b->locked_bytes;
}

// Buffer lock held. Counts the device's bytes and the cursor from the position on, from now.
void count_from_here(DsBufferState* b)
{
    SdlBuffer* s = sdl_of(b);
    s->anchor_pos = b->position;
    s->taken = 0;
    s->taken_before = 0;
    s->callback_ns = 0;
    s->shown = 0;
    s->restart_ns = monotonic_clock_ns();
}

// Buffer lock held. The cursor goes on from where it stands now, on the device (clock_only
// false) or on the clock, as from a new start.
void rebase(DsBufferState* b, bool clock_only)
{
    SdlBuffer* s = sdl_of(b);
    if (b->playing)
        b->sink->advance(b);
    count_from_here(b);
    s->clock_only = clock_only;
}

void sdl_callback(DsBufferState* b, Uint8* stream, int len)
{
    std::lock_guard<std::mutex> guard(b->lock);
    SdlBuffer* s = sdl_of(b);
    const uint8_t silence = b->bits == 8 ? 0x80 : 0;
    s->called_ns = monotonic_clock_ns();
    // A device that calls back (again, after a stall, or for the first time after an open) takes
    // over where the cursor is.
    if (s->clock_only && b->playing)
        rebase(b, false);
    DWORD at = DWORD((s->anchor_pos + s->taken) % b->size);
    // Nothing taken this period: the cursor stops at what was taken before.
    if (!b->playing || s->ended || s->clock_only || overlaps_locked(b, at, DWORD(len))) {
        std::memset(stream, silence, size_t(len));
        return;
    }
    s->taken_before = s->taken;
    s->callback_ns = s->called_ns;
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
    sound_capture_period(b, s->callback_ns, stream, size_t(done));
}

void sdl_callback_entry(void* user, Uint8* stream, int len)
{
    // A test can make the library fall silent, as a driver that stops calling back.
    if (hook_mute_callbacks.load() != 0) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    sdl_callback(static_cast<DsBufferState*>(user), stream, len);
}

// device_lock held. Whether the open device went away (SDL then reports it stopped, although
// it was never paused or closed here).
bool device_gone(SdlBuffer* s)
{
    if (s->device == 0)
        return false;
    return sound_hook_take(hook_lose_device) || SDL_GetAudioDeviceStatus(s->device) == SDL_AUDIO_STOPPED;
}

// The keeper's look at the device of a playing buffer, every WATCH_NS.
void sdl_watch(DsBufferState* b)
{
    SdlBuffer* s = sdl_of(b);
    std::lock_guard<std::mutex> device(s->device_lock);
    const uint64_t now = monotonic_clock_ns();
    if (device_gone(s)) {
        sdl_close_device(s);
        report_no_sound("the sound device went away", nullptr);
        std::lock_guard<std::mutex> guard(b->lock);
        rebase(b, true);
        return;
    }
    if (s->device == 0) {
        // Asked for again now and then, so the sound comes back with the device (at its first
        // callback).
        if (now - s->open_tried_ns >= REOPEN_NS)
            sdl_open_device(b);
        return;
    }
    std::lock_guard<std::mutex> guard(b->lock);
    if (!b->playing || s->clock_only)
        return;
    const uint64_t last = std::max(s->called_ns, s->restart_ns);
    if (now > last && now - last >= STALL_NS)
        rebase(b, true);
}

void sdl_keeper(DsBufferState* buffer)
{
    SdlBuffer* s = sdl_of(buffer);
    std::unique_lock<std::mutex> keeper(s->keeper_lock);
    while (!s->quit) {
        if (s->wanted) {
            s->keeper_wake.wait_for(keeper, std::chrono::nanoseconds(WATCH_NS));
            if (s->quit || !s->wanted)
                continue;
            keeper.unlock();
            sdl_watch(buffer);
            keeper.lock();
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
    SdlBuffer* s = new (std::nothrow) SdlBuffer{};
    if (s == nullptr)
        return 0;
    buffer->sink_data = s;
    s->stopped_ns = monotonic_clock_ns();
    int open = 0;
    const int up = sdl_audio_wait();
    if (up > 0) {
        std::lock_guard<std::mutex> device(s->device_lock);
        open = sdl_open_device(buffer);
    }
    // The record goes only once no guard on its own lock is left.
    if (!open) {
        if (up >= 0)
            report_no_sound("no sound device could be opened", SDL_GetError());
        buffer->sink_data = nullptr;
        delete s;
        return 0;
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
    // A device that went away is let go and asked for again.
    if (device_gone(s))
        sdl_close_device(s);
    const bool open = sdl_open_device(buffer) != 0;
    // An open device takes the cursor over at its next callback; without one it follows the clock.
    if (open)
        return;
    std::lock_guard<std::mutex> guard(buffer->lock);
    if (!s->clock_only && buffer->playing)
        rebase(buffer, true);
    s->clock_only = true;
}

void sdl_advance(DsBufferState* b)
{
    SdlBuffer* s = sdl_of(b);
    if (!b->playing)
        return;
    const uint64_t now = monotonic_clock_ns();
    if (s->clock_only) {
        // No device: the bytes play at the sample rate from the start on, as they would have.
        const uint64_t elapsed = now > s->restart_ns ? now - s->restart_ns : 0;
        s->taken = uint64_t((unsigned __int128)elapsed * unsigned(b->sample_rate) / 1000000000u) *
                   uint64_t(b->block_align);
        if (!b->looping && s->taken >= b->size - s->anchor_pos) {
            s->taken = b->size - s->anchor_pos;
            s->ended = true;
        }
        s->taken_before = s->taken;
        s->shown = s->taken;
    } else {
        s->shown = sound_sink_interpolate_cursor(s->shown, s->taken_before, s->taken, s->callback_ns, now,
                                                 b->sample_rate, b->block_align);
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
    count_from_here(b);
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

void DirectSoundSetOpenCancel(const std::atomic<int32_t>* cancel)
{
    t_open_cancel = cancel;
}

void qv_test_sound_sdl_fail_opens(int count)
{
    hook_fail_opens.store(count);
}

int qv_test_sound_sdl_opens(void)
{
    return hook_opens.load();
}

void qv_test_sound_sdl_lose_device(int count)
{
    hook_lose_device.store(count);
}

void qv_test_sound_sdl_mute_callbacks(int mute)
{
    hook_mute_callbacks.store(mute);
}

void qv_test_sound_sdl_hold_start(int hold)
{
    std::lock_guard<std::mutex> guard(hook_start_lock);
    hook_hold_start = hold != 0;
    hook_start_wake.notify_all();
}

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

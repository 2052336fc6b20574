// What the end-to-end tests of the engine share: a main window on the memory display that
// records the engine's messages, a video window with a renderer whose presents are decoded
// back into picture indexes, the virtual sound sink with its captured PCM decoded back into
// sample indexes, and a watchdog that ends a hung test instead of letting it block the suite.
//
// The clips of tests/fixtures/engine.sh carry their picture index in blocks and their sample
// index in the PCM, so a test knows the media time of every picture shown and sample played.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/player.h"
#include "engine/player_record.h"
#include "output/monitor_table.h"
#include "output/video_renderer.h"
#include "platform/system/monotonic_clock.h"
#include "platform/test_hooks.h"
#include "platform/window/winuser.h"
#include "tests/common/picture_index_reader.h"
#include "tests/common/test_support.h"

constexpr int CLIP_FPS = 25;
constexpr int CLIP_RATE = 48000;
constexpr int CLIP_SAMPLES_PER_PICTURE = CLIP_RATE / CLIP_FPS;

struct ShownPicture {
    int index;
    uint64_t ns;
};

struct EngineHarness {
    HWND main = nullptr;
    HWND video = nullptr;
    VideoRenderer* renderer = nullptr;
    std::mutex lock;
    std::vector<ShownPicture> shown; // consecutive repeats of a picture are kept once
    std::atomic<int> ended{0};
    std::atomic<int> streams_changed{0};
    std::atomic<LPARAM> last_lparam{0};
    std::function<void(LPARAM)> on_ended;
    PictureIndexReader reader; // used by the render thread only
    // A hash of every presented picture, whatever it shows, and how many were presented.
    uint64_t running_hash = 0; // render thread only
    std::atomic<uint64_t> last_frame_hash{0};
    std::atomic<int> frames_presented{0};
    // When set, the present that first shows an indexed picture ends this many ms after the
    // picture went up (as a render thread or a wake-up held up by a busy machine would).
    std::atomic<int> hold_first_present_ms{0};
};

inline EngineHarness* g_harness = nullptr;

inline LRESULT harness_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (g_harness != nullptr && message == WM_PLAYBACK_ENDED) {
        g_harness->ended++;
        g_harness->last_lparam = lparam;
        if (g_harness->on_ended)
            g_harness->on_ended(lparam);
        return 0;
    }
    if (g_harness != nullptr && message == WM_STREAMS_CHANGED) {
        g_harness->streams_changed++;
        g_harness->last_lparam = lparam;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

inline void harness_present_observer(void* context, HWND, int y, int rows, int width, int height,
                                     const void* bgrx, int pitch)
{
    EngineHarness* harness = static_cast<EngineHarness*>(context);
    if (y == 0)
        harness->running_hash = 1469598103934665603ull;
    for (int row = 0; row < rows; row++) {
        const uint8_t* line = (const uint8_t*)bgrx + (size_t)row * pitch;
        for (int x = 0; x < width * 4; x++)
            harness->running_hash = (harness->running_hash ^ line[x]) * 1099511628211ull;
    }
    if (y + rows >= height) {
        harness->last_frame_hash = harness->running_hash;
        harness->frames_presented++;
    }
    const int index = harness->reader.take(y, rows, width, height, bgrx, pitch);
    if (index < 0)
        return;
    {
        std::lock_guard<std::mutex> guard(harness->lock);
        if (harness->shown.empty() || harness->shown.back().index != index)
            harness->shown.push_back({index, monotonic_clock_ns()});
    }
    if (const int hold = harness->hold_first_present_ms.exchange(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
}

// Sets up the display, the windows, the engine, the renderer and the sound capture.
// with_renderer 0: the video window exists but no renderer is made. sink: the sound sink the
// engine's device is made on (only the virtual one captures).
inline void harness_open(EngineHarness* harness, int with_renderer = 1, const char* sink = "virtual")
{
    g_harness = harness;
    test_use_memory_display();
    qv_test_sound_set_sink(sink);
    d3d9_test_set_vblank_hz(0);
    monitor_table_build();
    WNDCLASSA wc{};
    wc.lpfnWndProc = harness_window_proc;
    wc.lpszClassName = "QvEngineTest";
    RegisterClassA(&wc);
    harness->main = CreateWindowExA(0, "QvEngineTest", "engine test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    640, 480, nullptr, nullptr, nullptr, nullptr);
    harness->video = CreateWindowExA(0, "QvEngineTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240,
                                     harness->main, nullptr, nullptr, nullptr);
    engine_init(harness->main, WM_STREAMS_CHANGED, WM_PLAYBACK_ENDED);
    if (with_renderer) {
        int primary = 0;
        monitor_table_get_primary(&primary);
        harness->renderer = renderer_create(harness->video, primary, 320, 240);
    }
    d3d9_test_set_present_observer(harness_present_observer, harness);
    qv_test_sound_capture_start();
}

inline void harness_close(EngineHarness* harness)
{
    renderer_destroy(harness->renderer);
    harness->renderer = nullptr;
    d3d9_test_set_present_observer(nullptr, nullptr);
    monitor_table_free();
    qv_test_sound_capture_take();
    g_harness = nullptr;
}

// Pumps the window thread's messages until pred holds or timeout_ms passed; returns pred().
inline bool harness_pump_until(const std::function<bool()>& pred, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    test_pump_until_idle();
    return true;
}

inline void harness_pump_for(int ms)
{
    harness_pump_until([] { return false; }, ms);
}

inline std::vector<ShownPicture> harness_shown(EngineHarness* harness)
{
    std::lock_guard<std::mutex> guard(harness->lock);
    return harness->shown;
}

inline int harness_last_shown(EngineHarness* harness)
{
    std::lock_guard<std::mutex> guard(harness->lock);
    return harness->shown.empty() ? -1 : harness->shown.back().index;
}

inline void harness_forget_shown(EngineHarness* harness)
{
    std::lock_guard<std::mutex> guard(harness->lock);
    harness->shown.clear();
}

// A stretch of sound played without a break: the sample index of its first frame, the number
// of frames, when the first one played, the right-channel track marker.
struct PlayedStretch {
    int64_t first_sample;
    int64_t frames;
    uint64_t play_ns;
    int rate;
    int marker; // 0 for the first track's ramp, 1000 for the second's
};

// Splits the captured sound into stretches of consecutive sample indexes.
inline std::vector<PlayedStretch> harness_played_sound()
{
    std::vector<PlayedStretch> stretches;
    for (const QvSoundCaptureRun& run : qv_test_sound_capture_take()) {
        if (run.block_align != 4)
            continue;
        const int16_t* pcm = (const int16_t*)run.pcm.data();
        const int64_t frames = (int64_t)run.pcm.size() / 4;
        for (int64_t f = 0; f < frames; f++) {
            if (pcm[2 * f] == 0 && pcm[2 * f + 1] == 0)
                continue; // silence: the ramps never have both channels at 0
            const int64_t low = pcm[2 * f] + 32768;
            const int64_t high = pcm[2 * f + 1] + 32768;
            const int marker = high >= 1000 ? 1000 : 0;
            const int64_t sample = low + (high - marker) * 65536;
            const uint64_t ns = run.play_ns + (uint64_t)(f * 1000000000 / run.sample_rate);
            if (!stretches.empty()) {
                PlayedStretch& last = stretches.back();
                // Consecutive samples continue a stretch only when they also played on without a
                // break in time (a pause stops the sound and resumes it with the next sample).
                const uint64_t expected_ns = last.play_ns + (uint64_t)(last.frames * 1000000000 / last.rate);
                const uint64_t gap_ns = ns > expected_ns ? ns - expected_ns : expected_ns - ns;
                if (last.marker == marker && sample == last.first_sample + last.frames && gap_ns < 2000000) {
                    last.frames++;
                    continue;
                }
            }
            stretches.push_back({sample, 1, ns, run.sample_rate, marker});
        }
    }
    return stretches;
}

// When the sample was played, from the stretches; 0 when it was not.
inline uint64_t harness_sample_play_ns(const std::vector<PlayedStretch>& stretches, int64_t sample)
{
    for (const PlayedStretch& s : stretches) {
        if (sample >= s.first_sample && sample < s.first_sample + s.frames)
            return s.play_ns + (uint64_t)((sample - s.first_sample) * 1000000000 / s.rate);
    }
    return 0;
}

// Ends the process with a message when a call does not return within its time: a deadlock
// must fail the suite, not hang it.
class Watchdog
{
  public:
    Watchdog() : thread_([this] { run(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void arm(const char* what, int ms)
    {
        std::lock_guard<std::mutex> guard(lock_);
        what_ = what;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        armed_ = true;
        changed_.notify_all();
    }
    void disarm()
    {
        std::lock_guard<std::mutex> guard(lock_);
        armed_ = false;
        changed_.notify_all();
    }

  private:
    void run()
    {
        std::unique_lock<std::mutex> guard(lock_);
        while (!quit_) {
            if (!armed_) {
                changed_.wait(guard);
                continue;
            }
            if (changed_.wait_until(guard, deadline_) == std::cv_status::timeout && armed_ && !quit_ &&
                std::chrono::steady_clock::now() >= deadline_) {
                std::fprintf(stderr, "watchdog: %s did not return in time\n", what_.c_str());
                std::fflush(stderr);
                std::abort();
            }
        }
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_;
    std::string what_;
    bool armed_ = false;
    bool quit_ = false;
    std::thread thread_;
};

// Runs one call under the watchdog.
template <typename F> auto guarded(Watchdog& watchdog, const char* what, F&& call, int ms = 20000)
{
    watchdog.arm(what, ms);
    auto result = call();
    watchdog.disarm();
    return result;
}

// The position the engine reports, in ms.
inline int32_t harness_position(Player* player)
{
    int32_t start = 0, duration = 0, position = 0;
    player_get_times(player, &start, &duration, &position);
    return position;
}

// A test with the harness open and at most one Player at a time, destroyed under the watchdog.
class HarnessPlayerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        harness_open(&harness);
    }
    void TearDown() override
    {
        close_player();
        harness_close(&harness);
    }
    void close_player()
    {
        if (player != nullptr)
            guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
    }

    EngineHarness harness;
    Watchdog watchdog;
    Player* player = nullptr;
};

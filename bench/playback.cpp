// The player's headline figures: plays generated clips through a Player into a window, with
// the virtual sound sink, and prints CPU time per second of media, pictures decoded and shown,
// the audio/video offset (when each picture reached the window against when the sound of its
// media time was played), seek-to-first-picture and pause times, and peak memory.
//
//   bench_playback [--x11] [--clips DIR] [--only NAME] [--no-seek]
//     --x11    the X display (run under Xvfb) instead of the memory display
//     --clips  where the clips are made and kept (default $TMPDIR/qv-bench-clips)
//     --only   one clip: 1080p30, 720p60, 1080p30-busy (x264 medium at 8 Mb/s over grain) or
//              2160p30 (4 s, played only when asked for: a machine that cannot keep up drops
//              pictures)
//
// The clips and how a picture's index is read are in bench_clips.h.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "bench/bench_clips.h"
#include "engine/player.h"
#include "engine/player_record.h"
#include "output/monitor_table.h"
#include "output/video_renderer.h"
#include "platform/system/monotonic_clock.h"
#include "platform/test_hooks.h"
#include "platform/window/winuser.h"

namespace
{

using Clip = BenchClip;

// One picture that reached the window: `index` is read back from its pixels by `g_reader`, and
// `ns` is the monotonic time at which the band that completed that index arrived.
struct Shown {
    int index;
    uint64_t ns;
};

// Shared between `present_observer`, which runs on whichever thread presents, and the main thread.
// `lock` guards `shown`, `want_index` and `want_seen_ns`. `ended` is atomic so that the predicate
// in `pump_until` can read it without the lock.
struct State {
    std::mutex lock;
    std::vector<Shown> shown;
    std::atomic<int> ended{0};
    int want_index = -1; // a seek's target picture
    uint64_t want_seen_ns = 0;
};

// A global because `present_observer` is registered with a null context and `window_proc` has no
// context of its own.
State g_state;

PictureIndexReader g_reader{BENCH_INDEX_HEIGHT_DIVISIONS};

// Called for each band of rows presented into a window. `take` gives a negative value when this
// band yields no index. A picture is recorded only when its index differs from the last one
// recorded, so repeated presents of one picture give one entry.
void present_observer(void*, HWND, int y, int rows, int width, int height, const void* bgrx, int pitch)
{
    const uint64_t now = monotonic_clock_ns();
    const int index = g_reader.take(y, rows, width, height, bgrx, pitch);
    if (index < 0)
        return;
    std::lock_guard<std::mutex> guard(g_state.lock);
    if (g_state.shown.empty() || g_state.shown.back().index != index)
        g_state.shown.push_back({index, now});
    // The seek window accepts the target key picture or either of the next two, and only the first
    // such present counts. For example, with `want_index` 120, indices 120, 121 and 122 match.
    if (g_state.want_index >= 0 && index >= g_state.want_index && index < g_state.want_index + 3 &&
        g_state.want_seen_ns == 0)
        g_state.want_seen_ns = now;
}

// Counts the end-of-playback messages that `engine_init` was told to post to the main window.
// Every other message goes to the default handler.
LRESULT window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PLAYBACK_ENDED) {
        g_state.ended++;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// User plus system time of the whole process, so the player's decoding, sound and present threads
// are all counted.
double cpu_seconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// `ru_maxrss` is a high-water mark that never falls. A later clip therefore reports the maximum
// over every clip run so far.
long peak_kb()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Pumps this thread's messages and polls `done` about every 2 ms. On timeout it simply returns.
// Callers pass a predicate that is always false to use it as a sleep that keeps messages flowing.
void pump_until(const std::function<bool()>& done, int timeout_ms)
{
    const uint64_t end = monotonic_clock_ns() + (uint64_t)timeout_ms * 1000000;
    while (!done() && monotonic_clock_ns() < end) {
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Nearest-rank percentile. For 200 values, p = 0.99 gives index ceil(198) − 1 = 197, the 198th
// smallest, and p = 1.0 gives the maximum.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, (size_t)std::ceil(p * values.size()) - 1);
    return values[at];
}

struct Windows {
    HWND main;
    HWND video;
    VideoRenderer* renderer;
};

// The top window is sized to the clip, and a child window covering its client area carries the
// video. The renderer's picture size is capped to the primary monitor, so a 3840x2160 clip on a
// 1920x1080 monitor gets a 1920x1080 renderer.
Windows open_windows(const Clip& clip)
{
    Windows w{};
    WNDCLASSA wc{};
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = "QvBenchPlayback";
    RegisterClassA(&wc);
    w.main = CreateWindowExA(0, "QvBenchPlayback", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             clip.width, clip.height, nullptr, nullptr, nullptr, nullptr);
    RECT client{};
    GetClientRect(w.main, &client);
    w.video = CreateWindowExA(0, "QvBenchPlayback", "", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                              client.bottom, w.main, nullptr, nullptr, nullptr);
    engine_init(w.main, WM_STREAMS_CHANGED, WM_PLAYBACK_ENDED);
    int primary = 0;
    monitor_table_get_primary(&primary);
    RECT monitor{};
    monitor_table_get_rect(primary, &monitor);
    w.renderer = renderer_create(w.video, primary, std::min(clip.width, (int)(monitor.right - monitor.left)),
                                 std::min(clip.height, (int)(monitor.bottom - monitor.top)));
    return w;
}

// The renderer is destroyed before its window. The final pump lets the destruction messages run
// before the next clip opens windows again.
void close_windows(Windows* w)
{
    renderer_destroy(w->renderer);
    DestroyWindow(w->main);
    test_pump_until_idle();
}

// Plays the clip once to its end and prints the figures. Then, if asked, it times seeks and pauses
// on the same player before destroying it.
void bench_clip(const Clip& clip, const std::string& path, int with_seeks)
{
    std::printf("\n== %s (%dx%d, %d fps, %s, %d s)\n", clip.name, clip.width, clip.height, clip.fps,
                clip.with_audio ? "H.264 + AAC" : "H.264", clip.seconds);
    Windows w = open_windows(clip);
    {
        std::lock_guard<std::mutex> guard(g_state.lock);
        g_state.shown.clear();
    }
    g_state.ended = 0;
    // Capture starts before the player exists so that the first run of sound, whose start anchors
    // every offset, is kept.
    qv_test_sound_capture_start();
    Player* player = player_create(path.c_str());
    if (player == nullptr) {
        std::printf("cannot open %s\n", path.c_str());
        close_windows(&w);
        return;
    }
    const double cpu_before = cpu_seconds();
    const uint64_t wall_before = monotonic_clock_ns();
    const uint64_t start_ns = monotonic_clock_ns();
    player_start(player, w.renderer, w.video);
    // Waits for the clip's length plus 30 s at most. A stalled play still ends here and prints
    // what it got.
    pump_until([] { return g_state.ended.load() > 0; }, (clip.seconds + 30) * 1000);
    const double cpu = cpu_seconds() - cpu_before;
    const double wall = (monotonic_clock_ns() - wall_before) / 1e9;
    const int64_t decoded = player->video_a != nullptr ? player->video_a->pictures_decoded : 0;
    const int64_t dropped = player_get_dropped_pictures(player);
    std::vector<Shown> shown;
    {
        std::lock_guard<std::mutex> guard(g_state.lock);
        shown = g_state.shown;
    }
    const std::vector<QvSoundCaptureRun> runs = qv_test_sound_capture_take();

    const int total = clip.fps * clip.seconds;
    int in_order = 0, repeated = 0;
    // One slot more than `total`, so an index equal to `total` is still accepted.
    std::vector<bool> seen(total + 1, false);
    int previous = -1;
    // `in_order` counts distinct indices within range. `repeated` counts each entry whose index is
    // not above the previous one. Consecutive duplicates are already dropped by the observer, so
    // each such entry is a step backwards.
    for (const Shown& s : shown) {
        if (s.index <= previous)
            repeated++;
        if (s.index >= 0 && s.index <= total && !seen[s.index]) {
            seen[s.index] = true;
            in_order++;
        }
        previous = s.index;
    }
    std::printf("playback          %.2f s wall for %d s of media, ended %d time(s)\n", wall, clip.seconds,
                g_state.ended.load());
    std::printf("cpu               %.3f s per s of media (%.2f s)\n", cpu / clip.seconds, cpu);
    std::printf("pictures          %d in the clip, %lld decoded, %d presented, %d lost (%lld of them dropped "
                "as too late), %d out of order\n",
                total, (long long)decoded, in_order, total - in_order, (long long)dropped, repeated);

    // Offsets against the sound: the virtual sink played the first non-silent sample at the
    // media's start and the rest in order, in runs of continuous play (the sound stops while it
    // waits for a picture): a media time is due when its sample played.
    if (clip.with_audio) {
        struct Stretch {
            uint64_t play_ns; // when its first frame played
            double first;     // its first frame, counted from the media's start
            double frames;
            int rate;
        };
        std::vector<Stretch> stretches;
        double counted = 0;
        int rate = 0;
        // Each capture run is a stretch of continuous play. Runs before the first audible sample
        // are skipped, and so is the silence at the start of the first audible run. The test reads
        // two 16-bit samples per frame. `counted` accumulates frames, so each stretch knows its
        // first frame's media position.
        for (const QvSoundCaptureRun& run : runs) {
            const int16_t* pcm = (const int16_t*)run.pcm.data();
            const size_t frames = run.pcm.size() / (size_t)run.block_align;
            size_t from = 0;
            if (stretches.empty()) {
                while (from < frames && pcm[from * run.block_align / 2] == 0 &&
                       pcm[from * run.block_align / 2 + 1] == 0)
                    from++;
                if (from == frames)
                    continue;
                rate = run.sample_rate;
            }
            // The skipped silence shifts the play time. For example, 4800 silent frames at 48000
            // Hz add 100 ms.
            stretches.push_back({run.play_ns + (uint64_t)(from * 1000000000ull / run.sample_rate), counted,
                                 (double)(frames - from), run.sample_rate});
            counted += (double)(frames - from);
        }
        // Takes the last stretch that starts at or before the media time, or the first stretch if
        // none does. It then extrapolates linearly from that stretch's start. With no sound at all
        // it returns 0.
        auto due_ns = [&](double media_ns) {
            const Stretch* at = nullptr;
            for (const Stretch& st : stretches) {
                if (at == nullptr || st.first * 1e9 / st.rate <= media_ns)
                    at = &st;
            }
            if (at == nullptr)
                return 0.0;
            return (double)at->play_ns + (media_ns - at->first * 1e9 / at->rate);
        };
        std::vector<double> offsets;
        std::vector<double> magnitudes;
        for (const Shown& s : shown) {
            // The index gives the media time: picture 45 at 30 fps is due at 1.5 s. A positive
            // offset in ms means the picture arrived after its sound.
            const double media_ns = s.index * 1e9 / clip.fps;
            const double offset = ((double)s.ns - due_ns(media_ns)) / 1e6;
            offsets.push_back(offset);
            magnitudes.push_back(std::fabs(offset));
        }
        double sum = 0;
        for (double o : offsets)
            sum += o;
        const double mean = offsets.empty() ? 0 : sum / offsets.size();
        std::printf(
            "a/v offset        mean %+.1f ms, p99 |offset| %.1f ms, max |offset| %.1f ms (picture late > 0; "
            "sound at %d Hz)\n",
            mean, percentile(magnitudes, 0.99), percentile(magnitudes, 1.0), rate);
        // The first second: playback starts once the first picture is ready, so it should be
        // as smooth as the rest.
        std::vector<double> first_offsets;
        // Pictures of the first second are those whose index is below `fps`. Their offsets share
        // positions with `shown`, because `offsets` was filled in the same order.
        for (size_t i = 0; i < shown.size(); i++) {
            if (shown[i].index < clip.fps)
                first_offsets.push_back(offsets[i]);
        }
        double first_sum = 0, first_max = 0;
        for (double o : first_offsets) {
            first_sum += o;
            first_max = std::max(first_max, std::fabs(o));
        }
        std::printf("first second      a/v offset mean %+.1f ms, max |offset| %.1f ms, %zu of %d pictures "
                    "presented\n",
                    first_offsets.empty() ? 0 : first_sum / first_offsets.size(), first_max,
                    first_offsets.size(), clip.fps);
    }
    if (!shown.empty())
        std::printf("first present     %.1f ms after player_start (picture %d)\n",
                    (shown.front().ns - start_ns) / 1e6, shown.front().index);
    std::printf("peak memory       %.1f MB (process, so far)\n", peak_kb() / 1024.0);

    if (with_seeks) {
        // Seeks while playing and while paused: from the call to the first picture of the new
        // position on the window; pauses: the call's own time.
        std::vector<double> seek_ms, paused_seek_ms, pause_ms;
        // Plays from the start again for 1.5 s, so the seeks begin from a running playback.
        player_restart(player);
        pump_until([] { return false; }, 1500);
        // Targets in ms. For a 20 s clip they are 10000, 2000, 17000, 6000 and 10000, each sought
        // once playing and once paused.
        const int32_t targets[] = {clip.seconds * 1000 / 2, 2000, clip.seconds * 1000 - 3000, 6000, 10000};
        for (int32_t target : targets) {
            for (int paused = 0; paused < 2; paused++) {
                if (paused)
                    player_set_paused(player, 1);
                // Rounds the target down to an even second. For 17000 ms at 30 fps: 17 / 2 = 8, 8
                // × 2 = 16 s, and 16 × 30 = picture 480.
                const int key_index = (target / 1000 / 2) * 2 * clip.fps; // a key frame every 2 s
                {
                    std::lock_guard<std::mutex> guard(g_state.lock);
                    g_state.want_index = key_index;
                    g_state.want_seen_ns = 0;
                }
                const uint64_t begin = monotonic_clock_ns();
                player_seek(player, target, 1, 0);
                pump_until(
                    [] {
                        std::lock_guard<std::mutex> guard(g_state.lock);
                        return g_state.want_seen_ns != 0;
                    },
                    3000);
                uint64_t seen_ns = 0;
                {
                    std::lock_guard<std::mutex> guard(g_state.lock);
                    seen_ns = g_state.want_seen_ns;
                    g_state.want_index = -1;
                }
                // A seek whose picture does not appear within 3 s is left out. That is why the
                // lines report "n of 5".
                if (seen_ns != 0)
                    (paused ? paused_seek_ms : seek_ms).push_back((seen_ns - begin) / 1e6);
                if (paused)
                    player_set_paused(player, 0);
                // After 600 ms of play, only the duration of the `player_set_paused` call itself
                // is measured, not the time until output stops.
                pump_until([] { return false; }, 600);
                const uint64_t pause_begin = monotonic_clock_ns();
                player_set_paused(player, 1);
                pause_ms.push_back((monotonic_clock_ns() - pause_begin) / 1e6);
                player_set_paused(player, 0);
                pump_until([] { return false; }, 300);
            }
        }
        // Prints the mean and the maximum (the percentile at 1.0), and how many of the asked
        // measurements succeeded.
        auto line = [](const char* what, const std::vector<double>& v, size_t asked) {
            double sum = 0;
            for (double x : v)
                sum += x;
            std::printf("%-17s mean %.1f ms, max %.1f ms (%zu of %zu)\n", what,
                        v.empty() ? 0 : sum / v.size(), percentile(v, 1.0), v.size(), asked);
        };
        line("seek to picture", seek_ms, 5);
        line("paused seek", paused_seek_ms, 5);
        line("pause", pause_ms, 10);
    }
    player_destroy(player);
    close_windows(&w);
    std::printf("peak memory       %.1f MB (process, after the clip)\n", peak_kb() / 1024.0);
}

} // namespace

// Options are parsed in order. An unknown option, or `--clips` or `--only` without a value, prints
// the usage and exits with 2.
int main(int argc, char** argv)
{
    int x11 = 0, with_seeks = 1;
    std::string dir;
    std::string only;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--x11") == 0)
            x11 = 1;
        else if (std::strcmp(argv[i], "--no-seek") == 0)
            with_seeks = 0;
        else if (std::strcmp(argv[i], "--clips") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else {
            std::printf(
                "usage: %s [--x11] [--clips DIR] [--only 1080p30|720p60|1080p30-busy|2160p30] [--no-seek]\n",
                argv[0]);
            return 2;
        }
    }
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/qv-bench-clips";
    }
    // A failure is ignored here, for example when the directory already exists. A directory that
    // cannot be made shows up later when a clip cannot be made.
    mkdir(dir.c_str(), 0755);
    if (!x11)
        test_use_memory_display();
    qv_test_sound_set_sink("virtual");
    monitor_table_build();
    // Registered once, before any clip. Its null context is unused because the observer writes to
    // `g_state`.
    d3d9_test_set_present_observer(present_observer, nullptr);
    std::printf("display: %s, sound: virtual sink\n", x11 ? "x11" : "memory");
    // `--only` filters the clips through `bench_clip_chosen`. A clip that cannot be made is
    // reported and skipped, and the remaining clips still run.
    for (const Clip& clip : BENCH_CLIPS) {
        if (!bench_clip_chosen(clip, only))
            continue;
        const std::string path = bench_make_clip(clip, dir);
        if (path.empty()) {
            std::printf("cannot make %s\n", clip.name);
            continue;
        }
        bench_clip(clip, path, with_seeks);
    }
    monitor_table_free();
    return 0;
}

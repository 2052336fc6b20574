// The player's figures through the whole program: the windows, menus, toolbar (with its 500 ms
// timer), playlist and the one message loop, started by the same functions in the same order as
// the program's main (ui/app.h), on the X display when DISPLAY is set (run under Xvfb), with the
// virtual sound sink. Per clip, two plays:
//   plain     start to the first picture (app_init to the first present of the clip), CPU per
//             second of media, pictures presented and lost, audio/video offset as bench_playback
//             measures it
//   controls  a click on the toolbar's play button pauses; CPU over 10 s while paused; a second
//             click plays on; then a window resize, full screen on and full screen off while
//             playing: time from each change to the first picture at the new size, and pictures
//             lost over the whole play
//
//   bench_app_playback [--clips DIR] [--only CLIP] [--make] [--plain]   (--make: only make the clips;
//                                                                      --plain: the plain play only)
//
// CPU is the process's user + system time (getrusage: the same accounting as /proc/PID/stat, in
// microseconds); the harness's own thread sleeps between its steps.
#include "bench/bench_clips.h"
#include "engine/player.h"
#include "engine/player_record.h"
#include "platform/system/monotonic_clock.h"
#include "platform/test_hooks.h"
#include "resources/resources.h"
#include "ui/app.h"
#include "ui/menus.h"
#include "ui/toolbar.h"
#include "ui/ui_state.h"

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

namespace
{

// One complete present: the picture's index (-1 when it carries none) and the size it had.
struct Present {
    int index;
    uint64_t ns;
    int width;
    int height;
};

bool g_plain_only = false; // --plain: the plain play only, not the one with the controls

std::mutex g_lock;
std::vector<Present> g_presents;                           // under g_lock
PictureIndexReader g_reader{BENCH_INDEX_HEIGHT_DIVISIONS}; // render thread only

void present_observer(void*, HWND, int y, int rows, int width, int height, const void* bgrx, int pitch)
{
    const uint64_t now = monotonic_clock_ns();
    const int index = g_reader.take(y, rows, width, height, bgrx, pitch);
    if (index == -2)
        return;
    std::lock_guard<std::mutex> guard(g_lock);
    g_presents.push_back({index, now, width, height});
}

std::vector<Present> presents_copy()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_presents;
}

int last_index()
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (size_t i = g_presents.size(); i > 0; i--) {
        if (g_presents[i - 1].index >= 0)
            return g_presents[i - 1].index;
    }
    return -1;
}

double cpu_seconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits (sleeping, not spinning) until done() or timeout_ms; done()'s last answer.
bool wait_for(const std::function<bool()>& done, int timeout_ms)
{
    const uint64_t end = monotonic_clock_ns() + (uint64_t)timeout_ms * 1000000;
    while (!done()) {
        if (monotonic_clock_ns() >= end)
            return false;
        sleep_ms(20);
    }
    return true;
}

// The harness's hidden window: the control thread posts these to it, and its procedure acts on
// the window thread, where the window code lives.
enum : UINT {
    CONTROL_CLICK_PLAY = WM_APP + 1,
    CONTROL_RESIZE = WM_APP + 2,
    CONTROL_QUIT = WM_APP + 3,
};

std::atomic<uint64_t> g_resize_ns{0};
std::atomic<int64_t> g_decoded{0};
std::atomic<int64_t> g_dropped{0};

LRESULT control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case CONTROL_CLICK_PLAY: {
        // A press and release at the centre of the play button, as the display delivers them.
        RECT r = {};
        GetWindowRect(GetDlgItem(g_ui.toolbar_window, TOOLBAR_PLAY_ID), &r);
        const int x = (r.left + r.right) / 2;
        const int y = (r.top + r.bottom) / 2;
        test_inject_mouse_move(x, y);
        test_inject_mouse_button(0, 1, x, y);
        test_inject_mouse_button(0, 0, x, y);
        return 0;
    }
    case CONTROL_RESIZE:
        g_resize_ns = monotonic_clock_ns();
        SetWindowPos(g_ui.main_window, nullptr, 0, 0, (int)wparam, (int)lparam, SWP_NOMOVE | SWP_NOZORDER);
        return 0;
    case CONTROL_QUIT:
        g_decoded = g_ui.player != nullptr && g_ui.player->video_a != nullptr
                        ? g_ui.player->video_a->pictures_decoded
                        : 0;
        g_dropped = player_get_dropped_pictures(g_ui.player);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

struct PlayResult {
    int opened = 0;
    double first_picture_ms = -1; // app_init to the first present of a picture of the clip
    int first_index = -1;         // which picture that was (0 unless picture 0 was lost)
    uint64_t begin_ns = 0;        // when app_init was called
    double init_ms = 0;           // app_init
    double open_ms = 0;           // app_init to the end of app_open_argument (player started, laid out)
    double cpu = 0;               // from app_init to the last picture
    double wall = 0;
    std::vector<Present> presents;
    std::vector<QvSoundCaptureRun> sound;
    // controls play
    double paused_cpu = -1;
    int presents_while_paused = -1;
    uint64_t resize_ns = 0, full_on_ns = 0, full_off_ns = 0;
};

// Starts the program's windows on the clip, runs the message loop while `control` runs on a
// second thread, and shuts down as the program does. control returns when it has posted
// CONTROL_QUIT.
PlayResult play(const BenchClip& clip, const std::string& path,
                const std::function<void(HWND control, PlayResult*)>& control)
{
    PlayResult result;
    if (std::getenv("DISPLAY") == nullptr || !test_use_x11_display())
        test_use_memory_display();
    qv_test_sound_set_sink("virtual");
    ui_state_reset();
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_presents.clear();
    }
    qv_test_sound_capture_start();
    (void)clip;

    const uint64_t begin_ns = monotonic_clock_ns();
    result.begin_ns = begin_ns;
    const double begin_cpu = cpu_seconds();
    if (!app_init()) {
        std::printf("start-up failed\n");
        return result;
    }
    result.init_ms = (monotonic_clock_ns() - begin_ns) / 1e6;
    app_open_argument(path.c_str());
    result.open_ms = (monotonic_clock_ns() - begin_ns) / 1e6;
    result.opened = g_ui.player != nullptr;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = control_proc;
    wc.lpszClassName = "QvBenchControl";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "QvBenchControl", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (result.opened) {
        std::thread thread([&] {
            control(window, &result);
            result.cpu = cpu_seconds() - begin_cpu;
            result.wall = (monotonic_clock_ns() - begin_ns) / 1e9;
        });
        app_message_loop();
        thread.join();
    }
    app_shutdown();
    result.presents = presents_copy();
    result.sound = qv_test_sound_capture_take();
    for (const Present& p : result.presents) {
        if (p.index >= 0) {
            result.first_picture_ms = (p.ns - begin_ns) / 1e6;
            result.first_index = p.index;
            break;
        }
    }
    return result;
}

// Waits for the last picture of the clip (or, when it never comes, for the presents to stop
// after the clip's length).
void wait_for_end(const BenchClip& clip, uint64_t start_ns)
{
    const int total = clip.fps * clip.seconds;
    size_t count = 0;
    int64_t dropped = 0;
    uint64_t quiet_since = monotonic_clock_ns();
    wait_for(
        [&] {
            if (last_index() >= total - 1)
                return true;
            // A picture dropped as too late is progress too: the player is catching up. (The
            // Player stays the same while the control thread runs.)
            const size_t now_count = presents_copy().size();
            const int64_t now_dropped = player_get_dropped_pictures(g_ui.player);
            const uint64_t now = monotonic_clock_ns();
            if (now_count != count || now_dropped != dropped) {
                count = now_count;
                dropped = now_dropped;
                quiet_since = now;
            }
            return now - start_ns > (uint64_t)clip.seconds * 1000000000ull &&
                   now - quiet_since > 1500000000ull;
        },
        (clip.seconds + 60) * 1000);
}

struct Loss {
    int presented; // distinct indices
    int lost;
    int out_of_order;
    std::string which; // the first lost indices
};

Loss count_pictures(const BenchClip& clip, const std::vector<Present>& presents)
{
    const int total = clip.fps * clip.seconds;
    std::vector<bool> seen(total, false);
    Loss loss = {0, 0, 0, ""};
    int previous = -1;
    for (const Present& p : presents) {
        if (p.index < 0)
            continue;
        if (p.index < previous)
            loss.out_of_order++;
        if (p.index < total && !seen[p.index]) {
            seen[p.index] = true;
            loss.presented++;
        }
        previous = p.index;
    }
    loss.lost = total - loss.presented;
    int listed = 0;
    for (int i = 0; i < total && listed < 12; i++) {
        if (!seen[i]) {
            loss.which += (listed++ ? " " : " (lost: ") + std::to_string(i);
        }
    }
    if (listed > 0)
        loss.which += loss.lost > listed ? " ...)" : ")";
    return loss;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, (size_t)std::ceil(p * values.size()) - 1);
    return values[at];
}

// The audio/video offset as bench_playback measures it: when each picture first reached the
// window against when the sound of its media time played (the virtual sink played the first
// non-silent sample at the media's start and the rest without a break).
void print_offset(const BenchClip& clip, const PlayResult& r)
{
    uint64_t first_ns = 0;
    for (const QvSoundCaptureRun& run : r.sound) {
        const int16_t* pcm = (const int16_t*)run.pcm.data();
        const size_t frames = run.pcm.size() / (size_t)run.block_align;
        for (size_t f = 0; f < frames && first_ns == 0; f++) {
            if (pcm[f * run.block_align / 2] != 0 || pcm[f * run.block_align / 2 + 1] != 0)
                first_ns = run.play_ns + (uint64_t)(f * 1000000000ull / run.sample_rate);
        }
        if (first_ns != 0)
            break;
    }
    if (first_ns == 0) {
        std::printf("a/v offset        no sound captured\n");
        return;
    }
    std::vector<double> offsets, magnitudes;
    int previous = -1;
    for (const Present& p : r.presents) {
        if (p.index < 0 || p.index == previous)
            continue;
        previous = p.index;
        const double offset = ((double)p.ns - ((double)first_ns + p.index * 1e9 / clip.fps)) / 1e6;
        offsets.push_back(offset);
        magnitudes.push_back(std::fabs(offset));
    }
    double sum = 0;
    for (double o : offsets)
        sum += o;
    std::printf("first sound       %.1f ms from app_init (the first non-silent sample played)\n",
                (first_ns - r.begin_ns) / 1e6);
    std::printf(
        "a/v offset        mean %+.1f ms, p99 |offset| %.1f ms, max |offset| %.1f ms, at the end %+.1f ms "
        "(picture late > 0)\n",
        offsets.empty() ? 0 : sum / offsets.size(), percentile(magnitudes, 0.99), percentile(magnitudes, 1.0),
        offsets.empty() ? 0 : offsets.back());
}

// A change of the window at at_ns: the size the pictures settle at is the size of the last
// present before until_ns (the next change); the figure is the time from the change to the first
// present at that size. Presents at other sizes in between (a step of the change, such as the
// frame going before the window grows) are counted.
void print_change(const char* what, const BenchClip& clip, const std::vector<Present>& presents,
                  uint64_t at_ns, uint64_t until_ns)
{
    if (at_ns == 0) {
        std::printf("%-17s not done\n", what);
        return;
    }
    const Present* before = nullptr;
    const Present* settled = nullptr;
    for (const Present& p : presents) {
        if (p.ns < at_ns)
            before = &p;
        else if (p.ns < until_ns)
            settled = &p;
    }
    if (before == nullptr || settled == nullptr ||
        (settled->width == before->width && settled->height == before->height)) {
        std::printf("%-17s no picture at a new size\n", what);
        return;
    }
    const Present* first = nullptr;
    int other_sizes = 0;
    for (const Present& p : presents) {
        if (p.ns < at_ns)
            continue;
        if (p.width == settled->width && p.height == settled->height) {
            first = &p;
            break;
        }
        if (p.width != before->width || p.height != before->height)
            other_sizes++;
    }
    const double ms = (first->ns - at_ns) / 1e6;
    const double interval = 1000.0 / clip.fps;
    std::printf("%-17s %dx%d -> %dx%d: first picture at the new size after %.1f ms (%s one frame interval, "
                "%.1f ms); picture %d before, %d at the new size; %d present(s) at a passing size\n",
                what, before->width, before->height, settled->width, settled->height, ms,
                ms <= interval ? "within" : "NOT within", interval, before->index, first->index, other_sizes);
}

void bench_clip(const BenchClip& clip, const std::string& path)
{
    const int total = clip.fps * clip.seconds;
    std::printf("\n== %s (%dx%d, %d fps, %s%s, %d s) through the program's windows\n", clip.name, clip.width,
                clip.height, clip.fps, clip.codec, clip.with_audio ? " + AAC" : "", clip.seconds);

    PlayResult plain = play(clip, path, [&](HWND control, PlayResult*) {
        wait_for_end(clip, monotonic_clock_ns());
        PostMessageA(control, CONTROL_QUIT, 0, 0);
    });
    if (!plain.opened) {
        std::printf("cannot open %s\n", path.c_str());
        return;
    }
    const Loss loss = count_pictures(clip, plain.presents);
    std::printf("first picture     %.1f ms from app_init to picture %d on the window (windows made %.1f ms, "
                "file opened and windows laid out %.1f ms)\n",
                plain.first_picture_ms, plain.first_index, plain.init_ms, plain.open_ms);
    std::printf("playback          %.2f s wall for %d s of media\n", plain.wall, clip.seconds);
    std::printf("cpu               %.3f s per s of media (%.2f s, start-up included)\n",
                plain.cpu / clip.seconds, plain.cpu);
    std::printf("pictures          %d in the clip, %lld decoded, %d presented, %d lost (%lld of them dropped "
                "as too late), %d out of order%s\n",
                total, (long long)g_decoded.load(), loss.presented, loss.lost, (long long)g_dropped.load(),
                loss.out_of_order, loss.which.c_str());
    // The longest wait for a new picture on the screen, the first one excepted, and the first
    // three waits: the start, where the clock's start and the decoder's warm-up meet.
    double worst_ms = 0;
    uint64_t previous_ns = 0;
    int previous_index = -1;
    int counted = 0;
    std::string first_intervals;
    for (const Present& p : plain.presents) {
        if (p.index < 0 || p.index == previous_index)
            continue;
        if (previous_index >= 0) {
            const double ms = (p.ns - previous_ns) / 1e6;
            worst_ms = std::max(worst_ms, ms);
            if (counted < 3) {
                char text[32];
                std::snprintf(text, sizeof text, "%s%.1f", counted++ ? ", " : "", ms);
                first_intervals += text;
            }
        }
        previous_index = p.index;
        previous_ns = p.ns;
    }
    std::printf("worst interval    %.1f ms between two new pictures (one frame interval %.1f ms); the first "
                "three %s ms\n",
                worst_ms, 1000.0 / clip.fps, first_intervals.c_str());
    if (clip.with_audio)
        print_offset(clip, plain);

    if (g_plain_only)
        return;
    PlayResult controls = play(clip, path, [&](HWND control, PlayResult* r) {
        const uint64_t start = monotonic_clock_ns();
        wait_for([&] { return last_index() >= 3 * clip.fps; }, 30000);
        PostMessageA(control, CONTROL_CLICK_PLAY, 0, 0);
        sleep_ms(1000);
        const size_t before = presents_copy().size();
        const double cpu_before = cpu_seconds();
        sleep_ms(10000);
        r->paused_cpu = cpu_seconds() - cpu_before;
        r->presents_while_paused = (int)(presents_copy().size() - before);
        PostMessageA(control, CONTROL_CLICK_PLAY, 0, 0);
        sleep_ms(1500);
        PostMessageA(control, CONTROL_RESIZE, 1280, 800);
        sleep_ms(2000);
        r->resize_ns = g_resize_ns.load();
        r->full_on_ns = monotonic_clock_ns();
        PostMessageA(g_ui.main_window, WM_COMMAND, CMD_FULL_SCREEN, 0);
        sleep_ms(2000);
        r->full_off_ns = monotonic_clock_ns();
        PostMessageA(g_ui.main_window, WM_COMMAND, CMD_FULL_SCREEN, 0);
        wait_for_end(clip, start);
        PostMessageA(control, CONTROL_QUIT, 0, 0);
    });
    const Loss controls_loss = count_pictures(clip, controls.presents);
    std::printf("paused            %.2f%% of one core over 10 s (%.3f s CPU), %d presents while paused\n",
                controls.paused_cpu * 100 / 10, controls.paused_cpu, controls.presents_while_paused);
    print_change("resize", clip, controls.presents, controls.resize_ns, controls.full_on_ns);
    print_change("full screen on", clip, controls.presents, controls.full_on_ns, controls.full_off_ns);
    print_change("full screen off", clip, controls.presents, controls.full_off_ns, UINT64_MAX);
    std::printf("pictures          %d presented, %d lost, %d out of order (pause, resize and full screen "
                "included)%s\n",
                controls_loss.presented, controls_loss.lost, controls_loss.out_of_order,
                controls_loss.which.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir;
    std::string only;
    bool make_only = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--clips") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "--make") == 0)
            make_only = true;
        else if (std::strcmp(argv[i], "--plain") == 0)
            g_plain_only = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else {
            std::printf("usage: %s [--clips DIR] [--only CLIP] [--make] [--plain]\n", argv[0]);
            return 2;
        }
    }
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/qv-bench-clips";
    }
    mkdir(dir.c_str(), 0755);
    resources_register();
    d3d9_test_set_present_observer(present_observer, nullptr);
    std::printf("display: %s, sound: virtual sink\n", std::getenv("DISPLAY") != nullptr ? "x11" : "memory");
    for (const BenchClip& clip : BENCH_CLIPS) {
        if (!bench_clip_chosen(clip, only))
            continue;
        const std::string path = bench_make_clip(clip, dir);
        if (path.empty()) {
            std::printf("cannot make %s\n", clip.name);
            continue;
        }
        if (!make_only)
            bench_clip(clip, path);
    }
    ui_state_reset();
    test_use_memory_display();
    return 0;
}

// The window keeps answering while a network source opens: the open runs off the window thread,
// the main window is disabled as under a modal dialog, paint messages are served, and closing the
// window ends the wait and the program. A failed network input is told once with the error box.
// The servers are the tests' own, on 127.0.0.1.
#include "tests/common/loopback_http_server.h"
#include "ui_test_support.h"

#include "ui/stream_menus.h"

#include "engine/player_record.h"
#include "platform/system/monotonic_clock.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

// Counts, from a timer of a window of its own, the paints that the video window got during an
// open: each tick checks whether the last invalidation was painted, and invalidates again.
struct PaintProbe {
    int ticks = 0;
    int paints_served = 0;
    int main_disabled_ticks = 0;
    int close_at_tick = -1;   // the user closes the main window at this tick
    int destroy_at_tick = -1; // the display destroys the main window at this tick
    int streams_at_tick = -1; // an audio and a subtitle command (queued before) come at this tick
    uint64_t closed_ns = 0;
};
PaintProbe* g_probe = nullptr;

LRESULT probe_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_TIMER && g_probe != nullptr) {
        PaintProbe* p = g_probe;
        RECT dirty;
        if (p->ticks > 0 && !GetUpdateRect(g_ui.video_window, &dirty, FALSE))
            p->paints_served++;
        if (!IsWindowEnabled(g_ui.main_window))
            p->main_disabled_ticks++;
        InvalidateRect(g_ui.video_window, nullptr, FALSE);
        if (p->ticks == p->close_at_tick) {
            p->closed_ns = monotonic_clock_ns();
            test_request_close(g_ui.main_window);
        }
        if (p->ticks == p->streams_at_tick) {
            SendMessageA(g_ui.main_window, WM_COMMAND, AUDIO_MENU_FIRST + 2, 0);
            SendMessageA(g_ui.main_window, WM_COMMAND, SUBTITLE_MENU_FIRST + 1, 0);
        }
        if (p->ticks == p->destroy_at_tick) {
            p->closed_ns = monotonic_clock_ns();
            DestroyWindow(g_ui.main_window);
        }
        p->ticks++;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

HWND make_probe_window(void)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = probe_window_proc;
    wc.lpszClassName = "QvPaintProbe";
    RegisterClassA(&wc);
    HWND probe = CreateWindowExA(0, "QvPaintProbe", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetTimer(probe, 1, 50, nullptr);
    return probe;
}

bool quit_queued(void)
{
    MSG message;
    return PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}

// Wakes the window thread again and again once a generous time has passed, so that a wait that
// would sleep for good ends, and the test tells it instead of hanging.
struct WakeWatchdog {
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
    std::atomic<bool> fired{false};
    std::thread thread;

    explicit WakeWatchdog(std::chrono::milliseconds patience)
    {
        thread = std::thread([this, patience] {
            std::unique_lock<std::mutex> guard(lock);
            if (changed.wait_for(guard, patience, [this] { return stopped; }))
                return;
            fired = true;
            while (!changed.wait_for(guard, std::chrono::milliseconds(100), [this] { return stopped; }))
                PostMessageA(nullptr, WM_NULL, 0, 0);
        });
    }
    ~WakeWatchdog()
    {
        stop();
    }
    // 1 when it had to wake the window thread.
    bool stop(void)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopped = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
        return fired;
    }
};

} // namespace

TEST_F(UiTest, PaintsAreServedWhileASourceOpensAndClosingEndsTheWait)
{
    LoopbackHttpOptions options;
    options.never_answer = true;
    LoopbackHttpServer server(options);
    app_open_argument(nullptr);
    PaintProbe probe;
    probe.close_at_tick = 20; // about a second into the open
    g_probe = &probe;
    HWND window = make_probe_window();
    const uint64_t begin = monotonic_clock_ns();
    main_open_source(server.url("/clip.mkv").c_str(), g_ui.main_window);
    const uint64_t end = monotonic_clock_ns();
    g_probe = nullptr;
    KillTimer(window, 1);
    DestroyWindow(window);

    EXPECT_GE(probe.paints_served, 5) << "the window did not paint while the source opened";
    EXPECT_GE(probe.main_disabled_ticks, 5) << "the main window took commands during the open";
    ASSERT_NE(probe.closed_ns, 0u);
    const double wait_after_close_ms = (end - probe.closed_ns) / 1e6;
    std::printf(
        "figure: an open of a server that never answers: %d paints served in %.0f ms; the close ended "
        "the wait after %.0f ms\n",
        probe.paints_served, (end - begin) / 1e6, wait_after_close_ms);
    EXPECT_LT(wait_after_close_ms, 2000) << "closing the window did not end the wait";
    EXPECT_LT((end - begin) / 1000000, (uint64_t)NETWORK_OPEN_TIMEOUT_MS);
    EXPECT_GE(server.connections(), 1);
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_TRUE(modal_log().empty()) << "a given-up open is no failure to tell";
    EXPECT_TRUE(quit_queued()) << "the program's loop gets the quit";
    MSG quit;
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// The main window destroyed (as by the display, from outside) during start-up: before the open
// of the command line's file began its wait, the quit it left is queued when the wait starts;
// during the wait, it gives the open up. Either way the wait ends, and the program's loop gets
// the quit.
TEST_F(UiTest, AMainWindowDestroyedDuringStartUpEndsTheWaitOfTheOpen)
{
    LoopbackHttpOptions options;
    options.never_answer = true;
    LoopbackHttpServer server(options);
    struct Case {
        const char* what;
        bool before_the_wait;
    };
    for (const Case& c :
         {Case{"destroyed before the wait", true}, Case{"destroyed during the wait", false}}) {
        SCOPED_TRACE(c.what);
        ui_stop();
        ASSERT_EQ(ui_start(), 1);
        // Before: nothing but the worker may wake the wait (no timer runs), and a file opens at
        // once. During: the probe's timer destroys the window while a server never answers.
        PaintProbe probe;
        probe.destroy_at_tick = 10;
        g_probe = &probe;
        HWND window = c.before_the_wait ? nullptr : make_probe_window();
        if (c.before_the_wait)
            DestroyWindow(g_ui.main_window);
        const std::string name = c.before_the_wait ? qv_fixture("ui_640x480.mkv") : server.url("/clip.mkv");
        WakeWatchdog watchdog(std::chrono::milliseconds(NETWORK_OPEN_TIMEOUT_MS + 20000));
        const uint64_t begin = monotonic_clock_ns();
        app_open_argument(name.c_str());
        const uint64_t end = monotonic_clock_ns();
        const bool woken = watchdog.stop();
        g_probe = nullptr;
        if (window != nullptr) {
            KillTimer(window, 1);
            DestroyWindow(window);
        }
        EXPECT_FALSE(woken) << "the wait slept on after the worker ended";
        EXPECT_FALSE(IsWindow(g_ui.main_window));
        if (!c.before_the_wait) {
            ASSERT_NE(probe.closed_ns, 0u);
            EXPECT_LT((end - probe.closed_ns) / 1e6, 2000) << "the destroy did not end the wait";
        }
        std::printf("figure: a main window %s: the open's wait ended after %.0f ms\n", c.what,
                    (end - begin) / 1e6);
        EXPECT_TRUE(quit_queued()) << "the program's loop gets the quit";
        MSG quit;
        while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
}

TEST_F(UiTest, AnOpenThatAnswersEnablesTheWindowAgain)
{
    LoopbackHttpServer server;
    server.add_file_from_disk("/clip.mkv", qv_fixture("ui_640x480.mkv"));
    app_open_argument(nullptr);
    main_open_source(server.url("/clip.mkv").c_str(), g_ui.main_window);
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_TRUE(IsWindowEnabled(g_ui.main_window));
    EXPECT_FALSE(quit_queued());
    EXPECT_TRUE(modal_log().empty());
    // The same from the command line.
    ui_stop();
    ASSERT_EQ(ui_start(), 1);
    app_open_argument(server.url("/clip.mkv").c_str());
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_TRUE(IsWindowEnabled(g_ui.main_window));
}

namespace
{

uint64_t g_box_ns = 0;

void record_box(HWND modal, void* user)
{
    if (g_box_ns == 0)
        g_box_ns = monotonic_clock_ns();
    modal_record_and_close(modal, user);
}

// Opens a clip served over the network that fails a third of the way in and then stays silent,
// plays it to that failure, which the window tells, and leaves it paused there, its reads bounded
// by 3 s (the threads are parked: the Player's time-out may be shortened).
void open_failed_source(const char* name, std::unique_ptr<LoopbackHttpServer>* server)
{
    const std::string clip = qv_fixture(name);
    LoopbackHttpOptions options;
    options.drop_first_at = loopback_file_size(clip) / 3;
    options.silent_after_fault = true;
    *server = std::make_unique<LoopbackHttpServer>(options);
    (*server)->add_file_from_disk("/clip.mkv", clip);
    app_open_argument(nullptr);
    main_open_source((*server)->url("/clip.mkv").c_str(), g_ui.main_window);
    ASSERT_NE(g_ui.player, nullptr);
    // The engine's own read time-out, then the window code pauses and tells the failure.
    ASSERT_TRUE(ui_pump_until([] { return modal_log().size() == 1; }, NETWORK_READ_TIMEOUT_MS + 20000));
    ASSERT_EQ(player_paused(), 1);
    g_ui.player->read_timeout_ms = 3000;
}

} // namespace

TEST_F(UiTest, AServerThatStallsForGoodGetsTheErrorBoxOnce)
{
    const std::string clip = qv_fixture("engine_sync.mkv");
    LoopbackHttpOptions options;
    options.stall_first_at = loopback_file_size(clip) / 2;
    LoopbackHttpServer server(options);
    server.add_file_from_disk("/clip.mkv", clip);
    app_open_argument(nullptr);
    g_box_ns = 0;
    test_set_modal_loop_callback(record_box, nullptr);
    main_open_source(server.url("/clip.mkv").c_str(), g_ui.main_window);
    ASSERT_NE(g_ui.player, nullptr);
    // The engine's own read time-out: the figure is the one a user meets.
    ASSERT_TRUE(ui_pump_until([] { return g_box_ns != 0; }, NETWORK_READ_TIMEOUT_MS + 20000));
    ASSERT_NE(server.first_fault_ns(), 0);
    std::printf("figure: a stall for good: the error box %.0f ms after the server stopped sending\n",
                ((double)g_box_ns - (double)server.first_fault_ns()) / 1e6);
    ui_pump_for(500);
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
    ASSERT_EQ(modal_log().size(), 1u) << "told once";
    EXPECT_EQ(modal_log()[0].caption, "Error");
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    // The source stays open where it stopped, paused, for a seek or Play to read again.
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_EQ(player_paused(), 1);
}

// Play after a failed input reads the network again, and the window answers meanwhile as during
// an open: it paints, takes no commands, and its close ends the wait and the program. While the
// network stays away the Player stays paused where it stood and the failure is told again.
TEST_F(UiTest, PlayAfterAFailureAnswersWhileItReadsAgain)
{
    std::unique_ptr<LoopbackHttpServer> server;
    ASSERT_NO_FATAL_FAILURE(open_failed_source("engine_sync.mkv", &server));
    int32_t start = 0, duration = 0, stood = 0;
    player_get_times(g_ui.player, &start, &duration, &stood);

    struct Case {
        const char* what;
        int close_at_tick; // -1: the wait ends by itself
    };
    for (const Case& c : {Case{"the network stays away", -1}, Case{"the window is closed", 10}}) {
        SCOPED_TRACE(c.what);
        PaintProbe probe;
        probe.close_at_tick = c.close_at_tick;
        g_probe = &probe;
        HWND window = make_probe_window();
        const uint64_t begin = monotonic_clock_ns();
        SendMessageA(g_ui.toolbar_window, WM_COMMAND, TOOLBAR_PLAY_ID, 0);
        const uint64_t end = monotonic_clock_ns();
        g_probe = nullptr;
        KillTimer(window, 1);
        DestroyWindow(window);
        std::printf("figure: Play while %s: %d paints served in %.0f ms\n", c.what, probe.paints_served,
                    (end - begin) / 1e6);
        EXPECT_GE(probe.paints_served, 5) << "the window did not paint while the Play read again";
        EXPECT_GE(probe.main_disabled_ticks, 5) << "the main window took commands meanwhile";
        ASSERT_NE(g_ui.player, nullptr);
        EXPECT_EQ(player_paused(), 1);
        int32_t position = 0;
        player_get_times(g_ui.player, &start, &duration, &position);
        EXPECT_EQ(position, stood) << "the Player did not stay where it stood";
        if (c.close_at_tick < 0) {
            EXPECT_TRUE(IsWindowEnabled(g_ui.main_window));
            // The failure is told again, once.
            EXPECT_TRUE(ui_pump_until([] { return modal_log().size() == 2; }, 10000));
            ui_pump_for(300);
            EXPECT_EQ(modal_log().size(), 2u);
            EXPECT_FALSE(quit_queued());
            continue;
        }
        ASSERT_NE(probe.closed_ns, 0u);
        const double wait_after_close_ms = (end - probe.closed_ns) / 1e6;
        std::printf("figure: the close ended the wait after %.0f ms\n", wait_after_close_ms);
        EXPECT_LT(wait_after_close_ms, 2000) << "closing the window did not end the wait";
        EXPECT_TRUE(quit_queued()) << "the program's loop gets the quit";
        app_pump_until_idle();
        EXPECT_EQ(modal_log().size(), 2u) << "a given-up Play is no failure to tell";
        MSG quit;
        while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
}

// On a failed input, Back, Forward and a click on the seek bar read the network as Play does, and
// the window answers meanwhile as it does then: it paints and takes no commands. The audio and
// subtitle commands that reach it during any such wait (queued before it) leave the Player to the
// waiting thread: its tracks stay as they were.
TEST_F(UiTest, SeeksAndStreamCommandsOnAFailedInputWaitAsPlayDoes)
{
    std::unique_ptr<LoopbackHttpServer> server;
    ASSERT_NO_FATAL_FAILURE(open_failed_source("ui_streams.mkv", &server));
    const int32_t audio = player_get_audio_track(g_ui.player);
    const int32_t subtitle = player_get_subtitle_track(g_ui.player);
    ASSERT_NE(audio, 2);
    ASSERT_NE(subtitle, 1);
    const RECT bar = rect_in_parent(GetDlgItem(g_ui.toolbar_window, TOOLBAR_SEEK_ID));
    const LPARAM on_bar = MAKELPARAM((bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2);

    struct Case {
        const char* what;
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
    };
    const Case cases[] = {
        {"Play", WM_COMMAND, TOOLBAR_PLAY_ID, 0},
        {"Back", WM_COMMAND, TOOLBAR_BACK_ID, 0},
        {"Forward", WM_COMMAND, TOOLBAR_FORWARD_ID, 0},
        {"a click on the seek bar", WM_LBUTTONDOWN, MK_LBUTTON, on_bar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(player_input_failed(g_ui.player));
        PaintProbe probe;
        probe.streams_at_tick = 3;
        g_probe = &probe;
        HWND window = make_probe_window();
        const uint64_t begin = monotonic_clock_ns();
        SendMessageA(g_ui.toolbar_window, c.message, c.wparam, c.lparam);
        const uint64_t end = monotonic_clock_ns();
        if (c.message == WM_LBUTTONDOWN)
            SendMessageA(g_ui.toolbar_window, WM_LBUTTONUP, 0, c.lparam);
        g_probe = nullptr;
        KillTimer(window, 1);
        DestroyWindow(window);
        std::printf("figure: %s on a failed input: %d paints served in %.0f ms\n", c.what,
                    probe.paints_served, (end - begin) / 1e6);
        EXPECT_GE(probe.paints_served, 5) << "the window did not paint while it read";
        EXPECT_GE(probe.main_disabled_ticks, 5) << "the main window took commands meanwhile";
        EXPECT_TRUE(IsWindowEnabled(g_ui.main_window));
        EXPECT_FALSE(quit_queued());
        ASSERT_NE(g_ui.player, nullptr);
        EXPECT_EQ(player_paused(), 1);
        EXPECT_EQ(player_get_audio_track(g_ui.player), audio) << "an audio command reached the Player";
        EXPECT_EQ(player_get_subtitle_track(g_ui.player), subtitle)
            << "a subtitle command reached the Player";
        // Whatever failure was told again is answered before the next case.
        ui_pump_for(300);
    }
}

// Posting from many threads at once and putting pixels from a renderer thread while the window
// thread works: nothing lost, nothing out of order per thread, no blocking (also run under
// ThreadSanitizer).
#include "platform/window/window_surface.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

class WindowConcurrency : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        test_use_memory_display();
        register_test_class("rec", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
    }
};

TEST_F(WindowConcurrency, PostingFromManyThreadsLosesNothingAndKeepsEachThreadsOrder)
{
    HWND top = make_top("rec", 0, 0, 50, 50);
    test_pump_until_idle();
    const int threads = 8, per_thread = 4000;
    std::atomic<int> failed_posts{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; t++)
        posters.emplace_back([&, t] {
            for (int i = 0; i < per_thread; i++)
                if (!PostMessageA(top, WM_APP + 1, (WPARAM)t, (LPARAM)i))
                    failed_posts++;
        });
    // The window thread meanwhile waits in GetMessageA: each post must wake it.
    std::vector<int> next(threads, 0);
    int received = 0, out_of_order = 0;
    MSG m;
    while (received < threads * per_thread && GetMessageA(&m, nullptr, 0, 0)) {
        if (m.message != WM_APP + 1)
            continue;
        int t = (int)m.wParam;
        if ((int)m.lParam != next[t])
            out_of_order++;
        next[t] = (int)m.lParam + 1;
        received++;
    }
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(failed_posts.load(), 0);
    EXPECT_EQ(received, threads * per_thread);
    EXPECT_EQ(out_of_order, 0);
}

TEST_F(WindowConcurrency, PostToADyingWindowFromAnotherThreadIsSafe)
{
    for (int round = 0; round < 20; round++) {
        HWND w = make_top("rec", 0, 0, 10, 10);
        std::atomic<bool> stop{false};
        std::thread poster([&] {
            while (!stop.load())
                PostMessageA(w, WM_APP, 0, 0);
        });
        test_pump_until_idle();
        DestroyWindow(w);
        test_pump_until_idle();
        stop = true;
        poster.join();
        EXPECT_FALSE(PostMessageA(w, WM_APP, 0, 0));
        test_pump_until_idle();
    }
}

TEST_F(WindowConcurrency, SurfacePutFromARenderThreadWhileTheWindowThreadRearranges)
{
    HWND top = make_top("rec", 0, 0, 320, 240);
    HWND video = make_child("rec", top, 0, 0, 320, 200, WS_CLIPSIBLINGS);
    HWND bar = make_child("rec", top, 0, 200, 320, 40);
    test_pump_until_idle();
    std::vector<uint32_t> frame(320 * 240, 0x00FF0000u);
    std::atomic<bool> stop{false};
    std::atomic<int> puts{0};
    std::thread render([&] {
        while (!stop.load()) {
            int w = 0, h = 0;
            window_surface_get_client_size(video, &w, &h);
            if (window_surface_put(video, 0, 0, 320, 240, frame.data(), 320 * 4))
                puts++;
            // A renderer presents at the display's pace, not in a spin.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int i = 0; i < 200; i++) {
        MoveWindow(video, i % 7, 0, 320 - i % 13, 200 - i % 5, TRUE);
        MoveWindow(top, 0, 0, 320 + i % 3, 240, TRUE);
        ShowWindow(bar, (i & 1) ? SW_HIDE : SW_SHOW);
        // Drawing into the same backing store at the same time: a child over the video and
        // immediate text.
        HWND popup = make_child("rec", top, 40, 40, 60, 30);
        HDC dc = GetDC(video);
        TextOutA(dc, 10, 10, "Playing 正在播放", (int)strlen("Playing 正在播放"));
        ReleaseDC(video, dc);
        test_pump_until_idle();
        DestroyWindow(popup);
    }
    DestroyWindow(top);
    stop = true;
    render.join();
    EXPECT_GT(puts.load(), 0);
    EXPECT_EQ(window_surface_put(video, 0, 0, 320, 240, frame.data(), 320 * 4), 0)
        << "a dead window takes nothing";
}

} // namespace

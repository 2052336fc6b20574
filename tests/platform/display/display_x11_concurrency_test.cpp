// The x11 display shared by a renderer thread putting frames and the window thread handling X
// events and drawing (also run under ThreadSanitizer): no race, no deadlock, and X ends up
// showing exactly what the backing store holds.
#include "platform/window/window_surface.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

TEST(DisplayX11Concurrency, RendererPutsWhileTheWindowThreadWorks)
{
    if (!getenv("DISPLAY") || !getenv("DISPLAY")[0])
        GTEST_SKIP() << "no X server";
    Display* peer = nullptr;
    // A busy server may turn a connection away for a moment: try for a while.
    for (int tries = 0; tries < 100 && !peer; tries++) {
        peer = XOpenDisplay(nullptr);
        if (!peer)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!peer)
        GTEST_SKIP() << "no X server answers";
    ASSERT_TRUE(test_use_x11_display());
    register_test_class("rec", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
    const int W = 320, H = 240;
    HWND top = make_top("rec", 20, 20, W, H, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND video = make_child("rec", top, 0, 0, W, H - 40, WS_CLIPSIBLINGS);
    HWND bar = make_child("rec", top, 0, H - 40, W, 40);
    test_pump_until_idle();
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(xwin, 0u);

    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread render([&] {
        std::vector<uint32_t> band((size_t)W * 20);
        for (int f = 0; !stop.load(); f++) {
            int w = 0, h = 0;
            window_surface_get_client_size(video, &w, &h);
            for (int y = 0; y < h; y += 20) {
                std::fill(band.begin(), band.end(), (uint32_t)((f * 40 + y) & 0xff) << 8);
                window_surface_put(video, 0, y, w, std::min(20, h - y), band.data(), W * 4);
            }
            frames++;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 150; i++) {
        XClearArea(peer, xwin, 0, 0, 0, 0, True); // the server asks for everything again
        XFlush(peer);
        MoveWindow(bar, 0, H - 40 + (i % 3), W, 40, TRUE);
        HDC dc = GetDC(bar);
        TextOutA(dc, 2, 2, "Playing 正在播放", (int)strlen("Playing 正在播放"));
        ReleaseDC(bar, dc);
        test_pump_until_idle();
    }
    stop = true;
    render.join();
    EXPECT_GT(frames.load(), 0);

    // Quiet now: after the last pump and a round trip, X shows what the store holds.
    test_pump_until_idle();
    XSync(peer, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    test_pump_until_idle();
    XSync(peer, False);
    std::vector<uint32_t> want((size_t)W * H);
    ASSERT_TRUE(test_read_pixels(top, 0, 0, W, H, want.data()));
    XImage* img = XGetImage(peer, xwin, 0, 0, W, H, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    int differ = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if ((XGetPixel(img, x, y) & 0xffffff) != want[(size_t)y * W + x])
                differ++;
    XDestroyImage(img);
    EXPECT_EQ(differ, 0);
    DestroyWindow(top);
    XCloseDisplay(peer);
    test_use_memory_display();
}

} // namespace

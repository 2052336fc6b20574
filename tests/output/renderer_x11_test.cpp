// The renderer on the X display (Xvfb in the test run): the presented picture is what the X
// server shows, read back with XGetImage over a connection of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/output/renderer_test_support.h"

namespace
{

const Rgb RED_ISH{200, 40, 40};
const Rgb SKY{30, 160, 220};

TEST(RendererX11, PresentedPixelsReachTheXServer)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(test_use_x11_display(), 1);
    d3d9_test_set_vblank_hz(0);
    ASSERT_EQ(monitor_table_build(), 1);
    int primary = 0;
    monitor_table_get_primary(&primary);

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QvRendererX11";
    RegisterClassExA(&wc);
    const int W = 320, H = 180;
    HWND top = CreateWindowExA(0, "QvRendererX11", "renderer", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               W, H, nullptr, nullptr, nullptr, nullptr);
    HWND video = CreateWindowExA(0, "QvRendererX11", "", WS_CHILD | WS_VISIBLE, 0, 0, W, H, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(video, nullptr);
    test_pump_until_idle();
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(xwin, 0u);
    // Mapping is asynchronous: wait until the server shows the window.
    for (int tries = 0; tries < 500; tries++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(peer, xwin, &a) && a.map_state == IsViewable)
            break;
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    test_pump_until_idle();

    VideoRenderer* renderer = renderer_create(video, primary, 64, 32);
    ASSERT_NE(renderer, nullptr);
    FrameRecorder recorder;
    recorder.start();
    PictureBuffer* picture = make_picture(PICTURE_YV12, 64, 32, RED_ISH, SKY);
    renderer_draw_picture(renderer, nullptr, picture, nullptr);
    // Another test's window may cover ours for a moment: raise it and present again until the
    // server shows our pixels (or give up after a few tries).
    int differ = -1;
    uint32_t left = 0, right = 0;
    for (int attempt = 0; attempt < 10 && differ != 0; attempt++) {
        XRaiseWindow(peer, xwin);
        XSync(peer, False);
        int before = recorder.count();
        renderer_request_present(renderer);
        ASSERT_TRUE(recorder.wait_for(before + 1));
        XSync(peer, False);
        XImage* img = XGetImage(peer, xwin, 0, 0, W, H, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        left = (uint32_t)XGetPixel(img, 60, 90);
        right = (uint32_t)XGetPixel(img, 260, 90);
        differ = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (((uint32_t)XGetPixel(img, x, y) & 0xFFFFFFu) != recorder.pixel(x, y))
                    differ++;
        XDestroyImage(img);
    }
    recorder.stop();
    EXPECT_EQ(differ, 0) << "the server shows exactly what was presented";
    EXPECT_TRUE(near_rgb(left, RED_ISH)) << std::hex << left;
    EXPECT_TRUE(near_rgb(right, SKY)) << std::hex << right;

    renderer_destroy(renderer);
    picture_buffer_free(picture);
    DestroyWindow(top);
    UnregisterClassA("QvRendererX11", nullptr);
    monitor_table_free();
    test_use_memory_display();
    XCloseDisplay(peer);
}

// On the X server too, every pixel of a window as tall as the monitor's half or more comes
// from the picture: its first and last rows and columns are the picture's edges.
TEST(RendererX11, TheWindowsEdgesShowThePicturesEdges)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    Display* peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(test_use_x11_display(), 1);
    d3d9_test_set_vblank_hz(0);
    ASSERT_EQ(monitor_table_build(), 1);
    int primary = 0;
    monitor_table_get_primary(&primary);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QvRendererX11Edges";
    RegisterClassExA(&wc);
    const int W = 1280, H = 720;
    HWND top = CreateWindowExA(0, "QvRendererX11Edges", "edges", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                               0, W, H, nullptr, nullptr, nullptr, nullptr);
    HWND video = CreateWindowExA(0, "QvRendererX11Edges", "", WS_CHILD | WS_VISIBLE, 0, 0, W, H, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(video, nullptr);
    test_pump_until_idle();
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(xwin, 0u);
    for (int tries = 0; tries < 500; tries++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(peer, xwin, &a) && a.map_state == IsViewable)
            break;
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    test_pump_until_idle();

    VideoRenderer* renderer = renderer_create(video, primary, 352, 288);
    ASSERT_NE(renderer, nullptr);
    FrameRecorder recorder;
    recorder.start();
    PictureBuffer* picture = make_framed_picture(352, 288);
    renderer_draw_picture(renderer, nullptr, picture, nullptr);
    // Another test's window may cover ours for a moment: raise it and present again until the
    // server shows our pixels (or give up after a few tries).
    int off = -1;
    for (int attempt = 0; attempt < 10 && off != 0; attempt++) {
        XRaiseWindow(peer, xwin);
        XSync(peer, False);
        int before = recorder.count();
        renderer_request_present(renderer);
        ASSERT_TRUE(recorder.wait_for(before + 1));
        XSync(peer, False);
        XImage* img = XGetImage(peer, xwin, 0, 0, W, H, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        off = 0;
        for (int x = 0; x < W; x++) {
            off += !near_rgb((uint32_t)XGetPixel(img, x, 0), EDGE_TOP, 1);
            off += !near_rgb((uint32_t)XGetPixel(img, x, H - 1), EDGE_BOTTOM, 1);
        }
        for (int y = H / 8; y < H - H / 8; y++) {
            off += !near_rgb((uint32_t)XGetPixel(img, 0, y), EDGE_LEFT, 1);
            off += !near_rgb((uint32_t)XGetPixel(img, W - 1, y), EDGE_RIGHT, 1);
        }
        XDestroyImage(img);
    }
    recorder.stop();
    EXPECT_EQ(off, 0) << "edge pixels that are not the picture's edges";

    renderer_destroy(renderer);
    picture_buffer_free(picture);
    DestroyWindow(top);
    UnregisterClassA("QvRendererX11Edges", nullptr);
    monitor_table_free();
    test_use_memory_display();
    XCloseDisplay(peer);
}

} // namespace

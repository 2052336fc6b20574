// What the renderer's tests share: a memory display with a top-level window and a video window
// in it, the process's monitor table, pictures of known colours, and a recorder of the frames
// that the device presents.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "output/monitor_table.h"
#include "output/picture_buffer.h"
#include "output/video_renderer.h"
#include "platform/d3d9/d3d9.h"
#include "platform/test_hooks.h"
#include "platform/windows.h"

struct Rgb {
    int r, g, b;
};

// Limited-range BT.601 coding of an RGB colour.
inline void rgb_to_yuv(Rgb c, int* y, int* u, int* v)
{
    *y = (int)(16.5 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b);
    *u = (int)(128.5 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b);
    *v = (int)(128.5 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b);
}

// A picture of `kind` whose left half is `left` and right half `right` (whole pairs of pixels).
inline PictureBuffer* make_picture(int kind, int width, int height, Rgb left, Rgb right)
{
    PictureBuffer* p = picture_buffer_create(width, height, kind);
    if (!p)
        return nullptr;
    int half = (width / 4) * 2;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            Rgb c = x < half ? left : right;
            int yy, u, v;
            rgb_to_yuv(c, &yy, &u, &v);
            switch (kind) {
            case PICTURE_RGB32: {
                unsigned char* px = p->pixels + (size_t)y * p->stride + 4 * x;
                px[0] = (unsigned char)c.b;
                px[1] = (unsigned char)c.g;
                px[2] = (unsigned char)c.r;
                px[3] = 0;
                break;
            }
            case PICTURE_YUY2: {
                unsigned char* px = p->pixels + (size_t)y * p->stride + 2 * x;
                px[0] = (unsigned char)yy;
                px[1] = (unsigned char)(x % 2 ? v : u);
                break;
            }
            default: {
                p->pixels[(size_t)y * p->stride + x] = (unsigned char)yy;
                size_t chroma = (size_t)(y / 2) * (p->stride / 2) + x / 2;
                p->pixels[picture_buffer_v_offset(p) + chroma] = (unsigned char)v;
                p->pixels[picture_buffer_u_offset(p) + chroma] = (unsigned char)u;
                break;
            }
            }
        }
    }
    return p;
}

const Rgb EDGE_TOP{127, 127, 127};
const Rgb EDGE_BOTTOM{200, 60, 30};
const Rgb EDGE_LEFT{30, 200, 60};
const Rgb EDGE_RIGHT{60, 30, 200};
const Rgb EDGE_INSIDE{240, 240, 40};

// A picture whose edges have colours of their own: first row, last row, first column, last
// column (the rows take the corners), and another colour inside; none of them black.
inline PictureBuffer* make_framed_picture(int width, int height)
{
    PictureBuffer* p = picture_buffer_create(width, height, PICTURE_RGB32);
    if (!p)
        return nullptr;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            Rgb c = EDGE_INSIDE;
            if (y == 0)
                c = EDGE_TOP;
            else if (y == height - 1)
                c = EDGE_BOTTOM;
            else if (x == 0)
                c = EDGE_LEFT;
            else if (x == width - 1)
                c = EDGE_RIGHT;
            unsigned char* px = p->pixels + (size_t)y * p->stride + 4 * x;
            px[0] = (unsigned char)c.b;
            px[1] = (unsigned char)c.g;
            px[2] = (unsigned char)c.r;
            px[3] = 0;
        }
    }
    return p;
}

inline bool near_rgb(uint32_t pixel, Rgb c, int tolerance = 4)
{
    int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

// Records whole frames from the device's present observer: the bands of one Present, put
// together. Calls `on_band` (when set) on the presenting thread before recording a band.
struct FrameRecorder {
    std::mutex lock;
    std::condition_variable changed;
    int frames = 0;
    int width = 0, height = 0;
    std::vector<uint32_t> building, last;
    std::function<void(int y)> on_band;
    std::function<void(const std::vector<uint32_t>&, int, int)> on_frame;

    static void observe(void* context, HWND, int y, int rows, int width, int height, const void* bgrx,
                        int pitch)
    {
        FrameRecorder* r = (FrameRecorder*)context;
        if (r->on_band)
            r->on_band(y);
        std::lock_guard<std::mutex> guard(r->lock);
        r->building.resize((size_t)width * height);
        for (int row = 0; row < rows; row++)
            memcpy(&r->building[(size_t)(y + row) * width], (const char*)bgrx + (size_t)row * pitch,
                   (size_t)width * 4);
        if (y + rows < height)
            return;
        r->width = width;
        r->height = height;
        r->last = r->building;
        r->frames++;
        if (r->on_frame)
            r->on_frame(r->last, width, height);
        r->changed.notify_all();
    }
    void start()
    {
        d3d9_test_set_present_observer(&FrameRecorder::observe, this);
    }
    void stop()
    {
        d3d9_test_set_present_observer(nullptr, nullptr);
    }
    int count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return frames;
    }
    // Waits (generously) until at least n frames were presented.
    bool wait_for(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return frames >= n; });
    }
    uint32_t pixel(int x, int y)
    {
        std::lock_guard<std::mutex> guard(lock);
        return last[(size_t)y * width + x] & 0xFFFFFFu;
    }
};

// The memory display, one 1920 x 1080 monitor, the monitor table, and a top-level window of
// 320 x 180 whose client area the video window fills.
class RendererTest : public ::testing::Test
{
  protected:
    static LRESULT video_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
    {
        if (msg == WM_ERASEBKGND)
            return 1; // the renderer owns these pixels
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    void SetUp() override
    {
        test_use_memory_display();
        d3d9_test_set_vblank_hz(0);
        d3d9_test_set_failing(0);
        d3d9_test_set_multisample(0);
        d3d9_test_set_adapters(nullptr, -1);
        live_before = d3d9_test_live_objects();
        ASSERT_EQ(monitor_table_build(), 1);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        background = CreateSolidBrush(RGB(10, 20, 30));
        wc.hbrBackground = background;
        wc.lpszClassName = "QvRendererTestTop";
        RegisterClassExA(&wc);
        wc.lpfnWndProc = video_proc;
        wc.hbrBackground = nullptr;
        wc.lpszClassName = "QvRendererTestVideo";
        RegisterClassExA(&wc);
        top = CreateWindowExA(0, "QvRendererTestTop", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              client_width, client_height, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        video = CreateWindowExA(0, "QvRendererTestVideo", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                client_width, client_height, top, nullptr, nullptr, nullptr);
        ASSERT_NE(video, nullptr);
        test_pump_until_idle();
        recorder.start();
    }
    void TearDown() override
    {
        recorder.stop();
        if (top)
            DestroyWindow(top);
        UnregisterClassA("QvRendererTestTop", nullptr);
        UnregisterClassA("QvRendererTestVideo", nullptr);
        DeleteObject(background);
        monitor_table_free();
        EXPECT_EQ(d3d9_test_live_objects(), live_before);
        d3d9_test_set_failing(0);
        d3d9_test_set_multisample(0);
    }
    // Asks for a present and waits until it reached the window.
    void present_and_wait(VideoRenderer* renderer)
    {
        int before = recorder.count();
        ASSERT_EQ(renderer_request_present(renderer), 1);
        ASSERT_TRUE(recorder.wait_for(before + 1));
    }
    // A pixel of the video window as 0x00RRGGBB, read back from the window system.
    uint32_t window_pixel(int x, int y)
    {
        uint32_t p = 0;
        test_read_pixels(video, x, y, 1, 1, &p);
        return p & 0xFFFFFFu;
    }

    int client_width = 320, client_height = 180;
    int live_before = 0;
    HWND top = nullptr, video = nullptr;
    HBRUSH background = nullptr;
    FrameRecorder recorder;
};

// How long the video path takes to put a full-HD frame into a window and have it shown:
// window_surface_put on the memory display, and on the x11 display when DISPLAY is set
// (MIT-SHM, then the plain XPutImage path). Prints milliseconds per frame.
#include "platform/test_hooks.h"
#include "platform/window/window_surface.h"
#include "platform/windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

static double bench_put(const char* label, int frames)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = "bench";
    RegisterClassA(&wc);
    const int W = 1920, H = 1080;
    HWND top = CreateWindowExA(0, "bench", "bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, W, H,
                               nullptr, nullptr, nullptr, nullptr);
    HWND video = CreateWindowExA(0, "bench", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, W, H, top,
                                 nullptr, nullptr, nullptr);
    // An overlay stacked above, as the full-screen toolbar is.
    CreateWindowExA(0, "bench", "", WS_CHILD | WS_VISIBLE, 0, H - 32, W, 32, top, nullptr, nullptr, nullptr);
    test_pump_until_idle();
    std::vector<uint32_t> frame((size_t)W * H);
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = (uint32_t)(i * 2654435761u) & 0xffffff;
    window_surface_put(video, 0, 0, W, H, frame.data(), W * 4); // warm-up
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++)
        window_surface_put(video, 0, 0, W, H, frame.data(), W * 4);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames;
    printf("%-28s %7.3f ms per 1920x1080 frame (%.0f frames/s), whole frames\n", label, ms, 1000.0 / ms);
    // The renderer puts a frame in bands of 34 rows, each fresh from the processor's cache.
    const int band = 34;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++)
        for (int y = 0; y < H; y += band)
            window_surface_put(video, 0, y, W, std::min(band, H - y), frame.data() + (size_t)y * W, W * 4);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames;
    printf("%-28s %7.3f ms per 1920x1080 frame (%.0f frames/s), bands of %d rows\n", label, ms, 1000.0 / ms,
           band);
    DestroyWindow(top);
    return ms;
}

int main()
{
    test_use_memory_display();
    bench_put("memory display", 300);
    if (getenv("DISPLAY") && test_use_x11_display()) {
        bench_put("x11 display, MIT-SHM", 100);
        setenv("QV_X11_NO_SHM", "1", 1);
        test_use_memory_display();
        if (test_use_x11_display())
            bench_put("x11 display, XPutImage", 50);
    } else {
        printf("x11 display: no X server (set DISPLAY)\n");
    }
    test_use_memory_display();
    return 0;
}

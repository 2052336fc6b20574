// The cost of one 1080p YV12 picture from upload to the window: composition into the texture
// (copy into the surface, colour conversion), the scene, and the present into the video window,
// as CPU time per picture. Goal: under 4 ms on one core, so that rendering never limits 60
// pictures a second.
//
//   bench_render_bench [pictures [--pixels]]   memory display, then the X display when DISPLAY is set;
//                                              --pixels prints a hash of one presented picture
//
// Then the player's video area on a 1920x1080 screen (1632x918), with a 1080p picture, a 720p
// one and a 2160p one (rows marked "<720p", "<2160p").
//
// Two measurements per window size:
//   steps    - the three steps called one after another on this thread, each timed with the
//              thread's CPU clock (the render thread stays idle);
//   threaded - the engine's way: compose on this thread, request a present, wait until it is in
//              the window; the process's CPU time over all threads, per picture.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "output/monitor_table.h"
#include "output/video_renderer.h"
#include "output/video_renderer_record.h"
#include "platform/test_hooks.h"
#include "platform/windows.h"

static double cpu_ms(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

static double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / v.size();
}

// A moving picture: a gradient whose phase changes with each picture.
static void fill_picture(PictureBuffer* p, int phase)
{
    size_t s = (size_t)p->stride;
    for (int y = 0; y < p->height; y++)
        for (int x = 0; x < p->width; x++)
            p->pixels[y * s + x] = (unsigned char)(16 + ((x + y + phase) & 0xff) * 219 / 255);
    int chroma_rows = picture_buffer_chroma_rows(p);
    unsigned char* v = p->pixels + picture_buffer_v_offset(p);
    unsigned char* u = p->pixels + picture_buffer_u_offset(p);
    for (int y = 0; y < chroma_rows; y++)
        for (size_t x = 0; x < s / 2; x++) {
            v[y * (s / 2) + x] = (unsigned char)(128 + ((int)(x + phase) % 64) - 32);
            u[y * (s / 2) + x] = (unsigned char)(128 + ((int)(y + phase) % 64) - 32);
        }
}

struct PresentCount {
    std::mutex lock;
    std::condition_variable changed;
    int frames = 0;
    // FNV-1a over the last whole picture's pixels: an optimisation of the path must not move it.
    int hashing = 0;
    uint64_t hash = 0, building = 0;
    static void observe(void* context, HWND, int y, int rows, int width, int height, const void* bgrx,
                        int pitch)
    {
        PresentCount* c = (PresentCount*)context;
        if (y == 0)
            c->building = 1469598103934665603ull;
        for (int row = 0; c->hashing && row < rows; row++) {
            const uint32_t* line = (const uint32_t*)((const char*)bgrx + (size_t)row * pitch);
            for (int x = 0; x < width; x++)
                c->building = (c->building ^ (line[x] & 0xFFFFFFu)) * 1099511628211ull;
        }
        if (y + rows < height)
            return;
        std::lock_guard<std::mutex> guard(c->lock);
        c->hash = c->building;
        c->frames++;
        c->changed.notify_all();
    }
    void wait_for(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return frames >= n; });
    }
};

static LRESULT video_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

static void run(const char* display, int width, int height, int pictures, int check, int pw = 1920,
                int ph = 1080)
{
    monitor_table_build();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = video_proc;
    wc.lpszClassName = "QvRenderBench";
    RegisterClassExA(&wc);
    HWND top = CreateWindowExA(0, "QvRenderBench", "render bench", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                               0, width, height, nullptr, nullptr, nullptr, nullptr);
    HWND video = CreateWindowExA(0, "QvRenderBench", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, top,
                                 nullptr, nullptr, nullptr);
    test_pump_until_idle();
    int primary = 0;
    monitor_table_get_primary(&primary);
    VideoRenderer* renderer = renderer_create(video, primary, pw, ph);
    if (!renderer) {
        printf("%s %dx%d: no renderer\n", display, width, height);
        return;
    }
    const int variants = 8;
    std::vector<PictureBuffer*> frames;
    for (int i = 0; i < variants; i++) {
        frames.push_back(picture_buffer_create(pw, ph, PICTURE_YV12));
        fill_picture(frames.back(), i * 9);
    }
    RECT source{0, 0, pw, ph};

    std::vector<double> compose, scene, present, total;
    for (int i = 0; i < pictures + 10; i++) {
        double t0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        renderer_draw_picture(renderer, nullptr, frames[i % variants], &source);
        double t1 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        renderer_draw_scene(renderer);
        double t2 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        renderer_present(renderer);
        double t3 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        if (i < 10)
            continue; // warm-up: surfaces, scalers, caches
        compose.push_back(t1 - t0);
        scene.push_back(t2 - t1);
        present.push_back(t3 - t2);
        total.push_back(t3 - t0);
    }
    char name[32];
    snprintf(name, sizeof name, "%dx%d", width, height);
    if (pw != 1920 || ph != 1080)
        snprintf(name, sizeof name, "%dx%d<%dp", width, height, ph);
    printf("%-6s %-14s steps:    compose %.2f  scene %.3f  present %.2f  total %.2f ms CPU a picture "
           "(median %.2f)\n",
           display, name, mean(compose), mean(scene), mean(present), mean(total), median(total));

    PresentCount count;
    d3d9_test_set_present_observer(&PresentCount::observe, &count);
    if (check) {
        // The pixels of one picture, apart from the timed run (hashing costs CPU).
        count.hashing = 1;
        renderer_draw_picture(renderer, nullptr, frames[3], &source);
        renderer_request_present(renderer);
        count.wait_for(1);
        count.hashing = 0;
        printf("%-6s %-14s pixels:   %016llx\n", display, name, (unsigned long long)count.hash);
        std::lock_guard<std::mutex> guard(count.lock);
        count.frames = 0;
    }
    double p0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    auto w0 = std::chrono::steady_clock::now();
    for (int i = 0; i < pictures; i++) {
        renderer_draw_picture(renderer, nullptr, frames[i % variants], &source);
        renderer_request_present(renderer);
        count.wait_for(i + 1);
    }
    double p1 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
    d3d9_test_set_present_observer(nullptr, nullptr);
    printf("%-6s %-14s threaded: %.2f ms CPU a picture over all threads, %.2f ms wall a picture "
           "(%d presented)\n",
           display, name, (p1 - p0) / pictures, wall / pictures, count.frames);

    renderer_destroy(renderer);
    for (PictureBuffer* p : frames)
        picture_buffer_free(p);
    DestroyWindow(top);
    UnregisterClassA("QvRenderBench", nullptr);
    monitor_table_free();
}

int main(int argc, char** argv)
{
    int pictures = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    int check = argc > 2 && strcmp(argv[2], "--pixels") == 0;
    d3d9_test_set_vblank_hz(0); // measure the work, not the wait for the display
    printf("1080p YV12 pictures, upload to window, %d pictures a measurement\n", pictures);
    test_use_memory_display();
    run("memory", 1920, 1080, pictures, check);
    run("memory", 1280, 720, pictures, check);
    // The player's own video area on a 1920x1080 screen (its window less the playlist, menu and
    // toolbar): a 1080p picture scaled down, a 720p one scaled up.
    run("memory", 1632, 918, pictures, check);
    run("memory", 1632, 918, pictures, check, 1280, 720);
    run("memory", 1632, 918, pictures, check, 3840, 2160);
    if (getenv("DISPLAY") && test_use_x11_display()) {
        run("x11", 1920, 1080, pictures, check);
        run("x11", 1280, 720, pictures, check);
        run("x11", 1632, 918, pictures, check);
        run("x11", 1632, 918, pictures, check, 1280, 720);
        run("x11", 1632, 918, pictures, check, 3840, 2160);
    } else {
        printf("x11: no X display (run under xvfb-run -s \"-screen 0 1920x1080x24\")\n");
    }
    return 0;
}

// Program start to first picture, from outside: starts the real program on a clip and watches the
// X screen until the clip's picture shows, then ends the program. Run under Xvfb with no window
// manager, so the screen's pixels are the windows' own.
//
//   bench_first_picture PROGRAM CLIP [RUNS]      (RUNS default 6; the first warms the caches and
//                                                 is left out of the median)
//
// The clock starts just before posix_spawn. The program's window counts as shown when a new
// top-level window is viewable; the picture counts as shown when at least 5% of the pixels of
// ten sampled rows (right of the playlist) are strongly coloured: the test pattern is, the
// window's own greys and the screen's black-and-white background are not. A poll costs well
// under a millisecond on Xvfb, so the figures are late by at most that.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

std::set<Window> top_levels(Display* display)
{
    std::set<Window> out;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; i++)
            out.insert(children[i]);
        XFree(children);
    }
    return out;
}

bool new_window_viewable(Display* display, const std::set<Window>& before)
{
    for (Window w : top_levels(display)) {
        if (before.count(w))
            continue;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable)
            return true;
    }
    return false;
}

bool picture_shown(Display* display)
{
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    const int x0 = std::min(300, screen_width / 4);
    const int width = screen_width - x0 - 20;
    int coloured = 0, sampled = 0;
    for (int row = 1; row <= 10; row++) {
        const int y = row * screen_height / 11;
        XImage* image = XGetImage(display, DefaultRootWindow(display), x0, y, width, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            continue;
        for (int x = 0; x < width; x += 2) {
            const unsigned long pixel = XGetPixel(image, x, 0);
            const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (std::max({r, g, b}) - std::min({r, g, b}) > 80)
                coloured++;
            sampled++;
        }
        XDestroyImage(image);
    }
    return sampled > 0 && coloured * 20 >= sampled;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::printf("usage: %s PROGRAM CLIP [RUNS]\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 3 ? std::max(2, std::atoi(argv[3])) : 6;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::printf("no X display (run under Xvfb)\n");
        return 1;
    }
    if (picture_shown(display)) {
        std::printf("the screen already shows a coloured picture: run on an empty Xvfb screen\n");
        return 1;
    }
    std::vector<double> window_ms, picture_ms;
    for (int run = 0; run < runs; run++) {
        const std::set<Window> before = top_levels(display);
        char* child_argv[] = {argv[1], argv[2], nullptr};
        const double start = now_ms();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[1], nullptr, nullptr, child_argv, environ) != 0) {
            std::printf("cannot start %s\n", argv[1]);
            return 1;
        }
        double window_at = -1, picture_at = -1;
        while (now_ms() - start < 10000) {
            if (window_at < 0 && new_window_viewable(display, before))
                window_at = now_ms() - start;
            if (picture_shown(display)) {
                picture_at = now_ms() - start;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // SIGTERM first; a program that does not end on it within 2 s is killed.
        kill(pid, SIGTERM);
        int status = 0;
        const double asked = now_ms();
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (now_ms() - asked > 2000) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Let the server take the window down before the next start.
        const double gone = now_ms();
        while (picture_shown(display) && now_ms() - gone < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::printf("run %d%s: window shown %.1f ms, first picture %.1f ms\n", run + 1,
                    run == 0 ? " (warm-up)" : "", window_at, picture_at);
        if (run > 0) {
            if (window_at >= 0)
                window_ms.push_back(window_at);
            if (picture_at >= 0)
                picture_ms.push_back(picture_at);
        }
    }
    std::printf("start to window shown   %.1f ms (median of %zu warm runs)\n", median(window_ms),
                window_ms.size());
    std::printf("start to first picture  %.1f ms (median of %zu warm runs)\n", median(picture_ms),
                picture_ms.size());
    XCloseDisplay(display);
    return 0;
}

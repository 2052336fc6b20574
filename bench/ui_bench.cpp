// The player window on the memory display: start-up of the windows, and the playlist of a
// folder of 10,000 media files (filling it, one scroll step with its repaint), in processor time.
#include "platform/test_hooks.h"
#include "tests/common/test_support.h"
#include "ui/app.h"
#include "ui/playlist.h"
#include "ui/ui_state.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

// Uses this thread's processor time, not wall time, so waits and sleeps are not counted. For
// example, 2 s plus 500,000,000 ns gives 2500.0 ms.
static double cpu_ms(void)
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Takes the vector by value and sorts the copy. With an even count it takes the upper middle: for
// 100 samples, index 50.
static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main()
{
    // The trailing slash lets file names be appended directly.
    const std::string folder = qv_make_temp_dir("ui_bench") + "/";
    for (int i = 0; i < 10000; i++) {
        char name[64];
        snprintf(name, sizeof name, "clip%05d.mkv", i);
        std::ofstream(folder + name) << "x";
    }
    std::vector<double> start, fill, scroll;
    // Each of the 5 runs adds 20 scroll samples, which gives the 100 the last line reports.
    for (int run = 0; run < 5; run++) {
        test_use_memory_display();
        qv_test_sound_set_sink("none");
        ui_state_reset();
        double t0 = cpu_ms();
        app_init();
        test_pump_until_idle();
        start.push_back(cpu_ms() - t0);

        t0 = cpu_ms();
        const int rows = playlist_fill_from_folder(g_ui.playlist_window, folder.c_str());
        test_pump_until_idle();
        fill.push_back(cpu_ms() - t0);
        // A wrong row count is only reported; the timing is still kept.
        if (rows != 10000)
            fprintf(stderr, "listed %d rows\n", rows);

        RECT r;
        GetWindowRect(g_ui.playlist_window, &r);
        SetFocus(g_ui.playlist_window); // the wheel goes to the focus window
        test_pump_until_idle();
        for (int step = 0; step < 20; step++) {
            t0 = cpu_ms();
            // The point is 50 pixels inside the playlist's top-left corner, in the screen
            // coordinates GetWindowRect gives. A negative delta scrolls the list down.
            test_inject_mouse_wheel(-WHEEL_DELTA, r.left + 50, r.top + 50);
            test_pump_until_idle();
            scroll.push_back(cpu_ms() - t0);
        }
        const int top = (int)SendMessageA(g_ui.playlist_window, LVM_GETTOPINDEX, 0, 0);
        // After 20 steps down, a top row still at 0 means the wheel never scrolled the list.
        if (top == 0)
            fprintf(stderr, "the list did not scroll\n");
        app_shutdown();
    }
    ui_state_reset();
    qv_remove_tree(folder);
    printf("window start-up (app_init + first paint): %.2f ms CPU (median of 5)\n", median(start));
    printf("playlist fill, 10,000 files, with repaint: %.2f ms CPU (median of 5)\n", median(fill));
    printf("playlist scroll step with repaint:        %.3f ms CPU (median of 100)\n", median(scroll));
    return 0;
}

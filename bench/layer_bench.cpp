// The platform layer's own user-interface services on the memory display: what one use of each
// costs in processor time. Each service keeps its measurement in functions of its own below.
#include "platform/test_hooks.h"
#include "platform/windows.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

static double cpu_ms(void)
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---- Menus ----

struct MenuBenchRun {
    double start;
    double opened; // when the popup is on the screen and the loop waits for input
};

static void menu_bench_opened(HWND, void* user)
{
    MenuBenchRun* run = (MenuBenchRun*)user;
    run->opened = cpu_ms();
    test_inject_key(VK_ESCAPE, 1, nullptr);
}

// The player's context menu: 16 items with separators, two stream submenus and the playback one.
static HMENU menu_bench_context(int chinese)
{
    static const char* const en[] = {"Open File...", "Open URL...",       "Open Bluray Disc", "Close File",
                                     nullptr,        "Keep Aspect Ratio", "Full Screen",      nullptr};
    static const char* const zh[] = {"打开文件...", "打开URL...", "播放蓝光DVD", "关闭文件",
                                     nullptr,       "保持宽高比", "全屏",        nullptr};
    HMENU popup = CreatePopupMenu();
    for (int i = 0; i < 8; i++) {
        const char* text = chinese ? zh[i] : en[i];
        AppendMenuA(popup, text ? MF_STRING : MF_SEPARATOR, 40000 + i, text);
    }
    HMENU audios = CreatePopupMenu(), subtitles = CreatePopupMenu(), playback = CreatePopupMenu();
    AppendMenuA(audios, MF_STRING | MF_CHECKED, 2100, "01 - English");
    AppendMenuA(subtitles, MF_STRING, 3101, chinese ? "无" : "None");
    AppendMenuA(playback, MF_STRING | MF_CHECKED, 40039, chinese ? "不循环" : "No loop");
    AppendMenuA(popup, MF_POPUP, (UINT_PTR)audios, chinese ? "音频" : "Audios");
    AppendMenuA(popup, MF_POPUP, (UINT_PTR)subtitles, chinese ? "字幕" : "Subtitles");
    AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(popup, MF_POPUP, (UINT_PTR)playback, chinese ? "回放" : "Playback");
    AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(popup, MF_STRING | MF_GRAYED, 1019, chinese ? "媒体信息..." : "Media Information...");
    AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(popup, MF_STRING, 40004, chinese ? "退出程序" : "Exit");
    return popup;
}

static void menu_bench_popup(int chinese, int runs)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = "menu bench";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, "menu bench", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 1056,
                                 684, nullptr, nullptr, nullptr, nullptr);
    HMENU popup = menu_bench_context(chinese);
    test_pump_until_idle();
    MenuBenchRun run = {};
    test_set_modal_loop_callback(menu_bench_opened, &run);
    std::vector<double> open_ms, whole_ms;
    for (int i = 0; i < runs + 5; i++) {
        run.start = cpu_ms();
        TrackPopupMenu(popup, 0, 400 + i % 7, 300, 0, owner, nullptr);
        double end = cpu_ms();
        test_pump_until_idle();
        if (i < 5)
            continue; // warm-up: fonts and glyph caches
        open_ms.push_back(run.opened - run.start);
        whole_ms.push_back(end - run.start);
    }
    test_set_modal_loop_callback(nullptr, nullptr);
    printf("%-44s %6.3f ms CPU to open (median of %d), %6.3f ms open and closed (goal < 10 ms)\n",
           chinese ? "menus: context popup of 16 items, Chinese"
                   : "menus: context popup of 16 items, English",
           median(open_ms), runs, median(whole_ms));
    DestroyMenu(popup);
    DestroyWindow(owner);
}

static void menu_bench(void)
{
    menu_bench_popup(0, 200);
    menu_bench_popup(1, 200);
}

int main()
{
    test_use_memory_display();
    menu_bench();
    return 0;
}

// The platform layer's own services, timed as the player uses them: each service keeps its
// figures in functions of its own below, and main runs them on the memory display and, when
// DISPLAY is set, on the x11 display. Prints wall and CPU milliseconds.
#include "platform/test_hooks.h"
#include "platform/windows.h"
#include "resources/resources.h"
#include "tests/common/test_support.h"
#include "ui/file_assoc_dialog.h"
#include "ui/file_assoc_registry.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{

// CPU time of the whole process in milliseconds, across all its threads. Set beside the wall time,
// it shows whether a step works or waits.
double cpu_ms(void)
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Milliseconds since the steady clock's epoch. Only differences between two readings mean
// anything.
double wall_ms(void)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Controls: the list view ----

// The playlist as the player makes it: a 256-pixel report list without header, dark colours,
// one column; rows appended as the player's helper does (a placeholder, then the text).
void bench_controls_list_view(const char* display)
{
    const int ROWS = 10000;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = "layer_bench_list_parent";
    RegisterClassA(&wc);
    HWND top = CreateWindowExA(0, wc.lpszClassName, "list view bench",
                               WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 1280, 720, nullptr,
                               nullptr, nullptr, nullptr);
    // The list is a child of top, with control id 106 and a size of 256x688 inside the 1280x720
    // parent.
    HWND lv = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WC_LISTVIEWA, "Play list", 0x5480400D, 0, 0,
                              256, 688, top, (HMENU)106, nullptr, nullptr);
    SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0xC60);
    SendMessageA(lv, LVM_SETBKCOLOR, 0, 0x303030);
    SendMessageA(lv, LVM_SETTEXTBKCOLOR, 0, 0x303030);
    SendMessageA(lv, LVM_SETTEXTCOLOR, 0, 0xFFFFFF);
    SendMessageA(lv, LVM_SETOUTLINECOLOR, 0, 0);
    LVCOLUMNA col = {};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    col.cx = 250;
    col.pszText = (LPSTR) "Play list";
    SendMessageA(lv, LVM_INSERTCOLUMNA, 0, (LPARAM)&col);
    // Pumping before the clock starts keeps creation's pending messages out of the fill figure.
    test_pump_until_idle();

    // The four names cycle, and one of them is in a non-Latin script, so the rows mix scripts and
    // widths as a real playlist would.
    std::string names[4] = {"holiday 2024 - beach.mkv", "电影 第一集.mp4", "concert.ts", "lecture 07.avi"};
    double w0 = wall_ms(), c0 = cpu_ms();
    for (int i = 0; i < ROWS; i++) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        // The index is the current count, so each insert appends. The index returned by the insert
        // is then used for the text. That makes two messages per row: the placeholder, then the
        // real name.
        item.iItem = (int)SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0);
        item.pszText = (LPSTR) " ";
        item.iItem = (int)SendMessageA(lv, LVM_INSERTITEMA, 0, (LPARAM)&item);
        std::string text = std::to_string(i) + " " + names[i % 4];
        // text lives until the end of this iteration, past the LVM_SETITEMA call that uses it.
        item.pszText = text.data();
        SendMessageA(lv, LVM_SETITEMA, 0, (LPARAM)&item);
    }
    // No message is pumped during the fill, so its figure holds no painting. The paint is measured
    // separately just below.
    double fill_wall = wall_ms() - w0, fill_cpu = cpu_ms() - c0;
    w0 = wall_ms();
    c0 = cpu_ms();
    test_pump_until_idle(); // the first paint of the filled list
    double first_wall = wall_ms() - w0, first_cpu = cpu_ms() - c0;

    // One wheel notch (three rows) and its repaint, many times.
    const int STEPS = 200;
    w0 = wall_ms();
    c0 = cpu_ms();
    // The first half of the steps wheel down by one notch and the second half wheel back up, so
    // every step moves the list and it ends at the top. With STEPS 200, i 0..99 go down and
    // 100..199 go up.
    for (int i = 0; i < STEPS; i++) {
        // The low word carries key state 0 and the high word the delta. The cast through short
        // keeps the bits of a negative delta.
        SendMessageA(lv, WM_MOUSEWHEEL,
                     MAKEWPARAM(0, (WORD)(short)(i < STEPS / 2 ? -WHEEL_DELTA : WHEEL_DELTA)), 0);
        test_pump_until_idle();
    }
    // Per-step averages over all STEPS wheel messages and their repaints.
    double step_wall = (wall_ms() - w0) / STEPS, step_cpu = (cpu_ms() - c0) / STEPS;

    // A repaint of the whole list in place.
    w0 = wall_ms();
    c0 = cpu_ms();
    for (int i = 0; i < STEPS; i++) {
        // TRUE asks for the background to be erased as well, so the whole list is repainted.
        InvalidateRect(lv, nullptr, TRUE);
        test_pump_until_idle();
    }
    double paint_wall = (wall_ms() - w0) / STEPS, paint_cpu = (cpu_ms() - c0) / STEPS;

    // Selecting a row far down (the selection notification and the scroll to it).
    w0 = wall_ms();
    c0 = cpu_ms();
    // Rows ROWS-1-i*97 run from 9999 down to 9999 - 49*97 = 5246, all distinct and all within the
    // list. Each row is selected, then scrolled into view.
    for (int i = 0; i < 50; i++) {
        LVITEMA st = {};
        st.state = st.stateMask = LVIS_SELECTED;
        SendMessageA(lv, LVM_SETITEMSTATE, (WPARAM)(ROWS - 1 - i * 97), (LPARAM)&st);
        SendMessageA(lv, LVM_ENSUREVISIBLE, (WPARAM)(ROWS - 1 - i * 97), FALSE);
        test_pump_until_idle();
    }
    double sel_wall = (wall_ms() - w0) / 50, sel_cpu = (cpu_ms() - c0) / 50;

    printf("list view, %s display:\n", display);
    printf("  fill %d rows          %8.2f ms wall %8.2f ms CPU   (goal < 100 ms)\n", ROWS, fill_wall,
           fill_cpu);
    printf("  first paint            %8.2f ms wall %8.2f ms CPU\n", first_wall, first_cpu);
    printf("  scroll step + repaint  %8.2f ms wall %8.2f ms CPU   (goal < 10 ms CPU)\n", step_wall, step_cpu);
    printf("  whole repaint          %8.2f ms wall %8.2f ms CPU\n", paint_wall, paint_cpu);
    printf("  select far row + show  %8.2f ms wall %8.2f ms CPU\n", sel_wall, sel_cpu);
    // Destroying top also destroys its child list view.
    DestroyWindow(top);
}

// For an even count this returns the upper of the two middle values; for example, with 4 values it
// returns v[2]. Callers must pass at least one value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---- Shell: the folder search under the playlist ----

// A folder of 10,000 media files made in a scrambled order, searched as the playlist does
// ("folder/*.*" through FindFirstFileA / FindNextFileA), alone and with a row per name in a
// list view (the playlist's fill without its extension test).
void bench_folder_search(void)
{
    const int FILES = 10000;
    const std::string folder = qv_make_temp_dir("layer_bench_folder") + "/";
    for (int i = 0; i < FILES; i++) {
        char name[64];
        // 7919 shares no factor with 10000, so (i * 7919) % 10000 gives each number 0..9999
        // exactly once, in scrambled order. For example, i = 1 gives 07919 and i = 2 gives 05838.
        snprintf(name, sizeof name, "clip %05d - Holiday.mkv", (i * 7919) % FILES);
        // The files are empty, since only their names are searched. A file that fails to open is
        // simply missing, which the printed count of names would show.
        FILE* f = fopen((folder + name).c_str(), "w");
        if (f != nullptr)
            fclose(f);
    }
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "layer_bench_search_parent";
    RegisterClassA(&wc);
    // The window is never shown, so the fill timing holds list insertion but no painting.
    HWND top = CreateWindowExA(0, wc.lpszClassName, "search bench", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                               0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    HWND lv = CreateWindowExA(0, WC_LISTVIEWA, "Play list", 0x5480400D, 0, 0, 256, 448, top, (HMENU)106,
                              nullptr, nullptr);
    const std::string pattern = folder + "*.*";
    std::vector<double> search_ms, fill_ms;
    int found = 0;
    // Each of the five runs times a bare search, then a search that fills the list. Both figures
    // are CPU time only.
    for (int run = 0; run < 5; run++) {
        double c0 = cpu_ms();
        WIN32_FIND_DATAA data;
        found = 0;
        // The do-while counts the entry that FindFirstFileA returns before asking for the next.
        HANDLE h = FindFirstFileA(pattern.c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do
                found++;
            while (FindNextFileA(h, &data));
            FindClose(h);
        }
        search_ms.push_back(cpu_ms() - c0);

        c0 = cpu_ms();
        // The list is emptied so every run fills it from nothing.
        SendMessageA(lv, LVM_DELETEALLITEMS, 0, 0);
        h = FindFirstFileA(pattern.c_str(), &data);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                LVITEMA item = {};
                item.mask = LVIF_TEXT;
                // Using the current count as the index appends each name at the end.
                item.iItem = (int)SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0);
                item.pszText = data.cFileName;
                SendMessageA(lv, LVM_INSERTITEMA, 0, (LPARAM)&item);
            } while (FindNextFileA(h, &data));
            FindClose(h);
        }
        fill_ms.push_back(cpu_ms() - c0);
    }
    // found is the count from the last run.
    printf("folder search, %d files (names in order):\n", FILES);
    printf("  FindFirstFileA .. FindClose   %8.2f ms CPU (median of 5, %d names)\n", median(search_ms),
           found);
    printf("  search + a list view row each %8.2f ms CPU (median of 5; goal < 100 ms)\n", median(fill_ms));
    DestroyWindow(top);
    qv_remove_tree(folder);
}

// ---- Menus ----

struct MenuBenchRun {
    // start is the CPU time just before TrackPopupMenu. opened is written by menu_bench_opened.
    double start;
    double opened; // when the popup is on the screen and the loop waits for input
};

// Installed as the modal-loop callback for the popup. It notes the CPU time, then injects Escape
// so that TrackPopupMenu returns and the next run can start.
void menu_bench_opened(HWND, void* user)
{
    MenuBenchRun* run = (MenuBenchRun*)user;
    run->opened = cpu_ms();
    test_inject_key(VK_ESCAPE, 1, nullptr);
}

// The player's context menu: 16 items with separators, two stream submenus and the playback one.
HMENU menu_bench_context(int chinese)
{
    // A nullptr entry becomes a separator. Each of the 8 entries takes id 40000 + i, separators
    // included.
    const char* const en[] = {"Open File...", "Open URL...",       "Open Bluray Disc", "Close File",
                              nullptr,        "Keep Aspect Ratio", "Full Screen",      nullptr};
    const char* const zh[] = {"打开文件...", "打开URL...", "播放蓝光DVD", "关闭文件",
                              nullptr,       "保持宽高比", "全屏",        nullptr};
    HMENU popup = CreatePopupMenu();
    for (int i = 0; i < 8; i++) {
        const char* text = chinese ? zh[i] : en[i];
        AppendMenuA(popup, text ? MF_STRING : MF_SEPARATOR, 40000 + i, text);
    }
    // Each submenu holds one item, so opening the main popup builds only their titles.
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

// Runs the popup runs + 5 times and discards the first five. It prints the median time to open and
// the median time for open plus close.
void menu_bench_popup(int chinese, int runs)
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
    // The callback is set before the loop and cleared after it, so later benches do not inherit
    // it.
    test_set_modal_loop_callback(menu_bench_opened, &run);
    std::vector<double> open_ms, whole_ms;
    for (int i = 0; i < runs + 5; i++) {
        run.start = cpu_ms();
        // x steps through 400..406 (i % 7), so the popup does not open at the same place each
        // time.
        TrackPopupMenu(popup, 0, 400 + i % 7, 300, 0, owner, nullptr);
        // Read after TrackPopupMenu returns, which is after the injected Escape has closed the
        // menu.
        double end = cpu_ms();
        test_pump_until_idle();
        if (i < 5)
            continue; // warm-up: fonts and glyph caches
        // open is start to callback. whole, below, is start to the return from TrackPopupMenu.
        open_ms.push_back(run.opened - run.start);
        whole_ms.push_back(end - run.start);
    }
    test_set_modal_loop_callback(nullptr, nullptr);
    printf("  context popup of 16 items, %s  %6.3f ms CPU to open, %6.3f ms CPU open and closed"
           " (median of %d; goal < 10 ms)\n",
           chinese ? "Chinese" : "English", median(open_ms), median(whole_ms), runs);
    DestroyMenu(popup);
    DestroyWindow(owner);
}

void bench_menus(const char* display)
{
    printf("menus, %s display:\n", display);
    // The same 200 timed runs are done in English, then in Chinese.
    menu_bench_popup(0, 200);
    menu_bench_popup(1, 200);
}

// ---- Dialogs: opening and closing ----

// The modal-loop callback paints the dialog once (what the user would first see) and ends it.
void dialog_bench_answer(HWND modal, void*)
{
    // One pump paints the dialog, then EndDialog closes it with IDOK.
    test_pump_until_idle();
    EndDialog(modal, IDOK);
}

INT_PTR dialog_bench_proc(HWND, UINT msg, WPARAM, LPARAM)
{
    // Returns TRUE for WM_INITDIALOG and FALSE for every other message, so the default handling
    // does the rest.
    return msg == WM_INITDIALOG;
}

// An About-sized dialog with the controls the program's dialogs use.
const DialogItemTemplate dialog_bench_items[] = {
    {"Button", "OK", IDOK, 83, 126, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {"Static", "Qv Media Player 1.0", -1, 7, 7, 118, 8, WS_VISIBLE | SS_LEFT, 0},
    {"Static", "一个小巧的视频播放器", 1015, 7, 25, 181, 8, WS_VISIBLE | SS_LEFT, 0},
    {"Static", "Email:", -1, 7, 67, 20, 9, WS_VISIBLE | SS_LEFT, 0},
    {"Edit", "https://example.org/qv", 1013, 7, 37, 178, 12, WS_VISIBLE | WS_BORDER | WS_TABSTOP, 0},
    {"Button", "Cancel", IDCANCEL, 140, 126, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
    {"SysListView32", "", 1023, 7, 80, 200, 40, WS_VISIBLE | WS_BORDER | LVS_REPORT, 0},
};
// The dialog is 216x147 in dialog units, with an 8-point font. The item count is computed from the
// array, so adding an item keeps it right.
const DialogTemplate dialog_bench_template = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    0,
    216,
    147,
    "About",
    "MS Shell Dlg",
    8,
    dialog_bench_items,
    (int)(sizeof dialog_bench_items / sizeof dialog_bench_items[0])};

void bench_dialogs(const char* display)
{
    const int ROUNDS = 300;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = "layer_bench_dialog_owner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, wc.lpszClassName, "dialog bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 1280, 720, nullptr, nullptr, nullptr, nullptr);
    test_pump_until_idle();
    // This same callback ends every modal loop that follows: the template dialog, the message box
    // and the Open dialog.
    test_set_modal_loop_callback(dialog_bench_answer, nullptr);
    printf("dialogs, %s display:\n", display);

    double w0 = wall_ms(), c0 = cpu_ms();
    // DialogBoxIndirectParamA returns only after the callback has painted and ended the dialog, so
    // each round covers creation, paint and close.
    for (int i = 0; i < ROUNDS; i++)
        DialogBoxIndirectParamA(nullptr, &dialog_bench_template, owner, dialog_bench_proc, 0);
    double w1 = wall_ms(), c1 = cpu_ms();
    printf("  modal dialog of 7 controls, opened, painted and closed: %.3f ms wall, %.3f ms CPU each\n",
           (w1 - w0) / ROUNDS, (c1 - c0) / ROUNDS);

    w0 = wall_ms(), c0 = cpu_ms();
    for (int i = 0; i < ROUNDS; i++)
        MessageBoxA(owner, "无法播放此文件 - Can not play this file", "Error", MB_OK | MB_ICONERROR);
    w1 = wall_ms(), c1 = cpu_ms();
    printf("  message box, opened, painted and closed: %.3f ms wall, %.3f ms CPU each\n", (w1 - w0) / ROUNDS,
           (c1 - c0) / ROUNDS);

    w0 = wall_ms(), c0 = cpu_ms();
    for (int i = 0; i < ROUNDS; i++) {
        // A modeless dialog is not handled by the callback. It is shown, pumped and destroyed
        // here.
        HWND d = CreateDialogIndirectParamA(nullptr, &dialog_bench_template, owner, dialog_bench_proc, 0);
        ShowWindow(d, SW_SHOW);
        test_pump_until_idle();
        DestroyWindow(d);
    }
    w1 = wall_ms(), c1 = cpu_ms();
    printf("  modeless dialog, created, shown, painted and destroyed: %.3f ms wall, %.3f ms CPU each\n",
           (w1 - w0) / ROUNDS, (c1 - c0) / ROUNDS);

    // The Open dialog over the system's binaries folder (a large listing).
    char file[1024] = {0};
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    // Pairs of description and pattern, ended by an empty pair: one filter that matches every
    // file.
    ofn.lpstrFilter = "All Files\0*.*\0\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = "/usr/bin";
    ofn.Flags = OFN_FILEMUSTEXIST;
    const int OPENS = 20;
    w0 = wall_ms(), c0 = cpu_ms();
    // Each Open dialog is closed by the modal-loop callback after one paint.
    for (int i = 0; i < OPENS; i++)
        GetOpenFileNameA(&ofn);
    w1 = wall_ms(), c1 = cpu_ms();
    printf("  open dialog on /usr/bin, opened, painted and closed: %.3f ms wall, %.3f ms CPU each\n",
           (w1 - w0) / OPENS, (c1 - c0) / OPENS);

    // Cleared before the owner goes, so no later modal loop reaches this callback.
    test_set_modal_loop_callback(nullptr, nullptr);
    DestroyWindow(owner);
}

// ---- The File Association dialog: applying Select all and Clear all ----

struct AssocBenchRun {
    // command is IDC_ASSOC_SELECT_ALL or IDC_ASSOC_CLEAR_ALL. ok_wall and ok_cpu are read just
    // before OK is sent.
    int command; // the button pressed before OK
    double ok_wall;
    double ok_cpu;
    int boxes; // message boxes answered (a failed save)
};

// Presses the button, then OK, and notes when OK was pressed; a message box is answered.
void assoc_bench_answer(HWND modal, void* user)
{
    AssocBenchRun* run = (AssocBenchRun*)user;
    // A modal window without the association list is taken as a message box raised by a failed
    // save. It is counted and closed.
    if (GetDlgItem(modal, IDC_ASSOC_LIST) == nullptr) {
        run->boxes++;
        EndDialog(modal, IDOK);
        return;
    }
    test_pump_until_idle();
    // The times are noted after the button press but before OK, so the figure holds only OK's work
    // up to the dialog's end.
    SendMessageA(modal, WM_COMMAND, MAKEWPARAM(run->command, BN_CLICKED), 0);
    run->ok_wall = wall_ms();
    run->ok_cpu = cpu_ms();
    SendMessageA(modal, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// The dialog over a store in a folder on the disk the temporary files live on: Select all and
// OK associates all 57 extensions, Clear all and OK gives them all back. Timed from the OK
// press to the dialog's end (what the user waits for, with the window frozen).
void bench_file_associations(const char* display, int rounds)
{
    const int ROUNDS = rounds;
    const std::string dir = qv_make_temp_dir("layer_bench_assoc");
    // Points the registry store into the temporary folder before resources and the dialog use it.
    // It is unset at the end.
    setenv("QV_REGISTRY_DIR", (dir + "/hives").c_str(), 1);
    resources_register();
    ui_strings_load_all();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = "layer_bench_assoc_owner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, wc.lpszClassName, "association bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 0, 0, 1280, 720, nullptr, nullptr, nullptr, nullptr);
    test_pump_until_idle();
    std::vector<double> select_wall, select_cpu, clear_wall, clear_cpu;
    int boxes = 0, wrong = 0;
    // Each round runs Select all, then Clear all. The order makes every OK change all extensions
    // rather than reapply the same state.
    for (int round = 0; round < ROUNDS; round++) {
        for (int command : {IDC_ASSOC_SELECT_ALL, IDC_ASSOC_CLEAR_ALL}) {
            AssocBenchRun run = {command, 0, 0, 0};
            test_set_modal_loop_callback(assoc_bench_answer, &run);
            assoc_dialog_show(owner);
            // The time from the OK press to assoc_dialog_show returning.
            const double wall = wall_ms() - run.ok_wall, cpu = cpu_ms() - run.ok_cpu;
            (command == IDC_ASSOC_SELECT_ALL ? select_wall : clear_wall).push_back(wall);
            (command == IDC_ASSOC_SELECT_ALL ? select_cpu : clear_cpu).push_back(cpu);
            boxes += run.boxes;
            // After each dialog, every extension must be ours after Select all and not ours after
            // Clear all. Each mismatch counts as wrong.
            for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++)
                wrong += assoc_is_ours(ASSOC_APP_NAME, MediaExtensionTable[i]) !=
                         (command == IDC_ASSOC_SELECT_ALL);
        }
    }
    test_set_modal_loop_callback(nullptr, nullptr);
    printf("file associations, %s display (%d extensions, median of %d):\n", display, MEDIA_EXTENSION_COUNT,
           ROUNDS);
    printf("  Select all + OK        %8.2f ms wall %8.2f ms CPU   (goal < 100 ms)\n", median(select_wall),
           median(select_cpu));
    printf("  Clear all + OK         %8.2f ms wall %8.2f ms CPU   (goal < 100 ms)\n", median(clear_wall),
           median(clear_cpu));
    // Printed only when a save failed or an extension did not take the applied state.
    if (boxes || wrong)
        printf("  %d message boxes, %d extensions not as applied\n", boxes, wrong);
    DestroyWindow(owner);
    unsetenv("QV_REGISTRY_DIR");
    qv_remove_tree(dir);
}

} // namespace

// Everything runs on the memory display first. The list, menu and dialog benches are repeated on
// x11 only when DISPLAY is set and the switch succeeds. The folder search and associations are not
// repeated, and the memory display is restored afterwards.
int main(int argc, char** argv)
{
    // "assoc [ROUNDS]" runs the file association figures alone (for counting its system calls).
    const int only_assoc = argc > 1 && strcmp(argv[1], "assoc") == 0;
    test_use_memory_display();
    if (only_assoc) {
        // A positive round count after "assoc" is used as given; otherwise 5 rounds are run.
        bench_file_associations("memory", argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 5);
        return 0;
    }
    bench_controls_list_view("memory");
    bench_folder_search();
    bench_menus("memory");
    bench_dialogs("memory");
    bench_file_associations("memory", 5);
    if (getenv("DISPLAY") && test_use_x11_display()) {
        bench_controls_list_view("x11");
        bench_menus("x11");
        bench_dialogs("x11");
        test_use_memory_display();
    }
    return 0;
}

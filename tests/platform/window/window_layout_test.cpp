// The player's own arrangement on the memory display: a main window with a menu strip, a video
// window, a toolbar and a bordered list laid out on WM_SIZE, switched to a full-screen pop-up and
// back, with pictures put into the video window while overlays sit above it.
#include "platform/window/window_surface.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// LIST_WIDTH and BAR_HEIGHT fix the windowed layout. The list takes the left 256 columns and the
// bar takes the bottom 32 rows. The video gets the rest. Every expected size below is derived from
// these two values.
const int LIST_WIDTH = 256, BAR_HEIGHT = 32;
// These are the windows main_proc lays out. The WM_SIZE branch is skipped while g_video is null,
// so sizes sent while main is being created move nothing before the children exist.
HWND g_video, g_bar, g_list;
// Picks the branch main_proc lays out with. The test sets it before each style or show change, so
// the WM_SIZE that follows already sees the new mode.
bool g_full;

// Logs every message. On WM_SIZE it places the list, bar and video from the client width and
// height packed in lparam.
LRESULT main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    message_log().push_back(LoggedMessage{hwnd, msg, wparam, lparam});
    if (msg == WM_SIZE && g_video) {
        int w = LOWORD(lparam), h = HIWORD(lparam);
        if (g_full) {
            ShowWindow(g_bar, SW_HIDE);
            ShowWindow(g_list, SW_HIDE);
            // In full screen the video takes the whole client. The list and bar are only hidden
            // and keep their last rectangles.
            MoveWindow(g_video, 0, 0, w, h, TRUE);
        } else {
            // For example, with a 1056 x 664 client the list is 0,0 256 x 632, the video is 256,0
            // 800 x 632 and the bar is 0,632 1056 x 32.
            MoveWindow(g_list, 0, 0, LIST_WIDTH, h - BAR_HEIGHT, TRUE);
            ShowWindow(g_list, SW_SHOW);
            ShowWindow(g_bar, SW_SHOW);
            MoveWindow(g_video, LIST_WIDTH, 0, w - LIST_WIDTH, h - BAR_HEIGHT, TRUE);
        }
        // The bar is placed in both modes. When it is raised as an overlay in full screen, it
        // already spans the bottom 32 rows.
        MoveWindow(g_bar, 0, h - BAR_HEIGHT, w, BAR_HEIGHT, TRUE);
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST(WindowLayout, MainWindowFullScreenAndBackWithVideoUnderOverlays)
{
    test_use_memory_display();
    // The globals outlive a single test. Resetting them keeps main_proc's WM_SIZE branch off until
    // the children below are made.
    g_video = g_bar = g_list = nullptr;
    g_full = false;
    HBRUSH dark = CreateSolidBrush(RGB(48, 48, 48));
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = main_proc;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "Qv Media Player";
    ASSERT_TRUE(RegisterClassA(&wc));
    register_test_class("QV_PLAY_CHILD", CS_DBLCLKS, (HBRUSH)GetStockObject(BLACK_BRUSH));
    register_test_class("bar", 0, dark);
    register_test_class("list", 0, dark);
    // The menu handle gives main a menu strip. The expectations below take SM_CYMENU rows off its
    // client height for it.
    HWND main = CreateWindowExA(
        0, "Qv Media Player", "Qv Media Player", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, (HMENU)(uintptr_t)0x9000, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    RECT c;
    GetClientRect(main, &c);
    // Children are first made at the pre-layout client size. The MoveWindow further down sends the
    // WM_SIZE that lays them out properly.
    g_bar = make_child("bar", main, 0, c.bottom - BAR_HEIGHT, c.right, BAR_HEIGHT);
    g_video = make_child("QV_PLAY_CHILD", main, 0, 0, c.right, c.bottom - BAR_HEIGHT, WS_CLIPSIBLINGS);
    // The list is made last with WS_CLIPSIBLINGS, so it stacks above the video and bar made before
    // it.
    g_list = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "list", "Play list",
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER, 0, 0, LIST_WIDTH,
                             c.bottom - BAR_HEIGHT, main, (HMENU)106, nullptr, nullptr);
    ShowWindow(main, SW_SHOWNORMAL);
    // The focus set here is checked again after the full-screen round trip.
    SetFocus(g_video);
    // The outer height adds the bar and the menu strip to 632. The client should then be 1056 x
    // 664, which gives an 800 x 632 video.
    MoveWindow(main, 100, 100, 1056 + 0, 632 + BAR_HEIGHT + GetSystemMetrics(SM_CYMENU), TRUE);
    test_pump_until_idle();
    GetClientRect(main, &c);
    EXPECT_EQ(c.right, 1056);
    EXPECT_EQ(c.bottom, 632 + BAR_HEIGHT);
    RECT v;
    GetWindowRect(g_video, &v);
    // Screen left is 100 for main plus 256 for the list, which is 356. The top sits just below the
    // menu strip.
    EXPECT_EQ(v.left, 100 + LIST_WIDTH);
    EXPECT_EQ(v.top, 100 + GetSystemMetrics(SM_CYMENU));
    // The width is 1056 - 256 = 800 and the height is 664 - 32 = 632.
    EXPECT_EQ(v.right - v.left, 800);
    EXPECT_EQ(v.bottom - v.top, 632);
    EXPECT_EQ(test_pixel(g_list, 5, 5), RGB(48, 48, 48));
    EXPECT_EQ(test_pixel(g_bar, 5, 5), RGB(48, 48, 48));

    // A right click on the video window reaches the main window's WM_CONTEXTMENU naming the video.
    log_clear();
    // Press and then release at a point 10 pixels inside the video's top-left corner.
    test_inject_mouse_button(1, 1, v.left + 10, v.top + 10);
    test_inject_mouse_button(1, 0, v.left + 10, v.top + 10);
    test_pump_until_idle();
    bool context = false;
    // The search needs only one match. The log also holds the button and other messages for every
    // window.
    for (const LoggedMessage& m : message_log())
        if (m.hwnd == main && m.msg == WM_CONTEXTMENU && (HWND)m.wparam == g_video)
            context = true;
    EXPECT_TRUE(context);

    // Full screen: a caption-less pop-up maximized over its monitor.
    g_full = true;
    // The new style drops the caption, the frame and WS_CLIPCHILDREN. The menu handle stays.
    SetWindowLongA(main, GWL_STYLE, WS_POPUP);
    ShowWindow(main, SW_SHOWMAXIMIZED);
    test_pump_until_idle();
    RECT full;
    GetWindowRect(main, &full);
    // The memory display's monitor is expected to be 1920 x 1080 at the origin, and the maximized
    // pop-up should fill it.
    EXPECT_EQ(full.left, 0);
    EXPECT_EQ(full.top, 0);
    EXPECT_EQ(full.right, 1920);
    EXPECT_EQ(full.bottom, 1080);
    EXPECT_FALSE(IsWindowVisible(g_bar));
    GetClientRect(g_video, &c);
    EXPECT_EQ(c.right, 1920);
    // The video fills the client, which is the monitor's height less the menu strip.
    EXPECT_EQ(c.bottom, 1080 - GetSystemMetrics(SM_CYMENU))
        << "the menu strip stays until the menus remove it";

    // The toolbar shown as an overlay on top keeps its pixels while frames arrive.
    SetWindowPos(g_bar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    test_pump_until_idle();
    // The picture fills the whole video client. 0x0000FF00 is green in the BGRX store, and the
    // pitch is the width times 4 bytes.
    std::vector<uint32_t> frame((size_t)c.right * c.bottom, 0x0000FF00u);
    ASSERT_TRUE(window_surface_put(g_video, 0, 0, c.right, c.bottom, frame.data(), c.right * 4));
    EXPECT_EQ(test_pixel(g_video, 500, 500), RGB(0, 255, 0));
    // Bar pixel (100,10) lies over the video's bottom rows. The put must leave it dark.
    EXPECT_EQ(test_pixel(g_bar, 100, 10), RGB(48, 48, 48));

    // And back: restored rectangle, the windowed layout, the frame style again.
    g_full = false;
    ShowWindow(main, SW_RESTORE);
    // The frame style is set back after the restore. SWP_FRAMECHANGED makes it take effect without
    // touching the restored position of 100 and width of 1056.
    SetWindowLongA(main, GWL_STYLE, WS_OVERLAPPEDWINDOW);
    SetWindowPos(main, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    test_pump_until_idle();
    RECT back;
    GetWindowRect(main, &back);
    EXPECT_EQ(back.left, 100);
    EXPECT_EQ(back.right - back.left, 1056);
    EXPECT_TRUE(IsWindowVisible(g_list));
    GetWindowRect(g_video, &v);
    // A width of 800 again shows the windowed branch ran with the restored 1056-wide client.
    EXPECT_EQ(v.right - v.left, 800);
    EXPECT_EQ(GetFocus(), g_video) << "the focus stayed on the video window";
    DestroyWindow(main);
    // The dark brush is deleted only after the windows whose classes erase with it are destroyed.
    DeleteObject(dark);
}

} // namespace

// The main window, the video window and the playlist as start-up makes them: classes, styles,
// identifiers, titles and colours.
#include "ui_test_support.h"

#include "ui/main_window.h"
#include "ui/video_window.h"

TEST_F(UiTest, WindowsAreMadeAsTheyAreDescribed)
{
    app_open_argument(nullptr);
    const UINT class_style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    struct ClassWant {
        const char* name;
        WNDPROC proc;
        HICON icon;
    };
    for (const ClassWant& want : {ClassWant{"Qv Media Player", main_window_proc, g_ui.app_icon},
                                  ClassWant{"QV_PLAY_CHILD", video_window_proc, nullptr}}) {
        SCOPED_TRACE(want.name);
        WNDCLASSA wc = {};
        ASSERT_TRUE(GetClassInfoA(g_ui.instance, want.name, &wc));
        EXPECT_EQ(wc.style, class_style);
        EXPECT_EQ(wc.lpfnWndProc, want.proc);
        EXPECT_EQ(wc.hIcon, want.icon);
        EXPECT_EQ(wc.hbrBackground, g_ui.black_brush);
        EXPECT_EQ(wc.lpszMenuName, nullptr);
        EXPECT_EQ(wc.cbClsExtra, 0);
        EXPECT_EQ(wc.cbWndExtra, 0);
    }
    EXPECT_NE(g_ui.app_icon, nullptr);
    // The classes' brush is black: the video window shows it while nothing plays.
    app_pump_until_idle();
    EXPECT_EQ(test_pixel(g_ui.video_window, 10, 10), RGB(0, 0, 0));

    struct WindowWant {
        HWND window;
        const char* class_name;
        const char* title;
        DWORD style; // WS_VISIBLE apart
        DWORD ex_style;
        HWND parent;
        int id;
    };
    const WindowWant windows[] = {
        // WS_CLIPSIBLINGS: the window system gives it to every overlapped window.
        {g_ui.main_window, "Qv Media Player", "Qv Media Player",
         WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, nullptr, 0},
        {g_ui.video_window, "QV_PLAY_CHILD", "QV_PLAY_CHILD", WS_CHILD | WS_CLIPSIBLINGS, WS_EX_ACCEPTFILES,
         g_ui.main_window, 0},
        {g_ui.playlist_window, "SysListView32", "Play list", 0x5480400D & ~WS_VISIBLE,
         WS_EX_TOOLWINDOW | WS_EX_TOPMOST, g_ui.main_window, 106},
    };
    for (const WindowWant& want : windows) {
        SCOPED_TRACE(want.class_name);
        ASSERT_NE(want.window, nullptr);
        char text[256];
        GetClassNameA(want.window, text, sizeof text);
        EXPECT_STRCASEEQ(text, want.class_name);
        GetWindowTextA(want.window, text, sizeof text);
        EXPECT_STREQ(text, want.title);
        EXPECT_EQ((DWORD)GetWindowLongA(want.window, GWL_STYLE) & ~WS_VISIBLE, want.style);
        EXPECT_TRUE(IsWindowVisible(want.window));
        EXPECT_EQ((DWORD)GetWindowLongA(want.window, GWL_EXSTYLE), want.ex_style);
        EXPECT_EQ(GetParent(want.window), want.parent);
        if (want.parent != nullptr) {
            EXPECT_EQ(GetDlgCtrlID(want.window), want.id);
        }
    }
    EXPECT_EQ(GetMenu(g_ui.main_window), g_ui.menu_bar);
    // The playlist's list-view styles and colours (dark grey, white text, black outline).
    HWND list = g_ui.playlist_window;
    EXPECT_EQ(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0xC60);
    EXPECT_EQ((COLORREF)SendMessageA(list, LVM_GETBKCOLOR, 0, 0), RGB(48, 48, 48));
    EXPECT_EQ((COLORREF)SendMessageA(list, LVM_GETTEXTBKCOLOR, 0, 0), RGB(48, 48, 48));
    EXPECT_EQ((COLORREF)SendMessageA(list, LVM_GETTEXTCOLOR, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ((COLORREF)SendMessageA(list, LVM_GETOUTLINECOLOR, 0, 0), RGB(0, 0, 0));
    // Where they stand: the playlist at the client origin, 256 wide, 32 above the client's bottom.
    RECT client;
    GetClientRect(g_ui.main_window, &client);
    RECT r = rect_in_parent(list);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, PLAYLIST_WIDTH);
    EXPECT_EQ(r.bottom - r.top, client.bottom - TOOLBAR_HEIGHT);
}

// The keep-aspect layouts, full screen and its overlays, the Escape and mouse-move forwarding.
#include "ui_test_support.h"

#include "ui/layout.h"
#include "ui/menus.h"
#include "ui/open_source.h"

// Gives the main window a client area of width x height.
static void set_client_size(int width, int height)
{
    // AdjustWindowRectEx grows the wanted client rectangle by the frame for the current style and
    // menu, so the window size set gives exactly width by height of client area, which the asserts
    // confirm.
    RECT r = {0, 0, width, height};
    AdjustWindowRectEx(&r, (DWORD)GetWindowLongA(g_ui.main_window, GWL_STYLE),
                       GetMenu(g_ui.main_window) != nullptr, 0);
    SetWindowPos(g_ui.main_window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    GetClientRect(g_ui.main_window, &client);
    ASSERT_EQ(client.right, width);
    ASSERT_EQ(client.bottom, height);
}

// The 1056x632 client area leaves 800x600 for video, right of the playlist and above the toolbar.
// 1920x1080 is width-limited: 800*1080/1920 = 450 tall, top (600-450)/2 = 75. 720x576 is
// height-limited: 600*720/576 = 750 wide, left 256+(800-750)/2 = 281. 1280x544 gives 340 tall, top
// 130.
TEST_F(UiTest, KeepAspectLayouts)
{
    app_open_argument(nullptr);
    struct {
        const char* clip;
        RECT video;
    } rows[] = {
        {"ui_1920x1080.mkv", {256, 75, 256 + 800, 75 + 450}},
        {"ui_640x480.mkv", {256, 0, 256 + 800, 600}}, // exactly the area's proportions
        {"ui_720x576.mkv", {281, 0, 281 + 750, 600}},
        {"ui_1280x544.mkv", {256, 130, 256 + 800, 130 + 340}},
    };
    for (const auto& row : rows) {
        // The size is set after opening, so any resizing done by opening a clip does not change
        // the area laid out.
        main_open_source(qv_fixture(row.clip).c_str(), g_ui.main_window);
        ASSERT_NE(g_ui.player, nullptr) << row.clip;
        set_client_size(1056, 632);
        main_window_layout(g_ui.toolbar_window, g_ui.video_window);
        RECT video = rect_in_parent(g_ui.video_window);
        EXPECT_EQ(video.left, row.video.left) << row.clip;
        EXPECT_EQ(video.top, row.video.top) << row.clip;
        EXPECT_EQ(video.right, row.video.right) << row.clip;
        EXPECT_EQ(video.bottom, row.video.bottom) << row.clip;
        EXPECT_TRUE(IsWindowVisible(g_ui.video_window));
    }
    // Keep aspect ratio off: the whole video area.
    send_command(CMD_KEEP_ASPECT);
    EXPECT_EQ(g_ui.keep_aspect, 0);
    EXPECT_FALSE(command_state(g_ui.menu_bar, CMD_KEEP_ASPECT) & MF_CHECKED);
    RECT video = rect_in_parent(g_ui.video_window);
    EXPECT_EQ(video.left, 256);
    EXPECT_EQ(video.top, 0);
    EXPECT_EQ(video.right, 1056);
    EXPECT_EQ(video.bottom, 600);
    RECT playlist = rect_in_parent(g_ui.playlist_window);
    EXPECT_EQ(playlist.right, PLAYLIST_WIDTH);
    EXPECT_EQ(playlist.bottom, 600);
    RECT toolbar = rect_in_parent(g_ui.toolbar_window);
    EXPECT_EQ(toolbar.top, 600);
    EXPECT_EQ(toolbar.right, 1056);
    // Nothing open: the video window fills the area.
    send_command(CMD_KEEP_ASPECT);
    send_command(CMD_CLOSE_FILE);
    main_window_layout(g_ui.toolbar_window, g_ui.video_window);
    video = rect_in_parent(g_ui.video_window);
    EXPECT_EQ(video.right - video.left, 800);
    EXPECT_EQ(video.bottom - video.top, 600);
}

// A 100x20 client area cannot fit the playlist width or the toolbar height; each child must get a
// width and height of zero or more.
TEST_F(UiTest, LayoutNeverMakesNegativeSizes)
{
    app_open_argument(qv_fixture("ui_640x480.mkv").c_str());
    set_client_size(100, 20); // smaller than the playlist and the toolbar
    for (HWND w : {g_ui.video_window, g_ui.playlist_window, g_ui.toolbar_window}) {
        RECT r = rect_in_parent(w);
        EXPECT_GE(r.right - r.left, 0);
        EXPECT_GE(r.bottom - r.top, 0);
    }
    // Before its children exist the layout does nothing.
    EXPECT_EQ(main_window_layout(nullptr, nullptr), 1);
}

TEST_F(UiTest, VideoLargerThanTheDisplayIsLimited)
{
    // A single 1280x720 primary monitor; the monitor table is freed and rebuilt so the hooked list
    // is in use before the clip opens.
    TestMonitor small = {
        nullptr, 0, 0, 1280, 720, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE, 32, 60};
    test_set_monitors(&small, 1);
    monitor_table_free();
    monitor_table_build();
    app_open_argument(qv_fixture("ui_1920x1080.mkv").c_str());
    int w = 0;
    int h = 0;
    // The 1920x1080 video has the display's proportions, so fitting scales it to exactly 1280x720,
    // and the whole main window stays within the display.
    video_fit_size(g_ui.monitor_index, g_ui.player, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    RECT window;
    GetWindowRect(g_ui.main_window, &window);
    EXPECT_LE(window.right, 1280);
    EXPECT_LE(window.bottom, 720);
}

// Each test starts full screen with a 1920x1080 clip; pumping lets the mode switch's queued
// messages finish before any check.
struct FullScreenTest : UiTest {
    void SetUp() override
    {
        UiTest::SetUp();
        app_open_argument(qv_fixture("ui_1920x1080.mkv").c_str());
        ASSERT_NE(g_ui.player, nullptr);
        send_command(CMD_FULL_SCREEN);
        app_pump_until_idle();
    }
    // Calls the overlay handler directly with client coordinates packed into an LPARAM, plus
    // button flags such as MK_LBUTTON.
    void move(int x, int y, WPARAM keys = 0)
    {
        fullscreen_overlay_on_mouse_move(MAKELPARAM(x, y), g_ui.main_window, keys);
    }
    bool playlist_up()
    {
        return IsWindowVisible(g_ui.playlist_window) != 0;
    }
    bool toolbar_up()
    {
        return IsWindowVisible(g_ui.toolbar_window) != 0;
    }
};

TEST_F(FullScreenTest, EntersAndLeaves)
{
    // Full screen is a bare popup: once the visible and maximize bits are masked off the style is
    // exactly WS_POPUP, the menu is detached, and the client area is 1920x1080 with the video
    // filling it.
    EXPECT_EQ(g_ui.full_screen, 1);
    EXPECT_EQ((DWORD)GetWindowLongA(g_ui.main_window, GWL_STYLE) & ~(WS_VISIBLE | WS_MAXIMIZE),
              (DWORD)WS_POPUP);
    EXPECT_EQ(GetMenu(g_ui.main_window), nullptr);
    RECT client;
    GetClientRect(g_ui.main_window, &client);
    EXPECT_EQ(client.right, 1920);
    EXPECT_EQ(client.bottom, 1080);
    EXPECT_FALSE(playlist_up());
    EXPECT_FALSE(toolbar_up());
    RECT video = rect_in_parent(g_ui.video_window);
    EXPECT_EQ(video.left, 0);
    EXPECT_EQ(video.top, 0);
    EXPECT_EQ(video.right, 1920);
    EXPECT_EQ(video.bottom, 1080);
    // Only the context popup's item shows the check; the menu bar's item stays unchecked.
    EXPECT_TRUE(command_state(context_popup(), CMD_FULL_SCREEN) & MF_CHECKED);
    EXPECT_FALSE(command_state(g_ui.menu_bar, CMD_FULL_SCREEN) & MF_CHECKED);

    send_command(CMD_FULL_SCREEN);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.full_screen, 0);
    EXPECT_EQ(GetMenu(g_ui.main_window), g_ui.menu_bar);
    // Leaving restores the menu bar, the overlapped style and both overlays.
    EXPECT_EQ((DWORD)GetWindowLongA(g_ui.main_window, GWL_STYLE) & ~WS_VISIBLE, (DWORD)WS_OVERLAPPEDWINDOW);
    EXPECT_TRUE(playlist_up());
    EXPECT_TRUE(toolbar_up());
    EXPECT_FALSE(command_state(context_popup(), CMD_FULL_SCREEN) & MF_CHECKED);
}

TEST_F(FullScreenTest, OverlayBoundaries)
{
    // The playlist zone is x below 288 and y below 864 (x 287 shows it, 288 does not). The toolbar
    // zone starts at y 1016, the bottom 64 rows of 1080 (1015 does not show it).
    move(287, 863);
    EXPECT_TRUE(playlist_up());
    move(288, 863);
    EXPECT_FALSE(playlist_up());
    move(100, 864);
    EXPECT_FALSE(playlist_up());
    move(1000, 1015);
    EXPECT_FALSE(toolbar_up());
    move(1000, 1016);
    EXPECT_TRUE(toolbar_up());
    EXPECT_FALSE(playlist_up());
    move(1000, 500);
    EXPECT_FALSE(toolbar_up());
    // Bottom left: the toolbar wins.
    move(10, 1070);
    EXPECT_TRUE(toolbar_up());
    EXPECT_FALSE(playlist_up());
    move(1000, 500);
    // Once shown, the playlist's zone reaches the bottom edge... until the toolbar's zone.
    move(10, 10);
    EXPECT_TRUE(playlist_up());
    // y 1000 is past the playlist's first zone of 864 but above the toolbar's 1016, so the shown
    // playlist stays up.
    move(10, 1000);
    EXPECT_TRUE(playlist_up());
    EXPECT_FALSE(toolbar_up());
    // A held left button keeps an overlay up outside its zone.
    move(1000, 500, MK_LBUTTON);
    EXPECT_TRUE(playlist_up());
    move(1000, 500);
    EXPECT_FALSE(playlist_up());
}

TEST_F(FullScreenTest, MouseMovesOverTheVideoReachTheOverlays)
{
    // Injected moves go through the message queue over the video, so they reach the overlay logic
    // only if the video window forwards them.
    test_inject_mouse_move(100, 100);
    app_pump_until_idle();
    EXPECT_TRUE(playlist_up());
    test_inject_mouse_move(1000, 1070);
    app_pump_until_idle();
    EXPECT_TRUE(toolbar_up());
}

TEST_F(FullScreenTest, EscapeOnTheVideoWindowLeavesFullScreen)
{
    // The video window needs focus so the injected press and release reach it.
    SetFocus(g_ui.video_window);
    test_inject_key(VK_ESCAPE, 1, nullptr);
    test_inject_key(VK_ESCAPE, 0, nullptr);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.full_screen, 0);
    // Windowed, Escape does nothing.
    test_inject_key(VK_ESCAPE, 1, nullptr);
    test_inject_key(VK_ESCAPE, 0, nullptr);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.full_screen, 0);
}

TEST_F(FullScreenTest, DoubleClickOnTheVideoSwitches)
{
    // Two press-release pairs of button 0 at one point make a double click, which leaves full
    // screen once the pump delivers them.
    for (int i = 0; i < 2; i++) {
        test_inject_mouse_button(0, 1, 900, 500);
        test_inject_mouse_button(0, 0, 900, 500);
    }
    app_pump_until_idle();
    EXPECT_EQ(g_ui.full_screen, 0);
}

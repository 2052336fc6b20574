// The toolbar with a playing source: range, timer, status, the seek band, the buttons, the
// play button's icon.
#include "ui_test_support.h"

#include "ui/custom_controls.h"
#include "ui/menus.h"
#include "ui/window_helpers.h"

struct ToolbarTest : UiTest {
    HWND toolbar = nullptr;
    HWND bar = nullptr;
    RECT screen = {};
    int width = 0;
    void SetUp() override
    {
        UiTest::SetUp();
        // The 500 ms timer ticks when a test moves the clock, never because the machine was slow:
        // a tick between a test's press and its look at the position would show the clock's
        // position instead of the pressed one.
        test_hold_clock(1);
        app_open_argument(qv_fixture("engine_sync.mkv").c_str());
        ASSERT_NE(g_ui.player, nullptr);
        toolbar = g_ui.toolbar_window;
        bar = GetDlgItem(toolbar, TOOLBAR_SEEK_ID);
        ASSERT_NE(bar, nullptr);
        GetWindowRect(toolbar, &screen);
        RECT client;
        GetClientRect(toolbar, &client);
        width = client.right;
    }
    ToolbarState* state()
    {
        return toolbar_state(toolbar);
    }
    int32_t low()
    {
        return (int32_t)SendMessageA(bar, PBM_GETRANGE, 1, 0);
    }
    int32_t high()
    {
        return (int32_t)SendMessageA(bar, PBM_GETRANGE, 0, 0);
    }
    void press(int x, int y)
    {
        test_inject_mouse_button(0, 1, screen.left + x, screen.top + y);
        app_pump_until_idle();
    }
    void drag(int x, int y)
    {
        test_inject_mouse_move(screen.left + x, screen.top + y);
        app_pump_until_idle();
    }
    void release(int x, int y)
    {
        test_inject_mouse_button(0, 0, screen.left + x, screen.top + y);
        app_pump_until_idle();
    }
    int32_t expected(int x)
    {
        return low() + (int32_t)(((double)x / width) * (double)(high() - low()));
    }
    // The middle pixel of the play button: covered by the play triangle, between the pause bars.
    COLORREF play_button_middle()
    {
        HWND button = GetDlgItem(toolbar, TOOLBAR_PLAY_ID);
        return test_pixel(button, 8, 8);
    }
};

TEST_F(ToolbarTest, RangeFollowsThePlayerAndTheTimerPolls)
{
    int32_t start = 0, duration = 0, position = 0;
    player_get_times(g_ui.player, &start, &duration, &position);
    EXPECT_EQ(low(), start);
    EXPECT_EQ(high(), start + duration);
    EXPECT_GT(duration, 3000);
    ASSERT_NE(state()->timer_id, 0u);
    state()->position_ms = -12345;
    test_advance_clock(TOOLBAR_TIMER_MS);
    app_pump_until_idle();
    EXPECT_GE(state()->position_ms, start); // the tick read the clock position
    // Attaching twice keeps one timer; detaching stops it.
    toolbar_attach(toolbar, g_ui.player);
    EXPECT_EQ(state()->timer_id, (UINT_PTR)TOOLBAR_TIMER_ID);
    Player* player = g_ui.player;
    toolbar_attach(toolbar, nullptr);
    EXPECT_EQ(state()->timer_id, 0u);
    EXPECT_EQ(low(), 0);
    EXPECT_EQ(high(), 1);
    EXPECT_EQ(state()->position_ms, 0);
    state()->position_ms = 777;
    test_advance_clock(2 * TOOLBAR_TIMER_MS);
    app_pump_until_idle();
    EXPECT_EQ(state()->position_ms, 777); // no timer runs
    // Attaching shows the toolbar even when the layout had hidden it.
    ShowWindow(toolbar, SW_HIDE);
    toolbar_attach(toolbar, player);
    EXPECT_TRUE(IsWindowVisible(toolbar));
}

TEST_F(ToolbarTest, PressAndDragSeekThenResume)
{
    press(width / 2, 8);
    EXPECT_EQ(state()->position_ms, expected(width / 2));
    EXPECT_EQ(state()->dragging, 1);
    EXPECT_EQ(player_paused(), 1); // parked for the drag
    EXPECT_EQ(state()->paused, 0); // the user's choice is unchanged
    drag(width + 300, 200);        // beyond the band: its last column
    EXPECT_EQ(state()->position_ms, expected(width - 1));
    EXPECT_LT(state()->position_ms, high());
    drag(-50, 8); // before the band: its first column
    EXPECT_EQ(state()->position_ms, low());
    release(-50, 8);
    EXPECT_EQ(state()->dragging, 0);
    EXPECT_EQ(player_paused(), 0); // playing again
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ToolbarTest, PressesOutsideTheBandOrOnAnEmptyRangeDoNotSeek)
{
    state()->position_ms = 4242;
    press(20, 20); // on the buttons' row, outside a button
    EXPECT_EQ(state()->position_ms, 4242);
    release(20, 20);
    EXPECT_EQ(player_paused(), 0);
    SendMessageA(bar, PBM_SETRANGE32, 500, 500);
    press(width / 2, 8);
    EXPECT_EQ(state()->position_ms, 4242);
    release(width / 2, 8);
    // Double click on the band: the second press does not seek.
    SendMessageA(bar, PBM_SETRANGE32, 0, 4000);
    press(10, 8);
    release(10, 8);
    state()->position_ms = 99;
    press(10, 8);
    EXPECT_EQ(state()->position_ms, 99);
    release(10, 8);
}

// The toolbar's status or position rectangle, compared with what the toolbar's own way of
// drawing (dark grey fill, white text at the rectangle's top left, the device context's font)
// gives for a text in a window of the same size.
static std::vector<uint32_t> toolbar_pixels(HWND window, const RECT& r)
{
    std::vector<uint32_t> pixels((size_t)(r.right - r.left) * (size_t)(r.bottom - r.top));
    test_read_pixels(window, r.left, r.top, r.right - r.left, r.bottom - r.top, pixels.data());
    return pixels;
}

static std::vector<uint32_t> expected_text_pixels(HWND toolbar, const RECT& r, const char* text)
{
    RECT client;
    GetClientRect(toolbar, &client);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "toolbar_text_reference";
    RegisterClassA(&wc);
    HWND reference = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, client.right,
                                     client.bottom, nullptr, nullptr, nullptr, nullptr);
    app_pump_until_idle();
    HBRUSH grey = CreateSolidBrush(TOOLBAR_GREY);
    HDC dc = GetDC(reference);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, TOOLBAR_GREY);
    RECT area = r;
    FillRect(dc, &area, grey);
    DrawTextA(dc, text, -1, &area, 0);
    ReleaseDC(reference, dc);
    app_pump_until_idle();
    std::vector<uint32_t> pixels = toolbar_pixels(reference, r);
    DestroyWindow(reference);
    DeleteObject(grey);
    return pixels;
}

// Whether the toolbar shows these two texts now, without a repaint asked for.
static ::testing::AssertionResult toolbar_shows(HWND toolbar, const char* status, const char* position)
{
    RECT client;
    GetClientRect(toolbar, &client);
    const RECT status_rect = {16, 16, 200, client.bottom};
    const RECT position_rect = {client.right - 100, 16, client.right, client.bottom};
    const std::vector<uint32_t> status_now = toolbar_pixels(toolbar, status_rect);
    const std::vector<uint32_t> position_now = toolbar_pixels(toolbar, position_rect);
    if (status_now != expected_text_pixels(toolbar, status_rect, status))
        return ::testing::AssertionFailure() << "the status is not \"" << status << "\"";
    if (position_now != expected_text_pixels(toolbar, position_rect, position))
        return ::testing::AssertionFailure() << "the position is not \"" << position << "\"";
    return ::testing::AssertionSuccess();
}

TEST_F(ToolbarTest, StatusAndPositionTextsFollowEveryChange)
{
    // The comparison tells texts apart (a face that draws nothing would make any text match).
    const RECT status_rect = {16, 16, 200, 32};
    EXPECT_NE(expected_text_pixels(toolbar, status_rect, "Playing"),
              expected_text_pixels(toolbar, status_rect, "Pause"));
    // Playing: the position is the clock's, which a tick may have moved on a slow machine.
    app_pump_until_idle();
    char position[64];
    format_duration(position, state()->position_ms, sizeof position);
    EXPECT_TRUE(toolbar_shows(toolbar, "Playing", position));
    // The play button pauses: "Pause" at once.
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_PLAY_ID, 0);
    format_duration(position, state()->position_ms, sizeof position);
    EXPECT_TRUE(toolbar_shows(toolbar, "Pause", position));
    // A tick shows the clock: paused after a seek to 3.2 s, it reads 00:00:03.
    player_seek(g_ui.player, 3200, 1, 0);
    test_advance_clock(TOOLBAR_TIMER_MS);
    app_pump_until_idle();
    EXPECT_TRUE(toolbar_shows(toolbar, "Pause", "00:00:03"));
    // A press on the band shows the position it seeks to.
    press(0, 8);
    EXPECT_TRUE(toolbar_shows(toolbar, "Pause", "00:00:00"));
    release(0, 8);
    // Back to playing: "Playing" at once.
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_PLAY_ID, 0);
    EXPECT_TRUE(toolbar_shows(toolbar, "Playing", "00:00:00"));
    // Long times: hours grow to three digits; a repaint draws the same texts.
    state()->position_ms = 100 * 3600 * 1000 + 61 * 1000;
    InvalidateRect(toolbar, nullptr, TRUE);
    app_pump_until_idle();
    EXPECT_TRUE(toolbar_shows(toolbar, "Playing", "100:01:01"));
    // Detached: "Stop" and 00:00:00 at once.
    send_command(CMD_CLOSE_FILE);
    EXPECT_TRUE(toolbar_shows(toolbar, "Stop", "00:00:00"));
}

TEST(ToolbarChinese, StatusTextsInChinese)
{
    ASSERT_EQ(ui_start("zh_CN.UTF-8"), 1);
    app_open_argument(nullptr);
    app_pump_until_idle();
    HWND toolbar = g_ui.toolbar_window;
    EXPECT_TRUE(toolbar_shows(toolbar, "关闭", "00:00:00"));
    app_open_argument(qv_fixture("engine_sync.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    app_pump_until_idle();
    char position[64];
    format_duration(position, toolbar_state(toolbar)->position_ms, sizeof position);
    EXPECT_TRUE(toolbar_shows(toolbar, "正在播放", position));
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_PLAY_ID, 0);
    format_duration(position, toolbar_state(toolbar)->position_ms, sizeof position);
    EXPECT_TRUE(toolbar_shows(toolbar, "暂停", position));
    ui_stop();
}

TEST_F(ToolbarTest, ADragStartedWhilePausedEndsPaused)
{
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_PLAY_ID, 0);
    EXPECT_EQ(player_paused(), 1);
    EXPECT_EQ(state()->paused, 1);
    press(width / 3, 8);
    drag(width / 2, 8);
    release(width / 2, 8);
    EXPECT_EQ(player_paused(), 1);
}

TEST_F(ToolbarTest, PlayButtonTogglesAndSwapsItsIcon)
{
    app_pump_until_idle();
    const COLORREF playing = play_button_middle(); // the pause symbol's gap
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_PLAY_ID, 0);
    app_pump_until_idle();
    EXPECT_EQ(player_paused(), 1);
    EXPECT_EQ(state()->paused, 1);
    EXPECT_EQ(play_button_middle(), RGB(0, 0, 0)); // the play triangle
    EXPECT_NE(playing, RGB(0, 0, 0));
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_PLAY_ID, 0);
    app_pump_until_idle();
    EXPECT_EQ(player_paused(), 0);
    EXPECT_EQ(state()->paused, 0);
    EXPECT_EQ(play_button_middle(), playing);
}

TEST_F(ToolbarTest, BackAndForwardJump)
{
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_PLAY_ID, 0); // paused: the clock stays where a seek puts it
    int32_t start = 0, duration = 0, p0 = 0, p1 = 0, p2 = 0;
    player_get_times(g_ui.player, &start, &duration, &p0);
    // The targets are not limited to the range. Forward from the start of this short clip asks
    // for a time after its end, where no picture can be found: that seek fails and playback
    // stays where it was. Back near the start asks for times before it, which are the start.
    ASSERT_LT(duration, 10000);
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_FORWARD_ID, 0);
    player_get_times(g_ui.player, &start, &duration, &p1);
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_BACK_ID, 0);
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_BACK_ID, 0);
    player_get_times(g_ui.player, &start, &duration, &p2);
    EXPECT_EQ(p1, p0);
    EXPECT_EQ(p2, start);
    EXPECT_EQ(player_paused(), 1);
    EXPECT_EQ(state()->paused, 1);
}

// Paused, a tick that finds nothing new draws nothing and is the last one: a paused player
// neither wakes the window thread nor puts anything on the screen. What the toolbar does to the
// player is shown at once and starts the ticks again, which then show where a seek landed; the
// end of playback, seen through the play button's refresh, does the same.
TEST_F(ToolbarTest, APausedPlayerStopsTheTicksUntilTheToolbarActs)
{
    auto tick = [] {
        test_advance_clock(TOOLBAR_TIMER_MS);
        return app_pump_until_idle();
    };
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_PLAY_ID, 0);
    ASSERT_EQ(player_paused(), 1);
    // A tick shows where the pause stopped the clock, unless the toolbar shows it already; the
    // one that finds nothing new is the last. (On a slow machine the end of this short clip may
    // have been posted before the pause; its refresh of the play button adds a tick or two.)
    for (int i = 0; i < 4 && state()->timer_id != 0; i++)
        tick();
    int32_t start = 0, duration = 0, now = 0;
    player_get_times(g_ui.player, &start, &duration, &now);
    ASSERT_EQ(state()->timer_id, 0u) << "paused " << player_paused() << ", position " << now << ", shown "
                                     << state()->position_ms << ", range " << low() << ".." << high();
    char position[64];
    format_duration(position, state()->position_ms, sizeof position);
    const int presents = test_present_count(toolbar);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(tick(), 0);
    EXPECT_EQ(test_present_count(toolbar), presents);
    EXPECT_TRUE(toolbar_shows(toolbar, "Pause", position));

    // A press on the band seeks and shows its position at once; the next tick reads where the
    // seek landed and the bar is filled to there.
    const int x = width * 2 / 3;
    press(x, 8);
    release(x, 8);
    EXPECT_EQ(player_paused(), 1);
    EXPECT_NE(state()->timer_id, 0u);
    tick();
    int32_t landed = 0;
    player_get_times(g_ui.player, &start, &duration, &landed);
    EXPECT_EQ(state()->position_ms, landed);
    format_duration(position, landed, sizeof position);
    EXPECT_TRUE(toolbar_shows(toolbar, "Pause", position));
    RECT inside;
    GetClientRect(bar, &inside);
    const int fill =
        progress_bar_fill_width((const ProgressBarState*)GetWindowLongPtrA(bar, 0), inside.right);
    EXPECT_GT(fill, 1);
    EXPECT_LT(fill + 1, inside.right);
    EXPECT_EQ(test_pixel(bar, fill - 1, 4), RGB(0, 255, 64));
    EXPECT_EQ(test_pixel(bar, fill + 1, 4), RGB(0, 0, 0));
    tick();
    EXPECT_EQ(state()->timer_id, 0u);
    EXPECT_EQ(tick(), 0);

    // Back and forward start them too, and so does a refresh of the play button.
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_BACK_ID, 0);
    EXPECT_NE(state()->timer_id, 0u);
    tick();
    player_get_times(g_ui.player, &start, &duration, &landed);
    EXPECT_EQ(state()->position_ms, landed);
    tick();
    EXPECT_EQ(state()->timer_id, 0u);
    toolbar_update_play_button(toolbar);
    EXPECT_NE(state()->timer_id, 0u);
    tick();
    EXPECT_EQ(state()->timer_id, 0u);

    // Playing again: "Playing" at once, and the ticks go on however often they find nothing new.
    SendMessageA(toolbar, WM_COMMAND, TOOLBAR_PLAY_ID, 0);
    EXPECT_EQ(player_paused(), 0);
    format_duration(position, state()->position_ms, sizeof position);
    EXPECT_TRUE(toolbar_shows(toolbar, "Playing", position));
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(tick(), 1);
        EXPECT_EQ(state()->timer_id, (UINT_PTR)TOOLBAR_TIMER_ID);
    }
}

TEST_F(ToolbarTest, ReleasesItsStateOnDestroy)
{
    DestroyWindow(toolbar);
    EXPECT_EQ(toolbar_state(toolbar), nullptr);
    EXPECT_EQ(toolbar_attach(toolbar, g_ui.player), 0);
    EXPECT_EQ(toolbar_update_play_button(toolbar), 0);
    g_ui.toolbar_window = nullptr;
}

// End of playback with and without loop, stale engine messages, dropped files: the window thread
// against the player's threads (this program also runs under ThreadSanitizer).
#include "ui_test_support.h"

#include "ui/menus.h"
#include "ui/open_source.h"
#include "ui/video_window.h"

static bool end_queued(void)
{
    MSG message;
    return PeekMessageA(&message, g_ui.main_window, WM_PLAYBACK_ENDED, WM_PLAYBACK_ENDED, PM_NOREMOVE) != 0;
}

// Waits, without dispatching the end, until the engine has posted it.
static bool wait_for_queued_end(int timeout_ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!end_queued()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(UiTest, EndWithoutLoopPausesAtTheEnd)
{
    app_open_argument(qv_fixture("ui_short.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    ASSERT_TRUE(wait_for_queued_end());
    app_pump_until_idle();
    EXPECT_EQ(player_paused(), 1);
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->paused, 1); // the play button shows paused
}

TEST_F(UiTest, EndWithLoopPlaysAgain)
{
    send_command(CMD_LOOP_FILE);
    app_open_argument(qv_fixture("ui_short.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    ASSERT_TRUE(wait_for_queued_end());
    app_pump_until_idle();
    EXPECT_EQ(player_paused(), 0);
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->paused, 0);
    // It ends a second time: the restart played it from the beginning.
    ASSERT_TRUE(wait_for_queued_end());
    app_pump_until_idle();
    EXPECT_EQ(player_paused(), 0);
}

TEST_F(UiTest, AnEndQueuedBeforeASeekBackIsNotActedOn)
{
    app_open_argument(qv_fixture("ui_short.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    ASSERT_TRUE(wait_for_queued_end());
    // The user seeks back (a press on the band's left edge and its release) before the window
    // thread gets to the end message.
    SendMessageA(g_ui.toolbar_window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 8));
    SendMessageA(g_ui.toolbar_window, WM_LBUTTONUP, 0, MAKELPARAM(0, 8));
    EXPECT_EQ(player_paused(), 0);
    app_pump_until_idle();
    EXPECT_EQ(player_paused(), 0); // still playing from the start, not paused by the stale end
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->paused, 0);
    // The end of this new playback is kept and acted on.
    ASSERT_TRUE(wait_for_queued_end());
    app_pump_until_idle();
    EXPECT_EQ(player_paused(), 1);
}

TEST_F(UiTest, MessagesOfADestroyedPlayerAreDropped)
{
    app_open_argument(qv_fixture("ui_640x480.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    PostMessageA(g_ui.main_window, WM_PLAYBACK_ENDED, 0, (LPARAM)g_ui.player);
    PostMessageA(g_ui.main_window, WM_STREAMS_CHANGED, 0, (LPARAM)g_ui.player);
    main_open_source(qv_fixture("engine_sync.mkv").c_str(), g_ui.main_window);
    ASSERT_NE(g_ui.player, nullptr);
    EXPECT_FALSE(end_queued());
    app_pump_until_idle();
    EXPECT_EQ(player_paused(), 0);

    PostMessageA(g_ui.main_window, WM_PLAYBACK_ENDED, 0, (LPARAM)g_ui.player);
    send_command(CMD_CLOSE_FILE);
    EXPECT_FALSE(end_queued());
}

TEST_F(UiTest, DroppedFilesOpenTheFirst)
{
    app_open_argument(nullptr);
    RECT video;
    GetWindowRect(g_ui.video_window, &video);
    const std::string first = qv_fixture("ui_640x480.mkv");
    const std::string second = qv_fixture("ui_720x576.mkv");
    const char* names[] = {first.c_str(), second.c_str(), second.c_str()};
    ASSERT_EQ(test_drop_files(names, 3, video.left + 10, video.top + 10), 1);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, g_ui.video_window, WM_DROPFILES, WM_DROPFILES, PM_NOREMOVE));
    HDROP drop = (HDROP)message.wParam;
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 3u);
    app_pump_until_idle();
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0), 0u); // released
    video_window_on_drop(nullptr); // a drop without names opens nothing and still ends quietly
    EXPECT_NE(g_ui.player, nullptr);
    ASSERT_NE(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), first);
    EXPECT_STREQ(g_ui.current_name, "ui_640x480.mkv");

    // A folder: the open fails, the path is still the current one, the playlist lists its parent.
    const std::string folder = qv_make_temp_dir("ui_drop");
    const char* folder_name[] = {folder.c_str()};
    GetWindowRect(g_ui.video_window, &video); // laid out for the video since
    ASSERT_EQ(test_drop_files(folder_name, 1, video.left + 10, video.top + 10), 1);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), folder);
    qv_remove_tree(folder);
}

TEST_F(UiTest, BadSourcesShowTheErrorBoxAndThePlayerStaysUsable)
{
    app_open_argument(nullptr);
    const std::string sources[] = {
        qv_fixture("engine_random.mkv"), qv_fixture("engine_empty.mkv"), "http://127.0.0.1:1/clip.mkv",
        "/no/such/folder/clip.mkv",      "/" + std::string(1022, 'x'),
    };
    for (const std::string& source : sources) {
        modal_log().clear();
        main_open_source(source.c_str(), g_ui.main_window);
        EXPECT_EQ(g_ui.player, nullptr) << source.substr(0, 60);
        EXPECT_TRUE(modal_seen_text("Can not play this file")) << source.substr(0, 60);
        main_open_source(qv_fixture("ui_640x480.mkv").c_str(), g_ui.main_window);
        EXPECT_NE(g_ui.player, nullptr) << source.substr(0, 60);
    }
    // A damaged or cut-off file plays what it can.
    for (const char* clip : {"engine_damaged.mkv", "engine_truncated.mkv"}) {
        modal_log().clear();
        main_open_source(qv_fixture(clip).c_str(), g_ui.main_window);
        EXPECT_NE(g_ui.player, nullptr) << clip;
        EXPECT_TRUE(modal_log().empty()) << clip;
    }
}

TEST_F(UiTest, APlayerWhoseThreadsCannotStartFailsLikeABadSource)
{
    open_source_test_fail_start(1);
    app_open_argument(qv_fixture("ui_640x480.mkv").c_str());
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->player, nullptr);
    modal_log().clear();
    main_open_source(qv_fixture("ui_720x576.mkv").c_str(), g_ui.main_window);
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    EXPECT_STREQ(g_ui.title_text, "Qv Media Player");
    EXPECT_TRUE(GetMenuState(g_ui.menu_bar, CMD_CLOSE_FILE, MF_BYCOMMAND) & MF_GRAYED);
    open_source_test_fail_start(0);
    main_open_source(qv_fixture("ui_720x576.mkv").c_str(), g_ui.main_window);
    EXPECT_NE(g_ui.player, nullptr);
}

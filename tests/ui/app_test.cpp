// Start-up in both languages, the command line, shutdown.
#include "ui_test_support.h"

#include "ui/menus.h"
#include "ui/open_source.h"
#include "ui/playlist.h"

#include <sys/stat.h>
#include <unistd.h>

TEST(StartUp, EnglishMenusAndStates)
{
    ASSERT_EQ(ui_start("en_US.UTF-8"), 1);
    app_open_argument(nullptr); // the rest of start-up, without an argument
    EXPECT_EQ(g_ui.chinese, 0);
    const char* bar[] = {"&File", "View", "Audios", "Subtitles", "Tools", "Play", "Help"};
    ASSERT_EQ(GetMenuItemCount(g_ui.menu_bar), 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(menu_text(g_ui.menu_bar, i, MF_BYPOSITION), bar[i]);
    HMENU context = context_popup();
    ASSERT_EQ(GetMenuItemCount(context), 16);
    EXPECT_EQ(menu_text(context, 8, MF_BYPOSITION), "Audios");
    EXPECT_EQ(menu_text(context, 9, MF_BYPOSITION), "Subtitles");
    EXPECT_TRUE(GetMenuState(context, 10, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(menu_text(context, 11, MF_BYPOSITION), "Playback");
    EXPECT_EQ(menu_text(context, 15, MF_BYPOSITION), "Exit");
    EXPECT_EQ(GetSubMenu(g_ui.menu_bar, 2), GetSubMenu(context, 8)); // one submenu in both

    // Nothing open: keep aspect and no loop checked, close and media information grayed.
    for (HMENU menu : {g_ui.menu_bar, context}) {
        EXPECT_TRUE(command_state(menu, CMD_KEEP_ASPECT) & MF_CHECKED);
        EXPECT_TRUE(command_state(menu, CMD_NO_LOOP) & MF_CHECKED);
        EXPECT_FALSE(command_state(menu, CMD_LOOP_FILE) & MF_CHECKED);
        EXPECT_TRUE(command_state(menu, CMD_CLOSE_FILE) & MF_GRAYED);
        EXPECT_TRUE(command_state(menu, CMD_MEDIA_INFORMATION) & MF_GRAYED);
        // "Loop the list" can be seen but not chosen.
        EXPECT_TRUE(command_state(menu, CMD_LOOP_LIST) & MF_DISABLED);
    }
    EXPECT_STREQ(ui_text(TEXT_STOP), "Stop");
    char title[256];
    GetWindowTextA(g_ui.main_window, title, sizeof title);
    EXPECT_STREQ(title, "Qv Media Player");
    // Nothing plays: the play button shows the play symbol (its middle pixel is in the triangle).
    app_pump_until_idle();
    EXPECT_EQ(test_pixel(GetDlgItem(g_ui.toolbar_window, TOOLBAR_PLAY_ID), 8, 8), RGB(0, 0, 0));
    EXPECT_TRUE(IsWindowVisible(g_ui.main_window));
    EXPECT_EQ(GetFocus(), g_ui.video_window);
    ui_stop();
}

TEST(StartUp, ChineseLocalesAndOthers)
{
    struct {
        const char* locale;
        int chinese;
    } rows[] = {{"zh_HK.UTF-8", 1},
                {"zh_CN.UTF-8", 1},
                {"zh_TW.UTF-8", 1},
                {"zh_SG.UTF-8", 1},
                {"zh_MO.UTF-8", 1},
                {"ja_JP.UTF-8", 0},
                {"C", 0}};
    for (const auto& row : rows) {
        ASSERT_EQ(ui_start(row.locale), 1);
        EXPECT_EQ(g_ui.chinese, row.chinese) << row.locale;
        if (row.chinese) {
            const char* bar[] = {"文件", "屏幕控制", "音频", "字幕", "工具", "播放", "帮助"};
            for (int i = 0; i < 7; i++)
                EXPECT_EQ(menu_text(g_ui.menu_bar, i, MF_BYPOSITION), bar[i]);
            EXPECT_STREQ(ui_text(TEXT_STOP), "关闭"); // the same text as "Close"
            EXPECT_STREQ(ui_text(TEXT_CLOSE), "关闭");
            EXPECT_EQ(menu_text(context_popup(), 15, MF_BYPOSITION), "退出程序");
            EXPECT_EQ(test_text_missing_glyphs(nullptr, ui_text(TEXT_CANNOT_PLAY)), 0);
        } else {
            EXPECT_EQ(menu_text(g_ui.menu_bar, 0, MF_BYPOSITION), "&File");
        }
        ui_stop();
    }
}

TEST(StartUp, EveryStringSlotLoads)
{
    ASSERT_EQ(ui_start("en_US.UTF-8"), 1);
    for (int slot = 0; slot < UI_TEXT_COUNT; slot++)
        EXPECT_STRNE(ui_text(slot), "") << slot;
    EXPECT_STREQ(ui_text(TEXT_CANNOT_PLAY), "Can not play this file");
    ui_stop();
    // A slot that failed to load reads as an empty text, never null.
    EXPECT_NE(ui_text(TEXT_OK), nullptr);
    EXPECT_STREQ(ui_text(TEXT_OK), "");
    EXPECT_STREQ(ui_text(-1), "");
    EXPECT_STREQ(ui_text(UI_TEXT_COUNT), "");
}

TEST_F(UiTest, CommandLineOpenShowsThePathAndTheFolder)
{
    const std::string path = qv_fixture("ui_640x480.mkv");
    app_open_argument(path.c_str());
    ASSERT_NE(g_ui.player, nullptr);
    EXPECT_NE(g_ui.renderer, nullptr);
    char title[2048];
    GetWindowTextA(g_ui.main_window, title, sizeof title);
    EXPECT_EQ(std::string(title), "Qv Media Player - " + path);
    EXPECT_EQ(std::string(g_ui.current_path), path);
    EXPECT_EQ(std::string(g_ui.current_folder) + g_ui.current_name, path);
    EXPECT_STREQ(g_ui.current_name, "ui_640x480.mkv");
    EXPECT_FALSE(command_state(g_ui.menu_bar, CMD_CLOSE_FILE) & MF_GRAYED);
    EXPECT_FALSE(command_state(context_popup(), CMD_MEDIA_INFORMATION) & MF_GRAYED);
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->player, g_ui.player);
    EXPECT_NE(toolbar_state(g_ui.toolbar_window)->timer_id, 0u);
    EXPECT_TRUE(modal_log().empty());
    // The main window was fitted: the video's 640 x 480 beside the playlist, above the toolbar.
    RECT client;
    GetClientRect(g_ui.main_window, &client);
    EXPECT_EQ(client.right, 640 + PLAYLIST_WIDTH);
    EXPECT_EQ(client.bottom, 480 + TOOLBAR_HEIGHT);
    RECT video = rect_in_parent(g_ui.video_window);
    EXPECT_EQ(video.left, PLAYLIST_WIDTH);
    EXPECT_EQ(video.right - video.left, 640);
    EXPECT_EQ(video.bottom - video.top, 480);
}

TEST_F(UiTest, CommandLineFailureTitlesTheBareName)
{
    const std::string path = qv_fixture("engine_random.mkv");
    app_open_argument(path.c_str());
    EXPECT_EQ(g_ui.player, nullptr);
    char title[2048];
    GetWindowTextA(g_ui.main_window, title, sizeof title);
    EXPECT_STREQ(title, "Qv Media Player"); // nothing is open
    EXPECT_EQ(std::string(g_ui.current_path), path);
    EXPECT_TRUE(command_state(g_ui.menu_bar, CMD_CLOSE_FILE) & MF_GRAYED);
    EXPECT_TRUE(command_state(g_ui.menu_bar, CMD_MEDIA_INFORMATION) & MF_GRAYED);
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->player, nullptr);
    // The error box, over the visible main window.
    ASSERT_EQ(modal_log().size(), 1u);
    EXPECT_EQ(modal_log()[0].caption, "Error");
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    EXPECT_EQ(modal_log()[0].owner, g_ui.main_window);
    EXPECT_TRUE(modal_log()[0].owner_visible);
    // The playlist lists the path's folder with the path's row selected.
    EXPECT_STREQ(g_ui.current_name, "engine_random.mkv");
    EXPECT_EQ(playlist_select_name(g_ui.playlist_window, "engine_random.mkv", 1), 1);
}

TEST(StartUp, ChineseErrorBox)
{
    ASSERT_EQ(ui_start("zh_CN.UTF-8"), 1);
    app_open_argument(qv_fixture("engine_empty.mkv").c_str());
    ASSERT_EQ(modal_log().size(), 1u);
    EXPECT_EQ(modal_log()[0].caption, "错误");
    EXPECT_TRUE(modal_seen_text("不能播放这个文件"));
    ui_stop();
}

TEST_F(UiTest, HugePathIsCutAndSplitSafely)
{
    // A path of 1105 bytes is held whole (paths take up to 4095) and split safely.
    std::string path = "/" + std::string(1100, 'p') + ".mkv";
    app_open_argument(path.c_str());
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), path);
    EXPECT_STREQ(g_ui.title_text, "Qv Media Player"); // the path names nothing that opened
    EXPECT_STREQ(g_ui.current_folder, "/");
    EXPECT_EQ(std::string(g_ui.current_name), path.substr(1));
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
}

// A clip that opens at a path of 1023 characters: the title is cut at the end of its buffer.
TEST_F(UiTest, OpenedPathOf1023CharactersIsCutInTheTitle)
{
    const std::string top = qv_make_temp_dir("long-path");
    std::string folder = top;
    while (folder.size() + 1 + 200 < 1023 - 12) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    std::string path = folder + "/" + std::string(1023 - folder.size() - 1 - 4, 'c') + ".mkv";
    ASSERT_EQ(path.size(), 1023u);
    ASSERT_EQ(symlink(qv_fixture("ui_640x480.mkv").c_str(), path.c_str()), 0);
    app_open_argument(path.c_str());
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_EQ(strlen(g_ui.title_text), (size_t)TITLE_BUFFER_SIZE - 1);
    EXPECT_EQ(std::string(g_ui.title_text), ("Qv Media Player - " + path).substr(0, TITLE_BUFFER_SIZE - 1));
    ui_stop();
    ASSERT_EQ(ui_start(), 1); // the player let go of the file before the folder goes
    qv_remove_tree(top);
}

TEST(WinMainRun, NoArgumentOpensNothingAndEndsWithOne)
{
    test_use_memory_display();
    qv_test_sound_set_sink("virtual");
    test_shell_set_locale("en_US.UTF-8");
    resources_register();
    ui_state_reset();
    modal_log().clear();
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
    char program[] = "qvplayer";
    char* argv[] = {program, nullptr};
    app_set_arguments(1, argv);
    PostQuitMessage(0); // the loop ends at once
    char blanks[] = "   ";
    EXPECT_EQ(WinMain(nullptr, nullptr, blanks, SW_SHOWDEFAULT), 1);
    EXPECT_TRUE(modal_log().empty()); // no failed open of a blank name
    EXPECT_STREQ(g_ui.title_text, "");
    EXPECT_EQ(g_ui.player, nullptr);
    ui_state_reset();
    test_set_modal_loop_callback(nullptr, nullptr);
    test_shell_set_locale(nullptr);
}

TEST(WinMainRun, FileArgumentPlaysAndShutdownStopsEverything)
{
    test_use_memory_display();
    qv_test_sound_set_sink("virtual");
    test_shell_set_locale("en_US.UTF-8");
    resources_register();
    ui_state_reset();
    std::string path = qv_fixture("ui_short.mkv");
    char program[] = "qvplayer";
    char* argv[] = {program, path.data(), nullptr};
    app_set_arguments(2, argv);
    PostQuitMessage(0);
    EXPECT_EQ(WinMain(nullptr, nullptr, path.data(), SW_SHOWDEFAULT), 1);
    EXPECT_EQ(std::string(g_ui.title_text), "Qv Media Player - " + path);
    EXPECT_EQ(g_ui.player, nullptr); // destroyed at shutdown
    EXPECT_EQ(g_ui.renderer, nullptr);
    ui_state_reset();
    test_shell_set_locale(nullptr);
}

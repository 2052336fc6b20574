// Every command through WM_COMMAND, with and without a source open.
#include "ui_test_support.h"

#include "platform/dialogs/dlgs.h"

#include "ui/menus.h"
#include "ui/open_source.h"
#include "ui/settings.h"
#include "ui/stream_menus.h"
#include "ui/url_dialog.h"

TEST_F(UiTest, CommandsWithNothingOpenChangeNothing)
{
    app_open_argument(nullptr);
    const int commands[] = {CMD_CLOSE_FILE,
                            CMD_LOOP_LIST,
                            2100,
                            2150,
                            3101,
                            3102,
                            3189,
                            12345,
                            0,
                            106,
                            CMD_MEDIA_INFORMATION,
                            3100,
                            CMD_FILE_ASSOCIATION,
                            CMD_OPEN_URL};
    for (int command : commands) {
        send_command(command);
        app_pump_until_idle();
        EXPECT_EQ(g_ui.player, nullptr) << command;
        EXPECT_EQ(g_ui.full_screen, 0) << command;
        EXPECT_EQ(g_ui.keep_aspect, 1) << command;
        EXPECT_EQ(g_ui.loop_file, 0) << command;
        char title[256];
        GetWindowTextA(g_ui.main_window, title, sizeof title);
        EXPECT_STREQ(title, "Qv Media Player") << command;
    }
    EXPECT_EQ(test_quit_pending(nullptr), 0);
    // Toolbar buttons and presses on the seek band without a player.
    for (int id : {TOOLBAR_PLAY_ID, TOOLBAR_BACK_ID, TOOLBAR_FORWARD_ID})
        SendMessageA(g_ui.toolbar_window, WM_COMMAND, (WPARAM)id, 0);
    RECT toolbar;
    GetWindowRect(g_ui.toolbar_window, &toolbar);
    test_inject_mouse_button(0, 1, toolbar.left + 100, toolbar.top + 5);
    app_pump_until_idle();
    EXPECT_EQ(GetCapture(), g_ui.toolbar_window); // a press still captures until released
    test_inject_mouse_button(0, 0, toolbar.left + 100, toolbar.top + 5);
    app_pump_until_idle();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->position_ms, 0);
    // Keys while nothing plays.
    for (int key : {VK_SPACE, VK_LEFT, VK_RIGHT, VK_ESCAPE, VK_RETURN}) {
        test_inject_key(key, 1, nullptr);
        test_inject_key(key, 0, nullptr);
    }
    app_pump_until_idle();
    EXPECT_EQ(g_ui.player, nullptr);
}

TEST_F(UiTest, LoopAndAspectCommandsFollowTheMenus)
{
    app_open_argument(nullptr);
    send_command(CMD_LOOP_FILE);
    EXPECT_EQ(g_ui.loop_file, 1);
    for (HMENU menu : {g_ui.menu_bar, context_popup()}) {
        EXPECT_TRUE(command_state(menu, CMD_LOOP_FILE) & MF_CHECKED);
        EXPECT_FALSE(command_state(menu, CMD_NO_LOOP) & MF_CHECKED);
    }
    send_command(CMD_NO_LOOP);
    EXPECT_EQ(g_ui.loop_file, 0);
    EXPECT_TRUE(command_state(g_ui.menu_bar, CMD_NO_LOOP) & MF_CHECKED);
    send_command(CMD_KEEP_ASPECT);
    EXPECT_EQ(g_ui.keep_aspect, 0);
    EXPECT_FALSE(command_state(context_popup(), CMD_KEEP_ASPECT) & MF_CHECKED);
    send_command(CMD_KEEP_ASPECT);
    EXPECT_EQ(g_ui.keep_aspect, 1);
}

TEST_F(UiTest, ExitAndCloseEndTheLoop)
{
    send_command(CMD_EXIT);
    int code = -1;
    EXPECT_EQ(test_quit_pending(&code), 1);
    EXPECT_EQ(code, 0);
    ui_stop();
    ASSERT_EQ(ui_start(), 1);
    test_request_close(g_ui.main_window);
    app_pump_until_idle();
    EXPECT_EQ(test_quit_pending(&code), 1);
}

TEST_F(UiTest, UpdateOpensTheWebPage)
{
    send_command(CMD_UPDATE);
    auto calls = test_shell_execute_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, "open");
    EXPECT_EQ(calls[0].file, settings_web_page());
    EXPECT_EQ(calls[0].show, SW_SHOW);
}

TEST(Settings, DefaultsAndEnvironment)
{
    unsetenv("QV_WEB_PAGE");
    unsetenv("QV_MAIL_LINK");
    EXPECT_STREQ(settings_web_page(), SETTINGS_DEFAULT_WEB_PAGE);
    EXPECT_STREQ(settings_mail_link(), SETTINGS_DEFAULT_MAIL_LINK);
    setenv("QV_WEB_PAGE", "https://example.net/player", 1);
    EXPECT_STREQ(settings_web_page(), "https://example.net/player");
    unsetenv("QV_WEB_PAGE");
}

TEST_F(UiTest, CloseFileGraysAndKeepsTheFolder)
{
    const std::string path = qv_fixture("ui_640x480.mkv");
    app_open_argument(path.c_str());
    ASSERT_NE(g_ui.player, nullptr);
    std::string folder = g_ui.current_folder;
    VideoRenderer* renderer = g_ui.renderer;
    send_command(CMD_CLOSE_FILE);
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_EQ(g_ui.renderer, renderer); // the renderer stays until the next successful open
    EXPECT_STREQ(g_ui.current_path, "");
    EXPECT_STREQ(g_ui.current_name, "");
    EXPECT_EQ(folder, g_ui.current_folder);
    for (HMENU menu : {g_ui.menu_bar, context_popup()}) {
        EXPECT_TRUE(command_state(menu, CMD_CLOSE_FILE) & MF_GRAYED);
        EXPECT_TRUE(command_state(menu, CMD_MEDIA_INFORMATION) & MF_GRAYED);
    }
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->player, nullptr);
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->timer_id, 0u);
    char title[2048];
    GetWindowTextA(g_ui.main_window, title, sizeof title);
    EXPECT_STREQ(title, "Qv Media Player"); // nothing is open: no file named
    // The play button shows the play symbol, as the status says "Stop"; Play then does nothing.
    app_pump_until_idle();
    HWND play = GetDlgItem(g_ui.toolbar_window, TOOLBAR_PLAY_ID);
    EXPECT_EQ(test_pixel(play, 8, 8), RGB(0, 0, 0)); // the play triangle, not the pause bars' gap
    SendMessageA(g_ui.toolbar_window, WM_COMMAND, TOOLBAR_PLAY_ID, 0);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_EQ(test_pixel(play, 8, 8), RGB(0, 0, 0));
    // The end of playback handled after the close (a message already on its way) keeps it so.
    toolbar_update_play_button(g_ui.toolbar_window);
    app_pump_until_idle();
    EXPECT_EQ(test_pixel(play, 8, 8), RGB(0, 0, 0));
    send_command(CMD_CLOSE_FILE); // a second close changes nothing
    EXPECT_EQ(g_ui.player, nullptr);
    GetWindowTextA(g_ui.main_window, title, sizeof title);
    EXPECT_STREQ(title, "Qv Media Player");
}

// A failed Open URL while a file plays: the file is gone, and so is its name in the title.
TEST_F(UiTest, FailedOpenUrlTitlesTheBareName)
{
    const std::string path = qv_fixture("ui_640x480.mkv");
    app_open_argument(path.c_str());
    ASSERT_NE(g_ui.player, nullptr);
    static std::string url;
    url = "file://" + qv_fixture("no-such-clip.mkv");
    test_set_modal_loop_callback(
        [](HWND modal, void*) {
            if (GetDlgItem(modal, URL_DIALOG_EDIT) == nullptr) {
                modal_record_and_close(modal, nullptr); // the error box
                return;
            }
            SetDlgItemTextA(modal, URL_DIALOG_EDIT, url.c_str());
            SendMessageA(GetDlgItem(modal, IDOK), BM_CLICK, 0, 0);
        },
        nullptr);
    send_command(CMD_OPEN_URL);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), url);
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    char title[2048];
    GetWindowTextA(g_ui.main_window, title, sizeof title);
    EXPECT_STREQ(title, "Qv Media Player");
    EXPECT_EQ(test_pixel(GetDlgItem(g_ui.toolbar_window, TOOLBAR_PLAY_ID), 8, 8), RGB(0, 0, 0));
}

TEST_F(UiTest, PlaylistRequestOpensOtherPathsOnly)
{
    const std::string first = qv_fixture("ui_640x480.mkv");
    const std::string second = qv_fixture("ui_720x576.mkv");
    app_open_argument(first.c_str());
    Player* player = g_ui.player;
    ASSERT_NE(player, nullptr);
    send_command(106, (LPARAM)first.c_str()); // the current path: not reopened
    EXPECT_EQ(g_ui.player, player);
    send_command(106, 0); // no path: nothing
    EXPECT_EQ(g_ui.player, player);
    send_command(106, (LPARAM)second.c_str());
    ASSERT_NE(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), second);
    EXPECT_STREQ(g_ui.current_name, "ui_720x576.mkv");
    char title[2048];
    GetWindowTextA(g_ui.main_window, title, sizeof title);
    EXPECT_EQ(std::string(title), "Qv Media Player - " + second);
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->player, g_ui.player);
    // Paths are compared exactly: another letter case is another file (and here none at all).
    std::string upper = second;
    upper.replace(upper.size() - 3, 3, "MKV");
    send_command(106, (LPARAM)upper.c_str());
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), upper);
}

TEST_F(UiTest, StreamCommandsWithAPlayer)
{
    app_open_argument(qv_fixture("engine_tracks.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    send_command(2101);
    EXPECT_EQ(player_get_audio_track(g_ui.player), 1);
    send_command(2100 + 70); // no such track: the engine refuses
    EXPECT_EQ(player_get_audio_track(g_ui.player), 1);
    send_command(3101);
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), -1);
    send_command(3103);
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), 1);
    // The context menu's stream entries are enabled while a source is open.
    EXPECT_FALSE(GetMenuState(context_popup(), 8, MF_BYPOSITION) & MF_GRAYED);
    send_command(CMD_CLOSE_FILE);
    EXPECT_TRUE(GetMenuState(context_popup(), 8, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(context_popup(), 9, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(g_ui.menu_bar, 2, MF_BYPOSITION) & MF_GRAYED);
}

TEST_F(UiTest, OpeningASecondFileReplacesPlayerAndRenderer)
{
    app_open_argument(qv_fixture("ui_640x480.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    main_open_source(qv_fixture("ui_720x576.mkv").c_str(), g_ui.main_window);
    ASSERT_NE(g_ui.player, nullptr);
    ASSERT_NE(g_ui.renderer, nullptr); // one renderer a display: the old one went first
    EXPECT_EQ(toolbar_state(g_ui.toolbar_window)->player, g_ui.player);
    // A failing open releases the playing one, titles the bare name and keeps the renderer.
    VideoRenderer* renderer = g_ui.renderer;
    RECT before = rect_in_parent(g_ui.video_window);
    main_open_source(qv_fixture("engine_empty.mkv").c_str(), g_ui.main_window);
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_EQ(g_ui.renderer, renderer);
    EXPECT_STREQ(g_ui.title_text, "Qv Media Player");
    RECT after = rect_in_parent(g_ui.video_window);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.right, after.right);
    EXPECT_TRUE(command_state(g_ui.menu_bar, CMD_CLOSE_FILE) & MF_GRAYED);
    // And the next file plays.
    main_open_source(qv_fixture("ui_640x480.mkv").c_str(), g_ui.main_window);
    EXPECT_NE(g_ui.player, nullptr);
}

// The video window's centre pixel, as the screen shows it (0x00RRGGBB).
static uint32_t video_centre_pixel(void)
{
    RECT r;
    GetClientRect(g_ui.video_window, &r);
    uint32_t pixel = 0xFFFFFFFF;
    if (!test_read_pixels(g_ui.video_window, r.right / 2, r.bottom / 2, 1, 1, &pixel))
        return 0xFFFFFFFF;
    return pixel & 0xFFFFFF;
}

// The player that is gone leaves no picture behind: after a failed open, as after Close File,
// the video window shows black, not the last picture of a file that is no longer open.
TEST_F(UiTest, NoPictureOfAClosedSourceStaysOnScreen)
{
    for (int close : {0, 1}) {
        main_open_source(qv_fixture("ui_640x480.mkv").c_str(), g_ui.main_window);
        ASSERT_NE(g_ui.player, nullptr);
        // The test picture is bright everywhere.
        ASSERT_TRUE(ui_pump_until([] { return video_centre_pixel() != 0; }));
        if (close)
            send_command(CMD_CLOSE_FILE);
        else
            main_open_source(qv_fixture("engine_empty.mkv").c_str(), g_ui.main_window);
        ASSERT_EQ(g_ui.player, nullptr);
        EXPECT_TRUE(ui_pump_until([] { return video_centre_pixel() == 0; }, 5000))
            << (close ? "after Close File" : "after a failed open");
    }
}

TEST_F(UiTest, BlurayDiscSearch)
{
    app_open_argument(nullptr);
    // No optical drive: the English warning, in either language.
    test_shell_set_drives(nullptr, 0);
    send_command(CMD_OPEN_BLURAY);
    ASSERT_EQ(modal_log().size(), 1u);
    EXPECT_EQ(modal_log()[0].caption, "Warning");
    EXPECT_TRUE(modal_seen_text("Not found or can not play this bluray disc"));
    EXPECT_EQ(g_ui.player, nullptr);

    // A data disc and an unreadable drive are passed over; the first disc with BDMV plays.
    const std::string data_disc = qv_make_temp_dir("ui_data_disc");
    const std::string disc = qv_fixture("bluray_main");
    const TestDrive drives[] = {
        {'D', DRIVE_CDROM, "/no/such/mount", "udf"},
        {'E', DRIVE_CDROM, data_disc.c_str(), "iso9660"},
        {'F', DRIVE_FIXED, disc.c_str(), "ext4"},
        {'G', DRIVE_CDROM, disc.c_str(), "udf"},
    };
    test_shell_set_drives(drives, 4);
    char found[256];
    ASSERT_EQ(bluray_find_disc_drive(sizeof found, found), 1);
    EXPECT_EQ(std::string(found), disc);
    modal_log().clear();
    send_command(CMD_OPEN_BLURAY);
    EXPECT_EQ(std::string(g_ui.current_path), "bluray:" + disc);
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_TRUE(modal_log().empty());
    test_shell_set_drives(nullptr, -1);
    qv_remove_tree(data_disc);
}

static std::string g_file_to_choose;

// Answers the open-file dialog with g_file_to_choose typed into its name field (empty: Cancel).
static void answer_open_dialog(HWND dialog, void*)
{
    modal_record_and_close(dialog, nullptr); // records it; its Escape is queued behind our answer
    if (g_file_to_choose.empty())
        return;
    SetDlgItemTextA(dialog, edt1, g_file_to_choose.c_str());
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dialog, IDOK));
}

TEST_F(UiTest, OpenFileChoosesAFileAndShowsItsFolder)
{
    app_open_argument(nullptr);
    test_set_modal_loop_callback(answer_open_dialog, nullptr);
    const std::string path = qv_fixture("ui_720x576.mkv");
    g_file_to_choose = path;
    send_command(CMD_OPEN_FILE);
    app_pump_until_idle();
    ASSERT_NE(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), path);
    EXPECT_STREQ(g_ui.current_name, "ui_720x576.mkv");
    EXPECT_EQ(std::string(g_ui.current_folder) + g_ui.current_name, path);
    EXPECT_GE((int)SendMessageA(g_ui.playlist_window, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), 0);
    // Cancel does nothing.
    Player* player = g_ui.player;
    g_file_to_choose.clear();
    send_command(CMD_OPEN_FILE);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.player, player);
    EXPECT_EQ(std::string(g_ui.current_path), path);
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
}

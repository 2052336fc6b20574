// The subtitle list: kept in step with the Subtitles submenu and with the source.
#include "ui_test_support.h"

#include "ui/menus.h"
#include "ui/stream_dialog.h"
#include "ui/stream_menus.h"

namespace
{

HWND list_view(void)
{
    return GetDlgItem(stream_dialog_window(), STREAM_DIALOG_LIST);
}

std::vector<std::string> rows(void)
{
    std::vector<std::string> texts;
    const int count = (int)SendMessageA(list_view(), LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[256] = {};
        LVITEMA item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(list_view(), LVM_GETITEMTEXTA, (WPARAM)i, (LPARAM)&item);
        texts.push_back(text);
    }
    return texts;
}

// The selected rows, in order.
std::vector<int> selected(void)
{
    std::vector<int> picked;
    const int count = (int)SendMessageA(list_view(), LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        if (SendMessageA(list_view(), LVM_GETITEMSTATE, (WPARAM)i, LVIS_SELECTED) & LVIS_SELECTED)
            picked.push_back(i);
    }
    return picked;
}

void click_row(int row)
{
    RECT r = {};
    r.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageA(list_view(), LVM_GETITEMRECT, (WPARAM)row, (LPARAM)&r));
    POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(list_view(), &p);
    test_inject_mouse_button(0, 1, p.x, p.y);
    test_inject_mouse_button(0, 0, p.x, p.y);
    app_pump_until_idle();
}

bool checked(UINT command)
{
    return (command_state(subtitle_submenu(), command) & MF_CHECKED) != 0;
}

} // namespace

TEST_F(UiTest, SubtitleListFollowsTheSourceAndTheMenu)
{
    app_open_argument(nullptr);
    send_command(SUBTITLE_MENU_DIALOG);
    HWND dialog = stream_dialog_window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), g_ui.main_window);
    char text[256];
    GetWindowTextA(dialog, text, sizeof text);
    EXPECT_STREQ(text, "Select subtitle");
    GetDlgItemTextA(dialog, STREAM_DIALOG_CLOSE, text, sizeof text);
    EXPECT_STREQ(text, "Close");
    EXPECT_TRUE(rows().empty()); // opened without a source

    // The list's looks: report rows without a header, dark grey with white text.
    const LONG style = GetWindowLongA(list_view(), GWL_STYLE);
    EXPECT_EQ(style & 0x400D, 0x400D);
    EXPECT_EQ(SendMessageA(list_view(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0xC60);
    EXPECT_EQ((COLORREF)SendMessageA(list_view(), LVM_GETBKCOLOR, 0, 0), 0x303030u);
    EXPECT_EQ((COLORREF)SendMessageA(list_view(), LVM_GETTEXTCOLOR, 0, 0), 0xFFFFFFu);
    RECT client;
    GetClientRect(list_view(), &client);
    EXPECT_EQ(SendMessageA(list_view(), LVM_GETCOLUMNWIDTH, 0, 0), client.right - client.left);
    app_pump_until_idle();
    EXPECT_EQ(test_pixel(list_view(), client.right / 2, client.bottom / 2), RGB(48, 48, 48));

    // Opening a source fills it, the current track selected.
    main_open_source(qv_fixture("ui_streams.mkv").c_str(), g_ui.main_window);
    ASSERT_NE(g_ui.player, nullptr);
    EXPECT_EQ(rows(), (std::vector<std::string>{"01 - Deutsch", "02 - Espanol"}));
    EXPECT_EQ(selected(), std::vector<int>{0});

    // A second 3100 leaves the one dialog as it is.
    send_command(SUBTITLE_MENU_DIALOG);
    EXPECT_EQ(stream_dialog_window(), dialog);

    // A click switches subtitles at once and moves the menu's mark.
    click_row(1);
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), 1);
    EXPECT_EQ(selected(), std::vector<int>{1});
    EXPECT_TRUE(checked(3103));
    EXPECT_FALSE(checked(3102));
    // The row already shown changes nothing.
    click_row(1);
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), 1);
    EXPECT_TRUE(checked(3103));

    // Subtitles off from the menu clears the selection; a menu choice selects its row.
    send_command(SUBTITLE_MENU_OFF);
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), -1);
    EXPECT_TRUE(selected().empty());
    EXPECT_TRUE(checked(3101));
    send_command(3102);
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), 0);
    EXPECT_EQ(selected(), std::vector<int>{0});
    EXPECT_TRUE(checked(3102));

    // A stream change refills it with the current track still selected.
    SendMessageA(g_ui.main_window, WM_STREAMS_CHANGED, 0, (LPARAM)g_ui.player);
    EXPECT_EQ(rows(), (std::vector<std::string>{"01 - Deutsch", "02 - Espanol"}));
    EXPECT_EQ(selected(), std::vector<int>{0});

    // Closing the source leaves the dialog open and empty; a source without subtitles too.
    send_command(CMD_CLOSE_FILE);
    EXPECT_EQ(stream_dialog_window(), dialog);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_TRUE(rows().empty());
    stream_dialog_update_selection(); // no player: nothing to do
    main_open_source(qv_fixture("ui_640x480.mkv").c_str(), g_ui.main_window);
    EXPECT_TRUE(rows().empty());

    // Close destroys it; the next 3100 makes a fresh one.
    SendMessageA(dialog, WM_COMMAND, STREAM_DIALOG_CLOSE, 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(stream_dialog_window(), nullptr);
    stream_dialog_refresh();
    stream_dialog_update_selection();
    send_command(SUBTITLE_MENU_DIALOG);
    ASSERT_NE(stream_dialog_window(), nullptr);
    SendMessageA(stream_dialog_window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(stream_dialog_window(), nullptr);
}

TEST_F(UiTest, SubtitleListIgnoresOtherNotifications)
{
    app_open_argument(qv_fixture("ui_streams.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    NMLISTVIEW change = {};
    change.hdr.idFrom = STREAM_DIALOG_LIST;
    change.hdr.code = LVN_ITEMCHANGED;
    change.iItem = 1;
    change.uChanged = LVIF_STATE;
    change.uNewState = 0; // a deselection
    EXPECT_EQ(stream_dialog_on_notify(&change.hdr), 0);
    change.uNewState = LVIS_SELECTED;
    change.uChanged = LVIF_TEXT;
    EXPECT_EQ(stream_dialog_on_notify(&change.hdr), 0);
    change.uChanged = LVIF_STATE;
    change.iItem = -1;
    EXPECT_EQ(stream_dialog_on_notify(&change.hdr), 0);
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), 0);
    change.iItem = 1;
    EXPECT_EQ(stream_dialog_on_notify(&change.hdr), 1);
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), 1);
    EXPECT_TRUE(checked(3103));
}

TEST(SubtitleListChinese, CaptionAndButton)
{
    ASSERT_EQ(ui_start("zh_CN.UTF-8"), 1);
    app_open_argument(qv_fixture("ui_streams.mkv").c_str());
    stream_dialog_show(g_ui.main_window);
    ASSERT_NE(stream_dialog_window(), nullptr);
    char text[256];
    GetWindowTextA(stream_dialog_window(), text, sizeof text);
    EXPECT_STREQ(text, "选择字幕");
    GetDlgItemTextA(stream_dialog_window(), STREAM_DIALOG_CLOSE, text, sizeof text);
    EXPECT_STREQ(text, "关闭");
    EXPECT_EQ(rows(), (std::vector<std::string>{"01 - Deutsch", "02 - Espanol"}));
    ui_stop();
}

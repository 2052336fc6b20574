// The About box: its texts in both languages, its links through the captured shell call, the
// ways out, and notifications from anything that is not one of its links.
#include "ui_test_support.h"

#include "ui/about_dialog.h"
#include "ui/custom_controls.h"
#include "ui/menus.h"
#include "ui/settings.h"

namespace
{

// Filled in by look_and_leave while the box is open and read by the test afterwards. click and key
// are set beforehand to choose how the box is left. loops counts the callback's calls.
struct Seen {
    std::string caption, notice, ok, web, mail;
    std::vector<std::string> statics;
    int loops = 0;
    int click = 0; // control to click before leaving, 0: none
    int key = VK_ESCAPE;
};

// Uses screen coordinates from GetWindowRect and aims 3 pixels in from the left edge at the
// vertical middle. Both events go to the same point, and the pump afterwards lets the click be
// handled before anything else is injected.
void click_control(HWND control)
{
    RECT r;
    GetWindowRect(control, &r);
    test_inject_mouse_button(0, 1, r.left + 3, (r.top + r.bottom) / 2);
    test_inject_mouse_button(0, 0, r.left + 3, (r.top + r.bottom) / 2);
    test_pump_until_idle();
}

// Installed as the modal loop callback, it reads every text while the dialog runs and then makes
// it end.
void look_and_leave(HWND dialog, void* user)
{
    Seen* seen = (Seen*)user;
    seen->loops++;
    char text[512];
    GetWindowTextA(dialog, text, sizeof text);
    seen->caption = text;
    GetDlgItemTextA(dialog, ABOUT_NOTICE, text, sizeof text);
    seen->notice = text;
    GetDlgItemTextA(dialog, IDOK, text, sizeof text);
    seen->ok = text;
    GetDlgItemTextA(dialog, ABOUT_WEB_LINK, text, sizeof text);
    seen->web = text;
    GetDlgItemTextA(dialog, ABOUT_MAIL_LINK, text, sizeof text);
    seen->mail = text;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        // The cast to WORD makes a control with id -1 compare as 0xFFFF, so only the template's
        // unnumbered statics are collected.
        if ((WORD)GetDlgCtrlID(child) == 0xFFFF) {
            GetWindowTextA(child, text, sizeof text);
            seen->statics.push_back(text);
        }
    }
    // The click comes before the key, so a link's shell call happens while the box is still open.
    if (seen->click != 0)
        click_control(GetDlgItem(dialog, seen->click));
    // With key 0 the box is closed by request, the way the close box would close it, and no key is
    // sent.
    if (seen->key == 0) {
        test_request_close(dialog);
        return;
    }
    test_inject_key(seen->key, 1, nullptr);
    test_inject_key(seen->key, 0, nullptr);
}

// Installs look_and_leave for this one dialog run only. It then puts back modal_record_and_close,
// so later modal boxes in the fixture are again recorded and closed, and it returns the dialog's
// end value.
INT_PTR run_box(Seen& seen)
{
    test_set_modal_loop_callback(look_and_leave, &seen);
    const INT_PTR result = DialogBoxParamW(g_ui.instance, MAKEINTRESOURCEW(ABOUT_DIALOG_ID), g_ui.main_window,
                                           about_dialog_proc, 0);
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
    return result;
}

// Matches whole texts only.
bool has(const std::vector<std::string>& texts, const char* text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

TEST_F(UiTest, AboutTextsAndResults)
{
    Seen seen;
    // Here the box is opened through the command path. loops equal to 1 shows the modal loop ran
    // once.
    test_set_modal_loop_callback(look_and_leave, &seen);
    send_command(CMD_ABOUT);
    EXPECT_EQ(seen.loops, 1);
    EXPECT_EQ(seen.caption, "About");
    EXPECT_EQ(seen.notice, ui_text(TEXT_NOTICE));
    EXPECT_EQ(seen.ok, "OK");
    EXPECT_EQ(seen.web, settings_web_page());
    EXPECT_EQ("mailto:" + seen.mail, settings_mail_link());
    EXPECT_TRUE(has(seen.statics, PRODUCT_LINE));
    EXPECT_TRUE(has(seen.statics, "Email:"));
    // No link was clicked, so the shell was never called.
    EXPECT_TRUE(test_shell_execute_calls().empty());

    // Escape and the close box end it with 0, OK (Enter on the default button) with 1.
    for (const auto& [key, result] : {std::pair{VK_ESCAPE, 0}, {0, 0}, {VK_RETURN, 1}}) {
        Seen s;
        s.key = key;
        EXPECT_EQ(run_box(s), result) << key;
    }
    Seen s;
    // Seen's default key is Escape, which ends the dialog with 0, as the loop above shows.
    // about_dialog_show is still expected to give 1, so its result is not the dialog's end value.
    EXPECT_EQ((test_set_modal_loop_callback(look_and_leave, &s), about_dialog_show(g_ui.main_window)), 1);
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
}

TEST_F(UiTest, AboutLinksOpenThroughTheShell)
{
    const struct {
        int control;
        const char* target;
    } links[] = {{ABOUT_WEB_LINK, settings_web_page()}, {ABOUT_MAIL_LINK, settings_mail_link()}};
    for (const auto& link : links) {
        // Capture is turned on again before each run, and each run's list must then hold exactly
        // its one call.
        test_shell_capture_execute(1);
        Seen seen;
        seen.click = link.control;
        EXPECT_EQ(run_box(seen), 0);
        const std::vector<TestShellExecuteCall> calls = test_shell_execute_calls();
        ASSERT_EQ(calls.size(), 1u) << link.control;
        EXPECT_EQ(calls[0].verb, "open");
        EXPECT_EQ(calls[0].file, link.target);
        EXPECT_EQ(calls[0].parameters, "");
        EXPECT_EQ(calls[0].directory, "");
        EXPECT_EQ(calls[0].show, SW_SHOW);
    }
    // Clicks on anything else open nothing.
    test_shell_capture_execute(1);
    Seen seen;
    // A static that is not a link: clicking it must reach no shell call.
    seen.click = ABOUT_NOTICE;
    run_box(seen);
    EXPECT_TRUE(test_shell_execute_calls().empty());
}

TEST_F(UiTest, AboutReadsALinkRecordOnlyFromItsLinks)
{
    test_shell_capture_execute(1);
    // A bare header, exactly its own size on the heap, from controls that are not links: the
    // handler must not read a link record behind it.
    for (UINT_PTR sender : {(UINT_PTR)IDOK, (UINT_PTR)ABOUT_NOTICE, (UINT_PTR)0, (UINT_PTR)1012})
        for (UINT code : {(UINT)NM_CLICK, (UINT)NM_RETURN, (UINT)LVN_ITEMCHANGED}) {
            NMHDR* header = (NMHDR*)malloc(sizeof(NMHDR));
            header->hwndFrom = nullptr;
            header->idFrom = sender;
            header->code = code;
            EXPECT_EQ(about_on_link(header), 1);
            free(header);
        }
    // A null header is handled too, again with 1 and no shell call.
    EXPECT_EQ(about_on_link(nullptr), 1);
    EXPECT_TRUE(test_shell_execute_calls().empty());
    // From the links: only a click or Enter on link 0 counts.
    const struct {
        UINT_PTR sender;
        UINT code;
        int link;
        const char* opened; // null: nothing
    } cases[] = {
        {ABOUT_WEB_LINK, (UINT)NM_CLICK, 0, settings_web_page()},
        {ABOUT_WEB_LINK, (UINT)NM_RETURN, 0, settings_web_page()},
        {ABOUT_MAIL_LINK, (UINT)NM_RETURN, 0, settings_mail_link()},
        {ABOUT_MAIL_LINK, (UINT)NM_CLICK, 1, nullptr},
        {ABOUT_WEB_LINK, (UINT)NM_DBLCLK, 0, nullptr},
    };
    for (const auto& c : cases) {
        test_shell_capture_execute(1);
        // Zero-initialized, so hwndFrom is null and only the sender, the code and the link index
        // are set. The last two cases show that link index 1, or a double click, opens nothing.
        NMLINK link = {};
        link.hdr.idFrom = c.sender;
        link.hdr.code = c.code;
        link.item.iLink = c.link;
        EXPECT_EQ(about_on_link(&link.hdr), 1);
        const std::vector<TestShellExecuteCall> calls = test_shell_execute_calls();
        if (c.opened == nullptr) {
            EXPECT_TRUE(calls.empty()) << c.sender << " " << c.code;
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].file, c.opened);
        }
    }
}

// Not a fixture test: it starts the interface in a Chinese locale itself, and run_box relies on
// the g_ui state that ui_start builds. The caption, button and notice change with the language,
// while "Email:" and the product line stay as they are.
TEST(AboutChinese, CaptionNoticeAndButtonChinese)
{
    ASSERT_EQ(ui_start("zh_CN.UTF-8"), 1);
    Seen seen;
    run_box(seen);
    EXPECT_EQ(seen.caption, "关于");
    EXPECT_EQ(seen.ok, "确定");
    EXPECT_EQ(seen.notice, ui_text(TEXT_NOTICE));
    EXPECT_NE(seen.notice, "A small video player for the Linux desktop.");
    EXPECT_TRUE(has(seen.statics, "Email:"));
    EXPECT_TRUE(has(seen.statics, PRODUCT_LINE));
    ui_stop();
}

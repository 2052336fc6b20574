// The Open URL dialog: typed text, an empty text, a text longer than its buffer, bytes that are
// not UTF-8, the ways out, and the Chinese buttons.
#include "ui_test_support.h"

#include "ui/menus.h"
#include "ui/url_dialog.h"

namespace
{

// How the modal-loop callback answers the dialog.
struct Answer {
    const char* typed = nullptr; // typed key by key into the focused field
    std::string set;             // put into the field with WM_SETTEXT
    bool use_set = false;
    int key = VK_RETURN; // the key that ends it (0: the close box)
    std::string caption, label, ok, cancel;
    int loops = 0;
};

// The user clicks into the field (the dialog leaves the focus where the dialog manager puts it)
// and types, one UTF-8 character a key.
void type_into(HWND dialog, const char* text)
{
    RECT r;
    GetWindowRect(GetDlgItem(dialog, URL_DIALOG_EDIT), &r);
    test_inject_mouse_button(0, 1, r.left + 4, (r.top + r.bottom) / 2);
    test_inject_mouse_button(0, 0, r.left + 4, (r.top + r.bottom) / 2);
    test_pump_until_idle();
    for (const char* p = text; *p;) {
        int length = 1;
        const unsigned char c = (unsigned char)*p;
        if (c >= 0xF0)
            length = 4;
        else if (c >= 0xE0)
            length = 3;
        else if (c >= 0xC0)
            length = 2;
        const std::string character(p, (size_t)length);
        test_inject_key('A', 1, character.c_str());
        test_inject_key('A', 0, nullptr);
        p += length;
    }
}

void answer(HWND dialog, void* user)
{
    Answer* a = (Answer*)user;
    if (a->loops++ > 0) { // a later box (the failed open): close it
        test_inject_key(VK_ESCAPE, 1, nullptr);
        test_inject_key(VK_ESCAPE, 0, nullptr);
        return;
    }
    char text[256];
    GetWindowTextA(dialog, text, sizeof text);
    a->caption = text;
    GetDlgItemTextA(dialog, IDOK, text, sizeof text);
    a->ok = text;
    GetDlgItemTextA(dialog, IDCANCEL, text, sizeof text);
    a->cancel = text;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((WORD)GetDlgCtrlID(child) == 0xFFFF) {
            GetWindowTextA(child, text, sizeof text);
            a->label = text;
        }
    }
    if (a->use_set)
        SetDlgItemTextA(dialog, URL_DIALOG_EDIT, a->set.c_str());
    if (a->typed != nullptr)
        type_into(dialog, a->typed);
    if (a->key == 0) {
        test_request_close(dialog);
        return;
    }
    test_inject_key(a->key, 1, nullptr);
    test_inject_key(a->key, 0, nullptr);
}

int run(Answer& a, char* buffer, size_t size)
{
    test_set_modal_loop_callback(answer, &a);
    const int result = url_dialog_show(g_ui.main_window, buffer, size);
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
    return result;
}

} // namespace

TEST_F(UiTest, OpenUrlHandsBackTheTypedText)
{
    app_open_argument(nullptr);
    Answer a;
    a.typed = "http://example.org/a b?x=1&y=\xE4\xB8\xAD";
    char buffer[URL_TEXT_SIZE];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(run(a, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "http://example.org/a b?x=1&y=\xE4\xB8\xAD"); // as typed, not trimmed
    EXPECT_EQ(a.caption, "Open URL");
    EXPECT_EQ(a.label, "URL:");
    EXPECT_EQ(a.ok, "OK");
    EXPECT_EQ(a.cancel, "Cancel");

    // The OK button does the same as Enter; the field starts empty each time.
    a = Answer();
    a.typed = "rtsp://host/stream";
    test_set_modal_loop_callback(
        [](HWND dialog, void* user) {
            Answer* a = (Answer*)user;
            char text[64];
            GetDlgItemTextA(dialog, URL_DIALOG_EDIT, text, sizeof text);
            a->set = text;
            type_into(dialog, a->typed);
            test_pump_until_idle();
            SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        },
        &a);
    EXPECT_EQ(url_dialog_show(g_ui.main_window, buffer, sizeof buffer), 1);
    EXPECT_EQ(a.set, "");
    EXPECT_STREQ(buffer, "rtsp://host/stream");
}

TEST_F(UiTest, OpenUrlEmptyCancelledAndClosed)
{
    app_open_argument(nullptr);
    char buffer[URL_TEXT_SIZE];
    Answer empty;
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(run(empty, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    for (int key : {VK_ESCAPE, 0}) {
        Answer a;
        a.typed = "http://example.org/";
        a.key = key;
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(run(a, buffer, sizeof buffer), 0) << key;
        EXPECT_STREQ(buffer, "") << key;
    }
    // A missing template: the dialog cannot be made.
    const DialogTemplate* t = resource_dialog_find(URL_DIALOG_ID);
    resource_dialog_add(URL_DIALOG_ID, nullptr);
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(url_dialog_show(g_ui.main_window, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    resource_dialog_add(URL_DIALOG_ID, t);
}

TEST_F(UiTest, OpenUrlCutsALongTextAtItsBuffer)
{
    app_open_argument(nullptr);
    struct {
        char buffer[URL_TEXT_SIZE];
        char guard[32];
    } out;
    const std::string long_url = "http://example.org/" + std::string(1100, 'a');
    for (size_t length : {(size_t)1023, long_url.size()}) {
        Answer a;
        a.use_set = true;
        a.set = long_url.substr(0, length);
        memset(&out, 'Z', sizeof out);
        EXPECT_EQ(run(a, out.buffer, sizeof out.buffer), 1);
        EXPECT_EQ(std::string(out.buffer), long_url.substr(0, 1023)) << length;
        EXPECT_EQ(std::string(out.guard, sizeof out.guard), std::string(sizeof out.guard, 'Z'));
    }
    // A smaller buffer of the caller's: cut at its size - 1.
    Answer a;
    a.use_set = true;
    a.set = long_url;
    char small[16];
    EXPECT_EQ(run(a, small, sizeof small), 1);
    EXPECT_STREQ(small, "http://example.");
    // Bytes that are not UTF-8: whatever the field shows comes back bounded and terminated.
    Answer bad;
    bad.use_set = true;
    bad.set = std::string("http://\xFF\xFE\xC3") + std::string(1200, '\x80');
    memset(&out, 'Z', sizeof out);
    EXPECT_EQ(run(bad, out.buffer, sizeof out.buffer), 1);
    EXPECT_LE(strnlen(out.buffer, sizeof out.buffer), (size_t)1023);
    EXPECT_EQ(std::string(out.guard, sizeof out.guard), std::string(sizeof out.guard, 'Z'));
    EXPECT_EQ(std::string(out.buffer).rfind("http://", 0), 0u);
}

TEST_F(UiTest, OpenUrlCommandOpensWhatWasTyped)
{
    app_open_argument(nullptr);
    const std::string clip = qv_fixture("ui_640x480.mkv");
    Answer a;
    a.use_set = true;
    a.set = clip;
    test_set_modal_loop_callback(answer, &a);
    send_command(CMD_OPEN_URL);
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), clip);
    // An empty text is tried too and fails with the usual box.
    Answer empty;
    test_set_modal_loop_callback(answer, &empty);
    send_command(CMD_OPEN_URL);
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_EQ(empty.loops, 2); // the dialog, then "Can not play this file"
    EXPECT_STREQ(g_ui.current_path, "");
    // Cancel does nothing.
    main_open_source(clip.c_str(), g_ui.main_window);
    Answer cancel;
    cancel.key = VK_ESCAPE;
    test_set_modal_loop_callback(answer, &cancel);
    send_command(CMD_OPEN_URL);
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_EQ(cancel.loops, 1);
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
}

TEST(OpenUrlChinese, ButtonsChineseCaptionAndLabelEnglish)
{
    ASSERT_EQ(ui_start("zh_CN.UTF-8"), 1);
    Answer a;
    a.key = VK_ESCAPE;
    char buffer[URL_TEXT_SIZE];
    EXPECT_EQ(run(a, buffer, sizeof buffer), 0);
    EXPECT_EQ(a.caption, "Open URL");
    EXPECT_EQ(a.label, "URL:");
    EXPECT_EQ(a.ok, "确定");
    EXPECT_EQ(a.cancel, "取消");
    ui_stop();
}

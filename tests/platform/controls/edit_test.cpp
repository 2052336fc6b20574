// EDIT on the memory display: typing (UTF-8 through WM_CHAR), editing keys, selection by keys,
// mouse and double click, the clipboard, scrolling past the width, limits, texts and EN_CHANGE.
#include "controls_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class EditTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        top = controls_test_setup();
        edit =
            make_control(WC_EDITA, "", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, top, 20, 20, 200, 22, 1007);
        SetFocus(edit);
        test_pump_until_idle();
        test_set_clipboard_text(nullptr);
        parent_events().clear();
    }
    // Types a UTF-8 text one character at a time, as the display reports keys.
    void type(const std::string& s)
    {
        for (size_t i = 0; i < s.size();) {
            size_t n = 1;
            while (i + n < s.size() && (s[i + n] & 0xC0) == 0x80)
                n++;
            std::string ch = s.substr(i, n);
            int vk = (ch.size() == 1 && isalpha((unsigned char)ch[0])) ? toupper((unsigned char)ch[0]) : 'Q';
            if (ch == " ")
                vk = VK_SPACE;
            test_inject_key(vk, 1, ch.c_str());
            test_inject_key(vk, 0, nullptr);
            i += n;
        }
        test_pump_until_idle();
    }
    void chord(int modifier, int vk)
    {
        test_inject_key(modifier, 1, nullptr);
        test_pump_until_idle();
        key_press(vk);
        test_inject_key(modifier, 0, nullptr);
        test_pump_until_idle();
    }
    std::string text()
    {
        char buf[2048];
        GetWindowTextA(edit, buf, sizeof buf);
        return buf;
    }
    std::pair<DWORD, DWORD> sel()
    {
        DWORD a = 0, b = 0;
        SendMessageA(edit, EM_GETSEL, (WPARAM)&a, (LPARAM)&b);
        return {a, b};
    }
    int changes()
    {
        int n = 0;
        for (const ParentEvent& e : events_with(WM_COMMAND))
            n += e.code == EN_CHANGE && e.id == 1007 && e.from == edit;
        return n;
    }
    HWND top = nullptr, edit = nullptr;
};

TEST_F(EditTest, TypingEnglishAndChineseWithEditingKeys)
{
    type("Hello 世界");
    EXPECT_EQ(text(), "Hello 世界");
    EXPECT_EQ(GetWindowTextLengthA(edit), (int)strlen("Hello 世界"));
    EXPECT_EQ(changes(), 8); // one a character
    key_press(VK_BACK);
    EXPECT_EQ(text(), "Hello 世"); // a whole character, not one byte
    key_press(VK_HOME);
    key_press(VK_DELETE);
    EXPECT_EQ(text(), "ello 世");
    key_press(VK_RIGHT);
    type("X");
    EXPECT_EQ(text(), "eXllo 世");
    key_press(VK_END);
    type("!");
    EXPECT_EQ(text(), "eXllo 世!");
    key_press(VK_LEFT);
    key_press(VK_LEFT);
    EXPECT_EQ(sel(), std::make_pair((DWORD)strlen("eXllo "), (DWORD)strlen("eXllo ")));
    // Keys that type nothing into a single line change nothing.
    int before = changes();
    key_press(VK_RETURN);
    key_press(VK_ESCAPE);
    key_press(VK_TAB);
    EXPECT_EQ(text(), "eXllo 世!");
    EXPECT_EQ(changes(), before);
}

TEST_F(EditTest, SelectionByKeysMouseAndDoubleClick)
{
    SetWindowTextA(edit, "open http://example.com/a now");
    chord(VK_SHIFT, VK_END);
    EXPECT_EQ(sel(), std::make_pair((DWORD)0, (DWORD)29));
    chord(VK_SHIFT, VK_LEFT);
    EXPECT_EQ(sel(), std::make_pair((DWORD)0, (DWORD)28));
    type("Z"); // typing replaces the selection
    EXPECT_EQ(text(), "Zw");
    // Ctrl+A selects all; Backspace removes it.
    SetWindowTextA(edit, "abc def");
    chord(VK_CONTROL, 'A');
    EXPECT_EQ(sel(), std::make_pair((DWORD)0, (DWORD)7));
    key_press(VK_BACK);
    EXPECT_EQ(text(), "");
    // A drag with the mouse selects from the press to the pointer.
    SetWindowTextA(edit, "abcdefghij");
    POINT a = {3, 10}, b = {150, 10};
    ClientToScreen(edit, &a);
    ClientToScreen(edit, &b);
    test_inject_mouse_button(0, 1, a.x, a.y);
    test_pump_until_idle();
    test_inject_mouse_move(b.x, b.y);
    test_pump_until_idle();
    test_inject_mouse_button(0, 0, b.x, b.y);
    test_pump_until_idle();
    EXPECT_EQ(sel(), std::make_pair((DWORD)0, (DWORD)10));
    EXPECT_EQ(GetCapture(), nullptr);
    // A double click selects the word under the pointer.
    SetWindowTextA(edit, "one two three");
    test_advance_clock(1000);
    HDC dc = GetDC(edit);
    SIZE one_sp = {};
    GetTextExtentPoint32A(dc, "one tw", 6, &one_sp);
    ReleaseDC(edit, dc);
    POINT p = {2 + one_sp.cx, 10};
    ClientToScreen(edit, &p);
    for (int k = 0; k < 2; k++) {
        test_inject_mouse_button(0, 1, p.x, p.y);
        test_pump_until_idle();
        test_inject_mouse_button(0, 0, p.x, p.y);
        test_pump_until_idle();
    }
    EXPECT_EQ(sel(), std::make_pair((DWORD)4, (DWORD)7));
}

TEST_F(EditTest, ClipboardCopyCutPaste)
{
    SetWindowTextA(edit, "rtsp://host/stream");
    SendMessageA(edit, EM_SETSEL, 0, 4);
    chord(VK_CONTROL, 'C');
    char buf[64];
    EXPECT_EQ(test_clipboard_text(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "rtsp");
    chord(VK_CONTROL, 'X');
    EXPECT_EQ(text(), "://host/stream");
    key_press(VK_END);
    chord(VK_CONTROL, 'V');
    EXPECT_EQ(text(), "://host/streamrtsp");
    // A pasted text keeps its first line only; a Chinese text pastes whole.
    SetWindowTextA(edit, "");
    test_set_clipboard_text("http://例子.com/视频.mkv\r\nsecond line");
    chord(VK_CONTROL, 'V');
    EXPECT_EQ(text(), "http://例子.com/视频.mkv");
    // An empty clipboard pastes nothing; WM_PASTE does what Ctrl+V does.
    test_set_clipboard_text(nullptr);
    parent_events().clear();
    SendMessageA(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(changes(), 0);
    test_set_clipboard_text("x");
    SendMessageA(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(changes(), 1);
}

TEST_F(EditTest, LongTextScrollsToKeepTheCaretInView)
{
    std::string longtext;
    for (int i = 0; i < 12; i++)
        longtext += "segment" + std::to_string(i) + "/";
    type(longtext);
    EXPECT_EQ(text(), longtext);
    EXPECT_GT(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0); // the start went off the left
    // The caret's end of the text is drawn: ink near the right edge.
    auto ink_at = [&](int x0, int x1) {
        int ink = 0;
        for (int x = x0; x < x1; x++)
            for (int y = 2; y < 18; y++)
                ink += (test_pixel(edit, x, y) & 0xFF) < 0x80;
        return ink;
    };
    EXPECT_GT(ink_at(140, 196), 10);
    key_press(VK_HOME);
    EXPECT_EQ(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_GT(ink_at(2, 60), 10);
    // A field without ES_AUTOHSCROLL takes no more than it can show.
    HWND fixed = make_control(WC_EDITA, "", WS_BORDER, top, 20, 60, 60, 22, 1008);
    SetFocus(fixed);
    type(longtext);
    char buf[256];
    GetWindowTextA(fixed, buf, sizeof buf);
    EXPECT_GT(strlen(buf), 0u);
    EXPECT_LT(strlen(buf), longtext.size());
    EXPECT_EQ(std::string(buf), longtext.substr(0, strlen(buf)));
}

TEST_F(EditTest, TextsSelectionAndLimits)
{
    EXPECT_TRUE(SetWindowTextA(edit, "http://a/b"));
    EXPECT_EQ(changes(), 1); // a single-line field tells of the program's text too
    char small[5];
    EXPECT_EQ(GetWindowTextA(edit, small, sizeof small), 4);
    EXPECT_STREQ(small, "http");
    SendMessageA(edit, EM_SETSEL, 2, -1);
    EXPECT_EQ(sel(), std::make_pair((DWORD)2, (DWORD)10));
    SendMessageA(edit, EM_SETSEL, (WPARAM)-1, 0);
    EXPECT_EQ(sel().first, sel().second);
    SendMessageA(edit, EM_SETSEL, 50, 60); // past the end: clamped
    EXPECT_EQ(sel(), std::make_pair((DWORD)10, (DWORD)10));
    // Selection ends inside a character move to its start.
    SetWindowTextA(edit, "视频");
    SendMessageA(edit, EM_SETSEL, 1, 4);
    EXPECT_EQ(sel(), std::make_pair((DWORD)0, (DWORD)3));
    // The limit holds for typing and pasting, not for the program's own text.
    SetWindowTextA(edit, "");
    SendMessageA(edit, EM_LIMITTEXT, 5, 0);
    EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 5);
    type("abcdefgh");
    EXPECT_EQ(text(), "abcde");
    SetWindowTextA(edit, "0123456789");
    EXPECT_EQ(text(), "0123456789");
    SendMessageA(edit, EM_LIMITTEXT, 0, 0);
    EXPECT_GT(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 1000000);
    // A text longer than 1023 characters reads back cut to the caller's buffer.
    std::string big(1500, 'u');
    SetWindowTextA(edit, big.c_str());
    char buf[1024];
    EXPECT_EQ(GetWindowTextA(edit, buf, sizeof buf), 1023);
    EXPECT_EQ(std::string(buf), big.substr(0, 1023));
}

TEST_F(EditTest, ReadOnlyFieldSelectsAndCopiesButDoesNotChange)
{
    HWND ro = make_control(WC_EDITA, "fixed text", WS_BORDER | ES_READONLY, top, 20, 60, 200, 22, 1009);
    SetFocus(ro);
    test_pump_until_idle();
    parent_events().clear();
    type("abc");
    key_press(VK_BACK);
    chord(VK_CONTROL, 'A');
    chord(VK_CONTROL, 'C');
    chord(VK_CONTROL, 'X');
    char buf[64];
    GetWindowTextA(ro, buf, sizeof buf);
    EXPECT_STREQ(buf, "fixed text");
    EXPECT_EQ(test_clipboard_text(buf, sizeof buf), 10);
    for (const ParentEvent& e : events_with(WM_COMMAND))
        EXPECT_NE(e.code, (UINT)EN_CHANGE);
}

} // namespace

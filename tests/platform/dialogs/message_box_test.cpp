// Message boxes: the keys and the close box, the buttons of each type, UTF-8 text that wraps,
// centring on the owner or the screen, the owner disabled meanwhile, the icon.
#include "dialog_test_support.h"

#include <cstdint>

namespace
{

class MessageBoxTest : public DialogTest
{
};

// Reads at most 511 bytes of window text plus the terminating NUL.
std::string window_text(HWND h)
{
    char buf[512] = {0};
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

// Uses integer halving, so a rectangle from 10 to 21 has its centre at 15.
POINT centre_of(HWND h)
{
    RECT r;
    GetWindowRect(h, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void click(HWND button)
{
    POINT p = centre_of(button);
    // Button 0 is pressed and then released at the centre, which makes one click.
    test_inject_mouse_button(0, 1, p.x, p.y);
    test_inject_mouse_button(0, 0, p.x, p.y);
}

TEST_F(MessageBoxTest, EnterEscapeAndTheCloseBoxAllGiveIdokForAnOkBox)
{
    const char* const ways[] = {"enter", "escape", "close", "click"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        modal_answer() = [&](HWND box) {
            // "close" sends the close request to the box, and "click" presses OK with the mouse.
            if (strcmp(way, "enter") == 0)
                key_press(VK_RETURN);
            else if (strcmp(way, "escape") == 0)
                key_press(VK_ESCAPE);
            else if (strcmp(way, "close") == 0)
                test_request_close(box);
            else
                click(GetDlgItem(box, IDOK));
        };
        EXPECT_EQ(MessageBoxA(owner, "Can not play this file", "Error", MB_OK | MB_ICONERROR), IDOK);
    }
    // The test expects one recorded modal window for each of the four boxes shown above.
    EXPECT_EQ(modal_windows().size(), 4u);
}

TEST_F(MessageBoxTest, ShowsItsTextAndCaptionAndDisablesTheOwner)
{
    // The UTF-8 Chinese text and caption check that the text control and the caption keep
    // non-ASCII bytes intact.
    const char* text = "无法播放此文件";
    std::string shown, title, button;
    int owner_enabled = -1;
    HWND box_seen = nullptr;
    modal_answer() = [&](HWND box) {
        box_seen = box;
        shown = window_text(GetDlgItem(box, 0xFFFF));
        title = window_text(box);
        button = window_text(GetDlgItem(box, IDOK));
        // The owner's state is read inside the box's loop, while the owner should still be
        // disabled.
        owner_enabled = IsWindowEnabled(owner);
        EXPECT_EQ(GetWindow(box, GW_OWNER), owner);
        EXPECT_TRUE(IsWindowVisible(box));
        EXPECT_EQ(GetFocus(), GetDlgItem(box, IDOK));
        key_press(VK_RETURN);
    };
    EXPECT_EQ(MessageBoxA(owner, text, "错误", MB_OK), IDOK);
    EXPECT_EQ(shown, text);
    EXPECT_EQ(title, "错误");
    EXPECT_EQ(button, "OK");
    EXPECT_EQ(owner_enabled, 0);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(box_seen));
    // After the box closes, the owner must be enabled and active again, and the box must be
    // destroyed.
    EXPECT_EQ(GetActiveWindow(), owner);
}

TEST_F(MessageBoxTest, IsCentredOnItsOwnerOrOnTheScreen)
{
    POINT box_centre = {};
    RECT box_rect = {};
    // The hook runs for every box in this test, so box_centre and box_rect always hold the values
    // of the last box shown.
    modal_answer() = [&](HWND box) {
        box_centre = centre_of(box);
        GetWindowRect(box, &box_rect);
        key_press(VK_RETURN);
    };
    MessageBoxA(owner, "Centred", "Warning", MB_OK | MB_ICONWARNING);
    POINT oc = centre_of(owner);
    // One pixel of slack allows for integer halving of odd sizes.
    EXPECT_LE(std::abs(box_centre.x - oc.x), 1);
    EXPECT_LE(std::abs(box_centre.y - oc.y), 1);

    // No owner: the work area of the primary display (1920 x 1080 here).
    EXPECT_EQ(MessageBoxA(nullptr, "No owner", "Warning", MB_OK), IDOK);
    EXPECT_LE(std::abs(box_centre.x - 960), 1);
    EXPECT_LE(std::abs(box_centre.y - 540), 1);

    // An owner half off the screen: the box stays on it.
    MoveWindow(owner, -600, -400, 640, 480, TRUE);
    MessageBoxA(owner, "Kept on the screen", "Warning", MB_OK);
    EXPECT_GE(box_rect.left, 0);
    EXPECT_GE(box_rect.top, 0);
}

TEST_F(MessageBoxTest, LongTextWrapsIntoSeveralLinesAndLineBreaksAreKept)
{
    std::string long_text;
    // Forty copies of "word " make 200 characters, too long to fit on one line.
    for (int i = 0; i < 40; i++)
        long_text += "word ";
    int one_line = 0, wrapped = 0, broken = 0, width = 0;
    // measure installs a hook that stores the text control's client height through height and the
    // box's client width in width. It must be called before each MessageBoxA it is meant to
    // measure.
    auto measure = [&](int* height) {
        modal_answer() = [height, &width](HWND box) {
            RECT r;
            GetClientRect(GetDlgItem(box, 0xFFFF), &r);
            *height = r.bottom;
            RECT b;
            GetClientRect(box, &b);
            width = b.right;
            key_press(VK_RETURN);
        };
    };
    measure(&one_line);
    MessageBoxA(owner, "word", "c", MB_OK);
    measure(&wrapped);
    MessageBoxA(owner, long_text.c_str(), "c", MB_OK);
    // The long text must take at least two lines, and the box must be no wider than 480.
    EXPECT_GE(wrapped, 2 * one_line);
    EXPECT_LE(width, 480);
    measure(&broken);
    MessageBoxA(owner, "line one\nline two\r\nline three", "c", MB_OK);
    // Both \n and \r\n start a new line, so the text needs at least three lines.
    EXPECT_GE(broken, 3 * one_line);
}

TEST_F(MessageBoxTest, TheButtonsOfEachType)
{
    struct Case {
        UINT type;
        std::vector<int> ids;
        int escape; // the answer to Escape (0: ignored; a click on the last button ends it then)
        int enter;
    };
    // Each case gives the type, its button ids in order, the answer to Escape and the answer to
    // Enter.
    const Case cases[] = {
        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDCANCEL, IDOK},
        {MB_YESNO, {IDYES, IDNO}, 0, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDNO},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDCANCEL, IDRETRY},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, 0, IDABORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        for (int key : {VK_ESCAPE, VK_RETURN}) {
            modal_answer() = [&](HWND box) {
                for (int id : c.ids)
                    EXPECT_TRUE(GetDlgItem(box, id)) << id;
                key_press(key);
                // When a box ignores Escape it stays up, so the hook clicks the last button to end
                // it.
                if (key == VK_ESCAPE && !c.escape)
                    click(GetDlgItem(box, c.ids.back()));
            };
            // For example, MB_YESNO with Escape has escape 0, so the expected answer is the last
            // id, IDNO.
            int want = key == VK_RETURN ? c.enter : (c.escape ? c.escape : c.ids.back());
            EXPECT_EQ(MessageBoxA(owner, "?", "c", c.type), want);
        }
    }
    // The test expects 0 for the type value 7, which it labels bad.
    EXPECT_EQ(MessageBoxA(owner, "bad type", "c", 7), 0);
}

TEST_F(MessageBoxTest, TheIconAndTheTextArePainted)
{
    uint32_t icon_pixel = 0;
    int text_dark = 0;
    modal_answer() = [&](HWND box) {
        // The pump runs first so the box has painted before its pixels are read.
        test_pump_until_idle();
        RECT ir;
        GetWindowRect(GetDlgItem(box, 20), &ir);
        POINT o = {0, 0};
        ClientToScreen(box, &o);
        // One pixel at 8,16 inside item 20's outer rectangle is read, after converting that point
        // into the box's client coordinates.
        test_read_pixels(box, ir.left - o.x + 8, ir.top - o.y + 16, 1, 1, &icon_pixel);
        HWND t = GetDlgItem(box, 0xFFFF);
        RECT tr;
        GetClientRect(t, &tr);
        std::vector<uint32_t> px((size_t)tr.right * (size_t)tr.bottom);
        test_read_pixels(t, 0, 0, tr.right, tr.bottom, px.data());
        for (uint32_t p : px)
            text_dark += ((p >> 16) & 0xff) < 128;
        key_press(VK_RETURN);
    };
    MessageBoxA(owner, "Not found or can not play this bluray disc", "Warning", MB_OK | MB_ICONERROR);
    // The error picture is red.
    EXPECT_GT((icon_pixel >> 16) & 0xff, 180u);
    EXPECT_LT((icon_pixel >> 8) & 0xff, 100u);
    // More than 50 dark pixels shows that the text was drawn.
    EXPECT_GT(text_dark, 50);
}

TEST_F(MessageBoxTest, DeadOwnersAndNullTextsAreHandled)
{
    // Creating a window and destroying it at once leaves a handle that no longer names a window.
    HWND gone = CreateWindowExA(0, "owner", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    // A dead owner makes MessageBoxA return 0.
    EXPECT_EQ(MessageBoxA(gone, "x", "y", MB_OK), 0);
    std::string title;
    modal_answer() = [&](HWND box) {
        title = window_text(box);
        key_press(VK_ESCAPE);
    };
    // Null text and caption are accepted: the test expects the caption "Error", and Escape on an
    // OK box gives IDOK.
    EXPECT_EQ(MessageBoxA(owner, nullptr, nullptr, MB_OK), IDOK);
    EXPECT_EQ(title, "Error");
}

TEST_F(MessageBoxTest, AMessageBoxOverAModalDialogReturnsToTheDialog)
{
    static const DialogItemTemplate items[] = {
        {"Button", "OK", IDOK, 7, 7, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0}};
    static const DialogTemplate t = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                     0,
                                     0,
                                     0,
                                     100,
                                     40,
                                     "Dialog",
                                     "MS Shell Dlg",
                                     8,
                                     items,
                                     1};
    int inner = 0;
    HWND dialog = nullptr;
    // The hook runs twice: first for the dialog, then, nested inside that first call, for the
    // message box that the first call opens.
    modal_answer() = [&](HWND modal) {
        if (!dialog) {
            dialog = modal;
            // The box, owned by the dialog, from inside the dialog's loop.
            inner = MessageBoxA(dialog, "inner", "c", MB_OK);
            // Once the box returns, the dialog is enabled again, while the owner stays disabled
            // because the dialog is still up.
            EXPECT_TRUE(IsWindowEnabled(dialog));
            EXPECT_FALSE(IsWindowEnabled(owner));
            // In the dialog, Escape arrives as WM_COMMAND with IDCANCEL, which proc turns into the
            // dialog's result.
            key_press(VK_ESCAPE);
            return;
        }
        // The second call is for the box, and the dialog that owns it must be disabled while the
        // box is up.
        EXPECT_FALSE(IsWindowEnabled(dialog));
        key_press(VK_RETURN);
    };
    // Any WM_COMMAND ends the dialog, using the command's low word as the result.
    auto proc = [](HWND d, UINT msg, WPARAM wparam, LPARAM) -> INT_PTR {
        if (msg == WM_COMMAND)
            EndDialog(d, LOWORD(wparam));
        return msg == WM_COMMAND;
    };
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, owner, proc, 0), IDCANCEL);
    EXPECT_EQ(inner, IDOK);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

} // namespace

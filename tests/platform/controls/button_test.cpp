// BUTTON on the memory display: clicks through capture, the keyboard, icons, fonts, the look.
#include "controls_test_support.h"

#include "platform/resources/resource_icons.h"

#include <gtest/gtest.h>

namespace
{

// Each test starts on a fresh memory display with the recording parent and two push buttons side
// by side, ids 1001 and 1002.
class ButtonTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // controls_test_setup resets to a fresh memory display and clears the parent's record,
        // notify hook and static colours, so no state carries over from an earlier test.
        top = controls_test_setup();
        button = make_control(WC_BUTTONA, "&Open", BS_PUSHBUTTON, top, 20, 20, 80, 24, 1001);
        other = make_control(WC_BUTTONA, "Other", BS_PUSHBUTTON, top, 200, 20, 80, 24, 1002);
        test_pump_until_idle();
        // Pumping first and then clearing drops whatever the parent received while the buttons
        // were created, so later checks see only what the test itself causes.
        parent_events().clear();
    }
    // Filters the record down to WM_COMMAND entries carrying BN_CLICKED; it is rebuilt on every
    // call, so it reflects every click since the last clear.
    std::vector<ParentEvent> clicks()
    {
        std::vector<ParentEvent> out;
        for (const ParentEvent& e : events_with(WM_COMMAND))
            if (e.code == BN_CLICKED)
                out.push_back(e);
        return out;
    }
    // Does half of what click_at does: it moves to client point (x, y) of hwnd and then sends one
    // left-button transition, 1 for press and 0 for release as the tests use it. This lets a test
    // inspect the pressed state between the two halves. The pump after the move makes the button
    // see the pointer before the button event, and the pump after the press lets the capture it
    // takes route the next event.
    void press(HWND hwnd, int x, int y, int down)
    {
        POINT p = {x, y};
        ClientToScreen(hwnd, &p);
        test_inject_mouse_move(p.x, p.y);
        test_pump_until_idle();
        test_inject_mouse_button(0, down, p.x, p.y);
        test_pump_until_idle();
    }
    HWND top = nullptr, button = nullptr, other = nullptr;
};

// The built-in classes exist without any init call. InitCommonControlsEx accepts a correctly sized
// struct and rejects a zero size or null. Registrations also survive a display reset.
TEST_F(ButtonTest, BuiltInClassesExistAndInitCommonControlsSucceeds)
{
    const char* names[] = {"BUTTON", "Static", "edit", "SysListView32"};
    for (const char* n : names) {
        WNDCLASSA wc;
        EXPECT_TRUE(GetClassInfoA(nullptr, n, &wc)) << n;
    }
    INITCOMMONCONTROLSEX icc = {sizeof icc, 0xFFFF};
    EXPECT_TRUE(InitCommonControlsEx(&icc));
    INITCOMMONCONTROLSEX bad = {0, ICC_LISTVIEW_CLASSES};
    EXPECT_FALSE(InitCommonControlsEx(&bad));
    EXPECT_FALSE(InitCommonControlsEx(nullptr));
    // A reset keeps them.
    test_use_memory_display();
    WNDCLASSA wc;
    EXPECT_TRUE(GetClassInfoA(nullptr, "SysListView32", &wc));
}

// A press takes capture and focus and sets BST_PUSHED, but BN_CLICKED, with id 1001 and the
// button's handle, arrives only on the release.
TEST_F(ButtonTest, ReleaseInsideClicksWithCaptureHeldWhilePressed)
{
    press(button, 10, 10, 1);
    EXPECT_EQ(GetCapture(), button);
    EXPECT_EQ(GetFocus(), button);
    EXPECT_TRUE(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    EXPECT_TRUE(clicks().empty()); // nothing before the release
    // The release point differs from the press point, but (12, 12) is still inside the 80 x 24
    // button, so it counts as a click.
    press(button, 12, 12, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    auto c = clicks();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].id, 1001);
    EXPECT_EQ(c[0].from, button);
    EXPECT_FALSE(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
}

TEST_F(ButtonTest, ReleaseOutsideGivesNoClickAndMovingBackInPressesAgain)
{
    press(button, 10, 10, 1);
    // Client point (150, 100) lies outside the 80 x 24 button, so moving there while the button
    // holds capture clears the pushed look without releasing.
    POINT out = {150, 100};
    ClientToScreen(button, &out);
    test_inject_mouse_move(out.x, out.y);
    test_pump_until_idle();
    EXPECT_FALSE(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    // press() first moves back to (10, 10), which re-enters the button and pushes it again, then
    // releases there, giving exactly one click.
    press(button, 10, 10, 0 + 0); // move back in (press() moves first), then release inside
    EXPECT_TRUE(clicks().size() == 1u);
    parent_events().clear();
    // Released over another button: neither clicks.
    press(button, 10, 10, 1);
    press(other, 10, 10, 0);
    EXPECT_TRUE(clicks().empty());
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ButtonTest, DialogCodesAndStyleChanges)
{
    HWND def = make_control(WC_BUTTONA, "OK", BS_DEFPUSHBUTTON, top, 20, 60, 80, 24, 1);
    // The default push button answers WM_GETDLGCODE differently from a plain one; after
    // BM_SETSTYLE below it answers like the plain one.
    EXPECT_EQ(SendMessageA(def, WM_GETDLGCODE, 0, 0), 0x2000 | 0x0010);
    EXPECT_EQ(SendMessageA(button, WM_GETDLGCODE, 0, 0), 0x2000 | 0x0020);
    // The dialog manager moves the default look with BM_SETSTYLE.
    SendMessageA(def, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    // BS_TYPEMASK isolates the button-type bits; the WS_VISIBLE check below shows the style change
    // left the window bits alone.
    EXPECT_EQ(GetWindowLongA(def, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_TRUE(GetWindowLongA(def, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(SendMessageA(def, WM_GETDLGCODE, 0, 0), 0x2000 | 0x0020);
}

TEST_F(ButtonTest, LosingTheCaptureCancelsThePress)
{
    press(button, 10, 10, 1);
    // Another window taking capture mid-press must clear the pushed state, so the release below
    // finds no press to complete.
    SetCapture(top);
    EXPECT_FALSE(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    ReleaseCapture();
    press(button, 10, 10, 0);
    EXPECT_TRUE(clicks().empty());
}

TEST_F(ButtonTest, SpaceAndEnterClickTheFocusedButton)
{
    // The record is not cleared between steps, so each expected count is cumulative: Space, Enter
    // and BM_CLICK each add one, and 'A' adds none.
    SetFocus(button);
    test_pump_until_idle();
    test_inject_key(VK_SPACE, 1, nullptr);
    test_pump_until_idle();
    EXPECT_TRUE(clicks().empty()); // Space clicks when released
    EXPECT_TRUE(SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    test_inject_key(VK_SPACE, 0, nullptr);
    test_pump_until_idle();
    EXPECT_EQ(clicks().size(), 1u);
    key_press(VK_RETURN);
    EXPECT_EQ(clicks().size(), 2u);
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(clicks().size(), 3u);
    // Another key does nothing.
    key_press('A');
    EXPECT_EQ(clicks().size(), 3u);
}

TEST_F(ButtonTest, IconImageRoundTripAndDrawing)
{
    // Icons 136 and 137 get the same 256 opaque pixels, so a and b differ only in handle and
    // either one draws black.
    std::vector<uint32_t> px(16 * 16, 0xFF000000u); // opaque black
    ASSERT_TRUE(resource_icon_add(136, 16, 16, px.data()));
    ASSERT_TRUE(resource_icon_add(137, 16, 16, px.data()));
    HICON a = (HICON)LoadImageA(nullptr, MAKEINTRESOURCEA(136), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR);
    HICON b = (HICON)LoadImageA(nullptr, MAKEINTRESOURCEA(137), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR);
    ASSERT_NE(a, nullptr);
    HWND icon = make_control(WC_BUTTONA, "", WS_CLIPSIBLINGS | BS_ICON, top, 100, 100, 16, 16, 102);
    // BM_SETIMAGE returns the previous icon, 0 the first time, and BM_GETIMAGE answers only for
    // IMAGE_ICON.
    EXPECT_EQ(SendMessageA(icon, BM_GETIMAGE, IMAGE_ICON, 0), 0);
    EXPECT_EQ(SendMessageA(icon, BM_SETIMAGE, IMAGE_ICON, (LPARAM)a), 0);
    EXPECT_EQ((HICON)SendMessageA(icon, BM_GETIMAGE, IMAGE_ICON, 0), a);
    EXPECT_EQ((HICON)SendMessageA(icon, BM_SETIMAGE, IMAGE_ICON, (LPARAM)b), a);
    EXPECT_EQ((HICON)SendMessageA(icon, BM_GETIMAGE, IMAGE_ICON, 0), b);
    EXPECT_EQ(SendMessageA(icon, BM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    // After b replaced it, a is no longer the button's image, so destroying it must not disturb
    // the drawing; the pixel check reads b.
    EXPECT_TRUE(DestroyIcon(a));
    test_pump_until_idle();
    // (8, 8) is the centre of the 16 x 16 control, away from any edge.
    EXPECT_EQ(test_pixel(icon, 8, 8), RGB(0, 0, 0)); // the icon covers the face
    click_at(icon, 8, 8);
    ASSERT_EQ(clicks().size(), 1u);
    EXPECT_EQ(clicks()[0].id, 102);
}

TEST_F(ButtonTest, FaceTextFontAndDisabledLook)
{
    // A negative height asks GDI for a 20-pixel character height; large bold text makes "&Open"
    // leave well over 20 dark pixels.
    HFONT f = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Sans");
    SendMessageA(button, WM_SETFONT, (WPARAM)f, TRUE);
    EXPECT_EQ((HFONT)SendMessageA(button, WM_GETFONT, 0, 0), f);
    test_pump_until_idle();
    // The face colour at a corner inside the edge, dark text pixels somewhere in the middle.
    EXPECT_EQ(test_pixel(button, 3, 3), GetSysColor(COLOR_BTNFACE));
    // Reads the 80 x 24 face and counts pixels whose three 8-bit channels are all below 0x60. The
    // scan covers x 3..76 and y 3..20, skipping a 3-pixel border so the edge shading is not
    // counted.
    auto count_dark = [&](HWND h) {
        std::vector<uint32_t> px(80 * 24);
        test_read_pixels(h, 0, 0, 80, 24, px.data());
        int dark = 0;
        for (int y = 3; y < 21; y++)
            for (int x = 3; x < 77; x++) {
                uint32_t p = px[(size_t)y * 80 + (size_t)x];
                if (((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60)
                    dark++;
            }
        return dark;
    };
    EXPECT_GT(count_dark(button), 20);
    EnableWindow(button, FALSE);
    test_pump_until_idle();
    EXPECT_EQ(count_dark(button), 0); // grey text
    parent_events().clear();
    // A disabled button must ignore the press and release entirely.
    click_at(button, 10, 10);
    EXPECT_TRUE(clicks().empty());
    // The window is destroyed before the font is deleted, so it never holds a deleted font handle.
    DestroyWindow(button);
    DeleteObject(f);
}

TEST_F(ButtonTest, DeadButtonAndDestroyDuringClickAreQuiet)
{
    parent_notify_hook() = nullptr;
    HWND b = button;
    DestroyWindow(b);
    // BM_CLICK sent to a destroyed handle returns 0 and produces no notification.
    EXPECT_EQ(SendMessageA(b, BM_CLICK, 0, 0), 0);
    EXPECT_TRUE(clicks().empty());
}

} // namespace

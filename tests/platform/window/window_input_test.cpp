// Input routing on the memory display: hit testing along the stacking order, disabled windows,
// capture, double clicks, the context menu's default processing, focus and keys.
#include "window_test_support.h"

#include <gtest/gtest.h>

namespace
{

class WindowInput : public ::testing::Test
{
  protected:
    // b is created after a, which puts it above a where they overlap. The creation messages are
    // pumped and cleared so each test's log starts empty.
    void SetUp() override
    {
        test_use_memory_display();
        register_test_class("dbl", CS_DBLCLKS, nullptr);
        register_test_class("plain", 0, nullptr);
        // top at screen (100, 100); child a at (10, 10) 50 x 50; b overlaps a's lower right.
        top = make_top("dbl", 100, 100, 200, 200);
        a = make_child("dbl", top, 10, 10, 50, 50);
        b = make_child("plain", top, 40, 40, 50, 50);
        test_pump_until_idle();
        log_clear();
    }
    // The mouse messages delivered, as (window, message, x, y).
    struct Mouse {
        HWND hwnd;
        UINT msg;
        int x, y;
        WPARAM wparam;
    };
    // Only client-area messages from WM_MOUSEFIRST through WM_MBUTTONDBLCLK are kept, so
    // non-client and wheel messages fall outside. x and y are decoded as signed values.
    std::vector<Mouse> mouse_log()
    {
        std::vector<Mouse> out;
        for (const LoggedMessage& m : message_log())
            if (m.msg >= WM_MOUSEFIRST && m.msg <= WM_MBUTTONDBLCLK)
                out.push_back(Mouse{m.hwnd, m.msg, GET_X_LPARAM(m.lparam), GET_Y_LPARAM(m.lparam), m.wparam});
        return out;
    }
    // A press then a release at the same screen point; by the messages the tests expect, button 0
    // is the left button and 1 the right.
    void click(int button, int x, int y)
    {
        test_inject_mouse_button(button, 1, x, y);
        test_inject_mouse_button(button, 0, x, y);
    }
    HWND top = nullptr, a = nullptr, b = nullptr;
};

TEST_F(WindowInput, MouseGoesToTheDeepestWindowAlongTheStackingOrder)
{
    test_inject_mouse_move(100 + 45, 100 + 45);   // a and b overlap here; b is above
    test_inject_mouse_move(100 + 15, 100 + 15);   // only a
    test_inject_mouse_move(100 + 150, 100 + 150); // top itself
    test_inject_mouse_move(50, 50);               // outside every window
    test_pump_until_idle();
    auto m = mouse_log();
    // Four moves give three messages, because the point outside every window goes nowhere.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].hwnd, b);
    // Coordinates are client-relative: 145 minus top's 100 minus b's 40 gives 5, and for a, 115 -
    // 100 - 10 also gives 5.
    EXPECT_EQ(m[0].x, 5);
    EXPECT_EQ(m[0].y, 5);
    EXPECT_EQ(m[1].hwnd, a);
    EXPECT_EQ(m[1].x, 5);
    EXPECT_EQ(m[2].hwnd, top);
    // Over top itself, 250 - 100 = 150, so top's client area starts at its window origin.
    EXPECT_EQ(m[2].x, 150);
    POINT p = {100 + 45, 100 + 45};
    EXPECT_EQ(WindowFromPoint(p), b);
}

TEST_F(WindowInput, DisabledWindowsPassMouseToTheirEnabledAncestor)
{
    // inner sits at b's (20, 20), which is screen (160, 160), so the move to (165, 165) lands on
    // it.
    HWND inner = make_child("plain", b, 20, 20, 10, 10);
    test_pump_until_idle();
    log_clear();
    EnableWindow(b, FALSE);
    EXPECT_FALSE(IsWindowEnabled(b));
    test_inject_mouse_move(100 + 45, 100 + 45); // over disabled b
    test_inject_mouse_move(100 + 65, 100 + 65); // over inner, a child of disabled b
    test_pump_until_idle();
    auto m = mouse_log();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].hwnd, top) << "b is disabled: its parent gets the move";
    // The move is reported in top's client coordinates: 145 - 100 = 45.
    EXPECT_EQ(m[0].x, 45);
    EXPECT_EQ(m[0].y, 45);
    EXPECT_EQ(m[1].hwnd, top) << "a disabled window takes its children with it";
    EXPECT_EQ(m[1].x, 65);
    EnableWindow(b, TRUE);
    log_clear();
    test_inject_mouse_move(100 + 65, 100 + 65);
    test_pump_until_idle();
    ASSERT_EQ(mouse_log().size(), 1u);
    // Once b is enabled again, inner gets its own moves.
    EXPECT_EQ(mouse_log()[0].hwnd, inner);
    // A disabled top-level window blocks its whole tree.
    log_clear();
    // EnableWindow returns whether the window was already disabled: FALSE when disabling here,
    // TRUE when re-enabling below.
    EXPECT_FALSE(EnableWindow(top, FALSE));
    test_inject_mouse_move(100 + 15, 100 + 15);
    click(0, 100 + 15, 100 + 15);
    test_pump_until_idle();
    // Neither the moves nor the click reach a, and top receives nothing either.
    EXPECT_TRUE(mouse_log().empty());
    EXPECT_TRUE(EnableWindow(top, TRUE)) << "it was disabled";
}

TEST_F(WindowInput, CaptureTakesEveryMouseMessageWithSignedCoordinates)
{
    // SetCapture returns the window that had the capture before, none at first.
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(GetCapture(), a);
    test_inject_mouse_move(100 + 150, 100 + 150);
    test_inject_mouse_move(20, 30); // left of and above the whole window
    test_pump_until_idle();
    auto m = mouse_log();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].hwnd, a);
    // Captured messages use a's client coordinates even outside a. a's origin is at screen 110, so
    // 250 gives 140 and 20 gives -90, which GET_X_LPARAM keeps negative.
    EXPECT_EQ(m[0].x, 140);
    EXPECT_EQ(m[1].hwnd, a);
    EXPECT_EQ(m[1].x, 20 - 110);
    EXPECT_EQ(m[1].y, 30 - 110);
    log_clear();
    SetCapture(b);
    auto changed = log_filter({WM_CAPTURECHANGED});
    // Moving the capture to b sends WM_CAPTURECHANGED to a, the window losing it.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].first, a);
    ReleaseCapture();
    // Releasing sends a second WM_CAPTURECHANGED and leaves no capture window.
    EXPECT_EQ(log_filter({WM_CAPTURECHANGED}).size(), 2u);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowInput, DoubleClicksOnlyForClassesThatAskAndWithinTimeAndDistance)
{
    struct Case {
        HWND target;
        int dx;
        unsigned gap_ms;
        UINT second_press;
    };
    // Each case clicks at (10, 10), waits gap_ms, then clicks dx pixels to the right. A double
    // click comes only within 4 pixels and under 500 ms, as the cases show.
    const Case cases[] = {
        {nullptr, 0, 100, WM_LBUTTONDBLCLK}, // a (CS_DBLCLKS), quick and still
        {nullptr, 4, 400, WM_LBUTTONDBLCLK}, // within 4 pixels and 500 ms
        {nullptr, 5, 100, WM_LBUTTONDOWN},   // too far
        {nullptr, 0, 600, WM_LBUTTONDOWN},   // too slow
    };
    for (const Case& c : cases) {
        // A fresh display and window per case keeps one case's clicks from pairing with the next
        // case's.
        test_use_memory_display();
        register_test_class("dbl", CS_DBLCLKS, nullptr);
        HWND t = make_top("dbl", 0, 0, 100, 100);
        test_pump_until_idle();
        log_clear();
        click(0, 10, 10);
        test_advance_clock(c.gap_ms);
        click(0, 10 + c.dx, 10);
        test_pump_until_idle();
        auto m = mouse_log();
        // Down, up, second press, up.
        ASSERT_EQ(m.size(), 4u);
        EXPECT_EQ(m[0].msg, (UINT)WM_LBUTTONDOWN);
        EXPECT_EQ(m[2].msg, c.second_press) << "dx " << c.dx << " gap " << c.gap_ms;
        EXPECT_EQ(m[3].msg, (UINT)WM_LBUTTONUP);
        (void)t;
    }
    // A class without CS_DBLCLKS gets two presses; a third quick press after a double click starts over.
    click(0, 100 + 80, 100 + 80);
    // SetUp rebuilds top, a and b and clears the log, so only the clicks after it are counted.
    SetUp();
    // Screen (180, 180) is inside b, which covers screen 140 to 189.
    click(0, 100 + 80, 100 + 80); // b: plain class
    click(0, 100 + 80, 100 + 80);
    click(0, 100 + 15, 100 + 15); // a: double-click class
    click(0, 100 + 15, 100 + 15);
    click(0, 100 + 15, 100 + 15);
    test_pump_until_idle();
    std::vector<UINT> presses;
    for (const Mouse& m : mouse_log())
        if (m.msg == WM_LBUTTONDOWN || m.msg == WM_LBUTTONDBLCLK)
            presses.push_back(m.msg);
    // b's plain class turns its two presses into two downs. On a the second press is a double
    // click, and the third starts over as a plain down.
    std::vector<UINT> want = {WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK,
                              WM_LBUTTONDOWN};
    EXPECT_EQ(presses, want);
}

TEST_F(WindowInput, ButtonFlagsAndRightClickContextMenuGoesUpToTheParent)
{
    // Press, a one-pixel move with the button held, then release: MK_LBUTTON is set in the first
    // two and cleared in the release.
    test_inject_mouse_button(0, 1, 100 + 15, 100 + 15);
    test_inject_mouse_move(100 + 16, 100 + 15);
    test_inject_mouse_button(0, 0, 100 + 16, 100 + 15);
    test_pump_until_idle();
    auto m = mouse_log();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].wparam & MK_LBUTTON, (WPARAM)MK_LBUTTON);
    EXPECT_EQ(m[1].wparam & MK_LBUTTON, (WPARAM)MK_LBUTTON) << "a move while the button is held";
    EXPECT_EQ(m[2].wparam & MK_LBUTTON, 0u);
    log_clear();
    // Screen (115, 120) is a's client point (5, 10); WM_CONTEXTMENU carries the screen point
    // instead.
    click(1, 100 + 15, 100 + 20); // right click on child a
    test_pump_until_idle();
    std::vector<LoggedMessage> menus;
    for (const LoggedMessage& l : message_log())
        if (l.msg == WM_CONTEXTMENU)
            menus.push_back(l);
    ASSERT_EQ(menus.size(), 2u) << "the child's default processing passes it to the parent";
    EXPECT_EQ(menus[0].hwnd, a);
    EXPECT_EQ(menus[1].hwnd, top);
    EXPECT_EQ((HWND)menus[1].wparam, a) << "wParam still names the window clicked";
    EXPECT_EQ(GET_X_LPARAM(menus[1].lparam), 115) << "screen coordinates";
    EXPECT_EQ(GET_Y_LPARAM(menus[1].lparam), 120);
}

TEST_F(WindowInput, FocusAndKeysGoToTheFocusWindow)
{
    // SetFocus returns the previous focus window and sends WM_KILLFOCUS to it before WM_SETFOCUS
    // to a.
    EXPECT_EQ(SetFocus(a), top) << "showing the top-level window gave it the focus";
    auto f = log_filter({WM_KILLFOCUS, WM_SETFOCUS});
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], std::make_pair(top, (UINT)WM_KILLFOCUS));
    EXPECT_EQ(f[1], std::make_pair(a, (UINT)WM_SETFOCUS));
    log_clear();
    test_inject_key(VK_ESCAPE, 1, nullptr);
    test_inject_key(VK_ESCAPE, 0, nullptr);
    test_pump_until_idle();
    std::vector<LoggedMessage> keys;
    for (const LoggedMessage& l : message_log())
        if (l.msg == WM_KEYDOWN || l.msg == WM_KEYUP)
            keys.push_back(l);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].hwnd, a);
    EXPECT_EQ(keys[0].wparam, 27u);
    EXPECT_EQ(keys[1].msg, (UINT)WM_KEYUP);
    // Bit 31 of lparam marks a key release.
    EXPECT_TRUE(keys[1].lparam & (1u << 31));
    // Disabling the focus window takes the focus away; destroying it too.
    EnableWindow(a, FALSE);
    // Disabling a leaves no window with the focus rather than passing it to top.
    EXPECT_EQ(GetFocus(), nullptr);
    EnableWindow(a, TRUE);
    SetFocus(b);
    DestroyWindow(b);
    // Destroying the focused b clears the focus too.
    EXPECT_EQ(GetFocus(), nullptr);
    test_inject_key('A', 1, "a");
    test_pump_until_idle(); // no focus: the active window gets it, nothing crashes
    // The key state records the press even though no window had the focus; 0x8000 is the key-down
    // bit.
    EXPECT_EQ(GetKeyState('A') & 0x8000, 0x8000);
}

} // namespace

namespace
{

TEST(WindowInputNonClient, MenuStripAndBordersGetNonClientMessages)
{
    test_use_memory_display();
    register_test_class("rec", 0, nullptr);
    // The nonnull menu handle gives the window a menu strip SM_CYMENU pixels high at its top, so y
    // = menu / 2 hits the strip.
    HWND top = CreateWindowExA(0, "rec", "m", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                               (HMENU)(uintptr_t)0x5000, nullptr, nullptr);
    HWND child = make_child("rec", top, 10, 10, 50, 50, WS_BORDER);
    test_pump_until_idle();
    log_clear();
    int menu = GetSystemMetrics(SM_CYMENU);
    test_inject_mouse_button(0, 1, 30, menu / 2);
    test_inject_mouse_move(10, menu + 10); // the child's one-pixel border
    test_inject_mouse_move(15, menu + 15); // the child's client area
    test_pump_until_idle();
    std::vector<LoggedMessage> mouse;
    for (const LoggedMessage& m : message_log())
        if ((m.msg >= WM_NCMOUSEMOVE && m.msg <= WM_NCMBUTTONUP) ||
            (m.msg >= WM_MOUSEFIRST && m.msg <= WM_MOUSELAST))
            mouse.push_back(m);
    // Three messages in all: one non-client press and one non-client move, then one client move.
    ASSERT_EQ(mouse.size(), 3u);
    EXPECT_EQ(mouse[0].msg, (UINT)WM_NCLBUTTONDOWN);
    EXPECT_EQ(mouse[0].hwnd, top);
    // The press on the strip arrives at top as WM_NCLBUTTONDOWN with hit-test code HTMENU.
    EXPECT_EQ(mouse[0].wparam, (WPARAM)HTMENU);
    EXPECT_EQ(GET_X_LPARAM(mouse[0].lparam), 30) << "screen coordinates";
    EXPECT_EQ(mouse[1].msg, (UINT)WM_NCMOUSEMOVE);
    // The child's border is non-client area, so the move over it arrives at the child as
    // WM_NCMOUSEMOVE with HTBORDER.
    EXPECT_EQ(mouse[1].hwnd, child);
    EXPECT_EQ(mouse[1].wparam, (WPARAM)HTBORDER);
    EXPECT_EQ(mouse[2].msg, (UINT)WM_MOUSEMOVE);
    // The child's client area starts one pixel inside its border, at screen x 11, so x 15 gives 4.
    EXPECT_EQ(GET_X_LPARAM(mouse[2].lparam), 4);
    RECT r = {0, 0, 4, 8};
    // Dialog units to pixels: 4 horizontal units become 6 pixels and 8 vertical units become 13,
    // so the base units are 6 by 13.
    MapDialogRect(top, &r);
    EXPECT_EQ(r.right, 6) << "fixed dialog base units";
    EXPECT_EQ(r.bottom, 13);
}

} // namespace

namespace
{

TEST(WindowInputFocus, FocusIntoAnotherTopLevelWindowActivatesItOnce)
{
    test_use_memory_display();
    register_test_class("rec", 0, nullptr);
    HWND one = make_top("rec", 0, 0, 100, 100);
    HWND two = make_top("rec", 200, 0, 100, 100);
    HWND child = make_child("rec", one, 0, 0, 10, 10);
    EXPECT_EQ(GetActiveWindow(), two) << "the window shown last is active";
    EXPECT_EQ(GetFocus(), two);
    log_clear();
    // SetFocus into a child of the inactive window one activates one first and returns two, the
    // window that had the focus.
    EXPECT_EQ(SetFocus(child), two);
    EXPECT_EQ(GetActiveWindow(), one);
    EXPECT_EQ(GetFocus(), child);
    auto seq = log_filter({WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS});
    // two loses activation and focus; one is activated and takes the focus, then hands it on.
    std::vector<std::pair<HWND, UINT>> want = {{two, WM_ACTIVATE}, {one, WM_ACTIVATE},  {two, WM_KILLFOCUS},
                                               {one, WM_SETFOCUS}, {one, WM_KILLFOCUS}, {child, WM_SETFOCUS}};
    // Comparing the whole sequence also catches a second activation of one or a focus message sent
    // out of order.
    EXPECT_EQ(seq, want);
}

} // namespace

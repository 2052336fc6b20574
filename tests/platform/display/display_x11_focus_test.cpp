// Activation on the x11 display without a window manager: the focus events that answer the
// layer's own focus requests never hand the activation back to a window the program has since
// left, while focus given from outside (another client, as a window manager would) activates.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace
{

// Logs like the recording procedure, but keeps the window on WM_CLOSE: the tests use close
// requests sent through the server as markers in the event stream.
LRESULT focus_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    message_log().push_back(LoggedMessage{hwnd, msg, wparam, lparam});
    if (msg == WM_CLOSE)
        return 0;
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// The windows that became active, in order, since the log was cleared.
std::vector<HWND> activations(void)
{
    std::vector<HWND> out;
    for (const LoggedMessage& m : message_log())
        if (m.msg == WM_ACTIVATE && LOWORD(m.wparam) != WA_INACTIVE)
            out.push_back(m.hwnd);
    return out;
}

size_t closes(HWND hwnd)
{
    size_t n = 0;
    for (const LoggedMessage& m : message_log())
        if (m.msg == WM_CLOSE && m.hwnd == hwnd)
            n++;
    return n;
}

class DisplayX11Focus : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY") || !getenv("DISPLAY")[0])
            GTEST_SKIP() << "no X server";
        for (int tries = 0; tries < 100 && !peer; tries++) {
            peer = XOpenDisplay(nullptr);
            if (!peer)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!peer)
            GTEST_SKIP() << "no X server answers";
        ASSERT_TRUE(test_use_x11_display());
        WNDCLASSA wc = {};
        wc.lpfnWndProc = focus_proc;
        wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
        wc.lpszClassName = "focus";
        RegisterClassA(&wc);
    }
    void TearDown() override
    {
        test_use_memory_display();
        if (peer)
            XCloseDisplay(peer);
    }

    // Pumps the window code until cond holds; false when a generous watchdog runs out first.
    bool pump_until(const std::function<bool()>& cond)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            test_pump_until_idle();
            if (cond())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    ::Window x_focus(void)
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(peer, &focus, &revert);
        return focus;
    }

    bool viewable(HWND hwnd)
    {
        XWindowAttributes a;
        return XGetWindowAttributes(peer, (::Window)test_x11_window(hwnd), &a) && a.map_state == IsViewable;
    }

    // A marker through the server: once the window code has read it, it has read (and acted
    // on) every event the server generated before it, focus events included.
    bool fence(HWND hwnd)
    {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = (::Window)test_x11_window(hwnd);
        e.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(peer, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        size_t before = closes(hwnd);
        XSendEvent(peer, e.xclient.window, False, NoEventMask, &e);
        XFlush(peer);
        return pump_until([&] { return closes(hwnd) > before; });
    }

    // Two shown top-level windows, the second owned by the first when owned is set (a modeless
    // dialog and the main window); the second is active and has the keyboard, and every event
    // of getting there has been read.
    void open_two(int owned)
    {
        first = CreateWindowExA(0, "focus", "first", WS_POPUP | WS_VISIBLE, 20, 20, 160, 100, nullptr,
                                nullptr, nullptr, nullptr);
        second = CreateWindowExA(0, "focus", "second", WS_POPUP | WS_VISIBLE, 220, 20, 160, 100,
                                 owned ? first : nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        first_x = (::Window)test_x11_window(first);
        second_x = (::Window)test_x11_window(second);
        ASSERT_TRUE(pump_until([&] { return viewable(first) && viewable(second) && x_focus() == second_x; }));
        ASSERT_TRUE(fence(second));
        ASSERT_EQ(GetActiveWindow(), second);
        log_clear();
    }

    void close_two(void)
    {
        DestroyWindow(second);
        DestroyWindow(first);
        test_pump_until_idle();
    }

    Display* peer = nullptr; // another client's connection: sees and does what a window manager would
    HWND first = nullptr;
    HWND second = nullptr;
    ::Window first_x = 0;
    ::Window second_x = 0;
};

TEST_F(DisplayX11Focus, WindowsActivatedInQuickSuccessionSettleOnTheLast)
{
    for (int owned = 0; owned <= 1; owned++) {
        SCOPED_TRACE(owned ? "a dialog and its owner" : "two unowned windows");
        open_two(owned);
        // Both requests reach the server before the window code reads the focus events of
        // the first: those events now tell of a window the program has already left.
        SetActiveWindow(first);
        SetActiveWindow(second);
        ASSERT_EQ(activations(), (std::vector<HWND>{first, second}));
        for (int round = 0; round < 3; round++) {
            ASSERT_TRUE(fence(second));
            ASSERT_TRUE(pump_until([&] { return x_focus() == second_x; })) << "round " << round;
        }
        ASSERT_TRUE(fence(second));
        EXPECT_EQ(activations(), (std::vector<HWND>{first, second})) << "activations must settle";
        EXPECT_EQ(GetActiveWindow(), second);
        EXPECT_EQ(x_focus(), second_x);
        close_two();
    }
}

TEST_F(DisplayX11Focus, FocusGivenFromOutsideActivatesAndStays)
{
    open_two(0);
    XSetInputFocus(peer, first_x, RevertToParent, CurrentTime);
    XSync(peer, False);
    ASSERT_TRUE(pump_until([&] { return GetActiveWindow() == first; }));
    ASSERT_TRUE(fence(first));
    EXPECT_EQ(activations(), (std::vector<HWND>{first}));
    EXPECT_EQ(x_focus(), first_x);

    // Quick changes from outside: the last one wins, and the window code does not send the
    // keyboard back to an earlier one while catching up.
    for (int rounds = 1; rounds <= 2; rounds++) {
        log_clear();
        for (int i = 0; i < rounds; i++) {
            XSetInputFocus(peer, second_x, RevertToParent, CurrentTime);
            XSetInputFocus(peer, first_x, RevertToParent, CurrentTime);
        }
        XSync(peer, False);
        ASSERT_TRUE(fence(first));
        ASSERT_TRUE(fence(first));
        EXPECT_EQ(activations().size(), (size_t)(2 * rounds));
        EXPECT_EQ(GetActiveWindow(), first);
        EXPECT_EQ(x_focus(), first_x);
    }
    close_two();
}

TEST_F(DisplayX11Focus, GrabsAndThePointerFollowingFocusDoNotActivate)
{
    open_two(0);
    // Another client grabs the keyboard on the first window (a window manager's key binding):
    // it gets FocusIn of mode NotifyGrab, then NotifyUngrab goes back to the second.
    ASSERT_EQ(XGrabKeyboard(peer, first_x, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(peer, False);
    ASSERT_TRUE(fence(second));
    EXPECT_TRUE(activations().empty());
    EXPECT_EQ(GetActiveWindow(), second);
    XUngrabKeyboard(peer, CurrentTime);
    XSync(peer, False);
    ASSERT_TRUE(fence(second));
    EXPECT_TRUE(activations().empty());
    EXPECT_EQ(GetActiveWindow(), second);

    // With the focus following the pointer, the window under it gets FocusIn of detail
    // NotifyPointer: keys go there, but nobody chose it.
    XWarpPointer(peer, None, first_x, 0, 0, 0, 0, 30, 30);
    XSetInputFocus(peer, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(peer, False);
    ASSERT_TRUE(fence(second));
    EXPECT_TRUE(activations().empty());
    EXPECT_EQ(GetActiveWindow(), second);
    close_two();
}

} // namespace

// The message queue: retrieval order, filters, posted messages to dead windows, quit, sending,
// timers and key translation, on the memory display.
#include "platform/display/display_backend.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

namespace
{

class MessageQueue : public ::testing::Test
{
  protected:
    // Each test starts on a fresh memory display with class "rec" and one top-level window whose
    // creation messages are pumped and cleared from the log.
    void SetUp() override
    {
        test_use_memory_display();
        register_test_class("rec", 0, nullptr);
        top = make_top("rec", 0, 0, 100, 100);
        test_pump_until_idle();
        log_clear();
    }
    HWND top = nullptr;
};

TEST_F(MessageQueue, PostedThenQuitThenPaintThenTimer)
{
    SetTimer(top, 1, 10, nullptr);
    // Advancing 20 ms makes the 10 ms timer due before any message is read.
    test_advance_clock(20);
    InvalidateRect(top, nullptr, FALSE);
    PostQuitMessage(3);
    PostMessageA(top, WM_USER + 1, 11, 22);
    PostMessageA(nullptr, WM_USER + 2, 0, 0);
    MSG m;
    // Although the timer, the paint and the quit were set up first, the posted messages come out
    // before them, in posting order, followed by WM_QUIT, then WM_PAINT, then WM_TIMER.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 1);
    EXPECT_EQ(m.wParam, 11u);
    EXPECT_EQ(m.lParam, 22);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 2);
    EXPECT_EQ(m.hwnd, nullptr) << "a thread message";
    // GetMessageA returns 0 for WM_QUIT but still fills m, and the paint and timer stay queued
    // behind it.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, (UINT)WM_PAINT);
    // Dispatching lets the default processing validate the window, so no second WM_PAINT is
    // returned.
    DispatchMessageA(&m);
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, (UINT)WM_TIMER);
    EXPECT_EQ(m.wParam, 1u);
    // The timer has fired once and the clock is not advanced again, so it is not due.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        << "the paint was validated, the timer rescheduled";
}

TEST_F(MessageQueue, RangeAndWindowFiltersAndNoRemove)
{
    HWND other = make_top("rec", 0, 0, 10, 10);
    HWND child = make_child("rec", top, 0, 0, 10, 10);
    test_pump_until_idle();
    PostMessageA(other, WM_USER, 0, 0);
    PostMessageA(child, WM_USER + 5, 0, 0);
    PostMessageA(top, WM_COMMAND, 0, 0);
    MSG m;
    // The filter on top matches its child but not other, even though other was posted first;
    // PM_NOREMOVE leaves the child's message queued for later.
    ASSERT_TRUE(PeekMessageA(&m, top, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.hwnd, child) << "a window filter takes its descendants too";
    // A range filter takes a message from the middle of the queue, and the others keep their
    // order.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_COMMAND);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, other) << "the unfiltered queue keeps the posting order";
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, child);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueue, MessagesPostedToAWindowDestroyedSinceAreDropped)
{
    HWND doomed = make_top("rec", 0, 0, 10, 10);
    PostMessageA(doomed, WM_USER, 1, 0);
    PostMessageA(top, WM_USER, 2, 0);
    // Both messages are queued before the destroy, so the pump meets one addressed to a window
    // that no longer exists and must drop it rather than deliver it.
    DestroyWindow(doomed);
    log_clear();
    test_pump_until_idle();
    auto users = log_filter({WM_USER});
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].first, top);
}

// Largest wparam seen, which is the deepest nesting level reached.
static int depth_seen;
// Recurses through SendMessageA until wparam reaches 5. Each level adds 1 to the inner result, so
// level 5 returns 100 and level 0 returns 105.
static LRESULT reentrant_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_USER) {
        depth_seen = (int)wparam > depth_seen ? (int)wparam : depth_seen;
        if (wparam < 5)
            return SendMessageA(hwnd, WM_USER, wparam + 1, 0) + 1;
        return 100;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(MessageQueue, SendMessageIsSynchronousAndReentrant)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = reentrant_proc;
    wc.lpszClassName = "reentrant";
    RegisterClassA(&wc);
    HWND w = make_top("reentrant", 0, 0, 10, 10);
    // Each nested SendMessageA must run the procedure at once and return its value before the
    // outer level continues: 100 + 5 = 105.
    EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 105);
    EXPECT_EQ(depth_seen, 5);
}

static int timer_proc_calls;
static void count_timer(HWND, UINT, UINT_PTR, DWORD)
{
    timer_proc_calls++;
}

TEST_F(MessageQueue, TimersAreCoalescedAndKilled)
{
    SetTimer(top, 9, 100, nullptr);
    test_pump_until_idle();
    EXPECT_TRUE(log_filter({WM_TIMER}).empty()) << "not due yet";
    test_advance_clock(1000); // ten periods late
    test_pump_until_idle();
    EXPECT_EQ(log_filter({WM_TIMER}).size(), 1u) << "a late timer gives one message";
    // The log has not been cleared since SetUp, so counts are cumulative: one more period makes 2.
    test_advance_clock(100);
    test_pump_until_idle();
    EXPECT_EQ(log_filter({WM_TIMER}).size(), 2u);
    EXPECT_TRUE(KillTimer(top, 9));
    // 500 ms would be five periods of the killed timer, yet the count stays 2.
    test_advance_clock(500);
    test_pump_until_idle();
    EXPECT_EQ(log_filter({WM_TIMER}).size(), 2u);
    // A second kill of the same id finds no timer.
    EXPECT_FALSE(KillTimer(top, 9));
    // A timer procedure is called by DispatchMessageA instead of the window procedure.
    SetTimer(top, 10, 50, count_timer);
    test_advance_clock(60);
    test_pump_until_idle();
    EXPECT_EQ(timer_proc_calls, 1);
    // The count stays 2, so the window procedure did not receive this WM_TIMER.
    EXPECT_EQ(log_filter({WM_TIMER}).size(), 2u);
}

TEST_F(MessageQueue, GetMessageWaitsForATimer)
{
    SetTimer(top, 3, 30, nullptr);
    MSG m;
    // The queue is empty, so GetMessageA must wait for the 30 ms timer instead of returning.
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, (UINT)WM_TIMER);
}

TEST_F(MessageQueue, InputMethodTextBecomesCharactersForTheFocusWindow)
{
    HWND child = make_child("rec", top, 0, 0, 10, 10);
    SetFocus(child);
    log_clear();
    // The text goes to the focus child as UTF-8, one byte per WM_CHAR, so joining the byte-wide
    // wparams rebuilds the same string.
    display_event_text("输入法");
    test_pump_until_idle();
    std::string typed;
    for (const LoggedMessage& m : message_log())
        if (m.msg == WM_CHAR && m.hwnd == child)
            typed.push_back((char)m.wparam);
    EXPECT_EQ(typed, "输入法");
}

TEST_F(MessageQueue, TranslateMessageMakesUtf8Characters)
{
    SetFocus(top);
    test_pump_until_idle();
    log_clear();
    // A press with text gives WM_KEYDOWN then WM_CHAR, and a release gives only WM_KEYUP.
    test_inject_key('A', 1, "a");
    test_inject_key('A', 0, nullptr);
    test_inject_key(VK_ESCAPE, 1, nullptr);
    test_inject_key('Z', 1, "中");
    test_pump_until_idle();
    std::vector<UINT> kinds;
    std::string typed;
    for (const LoggedMessage& m : message_log()) {
        if (m.msg == WM_KEYDOWN || m.msg == WM_KEYUP || m.msg == WM_CHAR)
            kinds.push_back(m.msg);
        if (m.msg == WM_CHAR)
            typed.push_back((char)m.wparam);
    }
    // Escape has no text yet still yields a WM_CHAR of 0x1b. The character 中 is three UTF-8 bytes,
    // so three WM_CHAR follow its press.
    std::vector<UINT> want = {WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYDOWN, WM_CHAR,
                              WM_KEYDOWN, WM_CHAR, WM_CHAR,  WM_CHAR};
    EXPECT_EQ(kinds, want);
    EXPECT_EQ(typed, std::string("a\x1b") + "中");
}

} // namespace

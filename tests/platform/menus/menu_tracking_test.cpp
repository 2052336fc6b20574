// Tracking menus on the memory display: popup menus and the menu bar by keyboard and by mouse,
// the notifications around them, and the messages that keep flowing meanwhile.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// The wparam of each WM_ACTION is the index of the step to run.
const UINT WM_ACTION = WM_APP + 2; // runs the next step of the test inside the menu's loop

// What probe records: the number of open popups, the bar's hot item, the hot item and menu of
// popup levels 0 and 1. A hot value of -1 means nothing is highlighted.
struct Snapshot {
    int popups;
    int bar_hot;
    int hot0;
    int hot1;
    HMENU menu0;
    HMENU menu1;
};

// The steps of a test run inside the menu's loop one after another: each step is a posted
// WM_ACTION, so the input a step injects is handled before the next step runs.
struct Session {
    std::vector<std::function<void()>> steps;
    std::vector<Snapshot> probes;
    std::vector<LoggedMessage> init_popups; // WM_INITMENUPOPUP, with the popups open at that time
    // The popup count at each WM_INITMENUPOPUP, kept parallel to init_popups.
    std::vector<int> popups_at_init;
    std::vector<LoggedMessage> commands;
    int init_menus = 0;
    // loops counts entries into a modal menu loop. modal_window is the window passed to the latest
    // entry.
    int loops = 0;
    HWND modal_window = nullptr;
};

// Set in SetUp and cleared in TearDown. owner_proc and the steps dereference it without a check,
// so it must be set whenever the owner window gets messages.
Session* g = nullptr;

LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_ACTION:
        // Step i posts step i + 1 only after it returns. A step that ends the menu still posts the
        // next one, which the outer pump delivers later. Indexes past the end are ignored.
        if (wparam < g->steps.size()) {
            g->steps[wparam]();
            if (wparam + 1 < g->steps.size())
                PostMessageA(hwnd, WM_ACTION, wparam + 1, 0);
        }
        return 0;
    case WM_INITMENU:
        g->init_menus++;
        // After being counted, WM_INITMENU and WM_INITMENUPOPUP still go to DefWindowProcA.
        break;
    case WM_INITMENUPOPUP:
        g->init_popups.push_back(LoggedMessage{hwnd, msg, wparam, lparam});
        g->popups_at_init.push_back(test_menu_popup_count());
        break;
    case WM_COMMAND:
        g->commands.push_back(LoggedMessage{hwnd, msg, wparam, lparam});
        // Commands are logged and not passed on, so the tests see exactly the commands that were
        // delivered.
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// on_modal does not use its window argument to find the owner, because that window may be a popup.
// It posts the steps to the owner through this global.
HWND g_owner = nullptr;

// Each entry into a menu loop counts itself and restarts the chain at step 0. Tests that start a
// second loop first replace or clear the steps.
void on_modal(HWND window, void*)
{
    g->loops++;
    g->modal_window = window;
    if (!g->steps.empty())
        PostMessageA(g_owner, WM_ACTION, 0, 0);
}

// A step that records what the open menu shows.
void probe(void)
{
    g->probes.push_back(Snapshot{test_menu_popup_count(), test_menu_hot_item(-1), test_menu_hot_item(0),
                                 test_menu_hot_item(1), test_menu_popup(0), test_menu_popup(1)});
}

void key(int vk)
{
    test_inject_key(vk, 1, nullptr);
    test_inject_key(vk, 0, nullptr);
}

POINT centre(const RECT& r)
{
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The pointer is moved before the button goes down, so the move is seen first. Press and release
// then happen at the same point.
void click(POINT p)
{
    test_inject_mouse_move(p.x, p.y);
    test_inject_mouse_button(0, 1, p.x, p.y);
    test_inject_mouse_button(0, 0, p.x, p.y);
}

// A step that clicks item `item` of open popup `level`.
std::function<void()> click_item(int level, int item)
{
    return [=] {
        RECT r;
        ASSERT_TRUE(test_menu_item_rect(level, item, &r));
        click(centre(r));
    };
}

std::function<void()> press(int vk)
{
    return [=] { key(vk); };
}

class MenuTracking : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        test_use_memory_display();
        // g is set before the window is created, so the messages sent during creation find a
        // session.
        g = &session;
        WNDCLASSA wc = {};
        wc.lpfnWndProc = owner_proc;
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = "owner";
        RegisterClassA(&wc);
        // The loop callback is installed before any menu loop can start.
        test_set_modal_loop_callback(on_modal, nullptr);

        // File: Open, separator, Beta (disabled, not grayed), Close (grayed), Recent >, Exit
        file = CreatePopupMenu();
        AppendMenuA(file, MF_STRING, 40006, "&Open File...");
        AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(file, MF_STRING | MF_DISABLED, 40041, "&Beta");
        AppendMenuA(file, MF_STRING | MF_GRAYED, 40005, "&Close File");
        recent = CreatePopupMenu();
        AppendMenuA(recent, MF_STRING, 500, "&One");
        AppendMenuA(recent, MF_STRING, 501, "&Two");
        // The positions in file are 0 Open, 1 separator, 2 Beta, 3 Close, 4 Recent and 5 Exit,
        // which are the indexes the tests expect.
        AppendMenuA(file, MF_POPUP, (UINT_PTR)recent, "&Recent");
        AppendMenuA(file, MF_STRING, 40004, "E&xit");
        view = CreatePopupMenu();
        AppendMenuA(view, MF_STRING | MF_CHECKED, 40011, "Keep Aspect Ratio");
        AppendMenuA(view, MF_STRING, 40009, "&Full Screen");
        bar = CreateMenu();
        AppendMenuA(bar, MF_POPUP, (UINT_PTR)file, "&File");
        AppendMenuA(bar, MF_POPUP, (UINT_PTR)view, "&View");
        // The window sits at screen (100, 100), so the bar's top is at y = 100.
        owner = CreateWindowExA(0, "owner", "Qv", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 640, 400,
                                nullptr, bar, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        g_owner = owner;
        test_pump_until_idle();
    }

    void TearDown() override
    {
        // The callback is removed first, so destroying the window starts no step. A bar set to
        // null by a test makes DestroyMenu fail quietly.
        test_set_modal_loop_callback(nullptr, nullptr);
        DestroyWindow(owner);
        DestroyMenu(bar);
        g = nullptr;
    }

    // The command ids of the logged WM_COMMAND messages, in the order they arrived.
    std::vector<WPARAM> commands() const
    {
        std::vector<WPARAM> ids;
        for (const LoggedMessage& m : session.commands)
            ids.push_back(m.wparam);
        return ids;
    }

    Session session;
    HMENU file = nullptr, recent = nullptr, view = nullptr, bar = nullptr;
    HWND owner = nullptr;
};

TEST_F(MenuTracking, KeyboardMovesOverSeparatorsAndDisabledItemsAndEnterChooses)
{
    // Trace: the menu opens with nothing hot (-1). Down goes to 0, Open. The next Down skips the
    // separator (1), Beta (2) and Close (3) and lands on 4, Recent. Up skips them back to 0. Up
    // again wraps to 5, Exit. Enter chooses 40004.
    session.steps = {probe,          press(VK_DOWN),  probe,
                     press(VK_DOWN), // over the separator, the disabled and the grayed item
                     probe,          press(VK_UP),    probe,
                     press(VK_UP), // wraps round to Exit
                     probe,          press(VK_RETURN)};
    ASSERT_TRUE(TrackPopupMenu(file, 0, 300, 200, 0, owner, nullptr));
    EXPECT_EQ(session.loops, 1);
    ASSERT_EQ(session.probes.size(), 5u);
    EXPECT_EQ(session.probes[0].popups, 1);
    EXPECT_EQ(session.probes[0].menu0, file);
    EXPECT_EQ(session.probes[0].hot0, -1) << "nothing is highlighted when the menu opens";
    EXPECT_EQ(session.probes[1].hot0, 0);
    EXPECT_EQ(session.probes[2].hot0, 4);
    EXPECT_EQ(session.probes[3].hot0, 0);
    EXPECT_EQ(session.probes[4].hot0, 5);
    // No WM_COMMAND arrived during the call. The command is delivered only by the pump after
    // TrackPopupMenu returns.
    EXPECT_TRUE(session.commands.empty()) << "the command is posted, not sent";
    EXPECT_FALSE(IsWindow(session.modal_window)) << "the popup is gone once TrackPopupMenu returns";
    test_pump_until_idle();
    ASSERT_EQ(commands(), std::vector<WPARAM>{40004});
    EXPECT_EQ(session.commands[0].lparam, 0);
    // The mouse capture has been released once the loop ends.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(MenuTracking, NotificationsComeBeforeThePopupOpensAndSeeItsPosition)
{
    // Two Downs reach Recent (4). Right opens Recent on its first item, Down moves to Two, and
    // Left closes the submenu, leaving Recent hot.
    session.steps = {press(VK_DOWN),  press(VK_DOWN), // Recent
                     press(VK_RIGHT), probe,          press(VK_DOWN),  probe,
                     press(VK_LEFT),  probe,          press(VK_ESCAPE)};
    ASSERT_TRUE(TrackPopupMenu(file, 0, 300, 200, 0, owner, nullptr));
    // WM_INITMENU is sent once per tracking, while WM_INITMENUPOPUP is sent once for each popup
    // that opens.
    EXPECT_EQ(session.init_menus, 1);
    ASSERT_EQ(session.init_popups.size(), 2u);
    EXPECT_EQ((HMENU)session.init_popups[0].wparam, file);
    EXPECT_EQ(LOWORD(session.init_popups[0].lparam), 0);
    EXPECT_EQ(session.popups_at_init[0], 0) << "WM_INITMENUPOPUP comes before the popup shows";
    EXPECT_EQ((HMENU)session.init_popups[1].wparam, recent);
    EXPECT_EQ(LOWORD(session.init_popups[1].lparam), 4) << "the item's position in its menu";
    EXPECT_EQ(session.popups_at_init[1], 1);
    ASSERT_EQ(session.probes.size(), 3u);
    EXPECT_EQ(session.probes[0].popups, 2);
    EXPECT_EQ(session.probes[0].menu1, recent);
    EXPECT_EQ(session.probes[0].hot1, 0) << "the keyboard opens a submenu on its first item";
    EXPECT_EQ(session.probes[1].hot1, 1);
    EXPECT_EQ(session.probes[2].popups, 1) << "Left closes the submenu";
    EXPECT_EQ(session.probes[2].hot0, 4);
    test_pump_until_idle();
    EXPECT_TRUE(session.commands.empty()) << "Escape cancels";
}

// Adds the item only while the popup is empty, so a repeated WM_INITMENUPOPUP does not add it
// twice. It then forwards to owner_proc so that the steps and logging keep working.
LRESULT filling_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_INITMENUPOPUP && GetMenuItemCount((HMENU)wparam) == 0)
        AppendMenuA((HMENU)wparam, MF_STRING | MF_CHECKED, 2100, "01 - English");
    return owner_proc(hwnd, msg, wparam, lparam);
}

TEST_F(MenuTracking, ChangesMadeOnInitMenuPopupShow)
{
    // The owner fills the popup when it is about to open.
    HMENU empty = CreatePopupMenu();
    SetWindowLongPtrA(owner, GWLP_WNDPROC, (LONG_PTR)filling_proc);
    // Down reaches the item that was added during the notification, which shows the loop uses the
    // menu as it is after the owner's changes.
    session.steps = {probe, press(VK_DOWN), press(VK_RETURN)};
    ASSERT_TRUE(TrackPopupMenu(empty, 0, 10, 10, 0, owner, nullptr));
    test_pump_until_idle();
    EXPECT_EQ(commands(), std::vector<WPARAM>{2100});
    // empty is not attached to bar, so the fixture's DestroyMenu(bar) does not cover it.
    DestroyMenu(empty);
}

TEST_F(MenuTracking, MouseChoosesAndDisabledItemsCannotBeChosen)
{
    // Clicks on the disabled item (2), the grayed item (3) and the separator (1) leave the popup
    // open. Only the click on Open (0) chooses.
    session.steps = {click_item(0, 2), probe, // disabled, not grayed: stays open
                     click_item(0, 3), probe, // grayed
                     click_item(0, 1), probe, // the separator
                     click_item(0, 0)};
    ASSERT_TRUE(TrackPopupMenu(file, 0, 300, 200, 0, owner, nullptr));
    ASSERT_EQ(session.probes.size(), 3u);
    for (const Snapshot& s : session.probes)
        EXPECT_EQ(s.popups, 1);
    EXPECT_EQ(session.probes[0].hot0, 2) << "the pointer highlights a disabled item";
    test_pump_until_idle();
    EXPECT_EQ(commands(), std::vector<WPARAM>{40006});
}

TEST_F(MenuTracking, MnemonicsChooseAndAMnemonicOfADisabledItemDoesNothing)
{
    // 'B' only highlights the disabled Beta. 'R' opens Recent, where 'T' chooses Two (501).
    session.steps = {press('B'), probe, // Beta is disabled
                     press('R'), probe, // opens Recent
                     press('T')};
    ASSERT_TRUE(TrackPopupMenu(file, 0, 300, 200, 0, owner, nullptr));
    ASSERT_EQ(session.probes.size(), 2u);
    EXPECT_EQ(session.probes[0].popups, 1);
    EXPECT_EQ(session.probes[0].hot0, 2);
    EXPECT_EQ(session.probes[1].popups, 2);
    test_pump_until_idle();
    EXPECT_EQ(commands(), std::vector<WPARAM>{501});
}

TEST_F(MenuTracking, HoveringOpensSubmenusAndAClickOutsideCancels)
{
    // Only a move is injected, with no click: hovering over Recent (4) opens its submenu.
    session.steps = {[] {
                         RECT r;
                         ASSERT_TRUE(test_menu_item_rect(0, 4, &r));
                         POINT p = centre(r);
                         test_inject_mouse_move(p.x, p.y);
                     },
                     probe,
                     [] {
                         // (5, 5) on screen is outside both the popup at (300, 200) and the owner
                         // at (100, 100), so the click cancels the menu.
                         click(POINT{5, 5});
                     },
                     probe};
    ASSERT_TRUE(TrackPopupMenu(file, 0, 300, 200, 0, owner, nullptr));
    ASSERT_GE(session.probes.size(), 1u);
    EXPECT_EQ(session.probes[0].popups, 2);
    EXPECT_EQ(session.probes[0].menu1, recent);
    // The final probe runs from the outer pump after the loop has ended, so it sees no popups.
    EXPECT_EQ(session.probes.size(), 1u) << "the loop ended at the click";
    test_pump_until_idle();
    EXPECT_TRUE(session.commands.empty());
    EXPECT_EQ(session.probes.size(), 2u) << "the step after the click reaches the owner later";
    EXPECT_EQ(session.probes[1].popups, 0);
}

int g_timers = 0;

// The timer is killed first, so it fires only once. The injected Escape then ends the menu from
// inside its loop.
LRESULT timer_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_TIMER) {
        KillTimer(hwnd, 7);
        g_timers++;
        key(VK_ESCAPE);
        return 0;
    }
    return owner_proc(hwnd, msg, wparam, lparam);
}

TEST_F(MenuTracking, TimersAndPostedMessagesKeepFlowingWhileTheMenuIsOpen)
{
    g_timers = 0;
    // Timer 7 has a 50 ms period. The step below advances the clock by 100, past one period, while
    // the menu is open.
    SetTimer(owner, 7, 50, nullptr);
    SetWindowLongPtrA(owner, GWLP_WNDPROC, (LONG_PTR)timer_proc);
    session.steps = {probe, [] { test_advance_clock(100); }};
    ASSERT_TRUE(TrackPopupMenu(file, 0, 300, 200, 0, owner, nullptr));
    EXPECT_EQ(g_timers, 1) << "the timer ended the menu from inside its loop";
    EXPECT_EQ(session.probes.size(), 1u);
}

TEST_F(MenuTracking, AQuitEndsTheMenuAndStaysPendingForTheOuterLoop)
{
    // The quit message is posted from inside the menu loop with exit code 3.
    session.steps = {[] { PostQuitMessage(3); }};
    ASSERT_TRUE(TrackPopupMenu(file, 0, 300, 200, 0, owner, nullptr));
    int code = 0;
    // The quit ends the menu but stays pending, so the next GetMessageA returns FALSE, as it does
    // for WM_QUIT.
    EXPECT_TRUE(test_quit_pending(&code));
    EXPECT_EQ(code, 3);
    MSG m;
    EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
}

TEST_F(MenuTracking, AMenuChangedOrDestroyedWhileOpenIsFollowed)
{
    // The open popup is rebuilt (as a stream change rebuilds its submenu), then destroyed: the
    // loop follows both without touching freed items.
    session.steps = {press(VK_DOWN),
                     press(VK_DOWN),
                     probe,
                     [&] {
                         // view starts as [Keep Aspect Ratio, Full Screen], with item 1 hot after
                         // two Downs. Every item is deleted and None is added, so no row is hot
                         // afterwards and the next Down highlights None (0).
                         while (DeleteMenu(view, 0, MF_BYPOSITION)) {
                         }
                         AppendMenuA(view, MF_STRING, 3101, "None");
                     },
                     probe,
                     press(VK_DOWN),
                     probe,
                     [&] { DestroyMenu(view); },
                     probe};
    ASSERT_TRUE(TrackPopupMenu(view, 0, 300, 200, 0, owner, nullptr));
    ASSERT_EQ(session.probes.size(), 3u) << "the loop ended when its menu died";
    EXPECT_EQ(session.probes[0].hot0, 1);
    EXPECT_EQ(session.probes[1].hot0, -1) << "the highlighted row is gone";
    EXPECT_EQ(session.probes[2].hot0, 0);
    test_pump_until_idle();
    EXPECT_TRUE(session.commands.empty());
    // view was destroyed while open. The bar's entry for it still holds the dead handle, which
    // TearDown's DestroyMenu(bar) does not follow.
    view = nullptr;
}

TEST_F(MenuTracking, BadArgumentsAndNestedTrackingAreRefused)
{
    HMENU dead = CreatePopupMenu();
    DestroyMenu(dead);
    // A dead menu and a null owner are both refused before any loop starts.
    EXPECT_FALSE(TrackPopupMenu(dead, 0, 0, 0, 0, owner, nullptr));
    EXPECT_FALSE(TrackPopupMenu(file, 0, 0, 0, 0, nullptr, nullptr));
    BOOL nested = TRUE;
    // The nested TrackPopupMenu call from inside the loop returns FALSE. loops stays 1, so no
    // second loop was entered.
    session.steps = {[&] { nested = TrackPopupMenu(view, 0, 0, 0, 0, owner, nullptr); }, press(VK_ESCAPE)};
    ASSERT_TRUE(TrackPopupMenu(file, 0, 300, 200, 0, owner, nullptr));
    EXPECT_FALSE(nested);
    EXPECT_EQ(session.loops, 1);
}

TEST_F(MenuTracking, TrackPopupMenuKeepsThePopupOnTheMonitor)
{
    RECT r = {};
    session.steps = {[&] { GetWindowRect(test_menu_popup_window(0), &r); }, press(VK_ESCAPE)};
    // The expectations put the display's right and bottom edges at 1920 and 1080. A popup asked
    // for at (1910, 1075) moves left and up so that it ends exactly on those edges.
    ASSERT_TRUE(TrackPopupMenu(file, 0, 1910, 1075, 0, owner, nullptr));
    EXPECT_EQ(r.right, 1920);
    EXPECT_EQ(r.bottom, 1080);
    EXPECT_GT(r.right - r.left, 50);
}

// ---- The menu bar ----

TEST_F(MenuTracking, AClickOnTheBarOpensItsPopupAndMovingAcrossSwitches)
{
    RECT file_title, view_title;
    ASSERT_TRUE(test_menu_bar_item_rect(owner, 0, &file_title));
    ASSERT_TRUE(test_menu_bar_item_rect(owner, 1, &view_title));
    // The title's top equals the window's screen y of 100. Its height is SM_CYMENU, and the View
    // title starts exactly where File ends.
    EXPECT_EQ(file_title.top, 100);
    EXPECT_EQ(file_title.bottom - file_title.top, GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(view_title.left, file_title.right);
    RECT popup = {};
    // Step order: probe File open, record the popup rectangle and move over View, probe View open,
    // then click Full Screen.
    session.steps = {probe,
                     [&] {
                         GetWindowRect(test_menu_popup_window(0), &popup);
                         POINT v = centre(view_title);
                         test_inject_mouse_move(v.x, v.y);
                     },
                     probe, click_item(0, 1)};
    POINT f = centre(file_title);
    // A press and release on the File title starts the bar's loop, inside which the steps run.
    test_inject_mouse_button(0, 1, f.x, f.y);
    test_inject_mouse_button(0, 0, f.x, f.y);
    test_pump_until_idle();
    EXPECT_EQ(session.loops, 1);
    // Switching from File to View stays within one loop, so only one WM_INITMENU is sent.
    EXPECT_EQ(session.init_menus, 1);
    ASSERT_EQ(session.probes.size(), 2u);
    EXPECT_EQ(session.probes[0].menu0, file);
    EXPECT_EQ(session.probes[0].bar_hot, 0);
    EXPECT_EQ(popup.left, file_title.left) << "the popup hangs below its title";
    EXPECT_EQ(popup.top, file_title.bottom);
    EXPECT_EQ(session.probes[1].menu0, view);
    EXPECT_EQ(session.probes[1].bar_hot, 1);
    ASSERT_EQ(session.init_popups.size(), 2u);
    EXPECT_EQ(LOWORD(session.init_popups[1].lparam), 1) << "View is the bar's second item";
    EXPECT_EQ(commands(), std::vector<WPARAM>{40009});
}

TEST_F(MenuTracking, AltAloneEntersTheBarAndTheArrowsMoveAcrossIt)
{
    // Trace: Alt puts File (0) hot with no popup open. Right moves to View. Down opens View on
    // item 0. Left opens File on item 0. The first Escape closes the popup and returns to the bar
    // with File hot. The second Escape leaves the bar.
    session.steps = {probe,
                     press(VK_RIGHT),
                     probe,
                     press(VK_DOWN),
                     probe,
                     press(VK_LEFT), // to File, opened
                     probe,
                     press(VK_ESCAPE), // back to the bar
                     probe,
                     press(VK_ESCAPE)};
    test_inject_key(VK_LMENU, 1, nullptr);
    test_inject_key(VK_LMENU, 0, nullptr);
    test_pump_until_idle();
    EXPECT_EQ(session.loops, 1);
    // The loop entered on the bar alone is reported with the owner window, not a popup.
    EXPECT_EQ(session.modal_window, owner) << "no popup is open yet";
    ASSERT_EQ(session.probes.size(), 5u);
    EXPECT_EQ(session.probes[0].popups, 0);
    EXPECT_EQ(session.probes[0].bar_hot, 0);
    EXPECT_EQ(session.probes[1].bar_hot, 1);
    EXPECT_EQ(session.probes[1].popups, 0);
    EXPECT_EQ(session.probes[2].menu0, view);
    EXPECT_EQ(session.probes[2].hot0, 0);
    EXPECT_EQ(session.probes[3].menu0, file);
    EXPECT_EQ(session.probes[3].hot0, 0);
    EXPECT_EQ(session.probes[4].popups, 0);
    EXPECT_EQ(session.probes[4].bar_hot, 0);
    EXPECT_TRUE(session.commands.empty());
    // Once the loop has ended, the bar has no hot item.
    EXPECT_EQ(test_menu_hot_item(-1), -1);
}

TEST_F(MenuTracking, AltAndAMnemonicAndF10ReachTheBarFromAChildWithTheFocus)
{
    HWND child = make_child("owner", owner, 0, 0, 100, 100);
    // The keys go to the focused child, yet they reach the owner's bar.
    SetFocus(child);
    session.steps = {probe, press('F')}; // Full Screen in the View popup
    test_inject_key(VK_LMENU, 1, nullptr);
    // Alt with V opens View, and 'F' then chooses Full Screen (40009).
    key('V');
    test_inject_key(VK_LMENU, 0, nullptr);
    test_pump_until_idle();
    ASSERT_EQ(session.probes.size(), 1u);
    EXPECT_EQ(session.probes[0].menu0, view);
    EXPECT_EQ(session.probes[0].hot0, 0) << "opened from the keyboard: first item highlighted";
    EXPECT_EQ(commands(), std::vector<WPARAM>{40009});
    EXPECT_EQ(GetFocus(), child) << "the focus stays where it was";

    // Only the probes are cleared. session.loops keeps counting, so the F10 loop makes it 2.
    session.probes.clear();
    session.steps = {probe, press(VK_F10)}; // F10 leaves again
    key(VK_F10);
    test_pump_until_idle();
    ASSERT_EQ(session.probes.size(), 1u);
    EXPECT_EQ(session.probes[0].bar_hot, 0);
    EXPECT_EQ(session.loops, 2);

    // Alt and a letter no item has: the bar is not entered.
    test_inject_key(VK_LMENU, 1, nullptr);
    // No item has Q as a mnemonic, so no loop starts and loops stays 2.
    key('Q');
    test_inject_key(VK_LMENU, 0, nullptr);
    test_pump_until_idle();
    EXPECT_EQ(session.loops, 2);
}

TEST_F(MenuTracking, SetMenuNullGivesTheStripToTheClientAreaAndSendsWmSize)
{
    RECT before, after;
    GetClientRect(owner, &before);
    log_clear();
    // recording_proc replaces owner_proc for this test. No menu loop runs here, so the steps are
    // not needed.
    SetWindowLongPtrA(owner, GWLP_WNDPROC, (LONG_PTR)recording_proc);
    ASSERT_TRUE(SetMenu(owner, nullptr));
    EXPECT_EQ(GetMenu(owner), nullptr);
    GetClientRect(owner, &after);
    // Removing the bar hands its SM_CYMENU-high strip to the client area.
    EXPECT_EQ(after.bottom, before.bottom + GetSystemMetrics(SM_CYMENU));
    auto sizes = log_filter({WM_SIZE});
    ASSERT_EQ(sizes.size(), 1u);
    // The last logged message carries the new client height in HIWORD(lparam).
    EXPECT_EQ(HIWORD(message_log().back().lparam), after.bottom);
    POINT p = {0, 0};
    ClientToScreen(owner, &p);
    // The client origin's screen y equals the window's y of 100, so nothing is left above the
    // client area.
    EXPECT_EQ(p.y, 100) << "the client area starts at the top";
    RECT title;
    EXPECT_FALSE(test_menu_bar_item_rect(owner, 0, &title));

    log_clear();
    // Putting the bar back restores the original client height, again with one WM_SIZE.
    ASSERT_TRUE(SetMenu(owner, bar));
    EXPECT_EQ(GetMenu(owner), bar);
    GetClientRect(owner, &after);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_EQ(log_filter({WM_SIZE}).size(), 1u);

    HMENU dead = CreateMenu();
    DestroyMenu(dead);
    // A dead menu is refused, and the current bar stays attached.
    EXPECT_FALSE(SetMenu(owner, dead));
    EXPECT_EQ(GetMenu(owner), bar);
    HWND child = make_child("owner", owner, 0, 0, 10, 10);
    // A child window cannot take a bar, and DrawMenuBar fails for it.
    EXPECT_FALSE(SetMenu(child, bar));
    EXPECT_EQ(GetMenu(child), nullptr);
    EXPECT_FALSE(DrawMenuBar(child));
    EXPECT_TRUE(DrawMenuBar(owner));
    EXPECT_FALSE(SetMenu(nullptr, bar));
}

} // namespace

namespace
{

TEST_F(MenuTracking, AnOwnerOrABarDestroyedWhileTheMenuIsOpenEndsIt)
{
    // Destroying the owner takes its popups with it (they are owned windows).
    session.steps = {press(VK_DOWN), [&] { DestroyWindow(owner); }, probe};
    ASSERT_TRUE(TrackPopupMenu(file, 0, 300, 200, 0, owner, nullptr));
    EXPECT_TRUE(session.probes.empty());
    EXPECT_EQ(GetCapture(), nullptr);
    test_pump_until_idle();
    EXPECT_TRUE(session.commands.empty());

    // The bar destroyed while its popup is open.
    owner = CreateWindowExA(0, "owner", "Qv", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 640, 400, nullptr,
                            bar, nullptr, nullptr);
    g_owner = owner;
    test_pump_until_idle();
    session.steps = {probe, [&] { DestroyMenu(bar); }, probe};
    // F10 enters the bar and Down opens File, so one popup is open when the first probe runs.
    key(VK_F10);
    key(VK_DOWN);
    test_pump_until_idle();
    ASSERT_EQ(session.probes.size(), 2u);
    EXPECT_EQ(session.probes[0].popups, 1);
    EXPECT_EQ(session.probes[1].popups, 0) << "the loop ended with its bar";
    EXPECT_EQ(session.probes[1].bar_hot, -1);
    // Destroying the bar also destroyed file.
    EXPECT_FALSE(IsMenu(file));
    // bar is set to null so that TearDown does not destroy it twice.
    bar = nullptr;
}

} // namespace

namespace
{

TEST_F(MenuTracking, APopupOnADisplayLeftOfThePrimaryOpensAtThePointer)
{
    // The second display is 1280x1024 at (-1280, -200), so it spans x -1280..0 and y -200..824,
    // left of the primary display.
    const TestMonitor monitors[] = {
        {nullptr, 0, 0, 1920, 1080, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE, 0, 0},
        {nullptr, -1280, -200, 1280, 1024, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, 0, 0},
    };
    test_set_monitors(monitors, 2);
    RECT at = {}, corner = {};
    session.steps = {[&] { GetWindowRect(test_menu_popup_window(0), &at); }, press(VK_ESCAPE)};
    // (-500, -150) lies well inside the second display, so the popup opens exactly at the pointer.
    ASSERT_TRUE(TrackPopupMenu(file, 0, -500, -150, 0, owner, nullptr));
    EXPECT_EQ(at.left, -500);
    EXPECT_EQ(at.top, -150);
    // Near that display's bottom-right corner it moves left and up to stay on it.
    session.steps = {[&] { GetWindowRect(test_menu_popup_window(0), &corner); }, press(VK_ESCAPE)};
    // (-5, 820) is near the second display's corner at (0, 824). The popup moves so that it ends
    // on that corner instead of spilling onto the primary display.
    ASSERT_TRUE(TrackPopupMenu(file, 0, -5, 820, 0, owner, nullptr));
    EXPECT_EQ(corner.right, 0);
    EXPECT_EQ(corner.bottom, 824);
    // Undoes the two-monitor setup made above.
    test_set_monitors(nullptr, 0);
}

} // namespace

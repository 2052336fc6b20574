/*
 * Tests the custom progress bar and link label controls. The fill-width arithmetic is checked
 * directly against a table. The window classes are then exercised on the memory display under a
 * popup parent, whose window procedure copies every WM_NOTIFY header into a static list. SetUp
 * switches to the memory display, registers the custom classes and clears that list, so each test
 * sees only the notifications its own control sends.
 */
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_hooks.h"
#include "ui/custom_controls.h"

TEST(ProgressBarFill, Table)
{
    // One case per row: the range and position go into the state, width is the bar's width in
    // pixels, and fill is the expected filled width.
    struct {
        int32_t low, high, position;
        int width;
        int fill;
    } rows[] = {
        {0, 100, 0, 100, 0},                      // at low: no fill
        {0, 100, 100, 100, 100},                  // at high: all
        {0, 100, -5, 100, 0},                     // below low: none
        {0, 100, 500, 100, 100},                  // above high: clamped to the bar
        {0, 3, 1, 10, 3},                         // 3.33 truncated
        {50, 50, 50, 100, 0},                     // empty range: no fill, no division by zero
        {INT_MIN, INT_MAX, 0, 100, 50},           // the span does not fit 32 bits
        {INT_MAX - 10, INT_MIN + 10, 0, 100, 49}, // an inverted range, just below half
    };
    // Worked case {0, 3, 1, 10, 3}: position 1 of the range 0..3 over 10 pixels gives 3.33, and 3
    // is expected, so the result truncates rather than rounds.
    for (const auto& row : rows) {
        // Only the first three fields vary between rows; the last two stay zero.
        ProgressBarState s = {row.low, row.high, row.position, 0, 0};
        EXPECT_EQ(progress_bar_fill_width(&s, row.width), row.fill)
            << row.low << " " << row.high << " " << row.position;
    }
    // A null state yields no fill rather than a fault.
    EXPECT_EQ(progress_bar_fill_width(nullptr, 100), 0);
}

struct ControlsTest : ::testing::Test {
    HWND parent = nullptr;
    // Static because parent_proc is a plain window procedure with no access to the fixture object;
    // the test bodies read the same list.
    static inline std::vector<NMHDR> notes;
    static LRESULT parent_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
    {
        // The header is copied by value, so each entry outlives the message that carried it.
        if (msg == WM_NOTIFY)
            notes.push_back(*(const NMHDR*)lparam);
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    void SetUp() override
    {
        test_use_memory_display();
        notes.clear();
        custom_controls_register();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = parent_proc;
        wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
        wc.lpszClassName = "ControlsParent";
        RegisterClassA(&wc);
        parent = CreateWindowExA(0, "ControlsParent", "p", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    }
};

TEST_F(ControlsTest, BarStartsEmptyAndPaintsItsPositionAtOnce)
{
    HWND bar = CreateWindowExA(0, PROGRESS_BAR_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 10, parent,
                               (HMENU)105, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    test_pump_until_idle();
    // wParam 1 asks for the low end and 0 for the high end, so a new bar reports the range 0..100.
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, 1, 0), 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, 0, 0), 100);
    // At position 0 nothing is filled, so both ends show the unfilled black.
    EXPECT_EQ(test_pixel(bar, 0, 5), RGB(0, 0, 0));
    EXPECT_EQ(test_pixel(bar, 99, 5), RGB(0, 0, 0));

    // 50 of 0..100 over 100 pixels fills columns 0..49, which the next two checks see straight
    // after the call.
    SendMessageA(bar, PBM_SETPOS, 50, 0); // paints without waiting for WM_PAINT
    EXPECT_EQ(test_pixel(bar, 49, 5), RGB(0, 255, 64));
    EXPECT_EQ(test_pixel(bar, 50, 5), RGB(0, 0, 0));

    SendMessageA(bar, PBM_SETRANGE32, 0, 200);
    SendMessageA(bar, CCM_SETBKCOLOR, 0, RGB(10, 20, 30));
    // Changing the range to 0..200 and the background only invalidates the bar, so the old
    // 50-pixel fill is still on screen until the pump.
    EXPECT_EQ(test_pixel(bar, 30, 5), RGB(0, 255, 64)); // only invalidated
    test_pump_until_idle();
    // After repainting, 50 of 0..200 over 100 pixels fills 25 columns (0..24), and column 25 shows
    // the new background.
    EXPECT_EQ(test_pixel(bar, 24, 5), RGB(0, 255, 64));
    EXPECT_EQ(test_pixel(bar, 25, 5), RGB(10, 20, 30));
    DestroyWindow(bar);
    // Once the window is destroyed, the query returns 0.
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, 0, 0), 0);
}

TEST_F(ControlsTest, LinkNotifiesOnPressNotOnSecondClick)
{
    HWND link = CreateWindowExA(0, LINK_LABEL_CLASS, "https://example.org/", WS_CHILD | WS_VISIBLE, 10, 10,
                                150, 16, parent, (HMENU)1013, nullptr, nullptr);
    ASSERT_NE(link, nullptr);
    test_pump_until_idle();
    // Presses button 0 at screen point (20, 15), inside the link placed at (10, 10) in a parent at
    // the origin.
    test_inject_mouse_button(0, 1, 20, 15);
    test_pump_until_idle();
    // The notification comes on the press, before any release, as one NM_CLICK carrying the
    // control's handle and id.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].hwndFrom, link);
    EXPECT_EQ(notes[0].idFrom, 1013u);
    EXPECT_EQ(notes[0].code, (UINT)NM_CLICK);
    test_inject_mouse_button(0, 0, 20, 15);
    // This press falls within a double click, and no second NM_CLICK follows it.
    test_inject_mouse_button(0, 1, 20, 15); // second press of a double click
    test_inject_mouse_button(0, 0, 20, 15);
    test_pump_until_idle();
    EXPECT_EQ(notes.size(), 1u);
    test_inject_mouse_move(30, 15);
    test_pump_until_idle();
    EXPECT_EQ(test_cursor_shape(link), 1); // hand
}

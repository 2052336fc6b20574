/*
 * Checks the window helpers with plain inputs: bounded copying, duration text, centring a window
 * over its owner or the work area, and the list-view row helper given a null window.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/test_hooks.h"
#include "ui/window_helpers.h"

TEST(CopyBounded, CutsLongTextsAndZeroFills)
{
    // A 1030-character source copied into 1024 bytes keeps 1023 characters plus the terminator.
    char dest[1024];
    std::string longer(1030, 'a');
    copy_bounded(dest, longer.c_str(), sizeof dest);
    EXPECT_EQ(std::string(dest), std::string(1023, 'a'));

    // Filling with 'x' first shows that an empty source clears every byte, not only the first.
    memset(dest, 'x', sizeof dest);
    copy_bounded(dest, "", sizeof dest);
    for (char c : dest)
        ASSERT_EQ(c, 0);
}

TEST(FormatDuration, Table)
{
    struct {
        int64_t ms;
        const char* text;
    } rows[] = {
        {0, "00:00:00"},         {3723000, "01:02:03"},    {59999, "00:00:59"},  {86399999, "23:59:59"},
        {359999000, "99:59:59"}, {360000000, "100:00:00"}, {-1500, "00:00:-01"},
    };
    // The rows show that milliseconds are truncated (59999 gives 59 s), that hours do not wrap at
    // 24, and that hours grow past two digits at 360000000 ms.
    for (const auto& row : rows) {
        char text[256];
        format_duration(text, row.ms, sizeof text);
        EXPECT_STREQ(text, row.text) << row.ms;
    }
    // A five-byte buffer keeps the first four characters of "01:02:03".
    char small[5];
    format_duration(small, 3723000, sizeof small);
    EXPECT_STREQ(small, "01:0");
}

TEST(WindowCenter, OverOwnerWindowAndInWorkArea)
{
    test_use_memory_display();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "CenterTest";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, "CenterTest", "owner", WS_POPUP | WS_VISIBLE, 100, 200, 600, 400, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND owned = CreateWindowExA(0, "CenterTest", "dialog", WS_POPUP, 0, 0, 200, 100, owner, nullptr, nullptr,
                                 nullptr);
    window_center(owned);
    RECT r;
    GetWindowRect(owned, &r);
    // Owner 600x400 at (100,200), window 200x100: left = 100 + 300 - 100 = 300, top = 200 + 200 -
    // 50 = 350.
    EXPECT_EQ(r.left, 100 + 300 - 100);
    EXPECT_EQ(r.top, 200 + 200 - 50);
    EXPECT_TRUE(IsWindowVisible(owned));

    HWND alone = CreateWindowExA(0, "CenterTest", "alone", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    window_center(alone);
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(alone, &r);
    EXPECT_EQ(r.left, work.left + (work.right - work.left) / 2 - 100);
    EXPECT_EQ(r.top, work.top + (work.bottom - work.top) / 2 - 50);
}

TEST(ListviewAppendRow, RefusesWhatIsNotAWindow)
{
    test_use_memory_display();
    EXPECT_EQ(listview_append_row(nullptr, 2, -1, "a.mkv"), 0);
}

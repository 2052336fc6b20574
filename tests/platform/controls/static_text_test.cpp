// STATIC on the memory display: line breaks, word wrapping, leading spaces, colours from the
// parent, repainting on WM_SETTEXT.
#include "controls_test_support.h"

#include <gtest/gtest.h>

namespace
{

class StaticTextTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        top = controls_test_setup();
        dark = CreateSolidBrush(RGB(48, 48, 48));
        parent_static_brush() = dark;
        parent_static_text() = RGB(255, 255, 255);
    }
    void TearDown() override
    {
        DestroyWindow(top);
        DeleteObject(dark);
    }
    // Rows and columns of the static that hold text pixels (bright on the dark grey).
    struct Ink {
        std::vector<int> rows; // per row: 1 when some pixel is text
        int first_x = -1;
    };
    Ink ink(HWND s, int w, int h)
    {
        std::vector<uint32_t> px((size_t)w * (size_t)h);
        test_read_pixels(s, 0, 0, w, h, px.data());
        Ink out;
        out.rows.assign((size_t)h, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (((px[(size_t)y * (size_t)w + (size_t)x] >> 8) & 0xFF) > 0x90) {
                    out.rows[(size_t)y] = 1;
                    if (out.first_x < 0 || x < out.first_x)
                        out.first_x = x;
                }
        return out;
    }
    static int line_count(const std::vector<int>& rows)
    {
        int n = 0;
        for (size_t i = 0; i < rows.size(); i++)
            if (rows[i] && (i == 0 || !rows[i - 1]))
                n++;
        return n;
    }
    HWND top = nullptr;
    HBRUSH dark = nullptr;
};

TEST_F(StaticTextTest, LinesBreakAtCrLfAndWrapAtWords)
{
    struct Case {
        const char* text;
        int width;
        int lines;
    } cases[] = {
        {"Media Information", 300, 1},
        {"Format: matroska\r\n     File size: 1.00 MB\r\n     Duration: 00:01:00", 300, 3},
        {"alpha beta gamma delta epsilon", 60, 5}, // one word a line
        {"alpha beta\r\n\r\ngamma", 300, 2},       // an empty line is a gap, not ink
        {"视频信息 音频信息 字幕", 60, 3},         // Chinese wraps at its spaces too
    };
    for (const Case& c : cases) {
        HWND s = make_control(WC_STATICA, c.text, SS_LEFT, top, 10, 10, c.width, 200, -1);
        test_pump_until_idle();
        Ink i = ink(s, c.width, 200);
        EXPECT_EQ(line_count(i.rows), c.lines) << c.text;
        DestroyWindow(s);
    }
}

TEST_F(StaticTextTest, LeadingSpacesAreKept)
{
    HWND plain = make_control(WC_STATICA, "X", SS_LEFT, top, 10, 10, 200, 30, -1);
    HWND spaced = make_control(WC_STATICA, "     X", SS_LEFT, top, 10, 50, 200, 30, -1);
    test_pump_until_idle();
    int a = ink(plain, 200, 30).first_x, b = ink(spaced, 200, 30).first_x;
    ASSERT_GE(a, 0);
    EXPECT_GT(b, a + 8); // five spaces are well over eight pixels
}

TEST_F(StaticTextTest, ParentColoursAndSetTextRepaints)
{
    HWND s = make_control(WC_STATICA, "", SS_LEFT, top, 10, 10, 200, 30, 1019);
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(s, 5, 5), RGB(48, 48, 48));
    EXPECT_EQ(line_count(ink(s, 200, 30).rows), 0);
    SetWindowTextA(s, "Playing");
    test_pump_until_idle();
    EXPECT_EQ(line_count(ink(s, 200, 30).rows), 1);
    char buf[4];
    EXPECT_EQ(GetWindowTextA(s, buf, sizeof buf), 3); // cut to the buffer
    EXPECT_STREQ(buf, "Pla");
    // Without a colour answer from the parent, the default dialog colours.
    parent_static_brush() = nullptr;
    SetWindowTextA(s, "Stop");
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(s, 199, 29), GetSysColor(COLOR_BTNFACE));
}

TEST_F(StaticTextTest, CentredTextAndPrefix)
{
    HWND left = make_control(WC_STATICA, "OK", SS_LEFT, top, 10, 10, 200, 30, -1);
    HWND centre = make_control(WC_STATICA, "OK", SS_CENTER, top, 10, 50, 200, 30, -1);
    HWND amp = make_control(WC_STATICA, "&OK", SS_LEFT, top, 10, 90, 200, 30, -1);
    HWND noprefix = make_control(WC_STATICA, "&OK", SS_LEFT | SS_NOPREFIX, top, 10, 130, 200, 30, -1);
    test_pump_until_idle();
    EXPECT_GT(ink(centre, 200, 30).first_x, ink(left, 200, 30).first_x + 60);
    EXPECT_NEAR(ink(amp, 200, 30).first_x, ink(left, 200, 30).first_x, 2); // & itself is not drawn
    // ... but underlines the letter after it: ink lower down than the plain text's.
    auto last_row = [](const std::vector<int>& rows) {
        int last = -1;
        for (size_t i = 0; i < rows.size(); i++)
            if (rows[i])
                last = (int)i;
        return last;
    };
    EXPECT_GT(last_row(ink(amp, 200, 30).rows), last_row(ink(left, 200, 30).rows));
    EXPECT_LT(ink(noprefix, 200, 30).first_x + 0, ink(left, 200, 30).first_x + 1);
}

} // namespace

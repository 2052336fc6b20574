// Text on the memory display: English and Chinese glyphs really drawn (no missing-glyph boxes),
// DrawTextA's alignment, line breaks and measuring, background modes.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// Count of pixels that differ from the background, and their bounding box with right and bottom
// one past the last ink pixel. The box starts inverted, with left and top at 1 << 20 and right and
// bottom at -1, so the first ink pixel sets all four sides. If nothing was drawn the box stays
// inverted, so tests check count before they trust bounds.
struct Ink {
    int count = 0;
    RECT bounds = {1 << 20, 1 << 20, -1, -1};
};

// Pixels of hwnd's client area that differ from the background colour.
Ink ink_of(HWND hwnd, int width, int height, COLORREF background)
{
    // The pixels are read row-major, one 32-bit word each. The product is taken in size_t so that
    // large sizes cannot overflow int.
    std::vector<uint32_t> px((size_t)width * height);
    test_read_pixels(hwnd, 0, 0, width, height, px.data());
    // Packs the colour as red << 16 | green << 8 | blue so that each read-back word can be
    // compared with it directly. For example, white packs to 0x00FFFFFF.
    uint32_t bg = ((uint32_t)GetRValue(background) << 16) | ((uint32_t)GetGValue(background) << 8) |
                  GetBValue(background);
    Ink ink;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (px[(size_t)y * width + x] != bg) {
                ink.count++;
                ink.bounds.left = std::min<LONG>(ink.bounds.left, x);
                ink.bounds.top = std::min<LONG>(ink.bounds.top, y);
                // Right and bottom grow to x + 1 and y + 1. A lone ink pixel at (12, 15) gives
                // bounds {12, 15, 13, 16}, which is 1 pixel wide and 1 tall.
                ink.bounds.right = std::max<LONG>(ink.bounds.right, x + 1);
                ink.bounds.bottom = std::max<LONG>(ink.bounds.bottom, y + 1);
            }
    return ink;
}

// Each test draws on a 300x100 top-level window with a white class brush, on the memory display,
// and reads the drawn pixels back.
class GdiText : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        test_use_memory_display();
        register_test_class("white", 0, (HBRUSH)GetStockObject(WHITE_BRUSH));
        top = make_top("white", 0, 0, 300, 100);
        // Lets the window's pending messages run before a test starts drawing and reading pixels
        // back.
        test_pump_until_idle();
    }
    void clear()
    {
        // Repaints the whole 0..300 x 0..100 area that ink_of reads, so each case only sees its
        // own drawing.
        HDC dc = GetDC(top);
        RECT r = {0, 0, 300, 100};
        FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
        ReleaseDC(top, dc);
    }
    HWND top = nullptr;
};

TEST_F(GdiText, EnglishAndChineseGlyphsAreDrawn)
{
    // A null first argument is used for each check here, and the expected results are 0 for text
    // that is fully covered and 1 for one character with no glyph.
    EXPECT_EQ(test_text_missing_glyphs(nullptr, "Open File"), 0);
    EXPECT_EQ(test_text_missing_glyphs(nullptr, "正在播放 暂停 关闭 确定 取消"), 0)
        << "fontconfig's fallback must find a Simplified Chinese face";
    // Exactly one missing glyph is expected, so the helper counts missing characters rather than
    // returning a yes/no flag.
    EXPECT_EQ(test_text_missing_glyphs(nullptr, "\xee\x80\x80"), 1) << "a private-use character has no glyph";
    const char* texts[] = {"Playing", "正在播放"};
    for (const char* t : texts) {
        clear();
        HDC dc = GetDC(top);
        // In transparent mode only the glyph strokes change pixels, so the ink box measures the
        // glyphs and not a filled text cell.
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        EXPECT_TRUE(TextOutA(dc, 10, 10, t, (int)strlen(t)));
        SIZE size;
        GetTextExtentPoint32A(dc, t, (int)strlen(t), &size);
        ReleaseDC(top, dc);
        Ink ink = ink_of(top, 300, 100, RGB(255, 255, 255));
        // More than 40 ink pixels means real strokes were drawn, not a stray dot.
        EXPECT_GT(ink.count, 40) << t;
        EXPECT_GE(ink.bounds.left, 10) << t;
        // One pixel past the measured advance is allowed for overhang. Text at x = 10 with cx = 48
        // may ink up to x = 59, exclusive.
        EXPECT_LE(ink.bounds.right, 10 + size.cx + 1) << t;
        // The ink must span more than three quarters of the measured width. With cx = 48, that
        // means wider than 36 pixels.
        EXPECT_GT(ink.bounds.right - ink.bounds.left, size.cx * 3 / 4) << t;
        EXPECT_GE(ink.bounds.top, 10) << t;
        // The ink must stay inside the text cell, whose top is at y = 10 and whose height is
        // size.cy.
        EXPECT_LE(ink.bounds.bottom, 10 + size.cy) << t;
        EXPECT_GE(size.cy, 12) << t;
    }
}

TEST_F(GdiText, DrawTextAlignsInItsRectangle)
{
    struct Case {
        UINT format;
        const char* what;
    };
    const Case cases[] = {{DT_LEFT | DT_TOP | DT_SINGLELINE, "left top"},
                          {DT_CENTER | DT_VCENTER | DT_SINGLELINE, "centre"},
                          {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, "right bottom"}};
    // The box's centre is ((20 + 280) / 2, (10 + 90) / 2) = (150, 50), which are the targets of
    // the centred case below.
    RECT box = {20, 10, 280, 90};
    for (const Case& c : cases) {
        clear();
        HDC dc = GetDC(top);
        SetBkMode(dc, TRANSPARENT);
        // Draws into a copy so that box stays unchanged for the measuring call and for the next
        // case.
        RECT r = box;
        DrawTextA(dc, "Media Information", -1, &r, c.format);
        RECT calc = box;
        // DT_CALCRECT draws nothing. It widens calc to the text's extent and returns the line
        // height h, which sets the vertical tolerances below.
        int h = DrawTextA(dc, "Media Information", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
        ReleaseDC(top, dc);
        int tw = calc.right - calc.left;
        Ink ink = ink_of(top, 300, 100, RGB(255, 255, 255));
        ASSERT_GT(ink.count, 0) << c.what;
        int cx = (ink.bounds.left + ink.bounds.right) / 2;
        if (c.format & DT_CENTER)
            EXPECT_NEAR(cx, 150, 3) << c.what;
        else if (c.format & DT_RIGHT)
            EXPECT_NEAR(ink.bounds.right, 280, 3) << c.what;
        else
            EXPECT_NEAR(ink.bounds.left, 20, 3) << c.what;
        // With h = 16, for example, a bottom-aligned case needs its ink bottom at 82 or more, and
        // a top-aligned case needs its ink top at 18 or less.
        if (c.format & DT_VCENTER)
            EXPECT_NEAR((ink.bounds.top + ink.bounds.bottom) / 2, 50, 4) << c.what;
        else if (c.format & DT_BOTTOM)
            EXPECT_GE(ink.bounds.bottom, 90 - h / 2) << c.what;
        else
            EXPECT_LE(ink.bounds.top, 10 + h / 2) << c.what;
        // Checks that the measurement is real, so that the alignment checks are not met by an
        // empty or tiny text.
        EXPECT_GT(tw, 60) << c.what;
    }
}

TEST_F(GdiText, LineBreaksWordBreakAndMeasuring)
{
    // Only DT_CALCRECT calls are made here, so nothing is drawn and the rectangles carry the
    // measurements.
    HDC dc = GetDC(top);
    // Only wrapped is narrowed, to 60 pixels. The other rectangles start at the full 300x100 so
    // that their own text decides their size.
    RECT one = {0, 0, 300, 100}, two = one, wrapped = {0, 0, 60, 100}, single = one;
    int h1 = DrawTextA(dc, "About", -1, &one, DT_CALCRECT);
    int h2 = DrawTextA(dc, "About\r\nQv", -1, &two, DT_CALCRECT);
    int hs = DrawTextA(dc, "About\r\nQv", -1, &single, DT_CALCRECT | DT_SINGLELINE);
    // Six words in a 60-pixel width must wrap onto at least three lines.
    int hw = DrawTextA(dc, "one two three four five six", -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(h2, 2 * h1) << "CR LF breaks the line";
    EXPECT_EQ(hs, h1) << "a single line ignores the break";
    EXPECT_GE(hw, 3 * h1) << "word break wraps a long text";
    // Wrapping keeps each line inside the 60-pixel limit, so the computed rectangle is not widened
    // past it.
    EXPECT_LE(wrapped.right, 60);
    SIZE s;
    GetTextExtentPoint32A(dc, "About", 5, &s);
    // A one-line DT_CALCRECT from the origin gives exactly the GetTextExtentPoint32A size.
    EXPECT_EQ(one.right, s.cx);
    EXPECT_EQ(one.bottom, s.cy);
    // "&&" shows one ampersand, "&x" only the x.
    RECT amp1 = {0, 0, 300, 100}, amp2 = amp1;
    DrawTextA(dc, "A&&B", -1, &amp1, DT_CALCRECT);
    GetTextExtentPoint32A(dc, "A&B", 3, &s);
    // "A&&B" measures like "A&B".
    EXPECT_EQ(amp1.right, s.cx);
    DrawTextA(dc, "&Open", -1, &amp2, DT_CALCRECT);
    GetTextExtentPoint32A(dc, "Open", 4, &s);
    // "&Open" measures like "Open": the mnemonic marker takes no width.
    EXPECT_EQ(amp2.right, s.cx);
    ReleaseDC(top, dc);
}

TEST_F(GdiText, OpaqueModeFillsTheTextBackground)
{
    HDC dc = GetDC(top);
    SetBkColor(dc, RGB(48, 48, 48));
    SetTextColor(dc, RGB(255, 255, 255));
    EXPECT_EQ(GetBkMode(dc), OPAQUE) << "opaque by default";
    // Opaque mode fills the whole text cell, from (0, 0) to (cx, cy), with the background colour.
    TextOutA(dc, 0, 0, "Pause", 5);
    SIZE s;
    GetTextExtentPoint32A(dc, "Pause", 5, &s);
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, 0, 50, "Pause", 5);
    ReleaseDC(top, dc);
    EXPECT_EQ(test_pixel(top, 0, 0), RGB(48, 48, 48));
    // The cell's top-left and bottom-right pixels are expected to be background and not glyph
    // strokes.
    EXPECT_EQ(test_pixel(top, s.cx - 1, s.cy - 1), RGB(48, 48, 48));
    // One pixel to the right of the cell is outside it, so it must still be white.
    EXPECT_EQ(test_pixel(top, s.cx + 1, 0), RGB(255, 255, 255));
    EXPECT_EQ(test_pixel(top, 0, 50), RGB(255, 255, 255)) << "transparent leaves the background";
    // Text clipped to a DrawTextA rectangle does not spill out.
    clear();
    dc = GetDC(top);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    RECT r = {0, 0, 20, 30};
    // There is no DT_NOCLIP, so the long text is clipped to the 20x30 rectangle.
    DrawTextA(dc, "A rather long line of text", -1, &r, DT_SINGLELINE);
    ReleaseDC(top, dc);
    Ink ink = ink_of(top, 300, 100, RGB(255, 255, 255));
    EXPECT_GT(ink.count, 0);
    EXPECT_LE(ink.bounds.right, 20);
}

} // namespace

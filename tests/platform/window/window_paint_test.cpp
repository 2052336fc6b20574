// Painting: erasing with class brushes, the paint cycle, clipping of siblings and children,
// immediate drawing, GDI fills and frames, on the memory display.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Created in SetUp and deleted in TearDown. It is yellow, so painted pixels stand apart from every
// class brush.
HBRUSH paint_brush; // what paint_proc fills its whole client area with on WM_PAINT

// Logs every message. On WM_PAINT it fills a rectangle 50 pixels larger than the client on each
// side, leaving the paint DC's clip to hold it in.
LRESULT paint_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    message_log().push_back(LoggedMessage{hwnd, msg, wparam, lparam});
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint validate the update area. Without them the window would stay
        // invalid and be painted again on every pump.
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        // Deliberately larger than the window: the clip must hold it in.
        InflateRect(&r, 50, 50);
        FillRect(dc, &r, paint_brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

class WindowPaint : public ::testing::Test
{
  protected:
    // Each test starts on the memory display with an empty log and fresh brushes. RegisterClassA's
    // result is not checked, so a name left registered by an earlier test does not stop SetUp.
    void SetUp() override
    {
        test_use_memory_display();
        log_clear();
        red = CreateSolidBrush(RGB(255, 0, 0));
        blue = CreateSolidBrush(RGB(0, 0, 255));
        register_test_class("black", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
        register_test_class("red", 0, red);
        register_test_class("blue", 0, blue);
        // A class with a null background, so its windows are never erased.
        register_test_class("nobrush", 0, nullptr);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = paint_proc;
        wc.lpszClassName = "painter";
        RegisterClassA(&wc);
        paint_brush = CreateSolidBrush(RGB(255, 255, 0));
    }
    void TearDown() override
    {
        // Each delete is checked. A brush already deleted inside a test makes DeleteObject return
        // FALSE, as GdiObjectsAreCheckedHandles shows for a dead handle.
        test_use_memory_display();
        EXPECT_TRUE(DeleteObject(red));
        EXPECT_TRUE(DeleteObject(blue));
        EXPECT_TRUE(DeleteObject(paint_brush));
    }
    // These brushes are used both as class backgrounds and directly with FillRect.
    HBRUSH red = nullptr, blue = nullptr;
};

TEST_F(WindowPaint, ClassBrushesEraseEachWindowAndBordersAreDrawn)
{
    HWND top = make_top("black", 0, 0, 100, 100);
    // The child spans 10..39 in top's client. With a one-pixel WS_BORDER its client is 28 x 28, so
    // child pixel 27 is its last and top's 10 and 39 are frame.
    HWND child = make_child("red", top, 10, 10, 30, 30, WS_BORDER);
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(top, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(test_pixel(top, 10, 10), GetSysColor(COLOR_WINDOWFRAME))
        << "one-pixel frame of a WS_BORDER child";
    EXPECT_EQ(test_pixel(top, 39, 39), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(test_pixel(child, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(test_pixel(child, 27, 27), RGB(255, 0, 0));
    // Top pixel 40 lies just outside the child's frame and keeps top's black.
    EXPECT_EQ(test_pixel(top, 40, 40), RGB(0, 0, 0));
}

TEST_F(WindowPaint, ClassWithoutBrushDoesNotErase)
{
    HWND top = make_top("red", 0, 0, 50, 50);
    HWND child = make_child("nobrush", top, 10, 10, 20, 20);
    log_clear();
    test_pump_until_idle();
    // The child is never erased, so it shows whatever the parent's erase left beneath it.
    EXPECT_EQ(test_pixel(child, 5, 5), RGB(255, 0, 0)) << "the parent's red shows through an unerased child";
    HDC dc = GetDC(child);
    // Zero means nothing was erased. That follows from the class having no background brush.
    EXPECT_EQ(DefWindowProcA(child, WM_ERASEBKGND, (WPARAM)dc, 0), 0) << "nothing erased, nothing reported";
    ReleaseDC(child, dc);
}

TEST_F(WindowPaint, ChildPaintNeverLandsOutsideItsVisibleRegion)
{
    // WS_CLIPCHILDREN keeps top's own black erase off its children.
    HWND top = make_top("black", 0, 0, 200, 100, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    // The painter covers top columns 20..79. The later sibling covers columns 50..149 and stacks
    // above it, so only painter columns 0..29 stay visible.
    HWND painter = make_child("painter", top, 20, 20, 60, 60, WS_CLIPSIBLINGS);
    HWND above = make_child("blue", top, 50, 0, 100, 100); // stacked above the painter's right part
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(painter, 0, 0), RGB(255, 255, 0));
    // Painter (29,59) is top (49,79), the last visible corner. Top (19,19) sits one pixel outside
    // the painter, inside the reach of the 50-pixel inflation.
    EXPECT_EQ(test_pixel(painter, 29, 59), RGB(255, 255, 0));
    EXPECT_EQ(test_pixel(top, 19, 19), RGB(0, 0, 0)) << "the oversize fill stays inside the window";
    EXPECT_EQ(test_pixel(top, 80, 50), RGB(0, 0, 255)) << "the window stacked above keeps its pixels";
    // Repainting only the painter later still leaves the sibling above alone.
    InvalidateRect(painter, nullptr, TRUE);
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(top, 55, 30), RGB(0, 0, 255));
    EXPECT_EQ(test_pixel(top, 45, 30), RGB(255, 255, 0));
    (void)above;
}

TEST_F(WindowPaint, ClipChildrenKeepsChildrenOutOfTheParentsPaint)
{
    HWND top = make_top("black", 0, 0, 100, 100, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    // The parent covers all of top and clips its children, so its oversized fill must skip the
    // blue child.
    HWND parent = make_child("painter", top, 0, 0, 100, 100, WS_CLIPCHILDREN);
    HWND child = make_child("blue", parent, 10, 10, 20, 20);
    test_pump_until_idle();
    // Passing FALSE asks for no erase, and only the parent is invalid. One WM_PAINT and no
    // WM_ERASEBKGND are expected.
    InvalidateRect(parent, nullptr, FALSE);
    log_clear();
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(child, 5, 5), RGB(0, 0, 255));
    EXPECT_TRUE(log_filter({WM_ERASEBKGND}).empty());
    EXPECT_EQ(log_filter({WM_PAINT}).size(), 1u) << "only the parent repaints";
    // Without WS_CLIPCHILDREN the parent paints over its children, which are repainted after it.
    SetWindowLongA(parent, GWL_STYLE, GetWindowLongA(parent, GWL_STYLE) & ~WS_CLIPCHILDREN);
    InvalidateRect(parent, nullptr, TRUE);
    log_clear();
    test_pump_until_idle();
    auto paints = log_filter({WM_PAINT});
    ASSERT_EQ(paints.size(), 2u);
    EXPECT_EQ(paints[0].first, parent);
    EXPECT_EQ(paints[1].first, child);
    EXPECT_EQ(test_pixel(child, 5, 5), RGB(0, 0, 255));
}

TEST_F(WindowPaint, HidingMovingAndStackingRepaintWhatWasUncovered)
{
    HWND top = make_top("black", 0, 0, 100, 100);
    // The two overlap in 25..49. The later b stacks above, so (30,30) starts out blue.
    HWND a = make_child("red", top, 0, 0, 50, 50, WS_CLIPSIBLINGS);
    HWND b = make_child("blue", top, 25, 25, 50, 50, WS_CLIPSIBLINGS);
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(top, 30, 30), RGB(0, 0, 255));
    // Raising a changes only the stacking, and (30,30) turns red.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(top, 30, 30), RGB(255, 0, 0));
    // Hiding a uncovers b's blue at (30,30) and top's black at (10,10), which only a had covered.
    ShowWindow(a, SW_HIDE);
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(top, 30, 30), RGB(0, 0, 255));
    EXPECT_EQ(test_pixel(top, 10, 10), RGB(0, 0, 0));
    // b moves to 60..89. Its old spot (30,30) goes back to black and (70,70) is blue until b is
    // destroyed.
    MoveWindow(b, 60, 60, 30, 30, TRUE);
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(top, 30, 30), RGB(0, 0, 0));
    EXPECT_EQ(test_pixel(top, 70, 70), RGB(0, 0, 255));
    DestroyWindow(b);
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(top, 70, 70), RGB(0, 0, 0));
}

TEST_F(WindowPaint, GetDcDrawsAtOnceAndFillRectIsRightBottomExclusive)
{
    HWND top = make_top("black", 0, 0, 40, 40);
    test_pump_until_idle();
    // GetDC draws at once. Every pixel is checked right after ReleaseDC without pumping.
    HDC dc = GetDC(top);
    ASSERT_NE(dc, nullptr);
    // Right and bottom are exclusive, so 5..9 are filled and column 10 and row 10 are not.
    RECT r = {5, 5, 10, 10};
    EXPECT_TRUE(FillRect(dc, &r, red));
    // Zero width: FillRect still succeeds and draws nothing.
    RECT empty = {20, 20, 20, 30};
    EXPECT_TRUE(FillRect(dc, &empty, red));
    RECT frame = {20, 20, 30, 30};
    // FrameRect draws one pixel inside each edge. Columns 20 and 29 turn blue while the inside
    // (25,25) stays black.
    FrameRect(dc, &frame, blue);
    ReleaseDC(top, dc);
    EXPECT_EQ(test_pixel(top, 5, 5), RGB(255, 0, 0));
    EXPECT_EQ(test_pixel(top, 9, 9), RGB(255, 0, 0));
    EXPECT_EQ(test_pixel(top, 10, 9), RGB(0, 0, 0));
    EXPECT_EQ(test_pixel(top, 9, 10), RGB(0, 0, 0));
    EXPECT_EQ(test_pixel(top, 20, 25), RGB(0, 0, 255));
    EXPECT_EQ(test_pixel(top, 29, 25), RGB(0, 0, 255));
    EXPECT_EQ(test_pixel(top, 25, 25), RGB(0, 0, 0));
    // A COLORREF is 0x00BBGGRR; a system colour index plus one also works as a brush.
    HBRUSH odd = CreateSolidBrush(0x00336699);
    dc = GetDC(top);
    RECT one = {0, 0, 1, 1};
    FillRect(dc, &one, odd);
    RECT two = {1, 0, 2, 1};
    FillRect(dc, &two, (HBRUSH)(COLOR_WINDOW + 1));
    ReleaseDC(top, dc);
    EXPECT_EQ(test_pixel(top, 0, 0), RGB(0x99, 0x66, 0x33));
    EXPECT_EQ(test_pixel(top, 1, 0), GetSysColor(COLOR_WINDOW));
    uint32_t px = 0;
    test_read_pixels(top, 0, 0, 1, 1, &px);
    // In BGRX the same colour is 0x99 in bits 16-23, 0x66 in 8-15 and 0x33 in 0-7, which gives
    // 0x00996633.
    EXPECT_EQ(px, 0x00996633u) << "the store is BGRX: red in bits 16-23";
    DeleteObject(odd);
}

TEST_F(WindowPaint, InvalidationIsLazyAndValidatedByTheDefaultPaint)
{
    HWND top = make_top("black", 0, 0, 40, 40);
    test_pump_until_idle();
    log_clear();
    RECT r = {0, 0, 10, 10};
    // The second invalidation of the same rectangle merges with the first. The update rectangle is
    // still 0..10 and brings only one WM_PAINT.
    InvalidateRect(top, &r, TRUE);
    InvalidateRect(top, &r, TRUE);
    RECT u;
    EXPECT_TRUE(GetUpdateRect(top, &u, FALSE));
    EXPECT_EQ(u.right, 10);
    test_pump_until_idle();
    EXPECT_EQ(log_filter({WM_PAINT}).size(), 1u) << "two invalidations, one paint";
    // After the pump the update area is empty, so the paint validated it.
    EXPECT_FALSE(GetUpdateRect(top, &u, FALSE));
    // Hidden windows are not painted until shown.
    ShowWindow(top, SW_HIDE);
    InvalidateRect(top, nullptr, TRUE);
    log_clear();
    test_pump_until_idle();
    EXPECT_TRUE(log_filter({WM_PAINT}).empty());
    ShowWindow(top, SW_SHOW);
    test_pump_until_idle();
    EXPECT_EQ(log_filter({WM_PAINT}).size(), 1u);
}

TEST_F(WindowPaint, GdiObjectsAreCheckedHandles)
{
    // Stock objects refuse deletion.
    EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_BRUSH))) << "stock objects stay";
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_FALSE(DeleteObject(b)) << "a dead handle";
    HWND top = make_top("black", 0, 0, 10, 10);
    HDC dc = GetDC(top);
    RECT r = {0, 0, 5, 5};
    // b was deleted above, so its handle is dead and FillRect must fail.
    EXPECT_FALSE(FillRect(dc, &r, b)) << "a dead brush draws nothing";
    HFONT f = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    // SelectObject returns the DC's previous font. While f is selected DeleteObject refuses it,
    // and selecting the old font back lets the delete succeed.
    HGDIOBJ old = SelectObject(dc, f);
    EXPECT_NE(old, nullptr);
    EXPECT_FALSE(DeleteObject(f)) << "a font selected into a DC is not deleted";
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(f));
    ReleaseDC(top, dc);
    // After ReleaseDC the dc handle is dead. FillRect fails and SetTextColor returns CLR_INVALID.
    EXPECT_FALSE(FillRect(dc, &r, red)) << "a released DC is dead";
    EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
}

} // namespace

// The window surface of the video path: clipping to the visible region, what is shown, and
// refusals, on the memory display.
#include "platform/window/window_surface.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

class WindowSurface : public ::testing::Test
{
  protected:
    // Each test gets a fresh memory display, with a black class and a green class for overlays.
    void SetUp() override
    {
        test_use_memory_display();
        register_test_class("black", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
        green = CreateSolidBrush(RGB(0, 255, 0));
        register_test_class("green", 0, green);
    }
    void TearDown() override
    {
        DeleteObject(green);
    }
    HBRUSH green = nullptr;
};

TEST_F(WindowSurface, PutFillsTheVisiblePartAndSiblingsAboveKeepTheirPixels)
{
    // The video covers top's 10..169 by 10..129. The later overlay covers top rows 100..149, which
    // are video rows 90..119.
    HWND top = make_top("black", 100, 100, 200, 150);
    HWND video = make_child("black", top, 10, 10, 160, 120, WS_CLIPSIBLINGS);
    HWND overlay = make_child("green", top, 0, 100, 200, 50); // above the video's bottom part
    test_pump_until_idle();
    int w = 0, h = 0;
    // No border, so the client is the full 160 x 120.
    ASSERT_TRUE(window_surface_get_client_size(video, &w, &h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    // 0x00FF0000 is red in BGRX, with red in bits 16-23.
    std::vector<uint32_t> frame(200 * 200, 0x00FF0000u); // red in BGRX
    int before = test_present_count(top);
    // Larger than the window: clipped to its client area.
    ASSERT_TRUE(window_surface_put(video, -20, -20, 200, 200, frame.data(), 200 * 4));
    // A higher present count shows the put pushed the changed rectangle to the display.
    EXPECT_GT(test_present_count(top), before) << "the changed rectangle is shown";
    EXPECT_EQ(test_pixel(video, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(test_pixel(video, 159, 89), RGB(255, 0, 0));
    EXPECT_EQ(test_pixel(video, 159, 90), RGB(0, 255, 0)) << "the overlay stacked above keeps its pixels";
    EXPECT_EQ(test_pixel(top, 5, 5), RGB(0, 0, 0)) << "nothing outside the video window";
    // Top column 175 lies right of the video's last column, 169.
    EXPECT_EQ(test_pixel(top, 175, 50), RGB(0, 0, 0));
    (void)overlay;
}

TEST_F(WindowSurface, PutHonoursPitchAndOffset)
{
    HWND top = make_top("black", 0, 0, 64, 64);
    test_pump_until_idle();
    // 2 x 2 picture with a padded pitch: blue, white / green, red.
    uint32_t pic[2 * 4] = {0x000000FFu, 0x00FFFFFFu, 0xDEADBEEFu, 0xDEADBEEFu,
                           0x0000FF00u, 0x00FF0000u, 0xDEADBEEFu, 0xDEADBEEFu};
    // The picture's origin lands at (10,20). Column 12 lies just past its two columns and stays
    // black.
    ASSERT_TRUE(window_surface_put(top, 10, 20, 2, 2, pic, 4 * 4));
    EXPECT_EQ(test_pixel(top, 10, 20), RGB(0, 0, 255));
    EXPECT_EQ(test_pixel(top, 11, 20), RGB(255, 255, 255));
    EXPECT_EQ(test_pixel(top, 10, 21), RGB(0, 255, 0));
    EXPECT_EQ(test_pixel(top, 11, 21), RGB(255, 0, 0));
    EXPECT_EQ(test_pixel(top, 12, 20), RGB(0, 0, 0));
}

// Callbacks for window_surface_draw. draw fills 2 rows of 160 pixels with colour + x. seen checks
// the band afterwards and records how many draw calls came before it.
struct BandFill {
    uint32_t colour;
    int calls = 0;
    int seen_after_calls = -1;
    static void seen(void* context, uint32_t* bgrx, int pitch)
    {
        BandFill* f = (BandFill*)context;
        EXPECT_EQ(bgrx[0], f->colour);
        // Steps one pitch of bytes to reach the second row, then checks its pixel 159 is colour +
        // 159.
        EXPECT_EQ(((uint32_t*)((char*)bgrx + pitch))[159], f->colour + 159);
        f->seen_after_calls = f->calls;
    }
    static void draw(void* context, uint32_t* bgrx, int pitch)
    {
        BandFill* f = (BandFill*)context;
        f->calls++;
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 160; x++)
                ((uint32_t*)((char*)bgrx + (size_t)y * pitch))[x] = f->colour + (uint32_t)x;
    }
};

// Drawing straight into the store happens only where it gives what a put gives: a band wholly
// visible. Otherwise nothing is drawn and the caller puts a picture, which clips it.
TEST_F(WindowSurface, DrawGoesStraightIntoTheStoreOnlyWhereAllOfTheBandIsVisible)
{
    HWND top = make_top("black", 100, 100, 200, 150);
    HWND video = make_child("black", top, 10, 10, 160, 120, WS_CLIPSIBLINGS);
    HWND overlay = make_child("green", top, 0, 100, 200, 50); // covers the video's rows 90 and on
    test_pump_until_idle();

    // 0x00100000 is red 0x10 in BGRX. Adding x puts x in the low byte, so pixel 159 is blue 159.
    BandFill fill{0x00100000u};
    int before = test_present_count(top);
    // The band is rows 88..89 at the full width of 160. It ends just above the overlay at row 90,
    // so it is wholly visible and drawn in place.
    ASSERT_TRUE(window_surface_draw(video, 88, 160, 2, &BandFill::draw, &BandFill::seen, &fill));
    EXPECT_EQ(fill.calls, 1);
    EXPECT_EQ(fill.seen_after_calls, 1) << "the band is seen as drawn";
    EXPECT_GT(test_present_count(top), before) << "the band is shown";
    EXPECT_EQ(test_pixel(video, 0, 88), RGB(0x10, 0, 0));
    EXPECT_EQ(test_pixel(video, 159, 89), RGB(0x10, 0, 159));
    EXPECT_EQ(test_pixel(video, 0, 87), RGB(0, 0, 0)) << "only the band's rows";
    EXPECT_EQ(test_pixel(top, 170 + 5, 98), RGB(0, 0, 0)) << "nothing right of the client area";

    // The same band put as a picture gives the same pixels.
    std::vector<uint32_t> picture(160 * 2);
    // The same callback fills a plain 160 x 2 buffer with a pitch of 640 bytes. That buffer is put
    // at rows 80..81 and compared with rows 88..89.
    BandFill::draw(&fill, picture.data(), 160 * 4);
    ASSERT_TRUE(window_surface_put(video, 0, 80, 160, 2, picture.data(), 160 * 4));
    for (int x : {0, 77, 159})
        EXPECT_EQ(test_pixel(video, x, 80), test_pixel(video, x, 88)) << x;

    // Reset so the refusals below can be shown never to call draw.
    fill.calls = 0;
    // Rows 89..90 include row 90, which the overlay covers.
    EXPECT_FALSE(window_surface_draw(video, 89, 160, 2, &BandFill::draw, nullptr, &fill))
        << "row 90 is covered";
    // Rows 119..120 reach past the last client row, 119.
    EXPECT_FALSE(window_surface_draw(video, 119, 160, 2, &BandFill::draw, nullptr, &fill))
        << "past the bottom";
    EXPECT_FALSE(window_surface_draw(video, -1, 160, 2, &BandFill::draw, nullptr, &fill)) << "above the top";
    EXPECT_FALSE(window_surface_draw(video, 0, 161, 2, &BandFill::draw, nullptr, &fill))
        << "wider than the client";
    // A band of zero rows is refused, and so is a null draw callback.
    EXPECT_FALSE(window_surface_draw(video, 0, 160, 0, &BandFill::draw, nullptr, &fill));
    EXPECT_FALSE(window_surface_draw(video, 0, 160, 2, nullptr, nullptr, &fill));
    EXPECT_EQ(fill.calls, 0);
    // Row 89 still holds the first band, so no refusal wrote anything.
    EXPECT_EQ(test_pixel(video, 0, 89), RGB(0x10, 0, 0)) << "a refused band leaves the store alone";

    // A hidden video and then a destroyed tree are both refused without calling draw.
    ShowWindow(video, SW_HIDE);
    EXPECT_FALSE(window_surface_draw(video, 0, 160, 2, &BandFill::draw, nullptr, &fill)) << "hidden";
    DestroyWindow(top);
    EXPECT_FALSE(window_surface_draw(video, 0, 160, 2, &BandFill::draw, nullptr, &fill)) << "dead";
    EXPECT_EQ(fill.calls, 0);
    (void)overlay;
}

TEST_F(WindowSurface, RefusesHiddenDeadAndBadInput)
{
    HWND top = make_top("black", 0, 0, 64, 64);
    // Made without WS_VISIBLE, so it stays hidden.
    HWND hidden = CreateWindowExA(0, "black", "", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    std::vector<uint32_t> frame(64 * 64, 0x00FFFFFFu);
    EXPECT_FALSE(window_surface_put(hidden, 0, 0, 10, 10, frame.data(), 40)) << "hidden";
    EXPECT_FALSE(window_surface_put(top, 0, 0, 10, 10, nullptr, 40));
    EXPECT_FALSE(window_surface_put(top, 0, 0, 0, 10, frame.data(), 40));
    // A row is 10 pixels x 4 bytes = 40, so a pitch of 39 is too short.
    EXPECT_FALSE(window_surface_put(top, 0, 0, 10, 10, frame.data(), 39)) << "pitch shorter than a row";
    // (100,100) lies wholly outside the 64 x 64 client.
    EXPECT_FALSE(window_surface_put(top, 100, 100, 10, 10, frame.data(), 40)) << "entirely outside";
    // Here x + w overflows an int. The put must refuse rather than wrap round into the client.
    EXPECT_FALSE(window_surface_put(top, INT32_MAX - 5, 0, 10, 10, frame.data(), 40)) << "no overflow";
    // Here the width times 4 bytes overflows an int.
    EXPECT_FALSE(window_surface_put(top, 0, 0, INT32_MAX, 1, frame.data(), INT32_MAX));
    DestroyWindow(top);
    int w = 7, h = 7;
    // A destroyed window fails the query and zeroes both outputs, which start at 7.
    EXPECT_FALSE(window_surface_get_client_size(top, &w, &h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(window_surface_put(top, 0, 0, 10, 10, frame.data(), 40));
}

} // namespace

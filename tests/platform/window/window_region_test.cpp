// Regions (update, visible and dirty areas) against a brute-force bitmap: after any sequence of
// additions, subtractions and intersections, a region covers exactly the right pixels with
// disjoint rectangles.
#include "platform/window/window_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{

// Side of the checked square. Random rectangles reach 5 past each edge, so clipping at the edges
// is exercised too.
const int N = 40;

// The brute-force model keeps one char per pixel of the N x N square, set to 1 where the region
// should cover.
struct Bitmap {
    std::vector<char> on = std::vector<char>(N * N, 0);
    // Op 0 sets every pixel inside r, op 1 clears them, and op 2 clears every pixel outside r.
    // Right and bottom are exclusive, as in RECT.
    void apply(const RECT& r, int op) // 0 add, 1 subtract, 2 intersect
    {
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) {
                bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                char& p = on[y * N + x];
                if (op == 0 && in)
                    p = 1;
                if (op == 1 && in)
                    p = 0;
                if (op == 2 && !in)
                    p = 0;
            }
    }
};

TEST(WindowRegion, MatchesABitmapThroughRandomOperations)
{
    // The fixed seed makes each round repeatable, and each failure message names its round.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> coord(-5, N + 5), op(0, 9);
    for (int round = 0; round < 200; round++) {
        Region region;
        Bitmap bits;
        for (int step = 0; step < 12; step++) {
            int a = coord(rng), b = coord(rng), c = coord(rng), d = coord(rng);
            // Sorting the corners gives left <= right and top <= bottom. Equal values give empty
            // rectangles, which every operation must also take.
            RECT r = rect_make(std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d));
            int o = op(rng);
            // An o of 0..4 adds, 5..7 subtracts and 8..9 intersects, so half the steps add.
            int kind = o < 5 ? 0 : o < 8 ? 1 : 2;
            if (kind == 0)
                region_add_rect(&region, r);
            else if (kind == 1)
                region_subtract_rect(&region, r);
            else
                region_intersect_rect(&region, r);
            bits.apply(r, kind);
        }
        // Counts how many of the region's rectangles cover each pixel of the square. The loops
        // clip to the square because rectangles may reach -5..45.
        std::vector<int> count(N * N, 0);
        for (const RECT& r : region.rects) {
            ASSERT_FALSE(rect_is_empty(r));
            for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, N); y++)
                for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, N); x++)
                    count[y * N + x]++;
        }
        for (int i = 0; i < N * N; i++) {
            // A count above 1 means rectangles overlap. Equality with the bitmap then checks exact
            // coverage, and region_contains_point must agree pixel by pixel.
            ASSERT_LE(count[i], 1) << "overlapping rectangles, round " << round;
            ASSERT_EQ(count[i], bits.on[i]) << "pixel " << i % N << "," << i / N << " round " << round;
            ASSERT_EQ(region_contains_point(region, i % N, i / N), bits.on[i]);
        }
    }
}

TEST(WindowRegion, BoundsOffsetAndRegionIntersection)
{
    Region a, b;
    region_add_rect(&a, rect_make(0, 0, 10, 10));
    region_add_rect(&a, rect_make(20, 20, 30, 30));
    // The bounds of squares 0..10 and 20..30 are 0,0 to 30,30.
    RECT bounds = region_bounds(a);
    EXPECT_EQ(bounds.right, 30);
    EXPECT_EQ(bounds.bottom, 30);
    region_set_rect(&b, rect_make(5, 5, 25, 25));
    // Intersecting with 5..25 leaves 5..10 and 20..25 as two rectangles. The gap at (15,15) is not
    // covered.
    region_intersect_region(&a, b);
    ASSERT_EQ(a.rects.size(), 2u);
    EXPECT_TRUE(region_contains_point(a, 5, 5));
    EXPECT_TRUE(region_contains_point(a, 24, 24));
    EXPECT_FALSE(region_contains_point(a, 15, 15));
    // Moving by -5 takes the corner at (5,5) to (0,0).
    region_offset(&a, -5, -5);
    EXPECT_TRUE(region_contains_point(a, 0, 0));
    // Subtracting a rectangle that covers everything empties the region. The bounds of an empty
    // region are an empty rectangle.
    region_subtract_rect(&a, rect_make(-100, -100, 100, 100));
    EXPECT_TRUE(region_is_empty(a));
    RECT e = region_bounds(a);
    EXPECT_TRUE(rect_is_empty(e));
}

} // namespace

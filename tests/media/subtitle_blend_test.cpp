#include "media/media_library.h"
#include "media/subtitle_decoder.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

TEST(SubtitleBlend, PaletteBecomesStudioRangeYuv)
{
    const uint32_t cases[][2] = {
        {0xFF000000u, 0xFF108080u}, // black 16/128/128
        {0xFFFFFFFFu, 0xFFEB8080u}, // white 235/128/128
        {0xFFFF0000u, 0xFF515AF0u}, // red 81/90/240
        {0xFF00FF00u, 0xFF903622u}, // green 144/54/34
        {0xFF0000FFu, 0xFF29F06Eu}, // blue 41/240/110
        {0x00000000u, 0x00108080u}, // alpha kept, also 0
        {0x80FF0000u, 0x80515AF0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(subtitle_palette_entry_to_yuv(c[0]), c[1]) << std::hex << c[0];
}

// A YV12 picture filled with one value per plane, and a rectangle over palette entries given as
// A Y U V (already converted).
struct Picture {
    int width, height, stride;
    std::vector<uint8_t> block;
    YuvPlanes planes;
    Picture(int w, int h, uint8_t value = 100) : width(w), height(h), stride((w + 1) / 2 * 2)
    {
        block.assign((size_t)stride * (h + (h + 1) / 2), value);
        planes = picture_yv12_planes(block.data(), stride, h);
    }
    int luma(int x, int y) const
    {
        return planes.data[0][y * planes.line_size[0] + x];
    }
    int u(int cx, int cy) const
    {
        return planes.data[1][cy * planes.line_size[1] + cx];
    }
    int v(int cx, int cy) const
    {
        return planes.data[2][cy * planes.line_size[2] + cx];
    }
};

struct Rect {
    std::vector<uint8_t> bitmap;
    std::vector<uint32_t> palette;
    AVSubtitleRect rect{};
    Rect(int x, int y, int w, int h, std::vector<uint32_t> colors, uint8_t index = 0)
        : bitmap((size_t)std::max(w, 1) * std::max(h, 1), index), palette(std::move(colors))
    {
        rect.type = SUBTITLE_BITMAP;
        rect.x = x, rect.y = y, rect.w = w, rect.h = h;
        rect.nb_colors = (int)palette.size();
        rect.data[0] = bitmap.data();
        rect.linesize[0] = std::max(w, 1);
        rect.data[1] = (uint8_t*)palette.data();
    }
};

static const uint32_t OPAQUE = 0xFFC832DCu; // A 255, Y 200, U 50, V 220

TEST(SubtitleBlend, LumaFollowsAlpha)
{
    const struct {
        uint32_t entry;
        int luma;
    } cases[] = {{0x00C832DCu, 100}, {OPAQUE, 200}, {0x80C832DCu, (100 * 127 + 200 * 128) / 255}};
    for (const auto& c : cases) {
        Picture p(4, 4);
        Rect r(0, 0, 4, 4, {c.entry});
        subtitle_blend_rect(&p.planes, &r.rect, p.width, p.height);
        EXPECT_EQ(p.luma(1, 1), c.luma) << std::hex << c.entry;
    }
}

TEST(SubtitleBlend, ChromaWeightsTheCoveredShareOfEachBlock)
{
    // 3 x 3 at (1, 1): chroma (0,0) has n = 1, (1,0) and (0,1) n = 2, (1,1) n = 4.
    Picture p(6, 6);
    Rect r(1, 1, 3, 3, {OPAQUE});
    subtitle_blend_rect(&p.planes, &r.rect, p.width, p.height);
    const int one_u = (100 * 192 + 50 * 63) / 255, one_v = (100 * 192 + 220 * 63) / 255;
    const int two_u = (100 * 2 * 128 + 100 * 127) / 510, two_v = (100 * 2 * 128 + 440 * 127) / 510;
    EXPECT_EQ(p.u(0, 0), one_u);
    EXPECT_EQ(p.v(0, 0), one_v);
    EXPECT_EQ(p.u(1, 0), two_u);
    EXPECT_EQ(p.u(0, 1), two_u);
    EXPECT_EQ(p.v(1, 0), two_v);
    EXPECT_EQ(p.u(1, 1), 50); // four opaque pixels: their mean
    EXPECT_EQ(p.v(1, 1), 220);
    EXPECT_EQ(p.u(2, 0), 100); // untouched
    EXPECT_EQ(p.u(2, 2), 100);
    EXPECT_EQ(p.luma(0, 0), 100);
    EXPECT_EQ(p.luma(1, 1), 200);
    EXPECT_EQ(p.luma(4, 1), 100);
}

TEST(SubtitleBlend, LastRowStartingAChromaRowBlendsPairs)
{
    // Odd y with even height: rows 1 and 2; row 2 starts chroma row 1. Pixel pairs of two
    // entries: the sum of both U values over 510.
    Picture p(4, 4);
    Rect r(0, 1, 4, 2, {0xFFC832DCu, 0xFFC86478u}); // U 50 / 100, V 220 / 120
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 4; i++)
            r.bitmap[j * 4 + i] = (uint8_t)(i & 1);
    subtitle_blend_rect(&p.planes, &r.rect, p.width, p.height);
    for (int cy = 0; cy < 2; cy++)
        for (int cx = 0; cx < 2; cx++) {
            EXPECT_EQ(p.u(cx, cy), (100 * 2 * 128 + 150 * 127) / 510);
            EXPECT_EQ(p.v(cx, cy), (100 * 2 * 128 + 340 * 127) / 510);
        }
    // Odd x: luma column c feeds chroma column c / 2 in every row.
    Picture q(6, 2);
    Rect s(1, 0, 2, 2, {0xFFC832DCu, 0xFFC86478u});
    s.bitmap = {0, 1, 0, 1};
    subtitle_blend_rect(&q.planes, &s.rect, q.width, q.height);
    EXPECT_EQ(q.u(0, 0), (100 * 2 * 128 + 100 * 127) / 510); // two pixels of entry 0
    EXPECT_EQ(q.u(1, 0), (100 * 2 * 128 + 200 * 127) / 510); // two pixels of entry 1
}

TEST(SubtitleBlend, PlacementMovesInsideAndCuts)
{
    struct Case {
        int x, y, w, h;
        int lit_x0, lit_x1, lit_y0, lit_y1; // luma pixels set, exclusive ends; x1 == x0: none
    } cases[] = {
        {-10, 0, 2, 2, 0, 2, 0, 2},  // moved to column 0
        {7, 7, 3, 3, 5, 8, 5, 8},    // moved back inside
        {2, 1, 20, 2, 0, 8, 1, 3},   // wider than the picture: cut, placed at column 0
        {0, 0, 30, 30, 0, 8, 0, 8},  // larger both ways
        {3, 3, 0, 4, 0, 0, 0, 0},    // width 0
        {3, 3, 4, 0, 0, 0, 0, 0},    // height 0
        {-5, -5, -2, 3, 0, 0, 0, 0}, // negative width clamps to 0
    };
    for (const Case& c : cases) {
        Picture p(8, 8);
        Rect r(c.x, c.y, c.w, c.h, {OPAQUE});
        subtitle_blend_rect(&p.planes, &r.rect, p.width, p.height);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                const bool lit = x >= c.lit_x0 && x < c.lit_x1 && y >= c.lit_y0 && y < c.lit_y1;
                EXPECT_EQ(p.luma(x, y), lit ? 200 : 100)
                    << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << x << "," << y;
            }
    }
}

TEST(SubtitleBlend, OddHeightUsesTheLastChromaRow)
{
    Picture p(6, 5);
    Rect r(0, 4, 2, 1, {OPAQUE});
    subtitle_blend_rect(&p.planes, &r.rect, p.width, p.height);
    EXPECT_EQ(p.planes.data[1] - p.planes.data[2], 3 * 3); // U three chroma rows after V
    EXPECT_EQ(p.u(0, 2), (100 * 2 * 128 + 100 * 127) / 510);
    EXPECT_EQ(p.v(0, 2), (100 * 2 * 128 + 440 * 127) / 510);
    EXPECT_EQ(p.u(0, 1), 100);
    EXPECT_EQ(p.luma(0, 4), 200);
}

TEST(SubtitleBlend, BadRectanglesAreSkippedOrTransparent)
{
    Picture p(4, 4);
    Rect no_bitmap(0, 0, 4, 4, {OPAQUE});
    no_bitmap.rect.data[0] = nullptr;
    Rect no_palette(0, 0, 4, 4, {OPAQUE});
    no_palette.rect.data[1] = nullptr;
    Rect out_of_range(0, 0, 4, 4, {OPAQUE}, 7); // index 7 of a one-entry palette
    for (Rect* r : {&no_bitmap, &no_palette, &out_of_range})
        subtitle_blend_rect(&p.planes, &r->rect, p.width, p.height);
    EXPECT_EQ(std::vector<uint8_t>(p.block.size(), 100), p.block);
}

TEST(SubtitleBlend, PictureBlendsOnlyBitmapsIntoYuv420)
{
    Rect first(0, 0, 4, 4, {OPAQUE});
    Rect second(2, 2, 2, 2, {0xFF102030u});
    AVSubtitleRect* rects[2] = {&first.rect, &second.rect};
    AVSubtitle subtitle{};
    subtitle.num_rects = 2;
    subtitle.rects = rects;

    Picture p(4, 4);
    EXPECT_EQ(subtitle_blend_picture(&subtitle, 4, 4, p.block.data(), p.stride, OUTPUT_YUV420P), 1);
    EXPECT_EQ(p.luma(0, 0), 200);
    EXPECT_EQ(p.luma(3, 3), 0x10); // later rectangle on top
    EXPECT_EQ(p.u(1, 1), 0x20);
    EXPECT_EQ(p.v(1, 1), 0x30);

    for (int kind : {OUTPUT_YUYV422, OUTPUT_RGB32}) {
        Picture q(4, 4);
        EXPECT_EQ(subtitle_blend_picture(&subtitle, 4, 4, q.block.data(), q.stride, kind), 1);
        EXPECT_EQ(std::vector<uint8_t>(q.block.size(), 100), q.block);
    }
    subtitle.format = 1; // text
    Picture t(4, 4);
    EXPECT_EQ(subtitle_blend_picture(&subtitle, 4, 4, t.block.data(), t.stride, OUTPUT_YUV420P), 1);
    EXPECT_EQ(std::vector<uint8_t>(t.block.size(), 100), t.block);
    EXPECT_EQ(subtitle_blend_picture(nullptr, 4, 4, t.block.data(), t.stride, OUTPUT_YUV420P), 0);
}

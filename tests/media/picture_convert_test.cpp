/*
 * Checks the picture conversion helpers against hand-worked numbers. It covers the YV12 plane
 * pointers a block gets from its stride and height, and copies of planar 4:2:0 and packed rows
 * that move only the shorter of two line widths. It also covers the five-tap filter that rewrites
 * odd rows, and the choice picture_copy_direct makes by output kind, pixel format, size and
 * interlacing. Source planes come from numbered_plane, so each copied byte shows its plane, row
 * and column, and blocks are prefilled with a marker byte so untouched bytes stand out. Library
 * plane arrays keep Y, U, V order while the block stores V before U.
 */
#include "media/media_library.h"
#include "media/picture_convert.h"
#include "output/picture_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

TEST(PictureConvert, Yv12PlanesMatchThePictureBufferLayout)
{
    // Odd widths and heights, a single pixel and a large picture, so the rounding up of stride and
    // chroma rows is exercised both ways.
    const int sizes[][2] = {{5, 5}, {5, 3}, {4, 4}, {1, 1}, {65, 37}, {1920, 1080}, {7, 2}};
    for (const auto& s : sizes) {
        PictureBuffer* buffer = picture_buffer_create(s[0], s[1], PICTURE_YV12);
        ASSERT_NE(buffer, nullptr);
        // data[1] is U and data[2] is V as in the library's order, even though V lies first in the
        // block; the checks below hold the buffer's own offsets to that.
        const YuvPlanes p = picture_yv12_planes(buffer->pixels, buffer->stride, buffer->height);
        EXPECT_EQ(p.data[0], buffer->pixels);
        EXPECT_EQ(p.data[2] - buffer->pixels, picture_buffer_v_offset(buffer)) << s[0] << "x" << s[1];
        EXPECT_EQ(p.data[1] - buffer->pixels, picture_buffer_u_offset(buffer)) << s[0] << "x" << s[1];
        EXPECT_EQ(p.line_size[0], buffer->stride);
        // Both chroma line sizes are half the luma stride, which is exact because the buffer's
        // stride is even (width 5 gets stride 6).
        EXPECT_EQ(p.line_size[1], buffer->stride / 2);
        EXPECT_EQ(p.line_size[2], buffer->stride / 2);
        picture_buffer_free(buffer);
    }
    // Height 5, stride 6: three chroma rows; V 30 bytes in, U 9 bytes after V.
    uint8_t block[48];
    const YuvPlanes p = picture_yv12_planes(block, 6, 5);
    EXPECT_EQ(p.data[2] - block, 30);
    EXPECT_EQ(p.data[1] - p.data[2], 9);
}

// A source plane of `rows` rows whose bytes say where they come from: plane * 64 + row * 8 + column.
static std::vector<uint8_t> numbered_plane(int plane, int line_size, int rows)
{
    // One byte per line_size column, so the plane has no padding beyond the line size the caller
    // gives.
    std::vector<uint8_t> bytes((size_t)line_size * rows);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < line_size; x++)
            bytes[(size_t)y * line_size + x] = (uint8_t)(plane * 64 + y * 8 + x);
    return bytes;
}

TEST(PictureConvert, Yuv420CopyMovesTheShorterRowAndKeepsThePlaneOrder)
{
    // Buffer stride 6 (width 5 or 6), height 5. Source line sizes larger (16, 8) and smaller (4, 2).
    struct Case {
        // Line sizes of the source planes; one case is wider than the block's rows (6 luma, 3
        // chroma), one narrower.
        int luma_line, chroma_line;
    } cases[] = {{16, 8}, {4, 2}};
    for (const Case& c : cases) {
        // Chroma rows are (height + 1) / 2 = 3, and each chroma plane of the block is stride / 2 =
        // 3 bytes wide.
        const int stride = 6, height = 5, chroma_rows = 3;
        std::vector<uint8_t> y = numbered_plane(0, c.luma_line, height);
        std::vector<uint8_t> u = numbered_plane(1, c.chroma_line, chroma_rows);
        std::vector<uint8_t> v = numbered_plane(2, c.chroma_line, chroma_rows);
        uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
        const int lines[4] = {c.luma_line, c.chroma_line, c.chroma_line, 0};
        // 48 bytes is 30 of luma plus 9 of V plus 9 of U; the 8 trailing bytes catch any write
        // past the block.
        std::vector<uint8_t> block(48 + 8, 0xEE); // 48-byte block, 8 bytes of canary
        ASSERT_EQ(picture_copy_yuv420(block.data(), stride, planes, lines, height), 1);
        // For the {4, 2} case only 4 luma and 2 chroma bytes of each row are copied, so columns 4
        // and 5 and chroma column 2 must still hold the marker.
        const int luma_bytes = std::min(stride, c.luma_line), chroma_bytes = std::min(3, c.chroma_line);
        for (int row = 0; row < height; row++)
            for (int x = 0; x < stride; x++)
                EXPECT_EQ(block[row * stride + x], x < luma_bytes ? row * 8 + x : 0xEE) << row << "," << x;
        for (int row = 0; row < chroma_rows; row++)
            for (int x = 0; x < 3; x++) {
                // V sits right after the 30 luma bytes and carries plane 2 values (128 + ...),
                // although V is library plane 2.
                EXPECT_EQ(block[30 + row * 3 + x], x < chroma_bytes ? 128 + row * 8 + x : 0xEE); // V
                // U follows V at 30 + 9 = 39 and carries plane 1 values (64 + ...).
                EXPECT_EQ(block[39 + row * 3 + x], x < chroma_bytes ? 64 + row * 8 + x : 0xEE);  // U
            }
        // The trailing 8 bytes show that no row was written past the 48-byte block.
        for (int k = 48; k < 56; k++)
            EXPECT_EQ(block[k], 0xEE);
    }
    uint8_t block[48];
    std::vector<uint8_t> y = numbered_plane(0, 8, 5);
    // The V plane pointer is null, so the copy must refuse and return 0.
    uint8_t* missing[4] = {y.data(), y.data(), nullptr, nullptr};
    const int lines[4] = {8, 8, 8, 0};
    EXPECT_EQ(picture_copy_yuv420(block, 6, missing, lines, 5), 0);
}

TEST(PictureConvert, PackedCopyMovesTheShorterRow)
{
    // Three rows of 8 bytes, each byte row * 8 + column.
    std::vector<uint8_t> source = numbered_plane(0, 8, 3);
    std::vector<uint8_t> block(3 * 12, 0xEE);
    ASSERT_EQ(picture_copy_packed(block.data(), 12, source.data(), 8, 3), 1);
    EXPECT_EQ(block[12 + 7], 8 + 7);
    EXPECT_EQ(block[12 + 8], 0xEE);
    std::vector<uint8_t> narrow(3 * 4, 0xEE);
    // A 4-byte destination stride copies only the first 4 bytes of each source row: row 2, column
    // 3 holds 16 + 3.
    ASSERT_EQ(picture_copy_packed(narrow.data(), 4, source.data(), 8, 3), 1);
    EXPECT_EQ(narrow[2 * 4 + 3], 16 + 3);
    // A null source is refused with 0.
    EXPECT_EQ(picture_copy_packed(narrow.data(), 4, nullptr, 8, 3), 0);
}

// Odd rows become (-r[y-2] + 4r[y-1] + 2r[y] + 4r[y+1] - r[y+2] + 4) >> 3, clamped to 0..255, with
// row indices held inside the picture. Even rows are copied.
TEST(PictureConvert, DeinterlaceRowsFollowTheFiveTapFilter)
{
    // Four independent columns of eight rows, each a case: a mixed column with both edges, a
    // column that clips high, one that clips low, a flat one.
    const uint8_t in[8][4] = {{16, 0, 0, 77},  {0, 0, 0, 77},   {200, 255, 0, 77}, {255, 255, 0, 77},
                              {0, 255, 0, 77}, {255, 0, 0, 77}, {100, 0, 0, 77},   {50, 0, 255, 77}};
    // Row 1 of column 0 traces as rows 0, 0, 1, 2, 3: (-16 + 4*16 + 2*0 + 4*200 - 255 + 4) >> 3 =
    // 597 >> 3 = 74. Row 3 of column 1 gives 2554 >> 3 = 319, clamped to 255.
    const uint8_t want[8][4] = {{16, 0, 0, 77},  {74, 96, 0, 77}, {200, 255, 0, 77}, {132, 255, 0, 77},
                                {0, 255, 0, 77}, {76, 96, 0, 77}, {100, 0, 0, 77},   {49, 0, 159, 77}};
    // Destination rows are 6 bytes wide but only 4 columns are filtered, so column 4 must keep the
    // marker.
    uint8_t out[8][6];
    std::memset(out, 0xEE, sizeof out);
    picture_deinterlace_plane(&out[0][0], 6, &in[0][0], 4, 4, 8);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(out[y][x], want[y][x]) << "row " << y << " column " << x;
        EXPECT_EQ(out[y][4], 0xEE);
    }
}

// Planes 8 x 8 luma and 4 x 4 chroma with numbered values; the deinterlaced copy takes only sizes
// whose width and height are both multiples of four.
TEST(PictureConvert, DeinterlacedCopyOnlyForMultiplesOfFour)
{
    std::vector<uint8_t> y = numbered_plane(0, 8, 8), u = numbered_plane(1, 4, 4),
                         v = numbered_plane(2, 4, 4);
    uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
    const int lines[4] = {8, 4, 4, 0};
    std::vector<uint8_t> block(96, 0xEE);
    // With stride 8 the block is 64 luma bytes, then V at 64 and U at 80, each 4 x 4, for 96 in
    // all.
    ASSERT_EQ(picture_copy_deinterlaced(block.data(), 8, planes, lines, 8, 8), 1);
    EXPECT_EQ(block[0], 0);      // even rows copied
    EXPECT_EQ(block[64], 128);   // V plane (library plane 2) first
    EXPECT_EQ(block[80], 64);    // then U
    // Row 3 is odd and its neighbours are 8, 16, 24, 32, 40: (-8 + 64 + 48 + 128 - 40 + 4) >> 3 =
    // 196 >> 3 = 24, the same value the ramp already had.
    EXPECT_EQ(block[8 * 3], 24); // a linear ramp stays a ramp
    EXPECT_EQ(block[95], 89);    // the bottom edge repeats its last row: (-75 + 4*83 + 5*91 + 4) >> 3

    // Each size has a width or height that is not a multiple of four; the call must return 0 and
    // leave even the first byte alone.
    const int refused[][2] = {{6, 8}, {8, 6}, {6, 6}, {10, 8}};
    for (const auto& size : refused) {
        std::vector<uint8_t> untouched(200, 0xEE);
        EXPECT_EQ(picture_copy_deinterlaced(untouched.data(), 10, planes, lines, size[0], size[1]), 0);
        EXPECT_EQ(untouched[0], 0xEE);
    }
}

TEST(PictureConvert, DirectCopyChoosesByKindAndFormat)
{
    std::vector<uint8_t> y = numbered_plane(0, 16, 8), u = numbered_plane(1, 8, 4),
                         v = numbered_plane(2, 8, 4);
    uint8_t* planes[4] = {y.data(), u.data(), v.data(), nullptr};
    const int lines[4] = {16, 8, 8, 0};
    struct Case {
        // copied is the return value wanted: 1 when a direct copy applies, 0 when the caller must
        // convert some other way.
        int kind, format, width, height, interlaced, copied;
    } cases[] = {
        {OUTPUT_YUV420P, AV_PIX_FMT_YUV420P, 8, 8, 0, 1},
        {OUTPUT_YUV420P, AV_PIX_FMT_YUV420P, 8, 8, 1, 1},
        {OUTPUT_YUV420P, AV_PIX_FMT_YUV420P, 6, 6, 1, 0},
        {OUTPUT_YUV420P, AV_PIX_FMT_YUV420P, 6, 6, 0, 1},
        {OUTPUT_YUYV422, AV_PIX_FMT_YUYV422, 8, 4, 0, 1},
        {OUTPUT_RGB32, AV_PIX_FMT_BGRA, 4, 4, 0, 1},
        {OUTPUT_RGB32, AV_PIX_FMT_RGBA, 4, 4, 0, 0},
        {OUTPUT_YUYV422, AV_PIX_FMT_YUV420P, 8, 8, 0, 0},
        {OUTPUT_YUV420P, AV_PIX_FMT_YUVJ420P, 8, 8, 0, 0},
        {OUTPUT_YUV420P, AV_PIX_FMT_YUV422P, 8, 8, 0, 0},
        {0, AV_PIX_FMT_YUV420P, 8, 8, 0, 0},
    };
    for (const Case& c : cases) {
        // 256 bytes covers the largest case at stride 16, so a case that copies cannot run past
        // the block.
        std::vector<uint8_t> block(256, 0);
        EXPECT_EQ(picture_copy_direct(block.data(), 16, c.kind, planes, lines, c.format, c.width, c.height,
                                      c.interlaced),
                  c.copied)
            << c.kind << " " << c.format << " " << c.width << "x" << c.height << " " << c.interlaced;
    }
}

TEST(PictureConvert, DeinterlaceWideRowsMatchTheFormula)
{
    // Widths around the 16-byte blocks, random bytes (clipping both ways happens often).
    uint32_t seed = 7;
    // Widths just under, at and over multiples of 16, so both a whole-block loop and a shorter
    // tail are compared with the formula.
    for (int width : {15, 16, 17, 33, 64, 70}) {
        const int height = 8;
        std::vector<uint8_t> in((size_t)width * height);
        for (uint8_t& b : in)
            b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
        std::vector<uint8_t> out((size_t)width * height);
        picture_deinterlace_plane(out.data(), width, in.data(), width, width, height);
        // Clamping the row index repeats the first or last row at the edges, the same as the
        // filter does there.
        auto r = [&](int y, int x) { return (int)in[(size_t)std::clamp(y, 0, height - 1) * width + x]; };
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                int want = r(y, x);
                if (y & 1) {
                    want =
                        (-r(y - 2, x) + 4 * r(y - 1, x) + 2 * r(y, x) + 4 * r(y + 1, x) - r(y + 2, x) + 4) >>
                        3;
                    want = std::clamp(want, 0, 255);
                }
                // ASSERT stops at the first wrong byte, so a broken width reports one failure
                // instead of thousands.
                ASSERT_EQ(out[(size_t)y * width + x], want) << width << " " << y << "," << x;
            }
    }
}

// 10-bit 4:2:0 narrowed to the YV12 block: every sample rounded ((v + 2) >> 2, 1023 at most 255),
// in the block's plane order, rows as wide as the picture and the shorter line allow; widths
// around the 16-sample blocks and an odd size, so the block loop and the tail both count.
TEST(PictureConvert, TenBitPicturesAreRoundedIntoTheYv12Block)
{
    uint32_t seed = 11;
    // Each sample is masked to 10 bits, 0..1023.
    auto next = [&] { return (uint16_t)(((seed = seed * 1103515245u + 12345u) >> 16) & 0x3ff); };
    for (int width : {5, 16, 17, 33, 70}) {
        // Width 5 gives stride 6, chroma width 3 and 3 chroma rows; width 70 gives stride 70 and
        // chroma width 35.
        const int height = 5, stride = (width + 1) / 2 * 2, chroma_w = (width + 1) / 2, chroma_h = 3;
        // Source lines wider than the picture, their padding full of values that must not show.
        const int luma_line = (width + 8) * 2, chroma_line = (chroma_w + 8) * 2;
        // Sizes count 16-bit samples, so each byte line size is halved.
        std::vector<uint16_t> y((size_t)luma_line / 2 * height), u((size_t)chroma_line / 2 * chroma_h),
            v((size_t)chroma_line / 2 * chroma_h);
        for (auto* plane : {&y, &u, &v})
            for (uint16_t& s : *plane)
                s = next();
        y[0] = 1023, y[1] = 1022, y[2] = 1021, y[3] = 2, y[4] = 1; // the rounding's edges
        uint8_t* planes[4] = {(uint8_t*)y.data(), (uint8_t*)u.data(), (uint8_t*)v.data(), nullptr};
        const int lines[4] = {luma_line, chroma_line, chroma_line, 0};
        // stride * chroma_h covers both chroma planes, since each is stride / 2 wide; 16 marker
        // bytes follow.
        std::vector<uint8_t> block((size_t)stride * height + (size_t)stride * chroma_h + 16, 0xAA);
        // interlaced is passed as 1, yet the bytes checked below are the plain narrowed samples,
        // with no filtering of odd rows.
        ASSERT_EQ(picture_copy_direct(block.data(), stride, OUTPUT_YUV420P, planes, lines,
                                      AV_PIX_FMT_YUV420P10LE, width, height, 1),
                  1)
            << width;
        auto narrow = [](uint16_t s) { return (uint8_t)std::min((s + 2) >> 2, 255); };
        // The block is read through picture_yv12_planes, so data[1] is U and data[2] is V whatever
        // their order in the block.
        const YuvPlanes out = picture_yv12_planes(block.data(), stride, height);
        for (int r = 0; r < height; r++)
            for (int x = 0; x < width; x++)
                ASSERT_EQ(out.data[0][r * stride + x], narrow(y[(size_t)r * luma_line / 2 + x]))
                    << width << " Y " << r << "," << x;
        for (int r = 0; r < chroma_h; r++)
            for (int x = 0; x < chroma_w; x++) {
                // Chroma rows in the block are stride / 2 bytes apart, while source rows are
                // chroma_line / 2 samples apart.
                ASSERT_EQ(out.data[1][r * stride / 2 + x], narrow(u[(size_t)r * chroma_line / 2 + x]))
                    << width;
                ASSERT_EQ(out.data[2][r * stride / 2 + x], narrow(v[(size_t)r * chroma_line / 2 + x]))
                    << width;
            }
        // 1023 + 2 = 1025 >> 2 = 256, held to 255; 1022 and 1021 also give 255 and 256 before the
        // cap; 2 gives 1 and 1 gives 0.
        EXPECT_EQ(out.data[0][0], 255);
        EXPECT_EQ(out.data[0][1], 255);
        EXPECT_EQ(out.data[0][2], 255);
        EXPECT_EQ(out.data[0][3], 1);
        EXPECT_EQ(out.data[0][4], 0);
        // The last marker byte lies past both chroma planes, so any overrun of the final U row
        // would show here.
        EXPECT_EQ(block[block.size() - 1], 0xAA) << "nothing written past the block";
    }
    uint8_t* missing[4] = {nullptr, nullptr, nullptr, nullptr};
    const int lines[4] = {16, 8, 8, 0};
    uint8_t block[64];
    // All planes null: the 10-bit copy refuses with 0.
    EXPECT_EQ(picture_copy_yuv420_10bit(block, 8, missing, lines, 8, 4), 0);
}

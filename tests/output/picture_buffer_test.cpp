/*
 * Tests picture_buffer_create's layouts for YV12, YUY2 and RGB32 pictures, its refusal of unknown
 * kinds and bad sizes, and the return values of picture_buffer_free.
 */
#include "output/picture_buffer.h"

#include <gtest/gtest.h>

// Holds the expected stride, the YV12 plane offsets, and block: the total byte count, whose last
// byte the test writes.
struct LayoutCase {
    int32_t kind, width, height;
    int32_t stride;
    int64_t v_offset, u_offset, block;
};

TEST(PictureBuffer, LayoutsMatchTheTable)
{
    // For YV12 5x3, the stride rounds 5 up to 6 and the Y plane is 6*3 = 18 bytes (the V offset).
    // Chroma is 3 wide and (3+1)/2 = 2 high, so V takes 6 bytes (U at 24) and U another 6 (block
    // 30).
    const LayoutCase cases[] = {
        {PICTURE_YV12, 5, 3, 6, 18, 24, 30}, {PICTURE_YV12, 4, 4, 4, 16, 20, 24},
        {PICTURE_YV12, 1, 1, 2, 2, 3, 4},    {PICTURE_YUY2, 3, 2, 6, 0, 0, 12},
        {PICTURE_RGB32, 3, 2, 12, 0, 0, 24},
    };
    for (const LayoutCase& c : cases) {
        PictureBuffer* p = picture_buffer_create(c.width, c.height, c.kind);
        ASSERT_NE(p, nullptr) << c.kind << " " << c.width << "x" << c.height;
        EXPECT_EQ(p->kind, c.kind);
        EXPECT_EQ(p->width, c.width);
        EXPECT_EQ(p->height, c.height);
        EXPECT_EQ(p->stride, c.stride);
        if (c.kind == PICTURE_YV12) {
            EXPECT_EQ(picture_buffer_v_offset(p), c.v_offset);
            EXPECT_EQ(picture_buffer_u_offset(p), c.u_offset);
            // The last U byte is the last byte of the block: writing it must be in bounds.
            p->pixels[c.block - 1] = 0x80;
        } else {
            p->pixels[c.block - 1] = 0x80;
        }
        EXPECT_EQ(picture_buffer_free(p), 1);
    }
}

TEST(PictureBuffer, RefusesBadKindsAndSizes)
{
    // 0x40000000 pixels of 4 bytes each make a 2^32-byte stride, which does not fit in 32 bits.
    const int32_t bad[][3] = {
        {2, 4, 4},
        {0, 4, 4},
        {5, 4, 4},
        {-1, 4, 4}, // kinds
        {PICTURE_YV12, 0, 4},
        {PICTURE_RGB32, 4, 0},
        {PICTURE_YUY2, -3, 2},          // sizes
        {PICTURE_RGB32, 0x40000000, 2}, // stride past 32 bits
    };
    for (const auto& b : bad)
        EXPECT_EQ(picture_buffer_create(b[1], b[2], b[0]), nullptr) << b[0] << " " << b[1] << "x" << b[2];
}

TEST(PictureBuffer, FreeNullReturnsZero)
{
    EXPECT_EQ(picture_buffer_free(nullptr), 0);
}

/*
 * Copies a decoded picture's planes into one caller-owned pixel block, and picture_copy_direct
 * picks the path from the output kind and the decoder pixel format. The paths are a row copy for
 * packed layouts, a plane-reordering copy into the Y-V-U block for planar 4:2:0, a 10-bit
 * narrowing of that copy, or a five-tap deinterlacing of it. Every planar path first lays out the
 * destination with picture_yv12_planes, so the copies and the subtitle blend agree on where U and
 * V lie. Nothing is kept between calls.
 */
#include "media/picture_convert.h"

#include "media/media_library.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/pixfmt.h>
}

YuvPlanes picture_yv12_planes(uint8_t* pixels, int stride, int height)
{
    // Odd strides lose their last chroma byte. For example, stride 720 and height 481 give 241
    // chroma rows, V at byte 346320 and U at 346320 + 360 x 241 = 433080.
    const int chroma_stride = stride / 2;
    const int chroma_rows = (height + 1) / 2;
    uint8_t* v_plane = pixels + (size_t)stride * height;
    uint8_t* u_plane = v_plane + (size_t)chroma_stride * chroma_rows;
    // The array is in library order (Y, U, V) even though V lies first in memory.
    return YuvPlanes{{pixels, u_plane, v_plane}, {stride, chroma_stride, chroma_stride}};
}

static void copy_rows(uint8_t* destination, int destination_stride, const uint8_t* source, int source_stride,
                      int rows)
{
    // Each row moves the shorter of the two line sizes, so neither buffer is touched past its own
    // row; padding inside that length comes along.
    const size_t bytes = (size_t)std::min(destination_stride, source_stride);
    for (int y = 0; y < rows; y++) {
        std::memcpy(destination, source, bytes);
        destination += destination_stride;
        source += source_stride;
    }
}

int picture_copy_packed(uint8_t* pixels, int stride, const uint8_t* source_plane, int source_line_size,
                        int height)
{
    // Checks come before any write, so a 0 leaves the pixels untouched.
    if (source_plane == nullptr || source_line_size <= 0 || stride <= 0)
        return 0;
    copy_rows(pixels, stride, source_plane, source_line_size, height);
    return 1;
}

static int yuv420_planes_present(uint8_t* const planes[4], const int line_sizes[4])
{
    // Only the first three planes are needed; the fourth entry is never looked at.
    for (int i = 0; i < 3; i++) {
        if (planes[i] == nullptr || line_sizes[i] <= 0)
            return 0;
    }
    return 1;
}

int picture_copy_yuv420(uint8_t* pixels, int stride, uint8_t* const planes[4], const int line_sizes[4],
                        int height)
{
    if (!yuv420_planes_present(planes, line_sizes) || stride <= 0)
        return 0;
    const YuvPlanes out = picture_yv12_planes(pixels, stride, height);
    // Rounded up: height 5 has 3 chroma rows.
    const int chroma_rows = (height + 1) / 2;
    copy_rows(out.data[0], out.line_size[0], planes[0], line_sizes[0], height);
    // The V source goes to slot 2, which picture_yv12_planes placed right behind Y; the calls
    // simply walk the block front to back.
    copy_rows(out.data[2], out.line_size[2], planes[2], line_sizes[2], chroma_rows);
    copy_rows(out.data[1], out.line_size[1], planes[1], line_sizes[1], chroma_rows);
    return 1;
}

// One row of 10-bit samples (little-endian 16-bit words) to 8 bits: (v + 2) >> 2, 1023 giving 255.
static void narrow_row_10bit(uint8_t* out, const uint16_t* in, int count)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i two = _mm_set1_epi16(2);
    for (; x + 16 <= count; x += 16) {
        // The 16-bit lanes are shifted, then packus saturates them to 0..255: 1023 gives (1023 +
        // 2) >> 2 = 256, stored as 255.
        const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_loadu_si128((const __m128i*)(in + x)), two), 2);
        const __m128i high =
            _mm_srli_epi16(_mm_add_epi16(_mm_loadu_si128((const __m128i*)(in + x + 8)), two), 2);
        _mm_storeu_si128((__m128i*)(out + x), _mm_packus_epi16(low, high));
    }
#endif
    // This handles the tail past the last full 16 samples, or the whole row without SSE2.
    for (; x < count; x++) {
        // Only the low 10 bits count here; for example, 514 gives 516 >> 2 = 129.
        const int v = (in[x] & 0x3ff) + 2;
        out[x] = (uint8_t)std::min(v >> 2, 255);
    }
}

static void narrow_rows_10bit(uint8_t* destination, int destination_stride, const uint8_t* source,
                              int source_stride, int samples, int rows)
{
    // A source line holds stride / 2 samples of two bytes each, so a 1280-byte line caps the row
    // at 640.
    const int count = std::min(samples, source_stride / 2);
    for (int y = 0; y < rows; y++)
        narrow_row_10bit(destination + (size_t)y * destination_stride,
                         (const uint16_t*)(source + (size_t)y * source_stride), count);
}

int picture_copy_yuv420_10bit(uint8_t* pixels, int stride, uint8_t* const planes[4], const int line_sizes[4],
                              int width, int height)
{
    if (!yuv420_planes_present(planes, line_sizes) || stride <= 0 || width <= 0 || height <= 0)
        return 0;
    const YuvPlanes out = picture_yv12_planes(pixels, stride, height);
    const int chroma_rows = (height + 1) / 2;
    // Rounded up and capped at the destination chroma row: width 1919 with stride 1920 gives 960.
    const int chroma_width = std::min((width + 1) / 2, stride / 2);
    // One output byte per Y sample, so the row never exceeds the stride.
    narrow_rows_10bit(out.data[0], out.line_size[0], planes[0], line_sizes[0], std::min(width, stride),
                      height);
    narrow_rows_10bit(out.data[2], out.line_size[2], planes[2], line_sizes[2], chroma_width, chroma_rows);
    narrow_rows_10bit(out.data[1], out.line_size[1], planes[1], line_sizes[1], chroma_width, chroma_rows);
    return 1;
}

static uint8_t clip_byte(int value)
{
    return (uint8_t)(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// One odd row of the filter. The sum lies in -510..2554, so 16-bit lanes hold it, and the
// saturating pack to bytes is exactly the clip to 0..255.
static void deinterlace_row(uint8_t* out, const uint8_t* m2, const uint8_t* m1, const uint8_t* c0,
                            const uint8_t* p1, const uint8_t* p2, int width)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i four = _mm_set1_epi16(4);
    auto lanes = [&](__m128i a, __m128i b, __m128i c, __m128i d, __m128i e) {
        // This computes 4 (b + d) + 2c - (a + e), adds 4 and shifts arithmetically by 3, as the
        // scalar tail does. The arithmetic shift keeps negative sums negative, so packus clips
        // them to 0.
        __m128i sum = _mm_slli_epi16(_mm_add_epi16(b, d), 2);
        sum = _mm_add_epi16(sum, _mm_slli_epi16(c, 1));
        sum = _mm_sub_epi16(sum, _mm_add_epi16(a, e));
        return _mm_srai_epi16(_mm_add_epi16(sum, four), 3);
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128((const __m128i*)(m2 + x));
        const __m128i b = _mm_loadu_si128((const __m128i*)(m1 + x));
        const __m128i c = _mm_loadu_si128((const __m128i*)(c0 + x));
        const __m128i d = _mm_loadu_si128((const __m128i*)(p1 + x));
        const __m128i e = _mm_loadu_si128((const __m128i*)(p2 + x));
        // Interleaving with zero widens the low and high 8 bytes to 16-bit lanes.
        const __m128i low =
            lanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero),
                  _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(e, zero));
        const __m128i high =
            lanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero),
                  _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(e, zero));
        _mm_storeu_si128((__m128i*)(out + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < width; x++) {
        // Flat rows of 100 give 800, and (804 >> 3) = 100. Rows m2 = p2 = 255 with the rest 0 give
        // -510, so (-506 >> 3) = -64, clipped to 0.
        const int sum = -m2[x] + 4 * m1[x] + 2 * c0[x] + 4 * p1[x] - p2[x];
        out[x] = clip_byte((sum + 4) >> 3);
    }
}

void picture_deinterlace_plane(uint8_t* destination, int destination_stride, const uint8_t* source,
                               int source_stride, int width, int height)
{
    // Clamping makes rows -2 and -1 read row 0 and rows past the end read the last row.
    auto row = [&](int y) { return source + (size_t)std::clamp(y, 0, height - 1) * source_stride; };
    for (int y = 0; y < height; y++) {
        uint8_t* out = destination + (size_t)y * destination_stride;
        // Even rows keep their field unchanged; odd rows are rebuilt from their neighbours.
        if ((y & 1) == 0)
            std::memcpy(out, row(y), (size_t)width);
        else
            deinterlace_row(out, row(y - 2), row(y - 1), row(y), row(y + 1), row(y + 2), width);
    }
}

int picture_copy_deinterlaced(uint8_t* pixels, int stride, uint8_t* const planes[4], const int line_sizes[4],
                              int width, int height)
{
    if (!yuv420_planes_present(planes, line_sizes))
        return 0;
    // Multiples of 4 make the halved chroma sizes exact (480 rows give 240, as (480 + 1) / 2
    // does). A stride of at least the width keeps each Y row inside its line.
    if (width <= 0 || height <= 0 || (width & 3) != 0 || (height & 3) != 0 || stride < width)
        return 0;
    const YuvPlanes out = picture_yv12_planes(pixels, stride, height);
    picture_deinterlace_plane(out.data[0], out.line_size[0], planes[0], line_sizes[0], width, height);
    // Each plane is addressed through its own slot, so U before V here changes nothing in the
    // layout.
    picture_deinterlace_plane(out.data[1], out.line_size[1], planes[1], line_sizes[1], width / 2, height / 2);
    picture_deinterlace_plane(out.data[2], out.line_size[2], planes[2], line_sizes[2], width / 2, height / 2);
    return 1;
}

int picture_copy_direct(uint8_t* pixels, int stride, int kind, uint8_t* const planes[4],
                        const int line_sizes[4], int pixel_format, int width, int height, int interlaced)
{
    if (kind == OUTPUT_YUV420P && pixel_format == AV_PIX_FMT_YUV420P) {
        // Only this 8-bit planar pair is ever deinterlaced; elsewhere the interlaced flag is
        // ignored.
        if (interlaced)
            return picture_copy_deinterlaced(pixels, stride, planes, line_sizes, width, height);
        return picture_copy_yuv420(pixels, stride, planes, line_sizes, height);
    }
    // 10-bit 4:2:0 (HEVC Main 10, VP9 and AV1 profile 0 at 10 bits) narrowed to 8 bits by
    // rounding, as fast as a copy; such pictures are not deinterlaced on either path.
    if (kind == OUTPUT_YUV420P && pixel_format == AV_PIX_FMT_YUV420P10LE)
        return picture_copy_yuv420_10bit(pixels, stride, planes, line_sizes, width, height);
    // Source and output bytes have the same layout here, so one plane is copied row for row.
    if ((kind == OUTPUT_YUYV422 && pixel_format == AV_PIX_FMT_YUYV422) ||
        (kind == OUTPUT_RGB32 && pixel_format == AV_PIX_FMT_BGRA))
        return picture_copy_packed(pixels, stride, planes[0], line_sizes[0], height);
    // Any other pairing makes no copy.
    return 0;
}

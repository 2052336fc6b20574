#include "media/picture_convert.h"

#include "media/media_library.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
}

YuvPlanes picture_yv12_planes(uint8_t* pixels, int stride, int height)
{
    const int chroma_stride = stride / 2;
    const int chroma_rows = (height + 1) / 2;
    uint8_t* v_plane = pixels + (size_t)stride * height;
    uint8_t* u_plane = v_plane + (size_t)chroma_stride * chroma_rows;
    return YuvPlanes{{pixels, u_plane, v_plane}, {stride, chroma_stride, chroma_stride}};
}

static void copy_rows(uint8_t* destination, int destination_stride, const uint8_t* source, int source_stride,
                      int rows)
{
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
    if (source_plane == nullptr || source_line_size <= 0 || stride <= 0)
        return 0;
    copy_rows(pixels, stride, source_plane, source_line_size, height);
    return 1;
}

static int yuv420_planes_present(uint8_t* const planes[4], const int line_sizes[4])
{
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
    const int chroma_rows = (height + 1) / 2;
    copy_rows(out.data[0], out.line_size[0], planes[0], line_sizes[0], height);
    copy_rows(out.data[2], out.line_size[2], planes[2], line_sizes[2], chroma_rows);
    copy_rows(out.data[1], out.line_size[1], planes[1], line_sizes[1], chroma_rows);
    return 1;
}

static uint8_t clip_byte(int value)
{
    return (uint8_t)(value < 0 ? 0 : (value > 255 ? 255 : value));
}

void picture_deinterlace_plane(uint8_t* destination, int destination_stride, const uint8_t* source,
                               int source_stride, int width, int height)
{
    auto row = [&](int y) { return source + (size_t)std::clamp(y, 0, height - 1) * source_stride; };
    for (int y = 0; y < height; y++) {
        uint8_t* out = destination + (size_t)y * destination_stride;
        if ((y & 1) == 0) {
            std::memcpy(out, row(y), (size_t)width);
            continue;
        }
        const uint8_t* m2 = row(y - 2);
        const uint8_t* m1 = row(y - 1);
        const uint8_t* c0 = row(y);
        const uint8_t* p1 = row(y + 1);
        const uint8_t* p2 = row(y + 2);
        for (int x = 0; x < width; x++) {
            const int sum = -m2[x] + 4 * m1[x] + 2 * c0[x] + 4 * p1[x] - p2[x];
            out[x] = clip_byte((sum + 4) >> 3);
        }
    }
}

int picture_copy_deinterlaced(uint8_t* pixels, int stride, uint8_t* const planes[4], const int line_sizes[4],
                              int width, int height)
{
    if (!yuv420_planes_present(planes, line_sizes))
        return 0;
    if (width <= 0 || height <= 0 || (width & 3) != 0 || (height & 3) != 0 || stride < width)
        return 0;
    const YuvPlanes out = picture_yv12_planes(pixels, stride, height);
    picture_deinterlace_plane(out.data[0], out.line_size[0], planes[0], line_sizes[0], width, height);
    picture_deinterlace_plane(out.data[1], out.line_size[1], planes[1], line_sizes[1], width / 2, height / 2);
    picture_deinterlace_plane(out.data[2], out.line_size[2], planes[2], line_sizes[2], width / 2, height / 2);
    return 1;
}

int picture_copy_direct(uint8_t* pixels, int stride, int kind, uint8_t* const planes[4],
                        const int line_sizes[4], int pixel_format, int width, int height, int interlaced)
{
    if (kind == OUTPUT_YUV420P && pixel_format == AV_PIX_FMT_YUV420P) {
        if (interlaced)
            return picture_copy_deinterlaced(pixels, stride, planes, line_sizes, width, height);
        return picture_copy_yuv420(pixels, stride, planes, line_sizes, height);
    }
    if ((kind == OUTPUT_YUYV422 && pixel_format == AV_PIX_FMT_YUYV422) ||
        (kind == OUTPUT_RGB32 && pixel_format == AV_PIX_FMT_BGRA))
        return picture_copy_packed(pixels, stride, planes[0], line_sizes[0], height);
    return 0;
}

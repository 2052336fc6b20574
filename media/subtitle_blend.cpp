// Colour conversion of bitmap-subtitle palettes and their blending into planar 4:2:0 pictures
// (declared in subtitle_decoder.h).
#include "media/media_library.h"
#include "media/subtitle_decoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Stands in for bitmap indexes at or past nb_colors: fully transparent, neutral colour.
static const uint32_t TRANSPARENT_YUV = 0x00108080u;

uint32_t subtitle_palette_entry_to_yuv(uint32_t argb)
{
    const int32_t a = (int32_t)(argb >> 24);
    const int32_t r = (int32_t)((argb >> 16) & 0xFF);
    const int32_t g = (int32_t)((argb >> 8) & 0xFF);
    const int32_t b = (int32_t)(argb & 0xFF);
    // Right shifts of negative values are arithmetic (C++20), rounding toward minus infinity.
    const int32_t y = (263 * r + 516 * g + 100 * b + 16896) >> 10;
    const int32_t u = ((-152 * r - 298 * g + 450 * b + 511) >> 10) + 128;
    const int32_t v = ((450 * r - 377 * g - 73 * b + 511) >> 10) + 128;
    return (uint32_t)a << 24 | (uint32_t)y << 16 | (uint32_t)u << 8 | (uint32_t)v;
}

void subtitle_blend_rect(const YuvPlanes* picture, const AVSubtitleRect* rect, int width, int height)
{
    if (picture == nullptr || rect == nullptr || rect->data[0] == nullptr || rect->data[1] == nullptr ||
        rect->linesize[0] <= 0)
        return;
    const int w = std::clamp(rect->w, 0, width);
    const int h = std::clamp(rect->h, 0, height);
    const int x0 = std::clamp(rect->x, 0, width - w);
    const int y0 = std::clamp(rect->y, 0, height - h);
    if (w == 0 || h == 0)
        return;

    // Every byte value maps to an entry, so the loops below need no bounds test per pixel.
    uint32_t palette[256];
    const uint32_t* source_palette = (const uint32_t*)rect->data[1];
    const int colors = std::clamp(rect->nb_colors, 0, 256);
    for (int k = 0; k < 256; k++)
        palette[k] = k < colors ? source_palette[k] : TRANSPARENT_YUV;

    const uint8_t* bitmap = rect->data[0];
    const int bitmap_stride = rect->linesize[0];

    for (int j = 0; j < h; j++) {
        const uint8_t* indexes = bitmap + (size_t)j * bitmap_stride;
        uint8_t* luma = picture->data[0] + (size_t)(y0 + j) * picture->line_size[0] + x0;
        for (int i = 0; i < w; i++) {
            const uint32_t entry = palette[indexes[i]];
            const uint32_t a = entry >> 24;
            if (a == 0)
                continue;
            const uint32_t y = (entry >> 16) & 0xFF;
            luma[i] = (uint8_t)((luma[i] * (255 - a) + y * a) / 255);
        }
    }

    // Each chroma sample stands for a 2 x 2 block of luma pixels; it is written once, from the
    // pixels of its block that lie inside the rectangle.
    const int x1 = x0 + w; // exclusive
    const int y1 = y0 + h;
    for (int cy = y0 / 2; cy <= (y1 - 1) / 2; cy++) {
        uint8_t* u_row = picture->data[1] + (size_t)cy * picture->line_size[1];
        uint8_t* v_row = picture->data[2] + (size_t)cy * picture->line_size[2];
        for (int cx = x0 / 2; cx <= (x1 - 1) / 2; cx++) {
            uint32_t n = 0, alpha_sum = 0, u_sum = 0, v_sum = 0;
            for (int py = 2 * cy; py <= 2 * cy + 1; py++) {
                if (py < y0 || py >= y1)
                    continue;
                const uint8_t* indexes = bitmap + (size_t)(py - y0) * bitmap_stride;
                for (int px = 2 * cx; px <= 2 * cx + 1; px++) {
                    if (px < x0 || px >= x1)
                        continue;
                    const uint32_t entry = palette[indexes[px - x0]];
                    n++;
                    alpha_sum += entry >> 24;
                    u_sum += (entry >> 8) & 0xFF;
                    v_sum += entry & 0xFF;
                }
            }
            const uint32_t a = alpha_sum >> 2;
            if (a == 0)
                continue; // nothing visible: the result would equal the old sample
            u_row[cx] = (uint8_t)((u_row[cx] * n * (255 - a) + u_sum * a) / (255 * n));
            v_row[cx] = (uint8_t)((v_row[cx] * n * (255 - a) + v_sum * a) / (255 * n));
        }
    }
}

int subtitle_blend_picture(const AVSubtitle* subtitle, int width, int height, uint8_t* pixels, int stride,
                           int kind)
{
    if (subtitle == nullptr)
        return 0;
    if (kind != OUTPUT_YUV420P || subtitle->format != 0 || subtitle->num_rects == 0 ||
        subtitle->rects == nullptr || pixels == nullptr || width <= 0 || height <= 0 || stride < width)
        return 1;
    const YuvPlanes picture = picture_yv12_planes(pixels, stride, height);
    for (unsigned i = 0; i < subtitle->num_rects; i++) {
        const AVSubtitleRect* rect = subtitle->rects[i];
        if (rect != nullptr && rect->type == SUBTITLE_BITMAP)
            subtitle_blend_rect(&picture, rect, width, height);
    }
    return 1;
}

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
    // Per entry, in the forms the loops use: the luma blend as old x (255 - a) + y x a, and the
    // alpha, U and V packed into one 64-bit word (20 bits each) so a block's sums are one add each.
    uint32_t luma_keep[256], luma_add[256];
    uint64_t packed[256];
    const uint32_t* source_palette = (const uint32_t*)rect->data[1];
    const int colors = std::clamp(rect->nb_colors, 0, 256);
    for (int k = 0; k < 256; k++) {
        const uint32_t entry = k < colors ? source_palette[k] : TRANSPARENT_YUV;
        const uint32_t a = entry >> 24;
        luma_keep[k] = 255 - a;
        luma_add[k] = ((entry >> 16) & 0xFF) * a;
        packed[k] = (uint64_t)a << 40 | (uint64_t)((entry >> 8) & 0xFF) << 20 | (entry & 0xFF);
    }

    const uint8_t* bitmap = rect->data[0];
    const int bitmap_stride = rect->linesize[0];

    for (int j = 0; j < h; j++) {
        const uint8_t* indexes = bitmap + (size_t)j * bitmap_stride;
        uint8_t* luma = picture->data[0] + (size_t)(y0 + j) * picture->line_size[0] + x0;
        for (int i = 0; i < w; i++) {
            // No branch on alpha: text mixes transparent and opaque pixels too finely for
            // prediction, and alpha 0 gives the old value anyway.
            const uint8_t k = indexes[i];
            luma[i] = (uint8_t)((luma[i] * luma_keep[k] + luma_add[k]) / 255);
        }
    }

    // Each chroma sample stands for a 2 x 2 block of luma pixels; it is written once, from the
    // pixels of its block that lie inside the rectangle.
    const int x1 = x0 + w; // exclusive
    const int y1 = y0 + h;
    for (int cy = y0 / 2; cy <= (y1 - 1) / 2; cy++) {
        // The block's two bitmap rows, null where the row lies outside the rectangle.
        const uint8_t* rows[2];
        for (int r = 0; r < 2; r++) {
            const int py = 2 * cy + r;
            rows[r] = py >= y0 && py < y1 ? bitmap + (size_t)(py - y0) * bitmap_stride : nullptr;
        }
        uint8_t* u_row = picture->data[1] + (size_t)cy * picture->line_size[1];
        uint8_t* v_row = picture->data[2] + (size_t)cy * picture->line_size[2];
        for (int cx = x0 / 2; cx <= (x1 - 1) / 2; cx++) {
            const int px = 2 * cx - x0; // bitmap column of the block's left pixel
            const bool left = px >= 0, right = px + 1 < w;
            uint32_t n = 0;
            uint64_t sums = 0;
            for (const uint8_t* row : rows) {
                if (row == nullptr)
                    continue;
                if (left)
                    n++, sums += packed[row[px]];
                if (right)
                    n++, sums += packed[row[px + 1]];
            }
            const uint32_t a = (uint32_t)(sums >> 42); // the alpha sum >> 2
            if (a == 0)
                continue; // nothing visible: the result would equal the old sample
            const uint32_t u_sum = (uint32_t)(sums >> 20) & 0xFFFFF;
            const uint32_t v_sum = (uint32_t)sums & 0xFFFFF;
            // Constant divisors per share, so the divisions become multiplications.
            switch (n) {
            case 4:
                u_row[cx] = (uint8_t)((u_row[cx] * 4 * (255 - a) + u_sum * a) / 1020);
                v_row[cx] = (uint8_t)((v_row[cx] * 4 * (255 - a) + v_sum * a) / 1020);
                break;
            case 2:
                u_row[cx] = (uint8_t)((u_row[cx] * 2 * (255 - a) + u_sum * a) / 510);
                v_row[cx] = (uint8_t)((v_row[cx] * 2 * (255 - a) + v_sum * a) / 510);
                break;
            default:
                u_row[cx] = (uint8_t)((u_row[cx] * (255 - a) + u_sum * a) / 255);
                v_row[cx] = (uint8_t)((v_row[cx] * (255 - a) + v_sum * a) / 255);
                break;
            }
        }
    }
}

int subtitle_blend_picture(const AVSubtitle* subtitle, int width, int height, uint8_t* pixels, int stride,
                           int kind)
{
    if (subtitle == nullptr)
        return 0;
    if (kind != OUTPUT_YUV420P || subtitle->format != 0 || subtitle->num_rects == 0 ||
        subtitle->rects == nullptr || pixels == nullptr || width <= 0 || height <= 0 ||
        stride < (width + 1) / 2 * 2)
        return 1;
    const YuvPlanes picture = picture_yv12_planes(pixels, stride, height);
    for (unsigned i = 0; i < subtitle->num_rects; i++) {
        const AVSubtitleRect* rect = subtitle->rects[i];
        if (rect != nullptr && rect->type == SUBTITLE_BITMAP)
            subtitle_blend_rect(&picture, rect, width, height);
    }
    return 1;
}

// YUV to BGRX for the Direct3D 9 stand-in's one-pass present: the colour matrices the streams
// declare, in fixed point, and a row converter (AVX2 where the processor has it).
//
// In 16-bit lanes: each value less its offset, times 64, is multiplied by a coefficient times
// 8192 keeping the high 16 bits of the product, which leaves the colour in eighths; the sum is
// rounded to a whole level and saturated to 0-255. The plain loop computes exactly the same.
#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "platform/d3d9/d3d9_objects.h"

void d3d9_yuv_coefficients(const D3d9YuvColour* colour, D3d9YuvCoefficients* k)
{
    // Kr and Kb of the luma equation, by the matrix's H.273 number.
    double kr = 0.299, kb = 0.114; // BT.601 (5, 6) and anything unknown
    switch (colour->matrix) {
    case 1: // BT.709
        kr = 0.2126, kb = 0.0722;
        break;
    case 4: // FCC
        kr = 0.30, kb = 0.11;
        break;
    case 7: // SMPTE 240M
        kr = 0.212, kb = 0.087;
        break;
    case 9: // BT.2020, non-constant and constant luminance alike
    case 10:
        kr = 0.2627, kb = 0.0593;
        break;
    default:
        break;
    }
    const double kg = 1.0 - kr - kb;
    const double y_scale = colour->full_range ? 1.0 : 255.0 / 219.0;
    const double c_scale = colour->full_range ? 1.0 : 255.0 / 224.0;
    auto q13 = [](double v) { return (int16_t)std::lround(v * 8192.0); };
    k->y_offset = colour->full_range ? 0 : 16;
    k->y = q13(y_scale);
    k->r_v = q13(c_scale * 2.0 * (1.0 - kr));
    k->g_u = q13(c_scale * 2.0 * kb * (1.0 - kb) / kg);
    k->g_v = q13(c_scale * 2.0 * kr * (1.0 - kr) / kg);
    k->b_u = q13(c_scale * 2.0 * (1.0 - kb));
}

static inline int mul_high(int a, int b)
{
    return (a * b) >> 16;
}

static inline uint32_t yuv_pixel(int y, int u, int v, const D3d9YuvCoefficients* k)
{
    const int luma = mul_high((y - k->y_offset) * 64, k->y);
    const int cu = (u - 128) * 64, cv = (v - 128) * 64;
    const int r = luma + mul_high(cv, k->r_v);
    const int g = luma - mul_high(cu, k->g_u) - mul_high(cv, k->g_v);
    const int b = luma + mul_high(cu, k->b_u);
    auto level = [](int eighths) { return (uint32_t)std::clamp((eighths + 4) >> 3, 0, 255); };
    return 0xff000000u | level(r) << 16 | level(g) << 8 | level(b);
}

static void row_plain(uint32_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int from,
                      int count, const D3d9YuvCoefficients* k)
{
    for (int x = from; x < count; x++)
        out[x] = yuv_pixel(y[x], u[x / 2], v[x / 2], k);
}

__attribute__((target("avx2"))) static void row_avx2(uint32_t* out, const uint8_t* y, const uint8_t* u,
                                                     const uint8_t* v, int count,
                                                     const D3d9YuvCoefficients* k)
{
    const __m256i y_offset = _mm256_set1_epi16(k->y_offset);
    const __m256i c_offset = _mm256_set1_epi16(128);
    const __m256i ky = _mm256_set1_epi16(k->y), krv = _mm256_set1_epi16(k->r_v);
    const __m256i kgu = _mm256_set1_epi16(k->g_u), kgv = _mm256_set1_epi16(k->g_v);
    const __m256i kbu = _mm256_set1_epi16(k->b_u);
    const __m256i four = _mm256_set1_epi16(4);
    const __m256i opaque = _mm256_set1_epi8((char)0xff);
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        // 16 pixels: their Y, and each of 8 chroma samples twice.
        const __m128i u8 = _mm_loadl_epi64((const __m128i*)(u + x / 2));
        const __m128i v8 = _mm_loadl_epi64((const __m128i*)(v + x / 2));
        const __m256i ys = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(y + x)));
        const __m256i us = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8));
        const __m256i vs = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8));
        const __m256i luma = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(ys, y_offset), 6), ky);
        const __m256i cu = _mm256_slli_epi16(_mm256_sub_epi16(us, c_offset), 6);
        const __m256i cv = _mm256_slli_epi16(_mm256_sub_epi16(vs, c_offset), 6);
        __m256i r = _mm256_add_epi16(luma, _mm256_mulhi_epi16(cv, krv));
        __m256i g = _mm256_sub_epi16(_mm256_sub_epi16(luma, _mm256_mulhi_epi16(cu, kgu)),
                                     _mm256_mulhi_epi16(cv, kgv));
        __m256i b = _mm256_add_epi16(luma, _mm256_mulhi_epi16(cu, kbu));
        r = _mm256_srai_epi16(_mm256_add_epi16(r, four), 3);
        g = _mm256_srai_epi16(_mm256_add_epi16(g, four), 3);
        b = _mm256_srai_epi16(_mm256_add_epi16(b, four), 3);
        // Bytes within each 128-bit half: pixels 0-7 in the low half, 8-15 in the high one.
        const __m256i b8 = _mm256_packus_epi16(b, b), g8 = _mm256_packus_epi16(g, g);
        const __m256i r8 = _mm256_packus_epi16(r, r);
        const __m256i bg = _mm256_unpacklo_epi8(b8, g8), ra = _mm256_unpacklo_epi8(r8, opaque);
        const __m256i first = _mm256_unpacklo_epi16(bg, ra);  // pixels 0-3 | 8-11
        const __m256i second = _mm256_unpackhi_epi16(bg, ra); // pixels 4-7 | 12-15
        _mm256_storeu_si256((__m256i*)(out + x), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256((__m256i*)(out + x + 8), _mm256_permute2x128_si256(first, second, 0x31));
    }
    row_plain(out, y, u, v, x, count, k);
}

static bool cpu_has_avx2(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

static const bool HAVE_AVX2 = cpu_has_avx2();

void d3d9_yuv_row_to_bgrx(uint32_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int count,
                          const D3d9YuvCoefficients* k)
{
    if (HAVE_AVX2)
        row_avx2(out, y, u, v, count, k);
    else
        row_plain(out, y, u, v, 0, count, k);
}

// Scenes of the Direct3D 9 stand-in and Present.
//
// A scene is recorded (clear colour and textured quads), not rasterised. Present samples the
// textures straight into a picture of the window's client size: each client pixel takes the
// back-buffer pixel that a point-sampled stretch of the back buffer would give it, and that
// pixel's value is computed as the quad draw would have computed it. So one pass gives exactly
// the pixels of drawing into the back buffer and then stretching it, without the back buffer.
//
// Quads follow the platform's rules: pixel centres at integer coordinates, a centre on a left
// or top edge is covered and one on a right or bottom edge is not, texture coordinates are
// interpolated to the centre, and a texel's centre lies at (i + 0.5) / size.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <immintrin.h>

#include "platform/d3d9/d3d9_objects.h"
#include "platform/window/window_surface.h"
#include "platform/windows.h"

void d3d9_scene_drop(D3d9Device* device)
{
    D3d9Scene& scene = device->scene;
    for (int i = 0; i < scene.quad_count; i++) {
        D3d9Texture* texture = scene.quads[i].texture;
        if (texture) {
            texture->pinned.fetch_sub(1);
            texture->Release();
        }
    }
    scene.quad_count = 0;
    scene.materialised = 0;
}

void d3d9_scene_reset(D3d9Device* device, D3DCOLOR clear)
{
    d3d9_scene_drop(device);
    device->scene.clear = clear;
}

// Where one axis of the output samples one axis of a quad's texture: for output coordinates
// first to last - 1 (those the quad covers), the two texels and the weight of the second, in
// 128ths. Where both texels are the same the weight is 0; `adjacent` says that every second
// texel with a weight is the first one's right (or lower) neighbour.
#define WEIGHT_ONE 128

struct AxisMap {
    int first = 0, last = 0;
    int adjacent = 1;
    std::vector<int32_t> index0, index1;
    std::vector<int16_t> weight;
    std::vector<uint64_t> weight4; // the weight in each of four 16-bit lanes
};

static int back_of(int out, int out_count, int back_count)
{
    if (out_count == back_count)
        return out;
    return (int)(((int64_t)2 * out + 1) * back_count / ((int64_t)2 * out_count));
}

static int address(int64_t i, int size, DWORD mode)
{
    if (mode == D3DTADDRESS_WRAP)
        return (int)(((i % size) + size) % size);
    return (int)std::clamp<int64_t>(i, 0, size - 1);
}

static void map_axis(AxisMap* map, int out_count, int back_count, double e0, double e1, double t0, double t1,
                     int texels, int linear, DWORD mode)
{
    map->first = out_count;
    map->last = out_count;
    map->adjacent = 1;
    int n = 0;
    map->index0.resize(out_count);
    map->index1.resize(out_count);
    map->weight.resize(out_count);
    map->weight4.resize(out_count);
    for (int c = 0; c < out_count; c++) {
        double b = back_of(c, out_count, back_count);
        if (b < e0 || b >= e1) {
            if (n)
                break; // the covered outputs are one run
            continue;
        }
        if (!n)
            map->first = c;
        double t = t0 + (b - e0) * (t1 - t0) / (e1 - e0);
        int64_t i;
        int w = 0;
        if (linear) {
            // Far outside the texture every address mode gives an edge or a repeat: keep the
            // texel number within what an integer holds.
            double s = std::clamp(t * texels - 0.5, -1e9, 1e9);
            double f = std::floor(s);
            i = (int64_t)f;
            w = (int)std::lround((s - f) * WEIGHT_ONE);
            if (w == WEIGHT_ONE) {
                i++;
                w = 0;
            }
        } else {
            i = (int64_t)std::floor(std::clamp(t * texels, -1e9, 1e9));
        }
        int i0 = address(i, texels, mode);
        int i1 = w ? address(i + 1, texels, mode) : i0;
        if (i1 == i0)
            w = 0;
        else if (i1 != i0 + 1)
            map->adjacent = 0;
        map->index0[n] = i0;
        map->index1[n] = i1;
        map->weight[n] = (int16_t)w;
        map->weight4[n] = (uint64_t)(uint16_t)w * 0x0001000100010001ull;
        n++;
        map->last = c + 1;
    }
    if (!n)
        map->first = map->last = 0;
}

// a + (b - a) x w / 128 in each byte, rounded to nearest; the SIMD loops below give the same.
static inline uint32_t lerp_pixel(uint32_t a, uint32_t b, int w)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int x = (int)((a >> shift) & 0xff), y = (int)((b >> shift) & 0xff);
        out |= (uint32_t)(x + (((y - x) * w + 64) >> 7)) << shift;
    }
    return out;
}

static inline __m128i lerp16(__m128i a, __m128i b, __m128i w)
{
    const __m128i half = _mm_set1_epi16(64);
    return _mm_add_epi16(a, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(b, a), w), half), 7));
}

// out[x] = lerp(r0[x], r1[x], w) for x in [lo, hi).
static void lerp_rows_sse2(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int w, int lo, int hi)
{
    int x = lo;
    const __m128i zero = _mm_setzero_si128();
    const __m128i weight = _mm_set1_epi16((short)w);
    for (; x + 4 <= hi; x += 4) {
        __m128i a = _mm_loadu_si128((const __m128i*)(r0 + x));
        __m128i b = _mm_loadu_si128((const __m128i*)(r1 + x));
        __m128i low = lerp16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), weight);
        __m128i high = lerp16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), weight);
        _mm_storeu_si128((__m128i*)(out + x), _mm_packus_epi16(low, high));
    }
    for (; x < hi; x++)
        out[x] = lerp_pixel(r0[x], r1[x], w);
}

// Two output pixels from the texel pairs at src + i and src + j, in 16-bit lanes.
static inline __m128i lerp_pairs(const uint32_t* src, int i, int j, __m128i weights)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i pairs = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(src + i)),
                                       _mm_loadl_epi64((const __m128i*)(src + j)));
    __m128i firsts_then_seconds = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(3, 1, 2, 0));
    return lerp16(_mm_unpacklo_epi8(firsts_then_seconds, zero), _mm_unpackhi_epi8(firsts_then_seconds, zero),
                  weights);
}

// dst[k] = lerp(src[index0[k]], src[index0[k] + 1], weight[k]) for k in [0, n). src must be
// readable one pixel past every index0 (a weight of 0 makes that pixel count for nothing).
static void lerp_columns_sse2(uint32_t* dst, const uint32_t* src, const int32_t* index0,
                              const int16_t* weight, const uint64_t* weight4, int n)
{
    const __m128i zero = _mm_setzero_si128();
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128i w01 = _mm_loadu_si128((const __m128i*)(weight4 + k));
        __m128i w23 = _mm_loadu_si128((const __m128i*)(weight4 + k + 2));
        if (index0[k + 3] == index0[k] + 3) {
            // Four neighbouring texels and their right neighbours: the common case of a scale
            // near 1, where no pixel repeats or skips a texel.
            __m128i a = _mm_loadu_si128((const __m128i*)(src + index0[k]));
            __m128i b = _mm_loadu_si128((const __m128i*)(src + index0[k] + 1));
            __m128i p01 = lerp16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), w01);
            __m128i p23 = lerp16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), w23);
            _mm_storeu_si128((__m128i*)(dst + k), _mm_packus_epi16(p01, p23));
            continue;
        }
        __m128i p01 = lerp_pairs(src, index0[k], index0[k + 1], w01);
        __m128i p23 = lerp_pairs(src, index0[k + 2], index0[k + 3], w23);
        _mm_storeu_si128((__m128i*)(dst + k), _mm_packus_epi16(p01, p23));
    }
    for (; k < n; k++)
        dst[k] = lerp_pixel(src[index0[k]], src[index0[k] + (weight[k] ? 1 : 0)], weight[k]);
}

// The same sums eight pixels at a time, where the processor has AVX2. With w256 = w x 256 the
// rounding multiply gives ((b - a) x w x 256 + 2^14) >> 15, which is ((b - a) x w + 64) >> 7
// exactly, in one instruction instead of three.
__attribute__((target("avx2"))) static inline __m256i lerp16_avx2(__m256i a, __m256i b, __m256i w256)
{
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), w256));
}

__attribute__((target("avx2"))) static void lerp_rows_avx2(uint32_t* out, const uint32_t* r0,
                                                           const uint32_t* r1, int w, int lo, int hi)
{
    int x = lo;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weight = _mm256_set1_epi16((short)(w << 8));
    for (; x + 8 <= hi; x += 8) {
        __m256i a = _mm256_loadu_si256((const __m256i*)(r0 + x));
        __m256i b = _mm256_loadu_si256((const __m256i*)(r1 + x));
        __m256i low = lerp16_avx2(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), weight);
        __m256i high = lerp16_avx2(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), weight);
        _mm256_storeu_si256((__m256i*)(out + x), _mm256_packus_epi16(low, high));
    }
    lerp_rows_sse2(out, r0, r1, w, x, hi);
}

// Pixels the column pass may read behind a row's last texel: its right neighbour (with a weight
// of 0), and up to 16 in the AVX2 loop's loads of 8 texels from 9 past a group's first one. A
// surface's pitch has 16 behind each row's pixels.
static const int COLUMN_SPARE = 16;

// With `stream` the pixels go past the caches: for a picture that this thread does not read
// again (the display reads it), which saves reading each line of it in before writing it.
__attribute__((target("avx2"))) static void lerp_columns_avx2(uint32_t* dst, const uint32_t* src,
                                                              const int32_t* index0, const int16_t* weight,
                                                              const uint64_t* weight4, int n, int stream)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fifteen_out = _mm256_set1_epi32(~15); // an offset outside 0 to 15 has these bits
    int k = 0;
    if (stream) { // streaming stores need 32-byte alignment: the first few pixels as they come
        k = std::min(n, (int)(((32 - ((uintptr_t)dst & 31)) & 31) / 4));
        lerp_columns_sse2(dst, src, index0, weight, weight4, k);
    }
    for (; k + 8 <= n; k += 8) {
        __m256i a, b;
        const int base = index0[k];
        const __m256i at = _mm256_loadu_si256((const __m256i*)(index0 + k));
        const __m256i offset = _mm256_sub_epi32(at, _mm256_set1_epi32(base));
        if (index0[k + 7] == base + 7) {
            // Eight neighbouring texels and their right neighbours: a scale near 1.
            a = _mm256_loadu_si256((const __m256i*)(src + base));
            b = _mm256_loadu_si256((const __m256i*)(src + base + 1));
        } else if (_mm256_testz_si256(offset, fifteen_out)) {
            // All eight texels (and their right neighbours) within the 17 from `base`: any
            // scale from about a half upwards. Each pixel picks its pair out of two 8-texel
            // loads by its offset, which costs far less than fetching each pair on its own.
            const __m256i high = _mm256_slli_epi32(offset, 28); // offset >= 8 sets the sign bit
            const __m256i a0 = _mm256_loadu_si256((const __m256i*)(src + base));
            const __m256i a1 = _mm256_loadu_si256((const __m256i*)(src + base + 8));
            const __m256i b1 = _mm256_loadu_si256((const __m256i*)(src + base + 9));
            a = _mm256_castps_si256(_mm256_blendv_ps(
                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(a0, offset)),
                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(a1, offset)), _mm256_castsi256_ps(high)));
            const __m256i b0 = _mm256_loadu_si256((const __m256i*)(src + base + 1));
            b = _mm256_castps_si256(_mm256_blendv_ps(
                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(b0, offset)),
                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(b1, offset)), _mm256_castsi256_ps(high)));
        } else { // far apart or out of order: each pair fetched on its own
            a = _mm256_i32gather_epi32((const int*)src, at, 4);
            b = _mm256_i32gather_epi32((const int*)(src + 1), at, 4);
        }
        // In-lane unpacking takes pixels 0, 1, 4, 5 to the low halves and 2, 3, 6, 7 to the
        // high ones: the weights are arranged to match.
        __m256i w0123 = _mm256_loadu_si256((const __m256i*)(weight4 + k));
        __m256i w4567 = _mm256_loadu_si256((const __m256i*)(weight4 + k + 4));
        __m256i w_low = _mm256_slli_epi16(_mm256_permute2x128_si256(w0123, w4567, 0x20), 8);
        __m256i w_high = _mm256_slli_epi16(_mm256_permute2x128_si256(w0123, w4567, 0x31), 8);
        __m256i low = lerp16_avx2(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), w_low);
        __m256i high = lerp16_avx2(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), w_high);
        if (stream)
            _mm256_stream_si256((__m256i*)(dst + k), _mm256_packus_epi16(low, high));
        else
            _mm256_storeu_si256((__m256i*)(dst + k), _mm256_packus_epi16(low, high));
    }
    lerp_columns_sse2(dst + k, src, index0 + k, weight + k, weight4 + k, n - k);
}

static bool cpu_has_avx2(void)
{
    __builtin_cpu_init(); // this may run before the processor's description is filled in
    return __builtin_cpu_supports("avx2");
}

static const bool HAVE_AVX2 = cpu_has_avx2();

static void lerp_rows(uint32_t* out, const uint32_t* r0, const uint32_t* r1, int w, int lo, int hi)
{
    if (HAVE_AVX2)
        lerp_rows_avx2(out, r0, r1, w, lo, hi);
    else
        lerp_rows_sse2(out, r0, r1, w, lo, hi);
}

static void lerp_columns(uint32_t* dst, const uint32_t* src, const int32_t* index0, const int16_t* weight,
                         const uint64_t* weight4, int n, int stream)
{
    if (HAVE_AVX2)
        lerp_columns_avx2(dst, src, index0, weight, weight4, n, stream);
    else
        lerp_columns_sse2(dst, src, index0, weight, weight4, n);
}

static int filter_is_linear(DWORD filter)
{
    return filter >= D3DTEXF_LINEAR;
}

// The columns of a YV12 quad in groups of 32 output pixels, for the AVX-512 pass that blends
// and converts them straight from the planes: each group reads the 128 luma samples and the 64
// chroma samples from its base column (even), and picks each pixel's two by these indices (the
// first texel's in the low 32 bytes, its right neighbour's in the high 32). That covers any
// scale down to about a quarter (a 4K picture in a window of 1000 pixels).
struct YuvColumns {
    int usable = 0; // every pair of every group lies within its group's samples
    std::vector<int32_t> base;
    std::vector<uint8_t> luma, chroma; // 64 a group
    std::vector<int16_t> weight;       // 32 a group: the second texel's weight x 256
};

// How one quad maps onto an output of a given size.
struct QuadPlan {
    const D3d9SceneQuad* quad;
    AxisMap x, y;
    YuvColumns yuv; // made for a YV12 quad where the processor has AVX-512 VBMI
    int lo, hi; // texels that the covered columns read
    // What the maps were made from: the same quad over the same sizes (every picture of a
    // video) reuses them.
    double key[18];
    int keyed;
};

// The scratch of one rendering thread: the plans of a scene and one blended texture row.
struct SceneScratch {
    QuadPlan plans[D3D9_SCENE_QUADS];
    std::vector<int32_t> columns; // back-buffer column of each output column (materialised)
    std::vector<uint32_t> row;
    std::vector<uint8_t> yuv_rows; // blended Y, U and V rows of a YV12 source
    int stream = 0; // the output is not read again here: write it past the caches
};

static SceneScratch* scene_scratch(void)
{
    static thread_local SceneScratch scratch;
    return &scratch;
}

static bool cpu_has_vbmi(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
}

static const bool HAVE_VBMI = cpu_has_vbmi();

static void yuv_columns_plan(const AxisMap* mx, YuvColumns* out)
{
    const int n = mx->last - mx->first;
    if (!mx->adjacent || n <= 0)
        return;
    const int groups = (n + 31) / 32;
    out->base.assign(groups, 0);
    out->luma.assign((size_t)groups * 64, 0);
    out->chroma.assign((size_t)groups * 64, 0);
    out->weight.assign((size_t)groups * 32, 0);
    for (int g = 0; g < groups; g++) {
        const int base = mx->index0[g * 32] & ~1;
        out->base[g] = base;
        for (int j = 0; j < 32; j++) {
            // Past the last pixel the group repeats it, with no weight (it is not stored).
            const int k = std::min(g * 32 + j, n - 1);
            const int i0 = mx->index0[k];
            if (i0 < base || i0 + 1 - base > 127)
                return; // too far apart: the pass that converts whole rows first does these
            out->luma[g * 64 + j] = (uint8_t)(i0 - base);
            out->luma[g * 64 + 32 + j] = (uint8_t)(i0 + 1 - base);
            out->chroma[g * 64 + j] = (uint8_t)(i0 / 2 - base / 2);
            out->chroma[g * 64 + 32 + j] = (uint8_t)((i0 + 1) / 2 - base / 2);
            out->weight[g * 32 + j] = (int16_t)(g * 32 + j < n ? mx->weight[k] << 8 : 0);
        }
    }
    out->usable = 1;
}

static void plan_quad(D3d9Device* device, const D3d9SceneQuad* quad, int width, int height, QuadPlan* plan)
{
    int back_width = (int)device->params.BackBufferWidth;
    int back_height = (int)device->params.BackBufferHeight;
    D3d9Texture* texture = quad->texture;
    int tex_width = texture ? (int)texture->level.desc.Width : 1;
    int tex_height = texture ? (int)texture->level.desc.Height : 1;
    // A level whose pixels are a stretch not yet done is sampled through it: the stretch maps the
    // level's texel centres onto the source rectangle's, so a texture coordinate t lands at t x
    // the rectangle's size there, and the maps index the rectangle's own pixels.
    int deferred = texture && d3d9_deferred_active(&texture->level);
    if (deferred) {
        const RECT& from = texture->level.deferred->from;
        tex_width = from.right - from.left;
        tex_height = from.bottom - from.top;
    }
    double texels_x = std::fabs((quad->u1 - quad->u0) * tex_width / (quad->x1 - quad->x0));
    double texels_y = std::fabs((quad->v1 - quad->v0) * tex_height / (quad->y1 - quad->y0));
    int linear = filter_is_linear(std::max(texels_x, texels_y) > 1.0 ? quad->min_filter : quad->mag_filter);
    plan->quad = quad;
    const double key[18] = {quad->x0,
                            quad->y0,
                            quad->x1,
                            quad->y1,
                            quad->u0,
                            quad->v0,
                            quad->u1,
                            quad->v1,
                            (double)linear,
                            (double)quad->address_u,
                            (double)quad->address_v,
                            (double)tex_width,
                            (double)tex_height,
                            (double)width,
                            (double)height,
                            (double)back_width,
                            (double)back_height,
                            (double)deferred};
    if (plan->keyed && std::equal(key, key + 18, plan->key))
        return;
    std::copy(key, key + 18, plan->key);
    plan->keyed = 1;
    map_axis(&plan->x, width, back_width, quad->x0, quad->x1, quad->u0, quad->u1, tex_width, linear,
             quad->address_u);
    map_axis(&plan->y, height, back_height, quad->y0, quad->y1, quad->v0, quad->v1, tex_height, linear,
             quad->address_v);
    plan->lo = tex_width;
    plan->hi = 0;
    for (int i = 0; i < plan->x.last - plan->x.first; i++) {
        plan->lo = std::min({plan->lo, plan->x.index0[i], plan->x.index1[i]});
        plan->hi = std::max({plan->hi, plan->x.index0[i] + 1, plan->x.index1[i] + 1});
    }
    plan->yuv.usable = 0;
    if (deferred && HAVE_VBMI)
        yuv_columns_plan(&plan->x, &plan->yuv);
}

// out[i] = a[i] + (b[i] - a[i]) x w / 128, rounded to nearest, for `count` bytes: the sums of
// lerp_pixel, byte by byte.
__attribute__((target("avx2"))) static void lerp_bytes_avx2(uint8_t* out, const uint8_t* a, const uint8_t* b,
                                                            int w, int count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weight = _mm256_set1_epi16((short)(w << 8));
    int x = 0;
    for (; x + 32 <= count; x += 32) {
        __m256i p = _mm256_loadu_si256((const __m256i*)(a + x));
        __m256i q = _mm256_loadu_si256((const __m256i*)(b + x));
        __m256i low = lerp16_avx2(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(q, zero), weight);
        __m256i high = lerp16_avx2(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(q, zero), weight);
        _mm256_storeu_si256((__m256i*)(out + x), _mm256_packus_epi16(low, high));
    }
    for (; x < count; x++)
        out[x] = (uint8_t)(a[x] + (((b[x] - a[x]) * w + 64) >> 7));
}

static void lerp_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, int w, int count)
{
    if (HAVE_AVX2) {
        lerp_bytes_avx2(out, a, b, w, count);
        return;
    }
    for (int x = 0; x < count; x++)
        out[x] = (uint8_t)(a[x] + (((b[x] - a[x]) * w + 64) >> 7));
}

// The planes of a deferred stretch's YV12 source rectangle.
struct YuvSource {
    const uint8_t *y, *u, *v; // the rectangle's top-left sample in each plane
    size_t pitch, chroma_pitch;
    int top_odd; // the rectangle's top row is an odd row of the surface
    D3d9YuvCoefficients k;
};

static YuvSource yuv_source(const D3d9Deferred* deferred)
{
    const D3d9Surface* s = deferred->source;
    const RECT& from = deferred->from;
    YuvSource out;
    out.pitch = (size_t)s->pitch;
    out.chroma_pitch = out.pitch / 2;
    const uint8_t* v_plane = s->bits + (size_t)s->desc.Height * out.pitch;
    const uint8_t* u_plane = v_plane + (size_t)(s->desc.Height / 2) * out.chroma_pitch;
    const size_t chroma = (size_t)(from.top / 2) * out.chroma_pitch + (size_t)from.left / 2;
    out.y = s->bits + (size_t)from.top * out.pitch + from.left;
    out.u = u_plane + chroma;
    out.v = v_plane + chroma;
    out.top_odd = from.top & 1;
    d3d9_yuv_coefficients(&s->colour, &out.k);
    return out;
}

// Row `n` of the YV12 rectangle, rows r0 and r1 blended by w (in 128ths), for columns `first`
// (lo rounded down to whole chroma pairs) to hi - 1: pointers to its Y sample of column `first`
// and U and V samples of column first / 2, in the planes or, blended, in the scratch.
struct YuvRow {
    const uint8_t *y, *u, *v;
    int first, count;
};

static YuvRow yuv_row(const YuvSource& src, int r0, int r1, int w, int lo, int hi, SceneScratch* scratch)
{
    YuvRow row;
    row.first = lo & ~1;
    row.count = hi - row.first;
    const int first = row.first, count = row.count;
    const int chroma_count = (count + 1) / 2;
    const int c0 = (r0 + src.top_odd) / 2, c1 = (r1 + src.top_odd) / 2;
    row.y = src.y + (size_t)r0 * src.pitch + first;
    row.u = src.u + (size_t)c0 * src.chroma_pitch + first / 2;
    row.v = src.v + (size_t)c0 * src.chroma_pitch + first / 2;
    if (w && r1 != r0) {
        if (scratch->yuv_rows.size() < (size_t)(count + 2 * chroma_count + 64))
            scratch->yuv_rows.resize((size_t)(count + 2 * chroma_count + 64));
        uint8_t* blended = scratch->yuv_rows.data();
        lerp_bytes(blended, row.y, src.y + (size_t)r1 * src.pitch + first, w, count);
        row.y = blended;
        if (c1 != c0) {
            uint8_t* bu = blended + count;
            uint8_t* bv = bu + chroma_count;
            lerp_bytes(bu, row.u, src.u + (size_t)c1 * src.chroma_pitch + first / 2, w, chroma_count);
            lerp_bytes(bv, row.v, src.v + (size_t)c1 * src.chroma_pitch + first / 2, w, chroma_count);
            row.u = bu;
            row.v = bv;
        }
    }
    return row;
}

// The row as BGRX pixels for columns lo to hi - 1 of `out`: the rows are blended in YUV and
// converted once, which gives the pixels of converting each row and then blending, but for the
// rounding.
static void yuv_blended_row(const YuvSource& src, int r0, int r1, int w, int lo, int hi, uint32_t* out,
                            SceneScratch* scratch)
{
    const YuvRow row = yuv_row(src, r0, r1, w, lo, hi, scratch);
    d3d9_yuv_row_to_bgrx(out + row.first, row.y, row.u, row.v, row.count, &src.k);
}

// 64 samples from `p`, of which `count` are there (the rest read as 0, and are not touched).
__attribute__((target("avx512f,avx512bw"))) static inline __m512i load_samples(const uint8_t* p, int count)
{
    const __mmask64 mask = count >= 64 ? ~(__mmask64)0 : count <= 0 ? 0 : (((__mmask64)1 << count) - 1);
    return _mm512_maskz_loadu_epi8(mask, p);
}

// The picked pairs of one plane (low 32 bytes: first texels, high: their neighbours), blended
// by the weights, in 64ths of a level (what the conversion multiplies): a x 64 + (b - a) x 64 x
// w / 128, rounded to a 64th. Not rounded to a whole level, so that the columns' blend adds no
// rounding of its own to the rows'.
__attribute__((target("avx512f,avx512bw"))) static inline __m512i blend_pairs(__m512i pairs, __m512i weight)
{
    const __m512i a = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64((__mmask8)0xF, pairs, 0));
    const __m512i b = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64((__mmask8)0xF, pairs, 1));
    const __m512i step = _mm512_slli_epi16(_mm512_sub_epi16(b, a), 6);
    return _mm512_add_epi16(_mm512_slli_epi16(a, 6), _mm512_mulhrs_epi16(step, weight));
}

// Eighths of a level rounded to whole levels, 0 to 255.
__attribute__((target("avx512f,avx512bw"))) static inline __m512i whole_levels(__m512i eighths)
{
    const __m512i rounded = _mm512_srai_epi16(_mm512_add_epi16(eighths, _mm512_set1_epi16(4)), 3);
    return _mm512_min_epi16(_mm512_max_epi16(rounded, _mm512_setzero_si512()), _mm512_set1_epi16(255));
}

// The row's n output pixels from `dst` on, straight from its YUV samples: each pixel's two
// texels blended in YUV by the column weights (as the rows were) and converted once, with the
// same sums as the row converter. No converted row and no pass over it.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) static void
yuv_columns_avx512(uint32_t* dst, const YuvRow& row, const YuvColumns* cols, int n,
                   const D3d9YuvCoefficients* k)
{
    const __m512i y_offset = _mm512_set1_epi16((short)(k->y_offset * 64)),
                  c_offset = _mm512_set1_epi16(128 * 64);
    const __m512i ky = _mm512_set1_epi16(k->y), krv = _mm512_set1_epi16(k->r_v);
    const __m512i kgu = _mm512_set1_epi16(k->g_u), kgv = _mm512_set1_epi16(k->g_v);
    const __m512i kbu = _mm512_set1_epi16(k->b_u);
    const __m512i opaque = _mm512_set1_epi16((short)0xFF00);
    const __m512i first_half = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i second_half = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    const int chroma_end = (row.first + row.count + 1) / 2; // chroma columns there, from 0
    for (int g = 0; g * 32 < n; g++) {
        const int base = cols->base[g];
        const int at = base - row.first; // row.first is even, and so is base
        const __m512i ys = load_samples(row.y + at, row.count - at);
        const __m512i ys_next = load_samples(row.y + at + 64, row.count - at - 64);
        const __m512i us = load_samples(row.u + at / 2, chroma_end - base / 2);
        const __m512i vs = load_samples(row.v + at / 2, chroma_end - base / 2);
        const __m512i luma_index = _mm512_loadu_si512(cols->luma.data() + (size_t)g * 64);
        const __m512i chroma_index = _mm512_loadu_si512(cols->chroma.data() + (size_t)g * 64);
        const __m512i weight = _mm512_loadu_si512(cols->weight.data() + (size_t)g * 32);
        const __m512i y = blend_pairs(_mm512_permutex2var_epi8(ys, luma_index, ys_next), weight);
        const __m512i u = blend_pairs(_mm512_maskz_permutexvar_epi8(~(__mmask64)0, chroma_index, us), weight);
        const __m512i v = blend_pairs(_mm512_maskz_permutexvar_epi8(~(__mmask64)0, chroma_index, vs), weight);
        const __m512i luma = _mm512_mulhi_epi16(_mm512_sub_epi16(y, y_offset), ky);
        const __m512i cu = _mm512_sub_epi16(u, c_offset);
        const __m512i cv = _mm512_sub_epi16(v, c_offset);
        __m512i r = _mm512_add_epi16(luma, _mm512_mulhi_epi16(cv, krv));
        __m512i gr = _mm512_sub_epi16(_mm512_sub_epi16(luma, _mm512_mulhi_epi16(cu, kgu)),
                                      _mm512_mulhi_epi16(cv, kgv));
        __m512i b = _mm512_add_epi16(luma, _mm512_mulhi_epi16(cu, kbu));
        r = whole_levels(r), gr = whole_levels(gr), b = whole_levels(b);
        const __m512i bg = _mm512_or_si512(b, _mm512_slli_epi16(gr, 8));
        const __m512i ra = _mm512_or_si512(r, opaque);
        // Within each 128-bit lane: pixels 0-3 of the lane's 8 in `low`, 4-7 in `high`.
        const __m512i low = _mm512_unpacklo_epi16(bg, ra), high = _mm512_unpackhi_epi16(bg, ra);
        const __m512i p0 = _mm512_permutex2var_epi64(low, first_half, high);  // pixels 0-15
        const __m512i p1 = _mm512_permutex2var_epi64(low, second_half, high); // pixels 16-31
        const int left = n - g * 32;
        if (left >= 32) {
            _mm512_storeu_si512(dst + g * 32, p0);
            _mm512_storeu_si512(dst + g * 32 + 16, p1);
        } else {
            const int first16 = std::min(left, 16), second16 = left - first16;
            _mm512_mask_storeu_epi32(dst + g * 32, (__mmask16)((1u << first16) - 1), p0);
            if (second16 > 0)
                _mm512_mask_storeu_epi32(dst + g * 32 + 16, (__mmask16)((1u << second16) - 1), p1);
        }
    }
}

// Draws the planned quad over output rows y0 to y1 - 1, into `out` (row y0 first). With
// `clear_outside` the rest of those rows takes the clear colour.
static void render_quad_rows(const QuadPlan* plan, uint32_t* out, int width, int pitch, int y0, int y1,
                             int clear_outside, D3DCOLOR clear, SceneScratch* scratch)
{
    const AxisMap& mx = plan->x;
    const AxisMap& my = plan->y;
    if (clear_outside) {
        for (int y = y0; y < y1; y++) {
            uint32_t* row = out + (size_t)(y - y0) * pitch;
            if (y < my.first || y >= my.last || mx.first >= mx.last) {
                std::fill_n(row, width, clear);
                continue;
            }
            std::fill_n(row, mx.first, clear);
            std::fill_n(row + mx.last, width - mx.last, clear);
        }
    }
    int first = std::max(y0, my.first), last = std::min(y1, my.last);
    if (mx.first >= mx.last || first >= last)
        return;
    int span = mx.last - mx.first;
    D3d9Texture* texture = plan->quad->texture;
    if (!texture) {
        for (int y = first; y < last; y++)
            std::fill_n(out + (size_t)(y - y0) * pitch + mx.first, span, 0xFFFFFFFFu);
        return;
    }
    if (d3d9_deferred_active(&texture->level)) {
        // The YV12 pixels themselves, converted row by row as the quad's rows need them.
        const YuvSource src = yuv_source(texture->level.deferred);
        const RECT& from = texture->level.deferred->from;
        if (plan->yuv.usable) {
            for (int y = first; y < last; y++) {
                int n = y - my.first;
                const YuvRow row =
                    yuv_row(src, my.index0[n], my.index1[n], my.weight[n], plan->lo, plan->hi, scratch);
                yuv_columns_avx512(out + (size_t)(y - y0) * pitch + mx.first, row, &plan->yuv, span, &src.k);
            }
            return;
        }
        if ((int)scratch->row.size() < from.right - from.left + COLUMN_SPARE)
            scratch->row.resize(from.right - from.left + COLUMN_SPARE);
        uint32_t* converted = scratch->row.data();
        int64_t converted_key = -1;
        for (int y = first; y < last; y++) {
            int n = y - my.first;
            int r0 = my.index0[n], r1 = my.index1[n], w = my.weight[n];
            int64_t key = ((int64_t)r0 << 32) | ((int64_t)r1 << 8) | w;
            if (key != converted_key) {
                yuv_blended_row(src, r0, r1, w, plan->lo, plan->hi, converted, scratch);
                converted_key = key;
            }
            uint32_t* dst = out + (size_t)(y - y0) * pitch + mx.first;
            if (mx.adjacent) {
                lerp_columns(dst, converted, mx.index0.data(), mx.weight.data(), mx.weight4.data(), span,
                             scratch->stream);
            } else {
                for (int i = 0; i < span; i++)
                    dst[i] = lerp_pixel(converted[mx.index0[i]], converted[mx.index1[i]], mx.weight[i]);
            }
        }
        return;
    }
    // Spare pixels: the column pass reads past its last texel (see COLUMN_SPARE). A texture row
    // has its pitch's padding behind it for the same purpose.
    int tex_width = (int)texture->level.desc.Width;
    if ((int)scratch->row.size() < tex_width + COLUMN_SPARE)
        scratch->row.resize(tex_width + COLUMN_SPARE);
    uint32_t* blended = scratch->row.data();
    const unsigned char* bits = texture->level.bits;
    size_t tex_pitch = texture->level.pitch;
    int64_t blended_key = -1;
    for (int y = first; y < last; y++) {
        int n = y - my.first;
        int r0 = my.index0[n], r1 = my.index1[n], w = my.weight[n];
        const uint32_t* src = (const uint32_t*)(bits + (size_t)r0 * tex_pitch);
        if (w) {
            int64_t key = ((int64_t)r0 << 32) | ((int64_t)r1 << 8) | w;
            if (key != blended_key) {
                lerp_rows(blended, src, (const uint32_t*)(bits + (size_t)r1 * tex_pitch), w, plan->lo,
                          plan->hi);
                blended_key = key;
            }
            src = blended;
        }
        uint32_t* dst = out + (size_t)(y - y0) * pitch + mx.first;
        if (mx.adjacent) {
            lerp_columns(dst, src, mx.index0.data(), mx.weight.data(), mx.weight4.data(), span,
                         scratch->stream);
        } else {
            for (int i = 0; i < span; i++)
                dst[i] = lerp_pixel(src[mx.index0[i]], src[mx.index1[i]], mx.weight[i]);
        }
    }
}

// Prepares the scene for an output of width x height: the back buffer stretched to that size.
static void scene_plan(D3d9Device* device, int width, int height, SceneScratch* scratch)
{
    D3d9Scene& scene = device->scene;
    if (scene.materialised) {
        scratch->columns.resize(width);
        for (int x = 0; x < width; x++)
            scratch->columns[x] = back_of(x, width, (int)device->params.BackBufferWidth);
        return;
    }
    for (int i = 0; i < scene.quad_count; i++)
        plan_quad(device, &scene.quads[i], width, height, &scratch->plans[i]);
}

// Renders output rows y0 to y1 - 1 of the planned scene into `out` (row y0 first).
static void scene_render_rows(D3d9Device* device, uint32_t* out, int width, int height, int pitch, int y0,
                              int y1, SceneScratch* scratch)
{
    D3d9Scene& scene = device->scene;
    int back_width = (int)device->params.BackBufferWidth;
    int back_height = (int)device->params.BackBufferHeight;
    if (scene.materialised) {
        int previous = -1;
        for (int y = y0; y < y1; y++) {
            int b = back_of(y, height, back_height);
            uint32_t* dst = out + (size_t)(y - y0) * pitch;
            const uint32_t* src = device->back_buffer.data() + (size_t)b * back_width;
            if (b == previous)
                memcpy(dst, dst - pitch, (size_t)width * 4);
            else if (width == back_width)
                memcpy(dst, src, (size_t)width * 4);
            else
                for (int x = 0; x < width; x++)
                    dst[x] = src[scratch->columns[x]];
            previous = b;
        }
        return;
    }
    if (scene.quad_count == 0) {
        for (int y = y0; y < y1; y++)
            std::fill_n(out + (size_t)(y - y0) * pitch, width, scene.clear);
        return;
    }
    // The first quad is opaque: the clear colour is written only where it does not cover.
    for (int i = 0; i < scene.quad_count; i++)
        render_quad_rows(&scratch->plans[i], out, width, pitch, y0, y1, i == 0, scene.clear, scratch);
}

void d3d9_scene_materialise(D3d9Device* device)
{
    if (device->scene.materialised)
        return;
    int width = (int)device->params.BackBufferWidth;
    int height = (int)device->params.BackBufferHeight;
    device->back_buffer.resize((size_t)width * height);
    SceneScratch* scratch = scene_scratch();
    scene_plan(device, width, height, scratch);
    scene_render_rows(device, device->back_buffer.data(), width, height, width, 0, height, scratch);
    d3d9_scene_drop(device);
    device->scene.materialised = 1;
}

void d3d9_scene_rasterise_quad(D3d9Device* device, const D3d9SceneQuad* quad)
{
    int width = (int)device->params.BackBufferWidth;
    int height = (int)device->params.BackBufferHeight;
    SceneScratch* scratch = scene_scratch();
    plan_quad(device, quad, width, height, &scratch->plans[0]);
    render_quad_rows(&scratch->plans[0], device->back_buffer.data(), width, width, 0, height, 0, 0, scratch);
}

void d3d9_before_write(D3d9Surface* surface, int device_locked)
{
    D3d9Texture* texture = surface->container;
    if (!texture || texture->pinned.load() == 0)
        return;
    D3d9Device* device = texture->device;
    if (device_locked) {
        d3d9_scene_materialise(device);
        return;
    }
    std::lock_guard<std::mutex> guard(device->lock);
    if (texture->pinned.load() != 0)
        d3d9_scene_materialise(device);
}

static int64_t monotonic_ns(void)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rows of the present picture put at a time: a band small enough to stay in the processor's
// cache between being drawn and being copied to the window.
static const int BAND_BYTES = 1 << 20;

// One band of the present picture, drawn wherever it goes: straight into the window's store
// when all of it is visible (no copy), else into the device's picture for a clipped put.
struct PresentBand {
    D3d9Device* device;
    SceneScratch* scratch;
    int width, height, y, rows;
};

static void present_band_draw(void* context, uint32_t* bgrx, int pitch)
{
    PresentBand* b = (PresentBand*)context;
    scene_render_rows(b->device, bgrx, b->width, b->height, pitch / 4, b->y, b->y + b->rows, b->scratch);
    if (b->scratch->stream)
        _mm_sfence(); // streamed pixels are in memory before the display is told to read them
}

// Once the band is in the window: whoever watches presents sees it.
static void present_band_shown(void* context, uint32_t* bgrx, int pitch)
{
    PresentBand* b = (PresentBand*)context;
    d3d9_notify_present(b->device->window, b->y, b->rows, b->width, b->height, bgrx, pitch);
}

HRESULT IDirect3DDevice9::Present(const RECT* source_rect, const RECT* dest_rect, HWND dest_window,
                                  const RGNDATA* dirty)
{
    if (source_rect || dest_rect || dest_window || dirty) // only the whole back buffer, to its window
        return D3DERR_INVALIDCALL;
    D3d9Device* device = static_cast<D3d9Device*>(this);
    int64_t vblank_at = 0;
    {
        std::lock_guard<std::mutex> present_guard(device->present_lock);
        int width = 0, height = 0;
        window_surface_get_client_size(device->window, &width, &height);
        {
            std::lock_guard<std::mutex> guard(device->lock);
            if (width > 0 && height > 0) {
                int band = std::clamp(BAND_BYTES / (width * 4), 1, height);
                SceneScratch* scratch = scene_scratch();
                scene_plan(device, width, height, scratch);
                for (int y = 0; y < height; y += band) {
                    PresentBand b{device, scratch, width, height, y, std::min(band, height - y)};
                    scratch->stream = 1;
                    int drawn = window_surface_draw(device->window, b.y, width, b.rows, &present_band_draw,
                                                    &present_band_shown, &b);
                    scratch->stream = 0;
                    if (drawn)
                        continue;
                    // Partly covered or not shown: the put clips a drawn picture.
                    device->present_picture.resize((size_t)width * band);
                    uint32_t* picture = device->present_picture.data();
                    present_band_draw(&b, picture, width * 4);
                    window_surface_put(device->window, 0, b.y, width, b.rows, picture, width * 4);
                    present_band_shown(&b, picture, width * 4);
                }
            }
            // The swap discards the back buffer: what it held is no longer needed.
            d3d9_scene_drop(device);
        }
        int hz = d3d9_vblank_hz();
        if (hz > 0 && device->params.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE) {
            int64_t period = 1000000000LL / hz;
            int64_t tick = monotonic_ns() / period + 1;
            if (tick <= device->last_vblank)
                tick = device->last_vblank + 1;
            device->last_vblank = tick;
            vblank_at = tick * period;
        }
    }
    if (vblank_at) {
        int64_t wait = vblank_at - monotonic_ns();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDisplayMode(UINT swap_chain, D3DDISPLAYMODE* mode)
{
    if (swap_chain != 0 || !mode)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = static_cast<D3d9Device*>(this);
    D3DADAPTER_IDENTIFIER9 adapter{};
    DEVMODEA current;
    memset(&current, 0, sizeof current);
    current.dmSize = sizeof current;
    if (device->d3d->GetAdapterIdentifier(device->adapter, 0, &adapter) != D3D_OK ||
        !EnumDisplaySettingsA(adapter.DeviceName, ENUM_CURRENT_SETTINGS, &current))
        return D3DERR_INVALIDCALL;
    mode->Width = current.dmPelsWidth;
    mode->Height = current.dmPelsHeight;
    mode->RefreshRate = (UINT)d3d9_vblank_hz();
    mode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRasterStatus(UINT swap_chain, D3DRASTER_STATUS* status)
{
    D3DDISPLAYMODE mode{};
    const int hz = d3d9_vblank_hz();
    if (swap_chain != 0 || !status || hz <= 0 || GetDisplayMode(0, &mode) != D3D_OK || mode.Height == 0)
        return D3DERR_INVALIDCALL;
    // The blanks fall where presents wait for them: on whole periods of the monotonic clock.
    const int64_t period = 1000000000LL / hz;
    const int64_t phase = monotonic_ns() % period;
    const int64_t blank = period / 25;
    status->InVBlank = phase < blank ? TRUE : FALSE;
    status->ScanLine = phase < blank ? 0 : (UINT)((phase - blank) * mode.Height / (period - blank));
    return D3D_OK;
}

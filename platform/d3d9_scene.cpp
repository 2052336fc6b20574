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

#include <emmintrin.h>

#include "platform/d3d9_objects.h"
#include "platform/window_surface.h"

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
// first to last - 1 (those the quad covers), the two texels and the weight of the second
// (0 to 256).
struct AxisMap {
    int first = 0, last = 0;
    std::vector<int32_t> index0, index1;
    std::vector<uint16_t> weight;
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
    int n = 0;
    map->index0.resize(out_count);
    map->index1.resize(out_count);
    map->weight.resize(out_count);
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
            double s = t * texels - 0.5;
            double f = std::floor(s);
            i = (int64_t)f;
            w = (int)std::lround((s - f) * 256.0);
            if (w == 256) {
                i++;
                w = 0;
            }
        } else {
            i = (int64_t)std::floor(t * texels);
        }
        map->index0[n] = address(i, texels, mode);
        map->index1[n] = w ? address(i + 1, texels, mode) : map->index0[n];
        map->weight[n] = (uint16_t)w;
        n++;
        map->last = c + 1;
    }
    if (!n)
        map->first = map->last = 0;
}

static inline uint32_t lerp_pixel(uint32_t a, uint32_t b, uint32_t w)
{
    uint32_t iw = 256 - w;
    uint32_t rb = (((a & 0xFF00FFu) * iw + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
    uint32_t xg = (((a >> 8) & 0xFF00FFu) * iw + ((b >> 8) & 0xFF00FFu) * w + 0x800080u) & 0xFF00FF00u;
    return rb | xg;
}

// out[x] = lerp(r0[x], r1[x], w) for x in [lo, hi), the same rounding as lerp_pixel.
static void lerp_rows(uint32_t* out, const uint32_t* r0, const uint32_t* r1, uint32_t w, int lo, int hi)
{
    int x = lo;
    const __m128i zero = _mm_setzero_si128();
    const __m128i wb = _mm_set1_epi16((short)w);
    const __m128i wa = _mm_set1_epi16((short)(256 - w));
    const __m128i half = _mm_set1_epi16(128);
    for (; x + 4 <= hi; x += 4) {
        __m128i a = _mm_loadu_si128((const __m128i*)(r0 + x));
        __m128i b = _mm_loadu_si128((const __m128i*)(r1 + x));
        __m128i lo16 = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wa),
                                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb)),
                                     half);
        __m128i hi16 = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wa),
                                                   _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb)),
                                     half);
        __m128i packed = _mm_packus_epi16(_mm_srli_epi16(lo16, 8), _mm_srli_epi16(hi16, 8));
        _mm_storeu_si128((__m128i*)(out + x), packed);
    }
    for (; x < hi; x++)
        out[x] = lerp_pixel(r0[x], r1[x], w);
}

static int filter_is_linear(DWORD filter)
{
    return filter >= D3DTEXF_LINEAR;
}

// The scratch of one rendering thread: the axis maps and one blended texture row.
struct SceneScratch {
    AxisMap x, y;
    std::vector<uint32_t> row;
};

// Draws the quad over rows and columns of `out`, which stands for the back buffer stretched to
// width x height (the back buffer itself when the sizes are equal).
static void render_quad(D3d9Device* device, const D3d9SceneQuad* quad, uint32_t* out, int width, int height,
                        int pitch, SceneScratch* scratch, int fill_outside, D3DCOLOR clear)
{
    int back_width = (int)device->params.BackBufferWidth;
    int back_height = (int)device->params.BackBufferHeight;
    D3d9Texture* texture = quad->texture;
    int tex_width = texture ? (int)texture->level.desc.Width : 1;
    int tex_height = texture ? (int)texture->level.desc.Height : 1;
    double texels_x = std::fabs((quad->u1 - quad->u0) * tex_width / (quad->x1 - quad->x0));
    double texels_y = std::fabs((quad->v1 - quad->v0) * tex_height / (quad->y1 - quad->y0));
    int linear = filter_is_linear(std::max(texels_x, texels_y) > 1.0 ? quad->min_filter : quad->mag_filter);
    AxisMap& mx = scratch->x;
    AxisMap& my = scratch->y;
    map_axis(&mx, width, back_width, quad->x0, quad->x1, quad->u0, quad->u1, tex_width, linear,
             quad->address_u);
    map_axis(&my, height, back_height, quad->y0, quad->y1, quad->v0, quad->v1, tex_height, linear,
             quad->address_v);

    if (fill_outside) {
        for (int y = 0; y < height; y++) {
            uint32_t* row = out + (size_t)y * pitch;
            if (y < my.first || y >= my.last) {
                std::fill_n(row, width, clear);
                continue;
            }
            std::fill_n(row, mx.first, clear);
            std::fill_n(row + mx.last, width - mx.last, clear);
        }
    }
    if (mx.first >= mx.last || my.first >= my.last)
        return;
    int span = mx.last - mx.first;
    if (!texture) {
        for (int y = my.first; y < my.last; y++)
            std::fill_n(out + (size_t)y * pitch + mx.first, span, 0xFFFFFFFFu);
        return;
    }

    // Texels that the covered columns read, so that only those are blended from two rows.
    int lo = tex_width, hi = 0;
    for (int i = 0; i < span; i++) {
        lo = std::min({lo, mx.index0[i], mx.index1[i]});
        hi = std::max({hi, mx.index0[i] + 1, mx.index1[i] + 1});
    }
    scratch->row.resize(tex_width);
    uint32_t* blended = scratch->row.data();
    const unsigned char* bits = texture->level.bits;
    size_t tex_pitch = texture->level.pitch;
    int64_t blended_key = -1;
    const int32_t* index0 = mx.index0.data();
    const int32_t* index1 = mx.index1.data();
    const uint16_t* weight = mx.weight.data();
    for (int y = my.first; y < my.last; y++) {
        int n = y - my.first;
        int r0 = my.index0[n], r1 = my.index1[n], w = my.weight[n];
        const uint32_t* src = (const uint32_t*)(bits + (size_t)r0 * tex_pitch);
        if (w) {
            int64_t key = ((int64_t)r0 << 32) | ((int64_t)r1 << 9) | w;
            if (key != blended_key) {
                lerp_rows(blended, src, (const uint32_t*)(bits + (size_t)r1 * tex_pitch), w, lo, hi);
                blended_key = key;
            }
            src = blended;
        }
        uint32_t* dst = out + (size_t)y * pitch + mx.first;
        for (int i = 0; i < span; i++)
            dst[i] = lerp_pixel(src[index0[i]], src[index1[i]], weight[i]);
    }
}

static SceneScratch* scene_scratch(void)
{
    static thread_local SceneScratch scratch;
    return &scratch;
}

void d3d9_scene_render(D3d9Device* device, uint32_t* out, int width, int height, int pitch)
{
    D3d9Scene& scene = device->scene;
    int back_width = (int)device->params.BackBufferWidth;
    int back_height = (int)device->params.BackBufferHeight;
    if (scene.materialised) {
        std::vector<int32_t>& columns = scene_scratch()->x.index0;
        columns.resize(width);
        for (int x = 0; x < width; x++)
            columns[x] = back_of(x, width, back_width);
        int previous = -1;
        for (int y = 0; y < height; y++) {
            int b = back_of(y, height, back_height);
            uint32_t* dst = out + (size_t)y * pitch;
            const uint32_t* src = device->back_buffer.data() + (size_t)b * back_width;
            if (b == previous)
                memcpy(dst, dst - pitch, (size_t)width * 4);
            else if (width == back_width)
                memcpy(dst, src, (size_t)width * 4);
            else
                for (int x = 0; x < width; x++)
                    dst[x] = src[columns[x]];
            previous = b;
        }
        return;
    }
    if (scene.quad_count == 0) {
        for (int y = 0; y < height; y++)
            std::fill_n(out + (size_t)y * pitch, width, scene.clear);
        return;
    }
    // The first quad is opaque: the clear colour is written only where it does not cover.
    for (int i = 0; i < scene.quad_count; i++)
        render_quad(device, &scene.quads[i], out, width, height, pitch, scene_scratch(), i == 0, scene.clear);
}

void d3d9_scene_materialise(D3d9Device* device)
{
    if (device->scene.materialised)
        return;
    int width = (int)device->params.BackBufferWidth;
    int height = (int)device->params.BackBufferHeight;
    device->back_buffer.resize((size_t)width * height);
    d3d9_scene_render(device, device->back_buffer.data(), width, height, width);
    d3d9_scene_drop(device);
    device->scene.materialised = 1;
}

void d3d9_scene_rasterise_quad(D3d9Device* device, const D3d9SceneQuad* quad)
{
    int width = (int)device->params.BackBufferWidth;
    int height = (int)device->params.BackBufferHeight;
    render_quad(device, quad, device->back_buffer.data(), width, height, width, scene_scratch(), 0, 0);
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
                device->present_picture.resize((size_t)width * height);
                d3d9_scene_render(device, device->present_picture.data(), width, height, width);
            }
            // The swap discards the back buffer: what it held is no longer needed.
            d3d9_scene_drop(device);
        }
        if (width > 0 && height > 0) {
            d3d9_notify_present(device->window, device->present_picture.data(), width, height, width * 4);
            window_surface_put(device->window, 0, 0, width, height, device->present_picture.data(),
                               width * 4);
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

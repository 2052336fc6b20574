// Composition of pictures into the renderer's texture, and the scene that draws the texture
// over the back buffer.
#include <cstdio>
#include <cstring>

#include "output/video_renderer_record.h"

// Maps a picture kind to the renderer's single surface slot for it and the matching device format;
// null for any other kind, with *format left unwritten. X8R8G8B8 lies in memory as B, G, R, X, the
// same order as a PICTURE_RGB32 pixel.
static IDirect3DSurface9** surface_slot(VideoRenderer* renderer, int kind, D3DFORMAT* format)
{
    switch (kind) {
    case PICTURE_YUY2:
        *format = D3DFMT_YUY2;
        return &renderer->surface_yuy2;
    case PICTURE_YV12:
        *format = D3DFMT_YV12;
        return &renderer->surface_yv12;
    case PICTURE_RGB32:
        *format = D3DFMT_X8R8G8B8;
        return &renderer->surface_rgb32;
    default:
        return nullptr;
    }
}

int renderer_ensure_surface(VideoRenderer* renderer, int kind, int width, int height)
{
    // Rounds both sizes up to even, as YUY2 and YV12 pair pixels: 5 x 3 asks for 6 x 4.
    int w2 = ((width + 1) / 2) * 2;
    int h2 = ((height + 1) / 2) * 2;
    D3DFORMAT format;
    IDirect3DSurface9** slot = surface_slot(renderer, kind, &format);
    if (!slot)
        return 0;
    // A surface at least that large in both directions is kept. A smaller one, or one whose
    // description cannot be read, is released and replaced by a new one of exactly w2 x h2.
    if (*slot) {
        D3DSURFACE_DESC desc;
        if ((*slot)->GetDesc(&desc) == D3D_OK && desc.Width >= (UINT)w2 && desc.Height >= (UINT)h2)
            return 1;
        (*slot)->Release();
        *slot = nullptr;
    }
    if (renderer->device->CreateOffscreenPlainSurface((UINT)w2, (UINT)h2, format, D3DPOOL_DEFAULT, slot,
                                                      nullptr) != D3D_OK) {
        *slot = nullptr;
        return 0;
    }
    return 1;
}

// 1 when `source` is a rectangle (not inverted) that lies inside the picture: anything else
// would make the copy read outside the picture's pixels.
static int source_inside(const PictureBuffer* picture, const RECT* source)
{
    return source->left >= 0 && source->top >= 0 && source->left <= source->right &&
           source->top <= source->bottom && source->right <= picture->width &&
           source->bottom <= picture->height;
}

static void copy_rows(unsigned char* dst, int dst_pitch, const unsigned char* src, int src_stride, int rows,
                      size_t bytes)
{
    // Each side keeps its own row pitch: the surface's pitch may be larger than the picture's
    // stride.
    for (int y = 0; y < rows; y++)
        memcpy(dst + (size_t)y * dst_pitch, src + (size_t)y * src_stride, bytes);
}

// Rows of `count` samples of `size` bytes, each step-th sample of each step-th row.
static void copy_reduced(unsigned char* dst, int dst_pitch, const unsigned char* src, size_t src_stride,
                         int rows, int count, int size, int step)
{
    for (int y = 0; y < rows; y++) {
        // Output row y comes from source row y x step, and output sample x from source sample x x
        // step. Step 2 reads samples 0, 2, 4 of rows 0, 2, 4.
        const unsigned char* from = src + (size_t)y * step * src_stride;
        unsigned char* to = dst + (size_t)y * dst_pitch;
        for (int x = 0; x < count; x++)
            memcpy(to + (size_t)x * size, from + (size_t)x * step * size, (size_t)size);
    }
}

static void upload_colour(IDirect3DSurface9* surface, const PictureBuffer* picture)
{
    // Only the YUV surfaces carry the picture's matrix and range, attached under
    // D3D9_GUID_YUV_COLOUR and set again at every upload, so a change in the stream's colours
    // takes effect with the next picture.
    if (picture->kind != PICTURE_RGB32) {
        const D3d9YuvColour colour{picture->matrix, picture->full_range};
        surface->SetPrivateData(D3D9_GUID_YUV_COLOUR, &colour, sizeof colour, 0);
    }
}

// The picture kind's surface, checked to hold w x h, tagged with the picture's colours and
// locked whole for writing; null when any step fails. The whole surface is rewritten as far as
// any stretch reads it, so its old pixels are not wanted: the device may then keep them for a
// stretch it has not done yet, without a copy.
static IDirect3DSurface9* upload_lock(VideoRenderer* renderer, const PictureBuffer* picture, int w, int h,
                                      D3DSURFACE_DESC* desc, D3DLOCKED_RECT* locked)
{
    D3DFORMAT format;
    IDirect3DSurface9** slot = surface_slot(renderer, picture->kind, &format);
    if (!slot || !*slot)
        return nullptr;
    IDirect3DSurface9* surface = *slot;
    // Refuses a surface smaller than the region about to be written, so the copies stay inside the
    // locked area.
    if (surface->GetDesc(desc) != D3D_OK || (int)desc->Width < w || (int)desc->Height < h)
        return nullptr;
    upload_colour(surface, picture);
    if (surface->LockRect(locked, nullptr, D3DLOCK_DISCARD) != D3D_OK)
        return nullptr;
    return surface;
}

int renderer_upload_reduced(VideoRenderer* renderer, const PictureBuffer* picture, const RECT* source,
                            int step)
{
    // A step of 1 or less is the full-size copy.
    if (step <= 1)
        return renderer_upload(renderer, picture, source);
    if (!source_inside(picture, source))
        return 0;
    const bool yuv = picture->kind != PICTURE_RGB32;
    // The output size is the source size divided by step and rounded down; for YUV kinds it then
    // drops to even. A 1921 x 1081 source at step 2 gives 960 x 540.
    int w = (source->right - source->left) / step, h = (source->bottom - source->top) / step;
    if (yuv)
        w &= ~1, h &= ~1;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    IDirect3DSurface9* surface = upload_lock(renderer, picture, w, h, &desc, &locked);
    if (surface == nullptr)
        return 0;
    unsigned char* bits = (unsigned char*)locked.pBits;
    const int pitch = locked.Pitch;
    const unsigned char* x = picture->pixels;
    const size_t s = (size_t)picture->stride;
    switch (picture->kind) {
    case PICTURE_YUY2: // whole pairs: Y0 U Y1 V of every step-th pair
        // Starts at the pair that holds source->left, 4 bytes per pair, and takes w / 2 pairs. At
        // step 2 with left 6, it takes pair 3 (pixels 6 and 7), then pair 5 (pixels 10 and 11),
        // and so on.
        copy_reduced(bits, pitch, x + source->top * s + 2 * (size_t)(source->left & ~1), s, h, w / 2, 4,
                     step);
        break;
    case PICTURE_RGB32:
        copy_reduced(bits, pitch, x + source->top * s + 4 * (size_t)source->left, s, h, w, 4, step);
        break;
    default: { // PICTURE_YV12
        const int surface_height = (int)desc.Height;
        // The picture's chroma planes have (height + 1) / 2 rows of stride / 2 bytes. V follows
        // the Y plane's height rows, and U follows V.
        const size_t chroma_rows = ((size_t)picture->height + 1) / 2;
        const size_t chroma_offset = (size_t)(source->top / 2) * (s / 2) + source->left / 2;
        copy_reduced(bits, pitch, x + source->top * s + source->left, s, h, w, 1, step);
        // On the surface, V starts after desc.Height rows of pitch bytes, and U after half as many
        // rows of half the pitch. The surface's height, not the picture's, places them.
        unsigned char* v_plane = bits + (size_t)surface_height * pitch;
        unsigned char* u_plane = v_plane + (size_t)(surface_height / 2) * (pitch / 2);
        const unsigned char* v_from = x + s * picture->height + chroma_offset;
        // Chroma is half size in each direction, so each plane gets h / 2 rows of w / 2 samples,
        // with the same step taken in chroma samples.
        copy_reduced(v_plane, pitch / 2, v_from, s / 2, h / 2, w / 2, 1, step);
        copy_reduced(u_plane, pitch / 2, v_from + (s / 2) * chroma_rows, s / 2, h / 2, w / 2, 1, step);
        break;
    }
    }
    surface->UnlockRect();
    return 1;
}

int renderer_upload(VideoRenderer* renderer, const PictureBuffer* picture, const RECT* source)
{
    if (!source_inside(picture, source))
        return 0;
    int w = source->right - source->left;
    int h = source->bottom - source->top;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    IDirect3DSurface9* surface = upload_lock(renderer, picture, w, h, &desc, &locked);
    if (surface == nullptr)
        return 0;
    unsigned char* bits = (unsigned char*)locked.pBits;
    int pitch = locked.Pitch;
    int surface_height = (int)desc.Height;
    const unsigned char* x = picture->pixels;
    size_t s = (size_t)picture->stride;
    switch (picture->kind) {
    case PICTURE_YUY2:
        // YUY2 uses 2 bytes per pixel, so w pixels are 2 x w bytes of each row, starting at byte 2
        // x left.
        copy_rows(bits, pitch, x + source->top * s + 2 * (size_t)source->left, (int)s, h, 2 * (size_t)w);
        break;
    case PICTURE_RGB32:
        copy_rows(bits, pitch, x + source->top * s + 4 * (size_t)source->left, (int)s, h, 4 * (size_t)w);
        break;
    default: { // PICTURE_YV12
        size_t picture_height = (size_t)picture->height;
        size_t chroma_rows = (picture_height + 1) / 2;
        // The chroma sample under (left, top). With top 4, left 10 and stride 1920, this is 2 x
        // 960 + 5 = 1925.
        size_t chroma_offset = (size_t)(source->top / 2) * (s / 2) + source->left / 2;
        copy_rows(bits, pitch, x + source->top * s + source->left, (int)s, h, (size_t)w);
        unsigned char* v_plane = bits + (size_t)surface_height * pitch;
        unsigned char* u_plane = v_plane + (size_t)(surface_height / 2) * (pitch / 2);
        copy_rows(v_plane, pitch / 2, x + s * picture_height + chroma_offset, (int)(s / 2), h / 2,
                  (size_t)w / 2);
        // U begins chroma_rows rows of stride / 2 bytes after the start of V.
        copy_rows(u_plane, pitch / 2, x + s * picture_height + (s / 2) * chroma_rows + chroma_offset,
                  (int)(s / 2), h / 2, (size_t)w / 2);
        break;
    }
    }
    surface->UnlockRect();
    return 1;
}

// Blackens the level outside `dest`. The stretch that follows writes every pixel inside it, so
// this gives the pixels of blackening the whole level first, in one pass instead of two.
static void fill_around(IDirect3DDevice9* device, IDirect3DSurface9* level, const RECT& dest, LONG width,
                        LONG height)
{
    // Above and below span the full width; left and right cover only dest's rows, so the four
    // bands never overlap.
    RECT bands[4] = {
        {0, 0, width, dest.top},
        {0, dest.bottom, width, height},
        {0, dest.top, dest.left, dest.bottom},
        {dest.right, dest.top, width, dest.bottom},
    };
    // Empty bands, such as when dest touches an edge, are skipped.
    for (const RECT& band : bands)
        if (band.left < band.right && band.top < band.bottom)
            device->ColorFill(level, &band, 0);
}

int renderer_draw_picture(VideoRenderer* renderer, const RECT* dest, const PictureBuffer* picture,
                          const RECT* source)
{
    if (!renderer || !picture)
        return 0;
    // A null source means the whole picture.
    RECT src = source ? *source : RECT{0, 0, picture->width, picture->height};
    if (!source_inside(picture, &src))
        return 0;
    // The same lock that renderer_draw_scene takes, held to the end, so a scene is never drawn
    // between the stretch and the count of compositions.
    std::lock_guard<std::mutex> guard(renderer->draw_lock);
    RECT dst = dest ? *dest : RECT{0, 0, renderer->video_width, renderer->video_height};
    // Evens the rectangle toward zero for YUV kinds, so it begins and ends on whole pairs and
    // rows: {3, 1, 9, 7} becomes {2, 0, 8, 6}.
    if (picture->kind == PICTURE_YUY2 || picture->kind == PICTURE_YV12) {
        src.left = (src.left / 2) * 2;
        src.top = (src.top / 2) * 2;
        src.right = (src.right / 2) * 2;
        src.bottom = (src.bottom / 2) * 2;
    }
    int w = src.right - src.left;
    int h = src.bottom - src.top;
    // A picture larger than the device's surfaces goes up at a whole fraction of its size.
    int step = 1;
    // A limit of 0 means no limit. A width of 5000 with a limit of 4096 gives step 2, a width of
    // 2500.
    while ((renderer->max_surface_width > 0 && w / step > renderer->max_surface_width) ||
           (renderer->max_surface_height > 0 && h / step > renderer->max_surface_height))
        step++;
    if (step > 1) {
        // The exchange prints the notice only once for each renderer.
        if (!renderer->told_too_large.exchange(1))
            fprintf(stderr,
                    "picture %dx%d is larger than the video surfaces (%dx%d): shown at 1/%d of its size\n", w,
                    h, renderer->max_surface_width, renderer->max_surface_height, step);
        w /= step;
        h /= step;
        if (picture->kind != PICTURE_RGB32)
            w &= ~1, h &= ~1;
    }
    // Without a surface, nothing is composed and composed is not counted, but the call still
    // reports 1.
    if (!renderer_ensure_surface(renderer, picture->kind, w, h))
        return 1;
    renderer_upload_reduced(renderer, picture, &src, step);

    D3DFORMAT format;
    IDirect3DSurface9* surface = *surface_slot(renderer, picture->kind, &format);
    IDirect3DSurface9* level = nullptr;
    // The same holds when the texture's top level cannot be had.
    if (renderer->target_texture->GetSurfaceLevel(0, &level) != D3D_OK || !level)
        return 1;
    if (surface) {
        IDirect3DDevice9* device = renderer->device;
        D3DSURFACE_DESC desc;
        level->GetDesc(&desc);
        LONG tw = (LONG)desc.Width, th = (LONG)desc.Height;
        // Bands are filled only when both rectangles are non-empty and dest lies inside the level.
        // Otherwise the whole level is blackened before the stretch.
        int stretch_fills_dest = w > 0 && h > 0 && dst.left >= 0 && dst.top >= 0 && dst.left < dst.right &&
                                 dst.top < dst.bottom && dst.right <= tw && dst.bottom <= th;
        if (stretch_fills_dest)
            fill_around(device, level, dst, tw, th);
        else
            device->ColorFill(level, nullptr, 0);
        // Only the w x h corner that the upload wrote is stretched; the surface may be larger.
        RECT from{0, 0, w, h};
        device->StretchRect(surface, &from, level, &dst, D3DTEXF_LINEAR);
    }
    level->Release();
    // Counted inside the lock after the stretch. The render thread compares this count to tell a
    // repaint from a new picture, and renderer_wait_shown waits on it.
    renderer->composed.fetch_add(1);
    return 1;
}

// Fills rect, or the whole video area, of the texture with colour. This counts as a composition,
// like a picture.
int renderer_clear(VideoRenderer* renderer, const RECT* rect, DWORD colour)
{
    if (!renderer)
        return 0;
    std::lock_guard<std::mutex> guard(renderer->draw_lock);
    RECT whole{0, 0, renderer->video_width, renderer->video_height};
    IDirect3DSurface9* level = nullptr;
    if (renderer->target_texture->GetSurfaceLevel(0, &level) == D3D_OK && level)
        renderer->device->ColorFill(level, rect ? rect : &whole, colour);
    if (level)
        level->Release();
    renderer->composed.fetch_add(1);
    return 1;
}

// Clears the back buffer to opaque black, then draws the texture on the quad as a two-triangle
// strip with linear filtering, clamped so edge samples do not wrap. Blending is off, so the blend
// factors set here have no effect. It holds draw_lock, so the texture cannot change mid-draw.
// Presenting is left to renderer_present.
int renderer_draw_scene(VideoRenderer* renderer)
{
    if (!renderer)
        return 0;
    std::lock_guard<std::mutex> guard(renderer->draw_lock);
    IDirect3DDevice9* device = renderer->device;
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, renderer->multisample ? TRUE : FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetFVF(QUAD_FVF);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetTexture(0, renderer->target_texture);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetStreamSource(0, renderer->quad, 0, sizeof(QuadVertex));
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device->EndScene();
    return 1;
}

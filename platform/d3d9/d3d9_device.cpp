// The device of the Direct3D 9 stand-in: reference count, stored states, bindings, fills,
// stretches (libswscale) and the recording of scenes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/d3d9/d3d9_objects.h"
#include "platform/system/page_block.h"

static D3d9Device* device_of(IDirect3DDevice9* device)
{
    return static_cast<D3d9Device*>(device);
}

// fetch_add returns the count from before the increment, so adding 1 reports the new count to the
// caller.
ULONG IDirect3DDevice9::AddRef()
{
    return device_of(this)->refs.fetch_add(1) + 1;
}

ULONG IDirect3DDevice9::Release()
{
    D3d9Device* device = device_of(this);
    // fetch_sub also returns the count from before, so `left` is what remains after this release;
    // only the call that brings it to zero tears the device down.
    ULONG left = device->refs.fetch_sub(1) - 1;
    if (left != 0)
        return left;
    {
        // The guard lives in an inner block so that it unlocks before `delete device` destroys the
        // mutex it holds.
        std::lock_guard<std::mutex> guard(device->lock);
        d3d9_scene_drop(device);
        // Every stage binding gives back the reference that SetTexture took, and is nulled under
        // the lock.
        for (auto& texture : device->textures) {
            if (texture)
                texture->Release();
            texture = nullptr;
        }
        if (device->stream)
            device->stream->Release();
        device->stream = nullptr;
        // Cache slots that were never filled hold a null context, which sws_freeContext accepts,
        // so no check is needed.
        for (auto& scaler : device->scalers)
            sws_freeContext(scaler.context);
    }
    // The pointer is read before the delete, because the device's memory is gone afterwards; the
    // Direct3D object is released last.
    D3d9Direct3D* d3d = device->d3d;
    delete device;
    d3d9_count_object(-1);
    if (d3d)
        d3d->Release();
    return 0;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // The state is used directly as an index into `render_states`, so the range check must come
    // before any access.
    if (state >= D3D_RENDER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    device->render_states[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (state >= D3D_RENDER_STATE_COUNT || !value)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    *value = device->render_states[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value)
{
    if (sampler >= D3D_SAMPLER_COUNT || state >= D3D_SAMPLER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    device->sampler_states[sampler][state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD* value)
{
    if (sampler >= D3D_SAMPLER_COUNT || state >= D3D_SAMPLER_STATE_COUNT || !value)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    *value = device->sampler_states[sampler][state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value)
{
    // The limit of eight stages matches the eight-entry `stage_states` and `textures` arrays.
    if (stage >= 8 || state >= D3D_TEXTURE_STAGE_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    device->stage_states[stage][state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value)
{
    if (stage >= 8 || state >= D3D_TEXTURE_STAGE_STATE_COUNT || !value)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    *value = device->stage_states[stage][state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf)
{
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    device->fvf = fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetFVF(DWORD* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    *fvf = device->fvf;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    // Only plain textures are accepted, so the cast below always meets a texture-typed object; a
    // null texture unbinds the stage.
    if (stage >= 8 || (texture && texture->GetType() != D3DRTYPE_TEXTURE))
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    D3d9Texture* bound = static_cast<D3d9Texture*>(texture);
    // The new texture is AddRef'd before the old one is released, so binding the same texture
    // again never drops its count to zero in between.
    if (bound)
        bound->AddRef();
    if (device->textures[stage])
        device->textures[stage]->Release();
    device->textures[stage] = bound;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                          UINT stride)
{
    // Only stream 0 is recorded; DrawPrimitive reads its offset and stride to find the four
    // vertices.
    if (stream != 0)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    D3d9VertexBuffer* bound = static_cast<D3d9VertexBuffer*>(buffer);
    if (bound)
        bound->AddRef();
    if (device->stream)
        device->stream->Release();
    device->stream = bound;
    device->stream_offset = offset;
    device->stream_stride = stride;
    return D3D_OK;
}

// Right and bottom are exclusive and empty or inverted rectangles fail; for example, {0,0,640,480}
// fits a 640x480 surface but a right edge of 641 does not. The UINT casts come only after left >=
// 0 and left < right, so right is positive by then.
static int rect_inside(const RECT* r, const D3DSURFACE_DESC& desc)
{
    return r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom &&
           (UINT)r->right <= desc.Width && (UINT)r->bottom <= desc.Height;
}

// The BT.601 limited-range values of an RGB colour, as the stretches read them back.
static void colour_to_yuv(D3DCOLOR colour, int* y, int* u, int* v)
{
    // Worked example: white (r=g=b=255) gives y = ((220*255+128)>>8)+16 = 235, and u = v =
    // (128>>8)+128 = 128.
    int r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
    *y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
    *u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
    *v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

// The caller has already checked the rectangle against the surface; each row is found through
// `pitch`, never through width times bytes per pixel.
static void fill_surface(D3d9Surface* s, const RECT& r, D3DCOLOR colour)
{
    int width = r.right - r.left;
    switch (s->desc.Format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        for (LONG y = r.top; y < r.bottom; y++)
            std::fill_n((uint32_t*)(s->bits + (size_t)y * s->pitch) + r.left, width, colour);
        return;
    case D3DFMT_YUY2: {
        int yy, u, v;
        colour_to_yuv(colour, &yy, &u, &v);
        // YUY2 stores two pixels in four bytes as Y0 U Y1 V; `pair` repeats the fill's Y for both
        // pixels around the chroma they share.
        uint32_t pair = (uint32_t)yy | (uint32_t)u << 8 | (uint32_t)yy << 16 | (uint32_t)v << 24;
        for (LONG y = r.top; y < r.bottom; y++) {
            unsigned char* row = s->bits + (size_t)y * s->pitch;
            for (LONG x = r.left; x < r.right; x++)
                row[2 * x] = (unsigned char)yy;
            // This loop starts at the even column at or left of r.left, so the pair holding the
            // left edge gets the new chroma; for example, a left edge of 3 starts at 2.
            for (LONG x = r.left & ~1; x < r.right; x += 2)
                memcpy(row + 2 * x, &pair, 4);
        }
        return;
    }
    default: { // D3DFMT_YV12
        int yy, u, v;
        colour_to_yuv(colour, &yy, &u, &v);
        int height = (int)s->desc.Height;
        // The V plane follows the height rows of Y, and U follows height/2 rows of V, each at half
        // the pitch.
        unsigned char* v_plane = s->bits + (size_t)height * s->pitch;
        unsigned char* u_plane = v_plane + (size_t)(height / 2) * (s->pitch / 2);
        for (LONG y = r.top; y < r.bottom; y++)
            memset(s->bits + (size_t)y * s->pitch + r.left, yy, width);
        // Chroma rows and columns are halved, rounding the ends outward; for example, top=3 and
        // bottom=8 give chroma rows 1 to 3, which cover pixel rows 2 to 7.
        for (LONG y = r.top / 2; y < (r.bottom + 1) / 2; y++) {
            memset(v_plane + (size_t)y * (s->pitch / 2) + r.left / 2, v, (r.right + 1) / 2 - r.left / 2);
            memset(u_plane + (size_t)y * (s->pitch / 2) + r.left / 2, u, (r.right + 1) / 2 - r.left / 2);
        }
        return;
    }
    }
}

static int covers_whole(const RECT* r, const D3DSURFACE_DESC& desc)
{
    return r->left == 0 && r->top == 0 && (UINT)r->right == desc.Width && (UINT)r->bottom == desc.Height;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    D3d9Surface* s = d3d9_surface_from(surface);
    RECT whole{0, 0, (LONG)s->desc.Width, (LONG)s->desc.Height};
    const RECT* r = rect ? rect : &whole;
    // Only default-pool surfaces may be filled; a rectangle that is partly outside the surface
    // fails before the lock is taken.
    if (!rect_inside(r, s->desc) || s->desc.Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> guard(device->lock);
    // The second argument says the device lock is already held; a scene that still samples this
    // texture level is put into the back buffer first, so it keeps the old pixels.
    d3d9_before_write(s, 1);
    // Dropping comes before the access check, so a pending stretch is not worked out only to be
    // overwritten.
    if (covers_whole(r, s->desc))
        d3d9_deferred_drop(s); // every pixel of the level is replaced
    // A partial fill keeps the other pixels, so a pending stretch into `s` is done here, and a
    // level whose pending stretch reads `s` is resolved (no discard) before `s` changes.
    d3d9_deferred_before_access(s, 1, 0);
    fill_surface(s, *r, colour);
    return D3D_OK;
}

// A cached scaler for one source format and size to X8R8G8B8 of one size. Colour conversions
// read YUV as `colour` says.
static SwsContext* device_scaler(D3d9Device* device, int src_format, int sw, int sh, int dw, int dh,
                                 int flags, D3d9YuvColour colour)
{
    // RGB sources use no YUV matrix; zeroing the key lets one cached scaler serve RGB surfaces
    // whatever their colour setting.
    if (src_format == AV_PIX_FMT_BGR0)
        colour = D3d9YuvColour{0, 0};
    // Each entry carries a `used` stamp from `scaler_clock`, and a hit refreshes it. Empty slots
    // keep stamp 0 and are filled first; otherwise the lowest stamp is replaced. For example, with
    // stamps 5, 2, 7 and 9 the slot stamped 2 is reused.
    D3d9ScalerEntry* oldest = &device->scalers[0];
    for (auto& entry : device->scalers) {
        if (entry.context && entry.src_format == src_format && entry.src_width == sw &&
            entry.src_height == sh && entry.dst_width == dw && entry.dst_height == dh &&
            entry.flags == flags && entry.matrix == colour.matrix && entry.full_range == colour.full_range) {
            entry.used = ++device->scaler_clock;
            return entry.context;
        }
        if (entry.used < oldest->used)
            oldest = &entry;
    }
    // The output is always BGR0, whose bytes B, G, R, X match X8R8G8B8 in little-endian memory.
    SwsContext* context = sws_getContext(sw, sh, (AVPixelFormat)src_format, dw, dh, AV_PIX_FMT_BGR0, flags,
                                         nullptr, nullptr, nullptr);
    // On failure the cache is left as it was and the caller gets null.
    if (!context)
        return nullptr;
    if (src_format != AV_PIX_FMT_BGR0) {
        // libswscale numbers its matrices as H.273 does; the numbers it has no matrix of, and
        // those it reads otherwise (0 is BT.709 to it), are BT.601 here.
        int known = colour.matrix;
        if (known != 1 && known != 4 && known != 5 && known != 6 && known != 7 && known != 9 && known != 10)
            known = SWS_CS_ITU601;
        const int* matrix = sws_getCoefficients(known);
        // The source range follows the surface, the RGB output is full range, brightness is 0, and
        // contrast and saturation are 1<<16, which is 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(context, matrix, colour.full_range ? 1 : 0, matrix, 1, 0, 1 << 16, 1 << 16);
    }
    // The old context is freed only after the new one exists, so a failed creation keeps the old
    // entry usable.
    sws_freeContext(oldest->context);
    *oldest = D3d9ScalerEntry{
        src_format, sw, sh, dw, dh, flags, colour.matrix, colour.full_range, context, ++device->scaler_clock};
    return context;
}

// The stretch itself, from `src` into the X8R8G8B8 `dst`, both rectangles checked; the device
// lock held. 0 when no scaler can be had for it.
static int stretch_now(D3d9Device* device, D3d9Surface* src, const RECT* sr, D3d9Surface* dst, const RECT* dr,
                       D3DTEXTUREFILTERTYPE filter)
{
    int sw = sr->right - sr->left, sh = sr->bottom - sr->top;
    int dw = dr->right - dr->left, dh = dr->bottom - dr->top;
    // X8R8G8B8 is one plane at 4 bytes a pixel; `out` points at the top-left pixel of the
    // destination rectangle.
    uint8_t* out[4] = {dst->bits + (size_t)dr->top * dst->pitch + (size_t)dr->left * 4};
    int out_stride[4] = {dst->pitch};

    const uint8_t* in[4] = {};
    int in_stride[4] = {};
    int format;
    switch (src->desc.Format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        // Equal sizes mean a plain copy of sw*4 bytes per row, with each surface stepping by its
        // own pitch.
        if (sw == dw && sh == dh) { // nothing to scale or convert
            for (int y = 0; y < sh; y++)
                memcpy(out[0] + (size_t)y * dst->pitch,
                       src->bits + (size_t)(sr->top + y) * src->pitch + (size_t)sr->left * 4, (size_t)sw * 4);
            return 1;
        }
        format = AV_PIX_FMT_BGR0;
        in[0] = src->bits + (size_t)sr->top * src->pitch + (size_t)sr->left * 4;
        in_stride[0] = src->pitch;
        break;
    case D3DFMT_YUY2:
        format = AV_PIX_FMT_YUYV422;
        // A YUY2 sample pair is 4 bytes for 2 pixels, so the start is rounded down to the pair
        // boundary.
        in[0] = src->bits + (size_t)sr->top * src->pitch + (size_t)(sr->left & ~1) * 2;
        in_stride[0] = src->pitch;
        break;
    case D3DFMT_YV12: {
        format = AV_PIX_FMT_YUV420P;
        int chroma_pitch = src->pitch / 2;
        const uint8_t* v_plane = src->bits + (size_t)src->desc.Height * src->pitch;
        const uint8_t* u_plane = v_plane + (size_t)(src->desc.Height / 2) * chroma_pitch;
        // Both chroma coordinates are halved; for example, a rectangle at left 10, top 6 starts at
        // chroma row 3, column 5.
        size_t chroma_offset = (size_t)(sr->top / 2) * chroma_pitch + sr->left / 2;
        in[0] = src->bits + (size_t)sr->top * src->pitch + sr->left;
        // YUV420P plane order is Y, U, V, while YV12 memory holds V before U, so `in[1]` takes the
        // U plane found after V.
        in[1] = u_plane + chroma_offset;
        in[2] = v_plane + chroma_offset;
        in_stride[0] = src->pitch;
        in_stride[1] = in_stride[2] = chroma_pitch;
        break;
    }
    // StretchRect already limits sources to these formats, so this case is reached only by other
    // callers.
    default:
        return 0;
    }
    // D3DTEXF_NONE and D3DTEXF_LINEAR both become bilinear; only D3DTEXF_POINT selects point
    // sampling.
    int flags = filter == D3DTEXF_POINT ? SWS_POINT : SWS_BILINEAR;
    SwsContext* scaler = device_scaler(device, format, sw, sh, dw, dh, flags, src->colour);
    if (!scaler)
        return 0;
    // The input pointers already sit at the rectangle's top-left, so the slice runs from row 0 for
    // `sh` rows.
    sws_scale(scaler, in, in_stride, 0, sh, out, out_stride);
    return 1;
}

D3d9Device* d3d9_surface_device(D3d9Surface* surface)
{
    // A texture level answers to its texture's device; an offscreen surface answers to its own
    // `device` field.
    return surface->container ? surface->container->device : surface->device;
}

static void deferred_detach_source(D3d9Deferred* deferred)
{
    D3d9Surface* source = deferred->source;
    deferred->source = nullptr;
    // `kept` belongs to the record itself; it holds no reference and no `read_by` link, so it is
    // simply forgotten.
    if (!source || source == &deferred->kept)
        return;
    // Clearing `read_by` stops later writes to the source from reaching this level; Release gives
    // back the reference StretchRect took.
    source->read_by = nullptr;
    source->Release();
}

void d3d9_deferred_drop(D3d9Surface* level)
{
    // Only the source is forgotten; the record and its `kept` block stay for the next pending
    // stretch.
    if (level->deferred)
        deferred_detach_source(level->deferred);
}

void d3d9_deferred_free(D3d9Surface* level)
{
    D3d9Deferred* deferred = level->deferred;
    if (!deferred)
        return;
    deferred_detach_source(deferred);
    // Unlike drop, freeing releases the spare block and deletes the record; the null pointer then
    // tells later calls there is none.
    d3d9_surface_release_memory(&deferred->kept);
    delete deferred;
    level->deferred = nullptr;
}

void d3d9_deferred_resolve(D3d9Surface* level)
{
    D3d9Deferred* deferred = level->deferred;
    if (!deferred || !deferred->source)
        return;
    RECT whole{0, 0, (LONG)level->desc.Width, (LONG)level->desc.Height};
    // The whole level is rebuilt with the linear filter, the only kind of stretch StretchRect ever
    // defers.
    stretch_now(d3d9_surface_device(level), deferred->source, &deferred->from, level, &whole, D3DTEXF_LINEAR);
    // The level holds the pixels now; its memory (`kept`) stays for the next stretch.
    deferred_detach_source(deferred);
}

// Makes the level's spare block alike to `source`'s memory. 1 when it is.
static int deferred_make_kept(D3d9Deferred* deferred, const D3d9Surface* source)
{
    D3d9Surface& kept = deferred->kept;
    // The spare block is reused only if it already has the source's width, height and format;
    // otherwise it is reallocated.
    if (kept.bits && kept.desc.Width == source->desc.Width && kept.desc.Height == source->desc.Height &&
        kept.desc.Format == source->desc.Format)
        return 1;
    d3d9_surface_release_memory(&kept);
    // The old block is released first; if the allocation fails, `kept` is left without memory and
    // 0 is returned.
    return d3d9_surface_allocate(&kept, source->desc.Format, source->desc.Width, source->desc.Height, 0);
}

// Hands the source's pixels to the level that reads them: the two swap their memory, so the
// writer gets the level's spare block (its contents undefined, as discarding allows).
static void deferred_keep(D3d9Surface* level, D3d9Surface* source)
{
    D3d9Deferred* deferred = level->deferred;
    D3d9Surface& kept = deferred->kept;
    if (!deferred_make_kept(deferred, source)) {
        d3d9_deferred_resolve(level); // no memory for it: the stretch is done now instead
        return;
    }
    // Only the memory blocks change places. The source gets the spare block to be overwritten, and
    // `kept` gets the pixels the pending stretch still needs.
    std::swap(kept.bits, source->bits);
    // The colour setting travels with the pixels, so the later stretch reads the YUV as it was
    // coded when drawn.
    kept.colour = source->colour;
    // Detaching first releases the reference and clears `read_by`; after the source becomes
    // `&kept`, a later detach only forgets it.
    deferred_detach_source(deferred);
    deferred->source = &kept;
}

void d3d9_deferred_before_access(D3d9Surface* surface, int write, int discard)
{
    if (surface->deferred && surface->deferred->source)
        d3d9_deferred_resolve(surface); // the level's own pixels are wanted
    // If the writer keeps the old pixels (no discard), the reader's stretch must be done before
    // they change; if it discards them, the pixels are handed over instead of stretched.
    if (write && surface->read_by) {
        D3d9Surface* level = surface->read_by;
        if (discard)
            deferred_keep(level, surface);
        else
            d3d9_deferred_resolve(level);
    }
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* source_rect,
                                      IDirect3DSurface9* dest, const RECT* dest_rect,
                                      D3DTEXTUREFILTERTYPE filter)
{
    // The same surface as both source and destination is rejected, so the read and the write never
    // overlap.
    if (!source || !dest || source == dest)
        return D3DERR_INVALIDCALL;
    if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    D3d9Device* device = device_of(this);
    D3d9Surface* src = d3d9_surface_from(source);
    D3d9Surface* dst = d3d9_surface_from(dest);
    RECT src_whole{0, 0, (LONG)src->desc.Width, (LONG)src->desc.Height};
    RECT dst_whole{0, 0, (LONG)dst->desc.Width, (LONG)dst->desc.Height};
    const RECT* sr = source_rect ? source_rect : &src_whole;
    const RECT* dr = dest_rect ? dest_rect : &dst_whole;
    if (!rect_inside(sr, src->desc) || !rect_inside(dr, dst->desc))
        return D3DERR_INVALIDCALL;
    // Destinations must be X8R8G8B8 or A8R8G8B8, the only formats stretch_now writes.
    if (dst->desc.Format != D3DFMT_X8R8G8B8 && dst->desc.Format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    if (src->desc.Format != D3DFMT_X8R8G8B8 && src->desc.Format != D3DFMT_A8R8G8B8 &&
        src->desc.Format != D3DFMT_YUY2 && src->desc.Format != D3DFMT_YV12)
        return D3DERR_INVALIDCALL;

    std::lock_guard<std::mutex> guard(device->lock);
    // A recorded scene that samples the destination level is put into the back buffer before the
    // level changes.
    d3d9_before_write(dst, 1);
    // If the source is itself a level with a pending stretch, that stretch is done first, so its
    // real pixels are read.
    d3d9_deferred_before_access(src, 0, 0); // a level read as a source: its own pixels
    const int whole_level = covers_whole(dr, dst->desc);
    if (whole_level)
        d3d9_deferred_drop(dst); // every pixel of the level is replaced
    d3d9_deferred_before_access(dst, 1, 0);
    // Kept, not done: a linear stretch of a YV12 rectangle (even at its left, as its chroma
    // pairs are) over a whole texture level. The present samples the YV12 pixels itself.
    if (src->desc.Format == D3DFMT_YV12 && filter == D3DTEXF_LINEAR && dst->container && whole_level &&
        (sr->left & 1) == 0 && (sr->top & 1) == 0) {
        if (src->read_by)
            d3d9_deferred_resolve(src->read_by); // one level reads a source at a time
        // An existing record is reused together with its spare block; a level never has more than
        // one.
        D3d9Deferred* deferred = dst->deferred ? dst->deferred : new (std::nothrow) D3d9Deferred();
        // If the allocation fails, the code falls through to the immediate stretch below.
        if (deferred) {
            dst->deferred = deferred;
            // This reference is held for as long as `deferred->source` points here, and
            // deferred_detach_source gives it back.
            src->AddRef();
            src->read_by = dst;
            deferred->source = src;
            deferred->from = *sr;
            // The next upload into the source writes into the spare block: it is made, and its
            // pages faulted in, now, with the first picture of a size, rather than on the way
            // to the second (at 4K that is a frame interval and more).
            if (!deferred->kept.bits && deferred_make_kept(deferred, src))
                page_block_prefault(deferred->kept.bits, d3d9_surface_bytes(&deferred->kept));
            return D3D_OK;
        }
    }
    return stretch_now(device, src, sr, dst, dr, filter) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float, DWORD)
{
    D3d9Device* device = device_of(this);
    if (count != 0 || rects) // clearing parts of the back buffer is not in use
        return D3DERR_INVALIDCALL;
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) // no depth-stencil buffer
        return D3DERR_INVALIDCALL;
    // Without D3DCLEAR_TARGET there is nothing to clear, and the call succeeds.
    if (!(flags & D3DCLEAR_TARGET))
        return D3D_OK;
    std::lock_guard<std::mutex> guard(device->lock);
    // Clearing the whole target starts a new recorded scene over the given colour.
    d3d9_scene_reset(device, colour);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene()
{
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    // Scenes do not nest: a second BeginScene without an EndScene fails.
    if (device->in_scene)
        return D3DERR_INVALIDCALL;
    device->in_scene = 1;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    if (!device->in_scene)
        return D3DERR_INVALIDCALL;
    device->in_scene = 0;
    return D3D_OK;
}

// The vertex layout of D3DFVF_XYZRHW | D3DFVF_TEX1: six floats, 24 bytes.
struct QuadFloats {
    float x, y, z, rhw, u, v;
};

// Reads the strip's four vertices as an axis-aligned rectangle: edges in x and y and the
// texture coordinates at them. 0 when they form anything else.
static int read_quad(const QuadFloats* v, D3d9SceneQuad* quad)
{
    // In a strip the triangles (0, 1, 2) and (1, 2, 3) share the edge 1-2: they make a
    // rectangle when 1 and 2 are opposite corners and 0 and 3 the other two.
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y) || !std::isfinite(v[i].u) ||
            !std::isfinite(v[i].v))
            return 0;
    // Opposite corners differ in both x and y, which also rejects a rectangle of zero width or
    // height.
    auto opposite = [](const QuadFloats& a, const QuadFloats& b) { return a.x != b.x && a.y != b.y; };
    if (!opposite(v[1], v[2]) || !opposite(v[0], v[3]))
        return 0;
    float xa = v[1].x, xb = v[2].x, ya = v[1].y, yb = v[2].y;
    // Vertices 0 and 3 must each lie on one of the four corners spanned by vertices 1 and 2.
    auto corner = [&](const QuadFloats& c) { return (c.x == xa || c.x == xb) && (c.y == ya || c.y == yb); };
    if (!corner(v[0]) || !corner(v[3]))
        return 0;
    // Texture coordinates must follow the axes: u from x alone, v from y alone.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // Example: vertices at x=0 with u=0 and u=0.5 fail, since u would not depend on x
            // alone.
            if (v[i].x == v[j].x && v[i].u != v[j].u)
                return 0;
            if (v[i].y == v[j].y && v[i].v != v[j].v)
                return 0;
        }
    // Vertices 1 and 2 may come in either order; the smaller x is the left edge and the smaller y
    // the top.
    const QuadFloats* left = v[1].x < v[2].x ? &v[1] : &v[2];
    const QuadFloats* right = left == &v[1] ? &v[2] : &v[1];
    const QuadFloats* top = v[1].y < v[2].y ? &v[1] : &v[2];
    const QuadFloats* bottom = top == &v[1] ? &v[2] : &v[1];
    quad->x0 = left->x;
    quad->u0 = left->u;
    quad->x1 = right->x;
    quad->u1 = right->u;
    quad->y0 = top->y;
    quad->v0 = top->v;
    quad->y1 = bottom->y;
    quad->v1 = bottom->v;
    return 1;
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count)
{
    D3d9Device* device = device_of(this);
    std::lock_guard<std::mutex> guard(device->lock);
    // Only a two-triangle strip inside BeginScene/EndScene is accepted, which is exactly one quad.
    if (!device->in_scene || type != D3DPT_TRIANGLESTRIP || primitive_count != 2)
        return D3DERR_INVALIDCALL;
    if (device->fvf != (D3DFVF_XYZRHW | D3DFVF_TEX1) || !device->stream ||
        device->stream_stride < sizeof(QuadFloats))
        return D3DERR_INVALIDCALL;
    D3d9VertexBuffer* stream = device->stream;
    size_t first = device->stream_offset + (size_t)start_vertex * device->stream_stride;
    // The last vertex starts three strides after the first; for example, offset 0, start 0 and
    // stride 24 need 72 + 24 = 96 bytes.
    if (first + 3 * (size_t)device->stream_stride + sizeof(QuadFloats) > stream->length)
        return D3DERR_INVALIDCALL;
    QuadFloats v[4];
    for (int i = 0; i < 4; i++)
        memcpy(&v[i], stream->data + first + (size_t)i * device->stream_stride, sizeof v[i]);
    D3d9SceneQuad quad{};
    if (!read_quad(v, &quad))
        return D3DERR_INVALIDCALL;

    // Screen y grows downward: a positive area is a clockwise first triangle, and a strip keeps
    // its winding from triangle to triangle.
    double area =
        (double)(v[1].x - v[0].x) * (v[2].y - v[0].y) - (double)(v[2].x - v[0].x) * (v[1].y - v[0].y);
    // Any other value, including the 0 that `render_states` starts with, culls nothing.
    DWORD cull = device->render_states[D3DRS_CULLMODE];
    // Example: v0=(0,0), v1=(w,0), v2=(0,h) give area w*h > 0, so D3DCULL_CW drops the quad.
    if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0))
        return D3D_OK;

    // Only stage 0's texture and sampler 0's filter and address states take part in the quad.
    quad.texture = device->textures[0];
    quad.min_filter = device->sampler_states[0][D3DSAMP_MINFILTER];
    quad.mag_filter = device->sampler_states[0][D3DSAMP_MAGFILTER];
    quad.address_u = device->sampler_states[0][D3DSAMP_ADDRESSU];
    quad.address_v = device->sampler_states[0][D3DSAMP_ADDRESSV];

    D3d9Scene& scene = device->scene;
    // A recorded scene holds at most four quads; the fifth puts the scene into the back buffer,
    // and from then on quads are drawn there at once.
    if (!scene.materialised && scene.quad_count == D3D9_SCENE_QUADS)
        d3d9_scene_materialise(device);
    if (scene.materialised) {
        d3d9_scene_rasterise_quad(device, &quad);
        return D3D_OK;
    }
    // A recorded quad holds a reference and raises `pinned`, so writing the texture before the
    // present first puts this scene into the back buffer.
    if (quad.texture) {
        quad.texture->AddRef();
        quad.texture->pinned.fetch_add(1);
    }
    scene.quads[scene.quad_count++] = quad;
    return D3D_OK;
}

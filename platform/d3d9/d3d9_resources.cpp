// Resources of the Direct3D 9 stand-in: surfaces, the one-level texture and vertex buffers,
// their memory, reference counts and locks.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/d3d9_objects.h"
#include "platform/system/page_block.h"
#include "platform/test_hooks.h"

static const UINT MAX_SURFACE_SIDE = 8192;

static size_t align64(size_t n)
{
    // Rounds up to a multiple of 64 by adding 63 and clearing the low six bits: 100 becomes 128,
    // 128 stays 128 and 0 stays 0.
    return (n + 63) & ~(size_t)63;
}

// The bytes of a surface's memory block: its rows, and the chroma planes of a YV12 one.
static size_t surface_bytes(D3DFORMAT format, size_t pitch, UINT height)
{
    // For a 640 x 480 YV12 surface the pitch is 704, so the luma rows take 704 x 480 = 337920
    // bytes and the two chroma planes take 2 x 240 x 352 = 168960 more, 506880 in all.
    size_t size = pitch * height;
    if (format == D3DFMT_YV12)
        size += 2 * (size_t)(height / 2) * (pitch / 2);
    return align64(size);
}

// A surface's block comes zero-filled and untouched (page_block_alloc): a level that a stretch
// only ever samples through its source (every picture of a video) then costs neither the
// clearing nor the memory of its pages.
int d3d9_surface_allocate(D3d9Surface* surface, D3DFORMAT format, UINT width, UINT height, DWORD usage)
{
    // The bytes of one row: one per pixel for the YV12 luma plane, two for YUY2 and four for the
    // 32-bit formats.
    size_t row = format == D3DFMT_YV12   ? width
                 : format == D3DFMT_YUY2 ? 2 * (size_t)width
                                         : 4 * (size_t)width;
    // One spare cache line a row: a pitch never equals the row, so code that ignores it shows.
    size_t pitch = align64(row) + 64;
    size_t size = surface_bytes(format, pitch, height);
    void* bits = page_block_alloc(size);
    // On failure nothing in the surface has been touched; every caller deletes the new object and
    // reports out of video memory.
    if (bits == nullptr)
        return 0;
    surface->bits = (unsigned char*)bits;
    surface->pitch = (int)pitch;
    // The whole description is reset first, so fields not set below read as zero.
    surface->desc = D3DSURFACE_DESC{};
    surface->desc.Format = format;
    surface->desc.Type = D3DRTYPE_SURFACE;
    surface->desc.Usage = usage;
    // Only a default: both create methods overwrite Pool with the pool that was asked for.
    surface->desc.Pool = D3DPOOL_DEFAULT;
    surface->desc.Width = width;
    surface->desc.Height = height;
    return 1;
}

size_t d3d9_surface_bytes(const D3d9Surface* surface)
{
    // The same sum as at allocation, from fields that stay fixed after it, so page_block_free gets
    // back the size that page_block_alloc was given.
    return surface_bytes(surface->desc.Format, (size_t)surface->pitch, surface->desc.Height);
}

void d3d9_surface_release_memory(D3d9Surface* surface)
{
    if (surface->bits) {
        // The block's size follows from the surface's own format, pitch and height (blocks that
        // trade places, a level's and its source's, are made alike).
        page_block_free(surface->bits, d3d9_surface_bytes(surface));
    }
    // Clearing the pointer makes a second call do nothing.
    surface->bits = nullptr;
}

D3d9Surface* d3d9_surface_from(IDirect3DSurface9* surface)
{
    return static_cast<D3d9Surface*>(surface);
}

static ULONG texture_add_ref(D3d9Texture* texture)
{
    // fetch_add returns the count before the increment, so adding 1 gives the count that AddRef
    // reports.
    return texture->refs.fetch_add(1) + 1;
}

static ULONG texture_release(D3d9Texture* texture)
{
    ULONG left = texture->refs.fetch_sub(1) - 1;
    if (left == 0) {
        // Nothing else uses a texture that is going: its kept stretch lets go of its source.
        d3d9_deferred_free(&texture->level);
        // The level's memory is freed only after the deferred stretch has let go, and then the
        // texture object itself, which holds the level.
        d3d9_surface_release_memory(&texture->level);
        delete texture;
        // Balances the d3d9_count_object(1) of each create method, once per destroyed object.
        d3d9_count_object(-1);
    }
    return left;
}

ULONG IDirect3DResource9::AddRef()
{
    // Dispatches on the stored resource_type and casts, so each object must be created as the type
    // its resource_type names.
    switch (resource_type) {
    case D3DRTYPE_TEXTURE:
        return texture_add_ref(static_cast<D3d9Texture*>(this));
    case D3DRTYPE_VERTEXBUFFER:
        return static_cast<D3d9VertexBuffer*>(this)->refs.fetch_add(1) + 1;
    default: {
        D3d9Surface* surface = static_cast<D3d9Surface*>(this);
        // A texture's level has its container set: its references are the texture's, so holding
        // the level keeps the whole texture alive, and releasing it can destroy the texture.
        if (surface->container)
            return texture_add_ref(surface->container);
        return surface->refs.fetch_add(1) + 1;
    }
    }
}

ULONG IDirect3DResource9::Release()
{
    switch (resource_type) {
    case D3DRTYPE_TEXTURE:
        return texture_release(static_cast<D3d9Texture*>(this));
    case D3DRTYPE_VERTEXBUFFER: {
        D3d9VertexBuffer* buffer = static_cast<D3d9VertexBuffer*>(this);
        ULONG left = buffer->refs.fetch_sub(1) - 1;
        if (left == 0) {
            // The buffer's data came from calloc in CreateVertexBuffer, so it is freed with free.
            free(buffer->data);
            delete buffer;
            d3d9_count_object(-1);
        }
        return left;
    }
    default: {
        D3d9Surface* surface = static_cast<D3d9Surface*>(this);
        if (surface->container)
            return texture_release(surface->container);
        ULONG left = surface->refs.fetch_sub(1) - 1;
        if (left == 0) {
            d3d9_surface_release_memory(surface);
            delete surface;
            d3d9_count_object(-1);
        }
        return left;
    }
    }
}

D3DRESOURCETYPE IDirect3DResource9::GetType()
{
    return resource_type;
}

// {5d6a1f3e-8c4b-4e27-9a61-3b2f7c0d9e41}
const GUID D3D9_GUID_YUV_COLOUR = {
    0x5d6a1f3e, 0x8c4b, 0x4e27, {0x9a, 0x61, 0x3b, 0x2f, 0x7c, 0x0d, 0x9e, 0x41}};

static int is_yuv_colour(REFGUID guid)
{
    // Compares the 16 bytes of the GUID directly.
    return memcmp(&guid, &D3D9_GUID_YUV_COLOUR, sizeof guid) == 0;
}

HRESULT IDirect3DResource9::SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD)
{
    // Only the YUV colour GUID on a surface is accepted, and the size must match exactly.
    if (resource_type != D3DRTYPE_SURFACE || !is_yuv_colour(guid) || !data || size != sizeof(D3d9YuvColour))
        return D3DERR_INVALIDCALL;
    D3d9Surface* surface = static_cast<D3d9Surface*>(this);
    D3d9YuvColour colour;
    memcpy(&colour, data, sizeof colour);
    D3d9Device* device = d3d9_surface_device(surface);
    // With no device from d3d9_surface_device the colour is simply stored, without any lock.
    if (!device) {
        surface->colour = colour;
        return D3D_OK;
    }
    std::lock_guard<std::mutex> guard(device->lock);
    // A kept stretch converts with what the surface said when it was stretched.
    if (memcmp(&surface->colour, &colour, sizeof colour) != 0)
        d3d9_deferred_before_access(surface, 1, 0);
    surface->colour = colour;
    return D3D_OK;
}

HRESULT IDirect3DResource9::GetPrivateData(REFGUID guid, void* data, DWORD* size)
{
    if (!size)
        return D3DERR_INVALIDCALL;
    if (resource_type != D3DRTYPE_SURFACE || !is_yuv_colour(guid))
        return D3DERR_NOTFOUND;
    // A null data pointer is a size query and succeeds with the needed size; a buffer too small
    // gets the size and D3DERR_INVALIDCALL.
    if (!data || *size < sizeof(D3d9YuvColour)) {
        *size = sizeof(D3d9YuvColour);
        return data ? D3DERR_INVALIDCALL : D3D_OK;
    }
    memcpy(data, &static_cast<D3d9Surface*>(this)->colour, sizeof(D3d9YuvColour));
    *size = sizeof(D3d9YuvColour);
    return D3D_OK;
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = d3d9_surface_from(this)->desc;
    return D3D_OK;
}

// 1 when rect lies inside a surface of width x height and is not empty.
static int rect_inside(const RECT* rect, UINT width, UINT height)
{
    // right and bottom are cast to UINT only after left >= 0 and left < right prove them positive,
    // so a negative value never wraps into a large one.
    return rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom &&
           (UINT)rect->right <= width && (UINT)rect->bottom <= height;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    D3d9Surface* surface = d3d9_surface_from(this);
    if (!locked)
        return D3DERR_INVALIDCALL;
    // The outputs are cleared first, so every failure below leaves no stale pointer.
    locked->pBits = nullptr;
    locked->Pitch = 0;
    RECT whole{0, 0, (LONG)surface->desc.Width, (LONG)surface->desc.Height};
    const RECT* r = rect ? rect : &whole;
    if (!rect_inside(r, surface->desc.Width, surface->desc.Height))
        return D3DERR_INVALIDCALL;
    int expected = 0;
    // The flag goes from 0 to 1 atomically: a second LockRect before UnlockRect fails with
    // D3DERR_INVALIDCALL.
    if (!surface->locked.compare_exchange_strong(expected, 1))
        return D3DERR_INVALIDCALL;
    const int write = !(flags & D3DLOCK_READONLY);
    // Called before the device lock is taken here: with 0, d3d9_before_write takes that lock
    // itself and materialises a recorded scene that still pins the surface's texture.
    if (write)
        d3d9_before_write(surface, 0);
    if (D3d9Device* device = d3d9_surface_device(surface)) {
        std::lock_guard<std::mutex> guard(device->lock);
        // Discard is passed only with a write lock.
        d3d9_deferred_before_access(surface, write, write && (flags & D3DLOCK_DISCARD) != 0);
    }
    size_t bytes_per_pixel = surface->desc.Format == D3DFMT_YV12   ? 1
                             : surface->desc.Format == D3DFMT_YUY2 ? 2
                                                                   : 4;
    // For X8R8G8B8 at width 640 the pitch is 2624, so a rect at left 10, top 2 starts 2 x 2624 +
    // 10 x 4 = 5288 bytes in; for YV12 the pointer lies in the luma plane.
    locked->pBits = surface->bits + (size_t)r->top * surface->pitch + (size_t)r->left * bytes_per_pixel;
    locked->Pitch = surface->pitch;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    int expected = 1;
    // Unlocking a surface that is not locked fails rather than being ignored.
    if (!d3d9_surface_from(this)->locked.compare_exchange_strong(expected, 0))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

DWORD IDirect3DBaseTexture9::GetLevelCount()
{
    return 1;
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level != 0)
        return D3DERR_INVALIDCALL;
    D3d9Texture* texture = static_cast<D3d9Texture*>(this);
    // The reference taken is the texture's; releasing the returned surface goes back to the
    // texture through its container.
    texture_add_ref(texture);
    *surface = &texture->level;
    return D3D_OK;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level != 0 || !desc)
        return D3DERR_INVALIDCALL;
    *desc = static_cast<D3d9Texture*>(this)->level.desc;
    return D3D_OK;
}

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD)
{
    D3d9VertexBuffer* buffer = static_cast<D3d9VertexBuffer*>(this);
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    // offset is checked first so that length - offset cannot wrap: with length 100 and offset 60,
    // a size of 40 passes and 41 fails.
    if (offset > buffer->length || size > buffer->length - offset)
        return D3DERR_INVALIDCALL;
    int expected = 0;
    if (!buffer->locked.compare_exchange_strong(expected, 1))
        return D3DERR_INVALIDCALL;
    *data = buffer->data + offset;
    return D3D_OK;
}

HRESULT IDirect3DVertexBuffer9::Unlock()
{
    int expected = 1;
    if (!static_cast<D3d9VertexBuffer*>(this)->locked.compare_exchange_strong(expected, 0))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Shared handles are refused, as are zero sides and sides over MAX_SURFACE_SIDE.
    if (shared || width == 0 || height == 0 || width > MAX_SURFACE_SIDE || height > MAX_SURFACE_SIDE)
        return D3DERR_INVALIDCALL;
    // One level only: a full chain (0) would need mipmaps that nothing here samples.
    if (levels != 1 || (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    // The D3D9_FAIL_CREATE_TEXTURE bit of d3d9_failing makes creation fail as out of video memory
    // before anything is allocated.
    if (d3d9_failing() & D3D9_FAIL_CREATE_TEXTURE)
        return D3DERR_OUTOFVIDEOMEMORY;
    D3d9Texture* created = new (std::nothrow) D3d9Texture();
    if (!created)
        return E_OUTOFMEMORY;
    if (!d3d9_surface_allocate(&created->level, format, width, height, usage)) {
        // The object count is raised only after both allocations succeed, so a failure here leaves
        // it unchanged.
        delete created;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    created->level.desc.Pool = pool;
    // This link routes the level's AddRef and Release to the texture.
    created->level.container = created;
    created->device = static_cast<D3d9Device*>(this);
    d3d9_count_object(1);
    *texture = created;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL,
                                             IDirect3DVertexBuffer9** buffer, HANDLE* shared)
{
    (void)usage;
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The length is capped at 1 << 26 bytes, 64 MiB.
    if (shared || length == 0 || length > (1u << 26))
        return D3DERR_INVALIDCALL;
    if (d3d9_failing() & D3D9_FAIL_CREATE_VERTEX_BUFFER)
        return D3DERR_OUTOFVIDEOMEMORY;
    D3d9VertexBuffer* created = new (std::nothrow) D3d9VertexBuffer();
    if (!created)
        return E_OUTOFMEMORY;
    // calloc gives zero-filled contents, so a buffer is all zeros until first written.
    created->data = (unsigned char*)calloc(1, length);
    if (!created->data) {
        delete created;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    created->length = length;
    created->fvf = fvf;
    d3d9_count_object(1);
    *buffer = created;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, HANDLE* shared)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared || width == 0 || height == 0 || width > MAX_SURFACE_SIDE || height > MAX_SURFACE_SIDE)
        return D3DERR_INVALIDCALL;
    // Any pool but managed is accepted and stored in the description.
    if (pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        break;
    case D3DFMT_YUY2: // pairs of pixels share their chroma
        // An odd width would leave the last pixel without a partner for its chroma.
        if (width % 2)
            return D3DERR_INVALIDCALL;
        break;
    case D3DFMT_YV12: // 2 x 2 blocks share their chroma
        if (width % 2 || height % 2)
            return D3DERR_INVALIDCALL;
        break;
    default:
        // Formats other than these four report not available, not an invalid call.
        return D3DERR_NOTAVAILABLE;
    }
    if (d3d9_failing() & D3D9_FAIL_CREATE_SURFACE)
        return D3DERR_OUTOFVIDEOMEMORY;
    D3d9Surface* created = new (std::nothrow) D3d9Surface();
    if (!created)
        return E_OUTOFMEMORY;
    if (!d3d9_surface_allocate(created, format, width, height, 0)) {
        delete created;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    created->desc.Pool = pool;
    // The device is recorded so that SetPrivateData and LockRect can take its lock.
    created->device = static_cast<D3d9Device*>(this);
    d3d9_count_object(1);
    *surface = created;
    return D3D_OK;
}

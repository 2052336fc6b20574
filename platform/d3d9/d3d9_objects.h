// The records behind the Direct3D 9 stand-in's interfaces, shared by its own files only.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

struct SwsContext;
struct D3d9Device;
struct D3d9Texture;

// Memory of one surface. X8R8G8B8 and YUY2 are one plane of `height` rows of `pitch` bytes; YV12
// is a Y plane of `height` rows of `pitch` bytes, then V and U planes of height / 2 rows of
// pitch / 2 bytes each. The pitch is always wider than a row, so that code ignoring it shows.
struct D3d9Deferred;

struct D3d9Surface final : IDirect3DSurface9 {
    D3d9Surface() : IDirect3DSurface9(D3DRTYPE_SURFACE) {}
    std::atomic<ULONG> refs{1};
    D3d9Texture* container = nullptr; // a texture level: counts and lifetime are the texture's
    D3d9Device* device = nullptr;     // an offscreen surface's maker (not referenced)
    D3DSURFACE_DESC desc{};
    int pitch = 0;
    unsigned char* bits = nullptr; // owned, 64-byte aligned
    std::atomic<int> locked{0};
    D3d9YuvColour colour{6, 0}; // how YUV values code colours (BT.601 limited until set)
    // Under the device's lock: a level's stretch kept as its source (null: none; owned), and a
    // source's reader, the level whose kept stretch reads this surface (null: none).
    D3d9Deferred* deferred = nullptr;
    D3d9Surface* read_by = nullptr;
};

// A linear stretch of a YV12 rectangle over a whole texture level, not yet done: the level's
// pixels are that rectangle, scaled. `source` is the application's surface (referenced) until
// the application writes it; then `kept`, which holds the pixels the application discarded.
struct D3d9Deferred {
    D3d9Surface* source = nullptr;
    RECT from{};
    D3d9Surface kept;
};

struct D3d9Texture final : IDirect3DTexture9 {
    D3d9Texture() : IDirect3DTexture9(D3DRTYPE_TEXTURE) {}
    std::atomic<ULONG> refs{1};
    D3d9Device* device = nullptr; // not owned; valid while `pinned` is non-zero
    // Scenes of `device` that sample this texture and are not yet on the screen. Writing the
    // texture first puts such a scene into the back buffer, so the scene shows the texture as it
    // was when it was drawn.
    std::atomic<int> pinned{0};
    D3d9Surface level; // level 0, the only one
};

struct D3d9VertexBuffer final : IDirect3DVertexBuffer9 {
    D3d9VertexBuffer() : IDirect3DVertexBuffer9(D3DRTYPE_VERTEXBUFFER) {}
    std::atomic<ULONG> refs{1};
    UINT length = 0;
    DWORD fvf = 0;
    unsigned char* data = nullptr; // owned
    std::atomic<int> locked{0};
};

struct D3d9Direct3D final : IDirect3D9 {
    std::atomic<ULONG> refs{1};
    std::vector<D3DADAPTER_IDENTIFIER9> adapters;
};

// One textured quad of a scene, in back-buffer pixels: the covered rectangle's edges and the
// texture coordinates at them, with the sampler states of the draw.
struct D3d9SceneQuad {
    D3d9Texture* texture; // referenced and pinned; null draws opaque white
    double x0, y0, x1, y1;
    double u0, v0, u1, v1;
    DWORD min_filter, mag_filter, address_u, address_v;
};

#define D3D9_SCENE_QUADS 4

// What the back buffer holds. Drawing is recorded, not rasterised: Present samples the
// textures once, straight into the window-sized picture, which gives the pixels that drawing
// into the back buffer and then stretching it would give. The back buffer itself is filled only
// when a recorded texture is about to change before the present.
struct D3d9Scene {
    int materialised; // 1: the pixels are in the back buffer memory
    D3DCOLOR clear;   // the colour under the quads, when recorded
    int quad_count;
    D3d9SceneQuad quads[D3D9_SCENE_QUADS];
};

struct D3d9ScalerEntry {
    int src_format, src_width, src_height, dst_width, dst_height, flags, matrix, full_range;
    SwsContext* context;
    uint64_t used;
};
#define D3D9_SCALER_CACHE 4

struct D3d9Device final : IDirect3DDevice9 {
    std::atomic<ULONG> refs{1};
    D3d9Direct3D* d3d = nullptr; // referenced
    D3DPRESENT_PARAMETERS params{};
    UINT adapter = 0;
    DWORD behaviour = 0;
    HWND window = nullptr;

    std::mutex lock; // every call but the vertical-blank wait
    DWORD render_states[D3D_RENDER_STATE_COUNT]{};
    DWORD sampler_states[D3D_SAMPLER_COUNT][D3D_SAMPLER_STATE_COUNT]{};
    DWORD stage_states[8][D3D_TEXTURE_STAGE_STATE_COUNT]{};
    DWORD fvf = 0;
    D3d9Texture* textures[8]{};         // referenced
    D3d9VertexBuffer* stream = nullptr; // stream 0, referenced
    UINT stream_offset = 0, stream_stride = 0;
    int in_scene = 0;

    D3d9Scene scene{};
    std::vector<uint32_t> back_buffer; // BackBufferWidth x BackBufferHeight, only when materialised

    D3d9ScalerEntry scalers[D3D9_SCALER_CACHE]{};
    uint64_t scaler_clock = 0;

    std::mutex present_lock; // the present picture; taken before `lock`, never after
    std::vector<uint32_t> present_picture;
    int64_t last_vblank = 0;
};

// Process-wide state of the stand-in and its test hooks.
void d3d9_count_object(int delta);
unsigned d3d9_failing(void);
int d3d9_multisample_available(void);
int d3d9_vblank_hz(void);
void d3d9_notify_present(HWND window, int y, int rows, int width, int height, const void* bgrx, int pitch);

// Surface memory (d3d9_resources.cpp). 1, or 0 when there is no memory.
int d3d9_surface_allocate(D3d9Surface* surface, D3DFORMAT format, UINT width, UINT height, DWORD usage);
void d3d9_surface_release_memory(D3d9Surface* surface);
// The size of the surface's memory block.
size_t d3d9_surface_bytes(const D3d9Surface* surface);
D3d9Surface* d3d9_surface_from(IDirect3DSurface9* surface);

// Deferred stretches (d3d9_device.cpp), with the device lock held. Resolving does the stretch
// into the level's memory; dropping forgets it (the level's pixels are about to be replaced) and
// keeps the memory for the next; freeing, when the level goes, releases everything.
void d3d9_deferred_resolve(D3d9Surface* level);
void d3d9_deferred_drop(D3d9Surface* level);
void d3d9_deferred_free(D3d9Surface* level);
// 1 when the level's pixels are a stretch not yet done (read from deferred->source).
inline int d3d9_deferred_active(const D3d9Surface* level)
{
    return level->deferred && level->deferred->source;
}
// Before `surface` is locked or written: a level's kept stretch is done, and a source's reader
// takes the pixels over (`discard`: the writer does not want them) or has its stretch done.
void d3d9_deferred_before_access(D3d9Surface* surface, int write, int discard);
// The device whose lock guards `surface`'s deferred state, or null.
D3d9Device* d3d9_surface_device(D3d9Surface* surface);

// YUV to BGRX (d3d9_yuv.cpp): fixed-point coefficients for a D3d9YuvColour, and one row of
// `count` pixels from a Y row starting at an even column and its chroma rows (one chroma sample
// a pair of pixels). The fourth byte is 0xff.
struct D3d9YuvCoefficients {
    int16_t y_offset;
    int16_t y, r_v, g_u, g_v, b_u; // x 8192
};
void d3d9_yuv_coefficients(const D3d9YuvColour* colour, D3d9YuvCoefficients* k);
void d3d9_yuv_row_to_bgrx(uint32_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int count,
                          const D3d9YuvCoefficients* k);

// Scene (d3d9_scene.cpp), with the device lock held.
void d3d9_scene_reset(D3d9Device* device, D3DCOLOR clear);
void d3d9_scene_drop(D3d9Device* device);
// Puts a recorded scene into the back buffer, before a texture it samples changes.
void d3d9_scene_materialise(D3d9Device* device);
// Before writing `surface`: when it is a texture level pinned by a scene, materialise that
// scene. Takes the device lock unless `device_locked`.
void d3d9_before_write(D3d9Surface* surface, int device_locked);
// A quad, drawn into the back buffer memory at once.
void d3d9_scene_rasterise_quad(D3d9Device* device, const D3d9SceneQuad* quad);

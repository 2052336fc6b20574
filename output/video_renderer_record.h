// The VideoRenderer record and the operations that only the renderer's own files (and its
// tests) call. The rest of the program sees output/video_renderer.h alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "output/present_event.h"
#include "output/video_renderer.h"
#include "platform/d3d9/d3d9.h"

// Vertex of the screen-space quad: D3DFVF_XYZRHW | D3DFVF_TEX1, 24 bytes.
struct QuadVertex {
    float x, y, z, rhw, u, v;
};
#define QUAD_FVF (D3DFVF_XYZRHW | D3DFVF_TEX1)

struct VideoRenderer {
    HWND window;       // the video window; the window code's
    int monitor_index; // index of the renderer's MonitorEntry
    int monitor_width; // back-buffer and quad size: the entry's rectangle
    int monitor_height;
    int video_width; // render-target texture size, default destination rectangle
    int video_height;
    IDirect3DDevice9* device;
    IDirect3DTexture9* target_texture; // one level, X8R8G8B8, render target, video size
    IDirect3DSurface9* surface_yuy2;   // offscreen picture surfaces, one per PictureKind,
    IDirect3DSurface9* surface_yv12;   // made when first needed, grown, never shrunk
    IDirect3DSurface9* surface_rgb32;
    IDirect3DVertexBuffer9* quad; // null when building it failed: scenes are then black
    int multisample;              // 1 when the device has 4x multisampling
    int max_surface_width;        // the device's largest surface (its largest texture); 0: no limit
    int max_surface_height;
    std::atomic<int> told_too_large; // a picture too large for the surfaces was reported
    std::atomic<int> stop;        // 1: the render thread ends after its current pass
    // The request (its number in `requests`) of the last first present: a pass that is to serve
    // it (it is above `presented`) presents just before the display's blank. 0: none yet.
    std::atomic<uint64_t> before_blank;
    PresentEvent* present_event;  // manual reset, starts non-signalled
    std::thread* thread;          // the render thread
    std::mutex draw_lock;         // compositions, clears and scene drawing
    std::mutex present_lock;      // presenting; never held with draw_lock

    // Requests and the passes that served them, for renderer_wait_presented: `requests` counts
    // every request; after each pass the render thread sets `presented` to the count it read
    // just before presenting, under `served_lock` (held alone, only for the store or the wait).
    std::atomic<uint64_t> requests;
    uint64_t presented;
    // Compositions (pictures drawn and clears), counted under the drawing lock once done, and
    // the count the last pass read just before presenting: the texture is sampled by the
    // present, so it shows all of them. With when that present began. The last two under
    // `served_lock`.
    std::atomic<uint64_t> composed;
    uint64_t presented_composed;
    int64_t presented_began_ns;
    std::mutex served_lock;
    std::condition_variable served;
};

// Builds the quad's vertex buffer from corners (top left, top right, bottom left, bottom right
// as x, y pairs) and z. 1 with the buffer in *buffer, or 0 with *buffer null.
int renderer_create_quad(IDirect3DDevice9* device, const float corners[8], float z,
                         IDirect3DVertexBuffer9** buffer);

// Drawing lock held by the caller. 1 when the surface of `kind` exists and is at least width x
// height rounded up to even; 0 for another kind or when it cannot be made.
int renderer_ensure_surface(VideoRenderer* renderer, int kind, int width, int height);

// Drawing lock held by the caller, after renderer_ensure_surface succeeded. Copies the source
// rectangle of the picture into the top-left corner of its kind's surface, row by row. 1 when
// copied, 0 when refused (also for a source rectangle that is inverted or not inside the picture).
int renderer_upload(VideoRenderer* renderer, const PictureBuffer* picture, const RECT* source);

// The same for a rectangle larger than the surfaces can be: every step-th pixel of every
// step-th row (YUY2: every step-th pair of pixels), (w / step) x (h / step) of them, the
// YUY2 and YV12 sizes rounded down to even. step 1 is renderer_upload.
int renderer_upload_reduced(VideoRenderer* renderer, const PictureBuffer* picture, const RECT* source,
                            int step);

// Render thread. Draws the texture over the back buffer under the drawing lock. 1; 0 for null.
int renderer_draw_scene(VideoRenderer* renderer);

// Render thread. Presents the back buffer into the window under the present lock. 1; 0 for null.
int renderer_present(VideoRenderer* renderer);

// The render thread's procedure: 1 when it ends by the stop flag, 0 at once for null.
int render_thread(VideoRenderer* renderer);

// Tests only: make the next renderer_create fail to make its present event (which 1) or to
// start its render thread (which 2); 0 makes both work again.
void renderer_test_fail_start(int which);

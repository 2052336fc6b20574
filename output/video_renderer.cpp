// Creation and destruction of a VideoRenderer: its device and fixed resources, its render
// thread, and its registration in the monitor's entry.
#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "output/monitor_table.h"
#include "output/video_renderer_record.h"

static std::atomic<int> g_fail_start{0};

void renderer_test_fail_start(int which)
{
    g_fail_start.store(which);
}

int renderer_create_quad(IDirect3DDevice9* device, const float corners[8], float z,
                         IDirect3DVertexBuffer9** buffer)
{
    *buffer = nullptr;
    IDirect3DVertexBuffer9* created = nullptr;
    if (device->CreateVertexBuffer(4 * sizeof(QuadVertex), 0, QUAD_FVF, D3DPOOL_DEFAULT, &created, nullptr) !=
        D3D_OK)
        return 0;
    void* data = nullptr;
    if (created->Lock(0, 4 * sizeof(QuadVertex), &data, 0) != D3D_OK) {
        created->Release();
        return 0;
    }
    // Pixel centres lie at integer coordinates and a texel's centre at (i + 0.5) / size: moving
    // every corner half a pixel up and left puts each back-buffer pixel's centre on the centre
    // of the texel it shows, so the quad covers every pixel from the first row and column to
    // the last and a picture of the back buffer's size is copied texel for pixel.
    QuadVertex vertices[4] = {
        {corners[0] - 0.5f, corners[1] - 0.5f, z, 1.0f, 0.0f, 0.0f},
        {corners[2] - 0.5f, corners[3] - 0.5f, z, 1.0f, 1.0f, 0.0f},
        {corners[4] - 0.5f, corners[5] - 0.5f, z, 1.0f, 0.0f, 1.0f},
        {corners[6] - 0.5f, corners[7] - 0.5f, z, 1.0f, 1.0f, 1.0f},
    };
    memcpy(data, vertices, sizeof vertices);
    created->Unlock();
    *buffer = created;
    return 1;
}

// Releases the Direct3D objects: the picture surfaces, the quad and the texture, then the
// device that made them.
static void release_device_objects(VideoRenderer* renderer)
{
    IDirect3DResource9* resources[] = {renderer->surface_yuy2, renderer->surface_yv12,
                                       renderer->surface_rgb32, renderer->quad, renderer->target_texture};
    for (IDirect3DResource9* resource : resources)
        if (resource)
            resource->Release();
    renderer->surface_yuy2 = renderer->surface_yv12 = renderer->surface_rgb32 = nullptr;
    renderer->quad = nullptr;
    renderer->target_texture = nullptr;
    if (renderer->device)
        renderer->device->Release();
    renderer->device = nullptr;
}

static VideoRenderer* creation_failed(VideoRenderer* renderer)
{
    release_device_objects(renderer);
    present_event_destroy(renderer->present_event);
    delete renderer;
    return nullptr;
}

static int start_render_thread(VideoRenderer* renderer)
{
    if (g_fail_start.load() == 2)
        return 0;
    try {
        renderer->thread = new std::thread(render_thread, renderer);
    } catch (const std::exception&) { // no memory, or no thread to be had
        renderer->thread = nullptr;
    }
    // The platform's time-critical priority needs privileges that a desktop user does not have
    // here; the thread keeps the normal priority and the 1 ms yield after each request.
    return renderer->thread ? 1 : 0;
}

VideoRenderer* renderer_create(HWND window, int monitor_index, int video_width, int video_height)
{
    MonitorTable* table = monitor_table_get();
    if (!table || monitor_index < 0 || monitor_index >= table->count)
        return nullptr;
    MonitorEntry* entry = &table->entries[monitor_index];
    if (entry->adapter < 0 || entry->renderer)
        return nullptr;

    VideoRenderer* renderer = new (std::nothrow) VideoRenderer();
    if (!renderer)
        return nullptr;
    renderer->window = window;
    renderer->monitor_index = monitor_index;
    renderer->video_width = video_width;
    renderer->video_height = video_height;
    renderer->monitor_width = entry->right - entry->left;
    renderer->monitor_height = entry->bottom - entry->top;

    IDirect3D9* d3d = table->d3d;
    if (!d3d)
        return creation_failed(renderer);
    UINT adapter = (UINT)entry->adapter;
    renderer->multisample = d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                                            D3DMULTISAMPLE_4_SAMPLES, nullptr) == D3D_OK;

    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = (UINT)renderer->monitor_width;
    params.BackBufferHeight = (UINT)renderer->monitor_height;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.BackBufferCount = 1;
    params.MultiSampleType = renderer->multisample ? D3DMULTISAMPLE_4_SAMPLES : D3DMULTISAMPLE_NONE;
    params.MultiSampleQuality = 0;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = window;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = FALSE;
    params.Flags = 0;
    params.FullScreen_RefreshRateInHz = 0;
    params.PresentationInterval = D3DPRESENT_INTERVAL_ONE;

    D3DCAPS9 caps{};
    d3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
    renderer->max_surface_width = (int)std::min<DWORD>(caps.MaxTextureWidth, INT32_MAX);
    renderer->max_surface_height = (int)std::min<DWORD>(caps.MaxTextureHeight, INT32_MAX);
    DWORD behaviour =
        (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
            ? D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED
            : D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED;
    if (d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, nullptr, behaviour, &params, &renderer->device) !=
        D3D_OK) {
        renderer->device = nullptr;
        return creation_failed(renderer);
    }
    IDirect3DDevice9* device = renderer->device;
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetFVF(QUAD_FVF);

    if (device->CreateTexture((UINT)video_width, (UINT)video_height, 1, D3DUSAGE_RENDERTARGET,
                              D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &renderer->target_texture,
                              nullptr) != D3D_OK ||
        !renderer->target_texture) {
        renderer->target_texture = nullptr;
        return creation_failed(renderer);
    }

    float w = (float)renderer->monitor_width, h = (float)renderer->monitor_height;
    const float corners[8] = {0.0f, 0.0f, w, 0.0f, 0.0f, h, w, h};
    renderer_create_quad(device, corners, 1.0f, &renderer->quad); // without it scenes are black

    // A renderer without its event or its thread could never show a picture, and destroying it
    // would wait for a thread that does not exist: creation fails instead.
    if (g_fail_start.load() != 1)
        renderer->present_event = present_event_create();
    if (!renderer->present_event || !start_render_thread(renderer))
        return creation_failed(renderer);
    entry->renderer = renderer;
    return renderer;
}

int renderer_destroy(VideoRenderer* renderer)
{
    if (!renderer)
        return 0;
    renderer->stop.store(1);
    {
        // Taken so that a waiter between its test and its sleep cannot miss the stop.
        std::lock_guard<std::mutex> guard(renderer->served_lock);
    }
    renderer->served.notify_all();
    present_event_set(renderer->present_event);
    renderer->thread->join();
    delete renderer->thread;
    renderer->thread = nullptr;
    present_event_destroy(renderer->present_event);
    renderer->present_event = nullptr;

    release_device_objects(renderer);
    MonitorTable* table = monitor_table_get();
    if (table && renderer->monitor_index < table->count &&
        table->entries[renderer->monitor_index].renderer == renderer)
        table->entries[renderer->monitor_index].renderer = nullptr;
    delete renderer;
    return 1;
}

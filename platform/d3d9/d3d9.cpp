// The Direct3D object: adapters (one per desktop display), capabilities, device creation, and
// the stand-in's process-wide test hooks.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/d3d9/d3d9_objects.h"
#include "platform/test_hooks.h"
#include "platform/window/window_surface.h"
#include "platform/windows.h"

// Every adapter found by display enumeration reports this driver name and description; adapters
// set by d3d9_test_set_adapters bring their own driver name.
static const char D3D9_DRIVER[] = "qvd3d9.dll";
static const char D3D9_DESCRIPTION[] = "Qv software Direct3D 9 device";
// The maximum texture width and height that GetDeviceCaps reports.
static const UINT D3D9_MAX_TEXTURE = 8192;

// The number of Direct3D and device objects created minus those released, kept through
// d3d9_count_object.
static std::atomic<int> g_live_objects{0};
// A mask of D3D9_FAIL_* bits; each creation call fails while its bit is set.
static std::atomic<unsigned> g_failing{0};
// Nonzero makes D3DMULTISAMPLE_4_SAMPLES available.
static std::atomic<int> g_multisample{0};
// The vertical blank rate that presents use; tests may set it to 0.
static std::atomic<int> g_vblank_hz{60};

static std::mutex g_hook_lock; // adapters override, present observer, last device parameters
// A value of -1 enumerates the real displays. A value of 0 or more uses g_adapters instead, so 0
// gives no adapters at all.
static int g_adapter_override = -1;
static std::vector<std::pair<std::string, std::string>> g_adapters;
static D3d9PresentObserver g_observer;
static std::atomic<bool> g_has_observer{false}; // lets Present skip the hook lock
static void* g_observer_context;
// The arguments of the last CreateDevice call, recorded even when the request is rejected.
static D3DPRESENT_PARAMETERS g_last_params;
static DWORD g_last_behaviour;
static int g_have_last_params;

void d3d9_count_object(int delta)
{
    g_live_objects.fetch_add(delta);
}

unsigned d3d9_failing(void)
{
    return g_failing.load();
}

int d3d9_multisample_available(void)
{
    return g_multisample.load();
}

int d3d9_vblank_hz(void)
{
    return g_vblank_hz.load();
}

// The atomic test avoids the lock when no observer is set. The observer is checked again under the
// lock, because it can be cleared in between. It runs with g_hook_lock held, so it must not call a
// hook function that takes that same non-recursive mutex.
void d3d9_notify_present(HWND window, int y, int rows, int width, int height, const void* bgrx, int pitch)
{
    if (!g_has_observer.load())
        return;
    std::lock_guard<std::mutex> guard(g_hook_lock);
    if (g_observer)
        g_observer(g_observer_context, window, y, rows, width, height, bgrx, pitch);
}

void d3d9_test_set_multisample(int available)
{
    g_multisample.store(available ? 1 : 0);
}

void d3d9_test_set_vblank_hz(int hz)
{
    // Negative rates are stored as 0.
    g_vblank_hz.store(hz > 0 ? hz : 0);
}

// A negative count returns to real display enumeration. Null names become empty strings. Only
// Direct3D objects created afterwards see the change, since adapters are listed once, in
// Direct3DCreate9.
void d3d9_test_set_adapters(const D3d9TestAdapter* adapters, int count)
{
    std::lock_guard<std::mutex> guard(g_hook_lock);
    g_adapters.clear();
    g_adapter_override = count < 0 ? -1 : count;
    for (int i = 0; i < count; i++)
        g_adapters.emplace_back(adapters[i].driver ? adapters[i].driver : "",
                                adapters[i].device_name ? adapters[i].device_name : "");
}

void d3d9_test_set_failing(unsigned calls)
{
    g_failing.store(calls);
}

int d3d9_test_live_objects(void)
{
    return g_live_objects.load();
}

void d3d9_test_set_present_observer(D3d9PresentObserver observer, void* context)
{
    std::lock_guard<std::mutex> guard(g_hook_lock);
    g_observer = observer;
    g_observer_context = context;
    g_has_observer.store(observer != nullptr);
}

// Returns 0 until some CreateDevice call has had non-null params; either output pointer may be
// null.
int d3d9_test_last_device_params(D3DPRESENT_PARAMETERS* params, DWORD* behaviour)
{
    std::lock_guard<std::mutex> guard(g_hook_lock);
    if (params)
        *params = g_last_params;
    if (behaviour)
        *behaviour = g_last_behaviour;
    return g_have_last_params;
}

// The "%s" format keeps names from being read as format strings; snprintf truncates to size - 1
// bytes and always terminates.
static void copy_name(char* out, size_t size, const std::string& name)
{
    snprintf(out, size, "%s", name.c_str());
}

// Data4[7] holds the adapter's index, so each adapter's GUID differs: the third adapter gets 2.
// The index is cut to 8 bits, so adapter 256 repeats adapter 0's value.
static void add_adapter(D3d9Direct3D* d3d, const std::string& driver, const std::string& device_name)
{
    D3DADAPTER_IDENTIFIER9 id{};
    copy_name(id.Driver, sizeof id.Driver, driver);
    copy_name(id.Description, sizeof id.Description, D3D9_DESCRIPTION);
    copy_name(id.DeviceName, sizeof id.DeviceName, device_name);
    id.DriverVersion = 0x0001000000000000LL;
    id.VendorId = 0x5156; // "QV"
    id.DeviceId = 0x0009;
    id.DeviceIdentifier.Data1 = 0x51560009u;
    id.DeviceIdentifier.Data4[7] = (uint8_t)d3d->adapters.size();
    d3d->adapters.push_back(id);
}

static void list_adapters(D3d9Direct3D* d3d)
{
    std::lock_guard<std::mutex> guard(g_hook_lock);
    if (g_adapter_override >= 0) {
        for (auto& adapter : g_adapters)
            add_adapter(d3d, adapter.first, adapter.second);
        return;
    }
    // One adapter per display device that is part of the desktop; mirroring drivers show
    // another display's picture and drive none.
    for (DWORD device = 0;; device++) {
        DISPLAY_DEVICEA display;
        memset(&display, 0, sizeof display);
        display.cb = sizeof display;
        // Enumeration fails past the last device index, which ends the list.
        if (!EnumDisplayDevicesA(nullptr, device, &display, 0))
            return;
        if (display.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        DEVMODEA mode;
        memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        // Only devices with current settings, which are those on the desktop, become adapters; the
        // others are skipped and enumeration goes on.
        if (EnumDisplaySettingsA(display.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
            add_adapter(d3d, D3D9_DRIVER, display.DeviceName);
    }
}

IDirect3D9* Direct3DCreate9(UINT sdk_version)
{
    if (sdk_version != D3D_SDK_VERSION || (d3d9_failing() & D3D9_FAIL_CREATE))
        return nullptr;
    // With nothrow, a failed allocation yields null instead of an exception.
    D3d9Direct3D* d3d = new (std::nothrow) D3d9Direct3D();
    if (!d3d)
        return nullptr;
    list_adapters(d3d);
    d3d9_count_object(1);
    return d3d;
}

static D3d9Direct3D* direct3d(IDirect3D9* d3d)
{
    return static_cast<D3d9Direct3D*>(d3d);
}

ULONG IDirect3D9::AddRef()
{
    // fetch_add returns the old count, so adding 1 gives the new one: 1 becomes a return value of
    // 2.
    return direct3d(this)->refs.fetch_add(1) + 1;
}

ULONG IDirect3D9::Release()
{
    D3d9Direct3D* d3d = direct3d(this);
    // fetch_sub returns the old count: when the last reference goes, 1 becomes 0 and the object is
    // deleted.
    ULONG left = d3d->refs.fetch_sub(1) - 1;
    if (left == 0) {
        delete d3d;
        d3d9_count_object(-1);
    }
    return left;
}

UINT IDirect3D9::GetAdapterCount()
{
    return (UINT)direct3d(this)->adapters.size();
}

HRESULT IDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    D3d9Direct3D* d3d = direct3d(this);
    // adapter is unsigned, so this one comparison also rejects values that would be negative.
    if (!identifier || adapter >= d3d->adapters.size())
        return D3DERR_INVALIDCALL;
    *identifier = d3d->adapters[adapter];
    return D3D_OK;
}

static int format_is_display(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                               D3DMULTISAMPLE_TYPE samples, DWORD* quality_levels)
{
    // Zeroed first, so every failing path reports 0 quality levels. The windowed argument is not
    // consulted.
    if (quality_levels)
        *quality_levels = 0;
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !format_is_display(format))
        return D3DERR_NOTAVAILABLE;
    int available = samples == D3DMULTISAMPLE_NONE ||
                    (samples == D3DMULTISAMPLE_4_SAMPLES && d3d9_multisample_available());
    if (!available)
        return D3DERR_NOTAVAILABLE;
    if (quality_levels)
        *quality_levels = 1;
    return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (!caps || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    *caps = D3DCAPS9{};
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_CAPS;
    caps->Caps = D3DCAPS_READ_SCANLINE;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps->MaxTextureWidth = D3D9_MAX_TEXTURE;
    caps->MaxTextureHeight = D3D9_MAX_TEXTURE;
    return D3D_OK;
}

// The published rules for a windowed device's present parameters and behaviour flags.
static HRESULT check_device_request(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND focus,
                                    DWORD behaviour, const D3DPRESENT_PARAMETERS* p)
{
    // The rules are checked in order and the first one broken decides the code. A full-screen HAL
    // request with valid flags gets D3DERR_NOTAVAILABLE before its window is looked at.
    if (adapter >= d3d->GetAdapterCount())
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    // Exactly one processing flag must be set: 0x20 | 0x40 = 0x60 matches none of the three and is
    // rejected.
    DWORD processing = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING && processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    if ((behaviour & D3DCREATE_PUREDEVICE) && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    if (!p->Windowed)
        return D3DERR_NOTAVAILABLE; // only windowed devices exist here
    if (!p->hDeviceWindow && !focus)
        return D3DERR_INVALIDCALL;
    if (p->BackBufferFormat != D3DFMT_UNKNOWN && !format_is_display(p->BackBufferFormat))
        return D3DERR_INVALIDCALL;
    if (p->BackBufferCount > 3 || p->FullScreen_RefreshRateInHz != 0)
        return D3DERR_INVALIDCALL;
    if (p->SwapEffect < D3DSWAPEFFECT_DISCARD || p->SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    // Multisampling needs DISCARD, quality 0 and the 4-sample check against X8R8G8B8 whatever the
    // back buffer format; a failed check becomes D3DERR_INVALIDCALL.
    if (p->MultiSampleType != D3DMULTISAMPLE_NONE) {
        if (p->SwapEffect != D3DSWAPEFFECT_DISCARD || p->MultiSampleQuality != 0)
            return D3DERR_INVALIDCALL;
        HRESULT hr = d3d->CheckDeviceMultiSampleType(adapter, type, D3DFMT_X8R8G8B8, TRUE, p->MultiSampleType,
                                                     nullptr);
        if (hr != D3D_OK)
            return D3DERR_INVALIDCALL;
    }
    if (p->PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
        p->PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
        p->PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE)
        return D3DERR_INVALIDCALL;
    if (p->BackBufferWidth > 16384 || p->BackBufferHeight > 16384)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!params)
        return D3DERR_INVALIDCALL;
    {
        // Recorded before validation, so d3d9_test_last_device_params also shows rejected
        // requests.
        std::lock_guard<std::mutex> guard(g_hook_lock);
        g_last_params = *params;
        g_last_behaviour = behaviour;
        g_have_last_params = 1;
    }
    HRESULT hr = check_device_request(this, adapter, type, focus_window, behaviour, params);
    if (hr != D3D_OK)
        return hr;
    // The test failure comes after validation, so invalid requests still report their own error.
    if (d3d9_failing() & D3D9_FAIL_CREATE_DEVICE)
        return D3DERR_NOTAVAILABLE;

    D3d9Device* created = new (std::nothrow) D3d9Device();
    if (!created)
        return E_OUTOFMEMORY;
    created->params = *params;
    created->adapter = adapter;
    created->behaviour = behaviour;
    // check_device_request has made sure that at least one of the two windows is non-null.
    created->window = params->hDeviceWindow ? params->hDeviceWindow : focus_window;
    D3DPRESENT_PARAMETERS& p = created->params;
    // Each zero dimension takes the client size, at least 1. Asking for 640 x 0 with an 800 x 600
    // client gives 640 x 600; a 0 x 0 client gives 1 x 1.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
        int width = 0, height = 0;
        window_surface_get_client_size(created->window, &width, &height);
        if (p.BackBufferWidth == 0)
            p.BackBufferWidth = width > 0 ? width : 1;
        if (p.BackBufferHeight == 0)
            p.BackBufferHeight = height > 0 ? height : 1;
    }
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (p.BackBufferCount == 0)
        p.BackBufferCount = 1;
    *params = p; // a windowed device reports the sizes it chose

    // The published defaults of the states the stand-in stores.
    created->render_states[D3DRS_ZENABLE] = D3DZB_FALSE; // no depth buffer
    created->render_states[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    created->render_states[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    created->render_states[D3DRS_CULLMODE] = D3DCULL_CCW;
    created->render_states[D3DRS_LIGHTING] = TRUE;
    created->render_states[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    // Every sampler starts with the same defaults.
    for (auto& sampler : created->sampler_states) {
        sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    }
    // Stage i reads texture coordinate set i.
    for (DWORD stage = 0; stage < 8; stage++)
        created->stage_states[stage][D3DTSS_TEXCOORDINDEX] = stage;
    // 0xFF000000 in the 0xAARRGGBB layout is alpha 255 with red, green and blue at 0.
    created->scene.clear = 0xFF000000u;

    // This reference is the one the device holds through created->d3d.
    AddRef();
    created->d3d = direct3d(this);
    d3d9_count_object(1);
    *device = created;
    return D3D_OK;
}

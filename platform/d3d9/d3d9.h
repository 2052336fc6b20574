// Direct3D 9 stand-in: a software device with the objects, calls, formats and flags that the
// video renderer uses, under the published names and values. Surfaces are memory with a pitch
// of their own (always wider than a row); StretchRect converts and scales with libswscale (YUV
// sources as their D3D9_GUID_YUV_COLOUR private data says, else BT.601 limited range); the one
// primitive drawn is the textured screen-space quad of the XYZRHW | TEX1 vertex format; Present
// puts the back buffer, stretched over the window's client area, through window_surface_put and
// waits for a virtual vertical blank.
//
// A linear StretchRect from a YV12 surface over a whole texture level is kept as its source
// until something needs the level's own pixels (a lock, a partial write, a stretch from it): a
// Present that samples such a level converts and scales the YV12 pixels straight into the
// window's, in one pass, as a shader sampling a YUV texture would. Locking the YV12 surface
// with D3DLOCK_DISCARD (its old pixels are not wanted) lets the level keep them without a copy
// or a conversion; any other write to the surface converts them into the level first.
//
// Objects are reference-counted: Release frees at 0. A device holds a reference to its
// IDirect3D9 and to what is bound to it (stage textures, stream source, the scene being drawn);
// resources do not keep their device alive, so release them before it. A texture level
// obtained by GetSurfaceLevel shares its texture's count.
//
// Threads: every device call may come from any thread; the device serialises them (as a device
// created with D3DCREATE_MULTITHREADED does). Present holds the device while it draws the scene
// into the window, band by band, never while it waits for the vertical blank. A LockRect /
// UnlockRect pair does not hold the device: the caller keeps others away from a surface while it
// writes it.
//
// Only the subset in use is there; anything else answers D3DERR_INVALIDCALL.
#pragma once

#include "platform/win_types.h"

#define D3D_SDK_VERSION 32u
#define D3DADAPTER_DEFAULT 0u
#define MAX_DEVICE_IDENTIFIER_STRING 512

#define MAKE_D3DHRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define D3D_OK S_OK
#define D3DERR_DEVICELOST MAKE_D3DHRESULT(2152)
#define D3DERR_NOTAVAILABLE MAKE_D3DHRESULT(2154)
#define D3DERR_INVALIDCALL MAKE_D3DHRESULT(2156)
#define D3DERR_OUTOFVIDEOMEMORY MAKE_D3DHRESULT(380)
#define D3DERR_NOTFOUND MAKE_D3DHRESULT(2150)

typedef DWORD D3DCOLOR; // 0xAARRGGBB
#define D3DCOLOR_ARGB(a, r, g, b)                                                                            \
    ((D3DCOLOR)((((a)&0xffu) << 24) | (((r)&0xffu) << 16) | (((g)&0xffu) << 8) | ((b)&0xffu)))
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xff, r, g, b)

#define MAKEFOURCC(a, b, c, d)                                                                               \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,     // B, G, R, X bytes in memory
    D3DFMT_YUY2 = 0x32595559, // 'YUY2': Y0, U, Y1, V
    D3DFMT_YV12 = 0x32315659, // 'YV12': planes Y, V, U
};

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4 };
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_4_SAMPLES = 4 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum D3DRESOURCETYPE : DWORD { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3, D3DRTYPE_VERTEXBUFFER = 6 };

#define D3DPRESENT_INTERVAL_DEFAULT 0x00000000u
#define D3DPRESENT_INTERVAL_ONE 0x00000001u
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000u

#define D3DCREATE_FPU_PRESERVE 0x02u
#define D3DCREATE_MULTITHREADED 0x04u
#define D3DCREATE_PUREDEVICE 0x10u
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x20u
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x40u
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x80u

#define D3DDEVCAPS_HWTRANSFORMANDLIGHT 0x00010000u
#define D3DPRESENT_INTERVAL_CAPS (D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE)

#define D3DUSAGE_RENDERTARGET 0x00000001u
#define D3DUSAGE_WRITEONLY 0x00000008u
#define D3DUSAGE_DYNAMIC 0x00000200u

#define D3DLOCK_DISCARD 0x00002000u
#define D3DLOCK_NOOVERWRITE 0x00001000u
#define D3DLOCK_READONLY 0x00000010u

#define D3DCLEAR_TARGET 0x1u
#define D3DCLEAR_ZBUFFER 0x2u
#define D3DCLEAR_STENCIL 0x4u

#define D3DFVF_XYZRHW 0x004u
#define D3DFVF_TEX1 0x100u

enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_LIGHTING = 137,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
};
#define D3D_RENDER_STATE_COUNT 256u // states are stored by number, below this bound

enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DBLEND : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6
};

enum D3DSAMPLERSTATETYPE : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
};
#define D3D_SAMPLER_STATE_COUNT 14u
#define D3D_SAMPLER_COUNT 16u

enum D3DTEXTUREFILTERTYPE : DWORD { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };
enum D3DTEXTUREADDRESS : DWORD {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
};

enum D3DTEXTURESTAGESTATETYPE : DWORD { D3DTSS_COLOROP = 1, D3DTSS_TEXCOORDINDEX = 11 };
#define D3D_TEXTURE_STAGE_STATE_COUNT 33u

enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

struct D3DADAPTER_IDENTIFIER9 {
    char Driver[MAX_DEVICE_IDENTIFIER_STRING];
    char Description[MAX_DEVICE_IDENTIFIER_STRING];
    char DeviceName[32]; // the display device's name, as the display enumeration gives it
    int64_t DriverVersion;
    DWORD VendorId;
    DWORD DeviceId;
    DWORD SubSysId;
    DWORD Revision;
    GUID DeviceIdentifier;
    DWORD WHQLLevel;
};

// D3DCAPS9.Caps: the device can report the display's scan line (GetRasterStatus).
#define D3DCAPS_READ_SCANLINE 0x00020000L

// A display mode: size, refresh rate (0: the adapter's default) and format.
struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

// Where the display's scan is: in the vertical blank, or on which line of the mode.
struct D3DRASTER_STATUS {
    BOOL InVBlank;
    UINT ScanLine;
};

// The leading fields of the capability record, in their published order.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps;
    DWORD Caps2;
    DWORD Caps3;
    DWORD PresentationIntervals;
    DWORD CursorCaps;
    DWORD DevCaps;
    DWORD PrimitiveMiscCaps;
    DWORD RasterCaps;
    DWORD ZCmpCaps;
    DWORD SrcBlendCaps;
    DWORD DestBlendCaps;
    DWORD AlphaCmpCaps;
    DWORD ShadeCaps;
    DWORD TextureCaps;
    DWORD TextureFilterCaps;
    DWORD CubeTextureFilterCaps;
    DWORD VolumeTextureFilterCaps;
    DWORD TextureAddressCaps;
    DWORD VolumeTextureAddressCaps;
    DWORD LineCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
};

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth; // 0 (windowed): the window's client width at creation
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat; // D3DFMT_X8R8G8B8, or D3DFMT_UNKNOWN (windowed)
    UINT BackBufferCount;       // 0 means 1; at most 3
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed; // only windowed devices exist here
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

// pBits is the first byte of the locked rectangle; for YV12, of its Y plane (the V plane follows
// the surface's Height rows of Pitch bytes, with rows of Pitch / 2, then the U plane likewise).
struct D3DLOCKED_RECT {
    INT Pitch;
    void* pBits;
};

struct D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
};

struct RGNDATA; // a dirty region: not supported, pass null

struct IDirect3DDevice9;

// How a YUV surface's values code colours: the matrix as ITU-T H.273 numbers its matrix
// coefficients (1 BT.709, 4 FCC, 5 and 6 BT.601, 7 SMPTE 240M, 9 and 10 BT.2020; any other: BT.601)
// and the range (0: limited, Y 16-235 and chroma 16-240; 1: full, 0-255). Set on a surface with
// SetPrivateData(D3D9_GUID_YUV_COLOUR, &colour, sizeof colour, 0).
struct D3d9YuvColour {
    int32_t matrix;
    int32_t full_range;
};
extern const GUID D3D9_GUID_YUV_COLOUR;

// Calls are plain methods (not virtual); the objects behind them are the stand-in's own.
struct IDirect3DResource9 {
    ULONG AddRef();
    ULONG Release();
    D3DRESOURCETYPE GetType();
    // The one kind of private data the stand-in keeps: D3D9_GUID_YUV_COLOUR on a surface, of
    // sizeof(D3d9YuvColour) bytes. Anything else is D3DERR_INVALIDCALL (set) or D3DERR_NOTFOUND
    // (get, also before it was set).
    HRESULT SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags);
    HRESULT GetPrivateData(REFGUID guid, void* data, DWORD* size);

  protected:
    explicit IDirect3DResource9(D3DRESOURCETYPE type) : resource_type(type) {}
    ~IDirect3DResource9() = default;
    D3DRESOURCETYPE resource_type; // which of the stand-in's records this is
};

struct IDirect3DSurface9 : IDirect3DResource9 {
    using IDirect3DResource9::IDirect3DResource9;
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    // rect null: the whole surface. D3DLOCK_READONLY is honoured, and D3DLOCK_DISCARD (the whole
    // surface's pixels are undefined once locked); other flags are accepted.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();
};

struct IDirect3DBaseTexture9 : IDirect3DResource9 {
    using IDirect3DResource9::IDirect3DResource9;
    DWORD GetLevelCount();
};

struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
    using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
};

struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
    using IDirect3DResource9::IDirect3DResource9;
    // offset and size in bytes; size 0 with offset 0 locks the whole buffer.
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
};

struct IDirect3DDevice9 {
    ULONG AddRef();
    ULONG Release();

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE* shared);
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared);

    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour);
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* dest,
                        const RECT* dest_rect, D3DTEXTUREFILTERTYPE filter);

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD* value);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value);
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD* fvf);
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);

    // Clears the whole back buffer (rects: count 0 and null only) with D3DCLEAR_TARGET.
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);
    HRESULT BeginScene();
    HRESULT EndScene();
    // D3DPT_TRIANGLESTRIP of 2 primitives with the XYZRHW | TEX1 format, forming an axis-aligned
    // rectangle: sampled from stage 0's texture by the sampler states of stage 0.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count);
    // Whole back buffer onto the whole client area of the device window: all arguments null.
    HRESULT Present(const RECT* source_rect, const RECT* dest_rect, HWND dest_window, const RGNDATA* dirty);
    // The display mode of the device's adapter (swap chain 0 only); its refresh rate is the
    // rate of the blanks that presents wait for.
    HRESULT GetDisplayMode(UINT swap_chain, D3DDISPLAYMODE* mode);
    // The display's scan (swap chain 0 only). Each blank begins as a present's wait ends, and
    // lasts 1/25 of the refresh period; the lines of the mode follow it evenly.
    // D3DERR_INVALIDCALL while presents wait for no blank.
    HRESULT GetRasterStatus(UINT swap_chain, D3DRASTER_STATUS* status);

  protected:
    IDirect3DDevice9() = default;
    ~IDirect3DDevice9() = default;
};

struct IDirect3D9 {
    ULONG AddRef();
    ULONG Release();

    // One adapter per display device that is part of the desktop, in device order.
    UINT GetAdapterCount();
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
    // D3DERR_NOTAVAILABLE for anything but D3DMULTISAMPLE_NONE, unless a test says otherwise.
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE samples, DWORD* quality_levels);
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);

  protected:
    IDirect3D9() = default;
    ~IDirect3D9() = default;
};

// Null unless sdk_version is D3D_SDK_VERSION (or a test made creation fail).
IDirect3D9* Direct3DCreate9(UINT sdk_version);

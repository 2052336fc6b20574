// The Direct3D 9 stand-in without a window: objects and counts, validation, surfaces and their
// pitch, fills and stretches with BT.601 colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/test_hooks.h"

namespace
{

struct Yuv {
    int y, u, v;
};

// BT.601 limited range, as the player's pictures are coded.
static void yuv_to_rgb(Yuv c, int* r, int* g, int* b)
{
    // Limited-range luma: Y=16 gives 1.164*0 = 0 (black), and Y=235 gives 1.164*219 ≈ 254.9, which
    // rounds to 255 (white). With U and V at 128, both chroma terms vanish, so the greys have
    // equal channels.
    double y = 1.164 * (c.y - 16);
    *r = (int)std::lround(std::clamp(y + 1.596 * (c.v - 128), 0.0, 255.0));
    *g = (int)std::lround(std::clamp(y - 0.392 * (c.u - 128) - 0.813 * (c.v - 128), 0.0, 255.0));
    *b = (int)std::lround(std::clamp(y + 2.017 * (c.u - 128), 0.0, 255.0));
}

class D3d9Test : public ::testing::Test
{
  protected:
    // The d3d9_test_* hooks are global, and an earlier test may leave them set, so each test
    // starts by turning off forced failures, multisampling and blanks, and by restoring the
    // default adapter list.
    void SetUp() override
    {
        d3d9_test_set_failing(0);
        d3d9_test_set_multisample(0);
        d3d9_test_set_vblank_hz(0);
        d3d9_test_set_adapters(nullptr, -1);
        // Taken before any object is created, so TearDown can demand the same count back; any
        // object leaked by the test then fails it.
        live_before = d3d9_test_live_objects();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        ASSERT_GE(d3d->GetAdapterCount(), 1u);
    }
    void TearDown() override
    {
        // A Release that returns 0 proves the test dropped every reference it took; a nonzero
        // count means a leak and is reported before the live-object check.
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
        EXPECT_EQ(d3d9_test_live_objects(), live_before);
        // Tests that turn on failures or multisampling rely on this reset as well as on SetUp's,
        // so the next fixture never starts with a failing factory.
        d3d9_test_set_failing(0);
        d3d9_test_set_multisample(0);
    }
    // Valid windowed parameters that every device-creation case starts from. The zero-initialised
    // struct leaves multisampling off, the refresh rate at 0 and the auto depth buffer
    // unrequested.
    static D3DPRESENT_PARAMETERS windowed(int width, int height)
    {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = (HWND)(uintptr_t)0x10001; // never presented to here
        p.Windowed = TRUE;
        p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        return p;
    }
    // Every case needs the device only for its objects and never presents, so the fixed fake
    // window handle is enough.
    void make_device(int width = 64, int height = 32)
    {
        D3DPRESENT_PARAMETERS p = windowed(width, height);
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x54, &p, &device), D3D_OK);
    }
    // EXPECT rather than ASSERT, because a helper returning a value cannot use a fatal assertion;
    // callers must check for null themselves.
    IDirect3DSurface9* surface(int width, int height, D3DFORMAT format)
    {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_DEFAULT, &s, nullptr),
                  D3D_OK);
        return s;
    }
    // A render-target texture and its top level; the test releases both.
    void render_target(int width, int height, IDirect3DTexture9** texture, IDirect3DSurface9** level)
    {
        ASSERT_EQ(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                        D3DPOOL_DEFAULT, texture, nullptr),
                  D3D_OK);
        ASSERT_EQ((*texture)->GetSurfaceLevel(0, level), D3D_OK);
    }
    // Texels of a render-target texture level, as 0x00RRGGBB.
    static std::vector<uint32_t> read(IDirect3DSurface9* s)
    {
        D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(s->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> out(desc.Width * desc.Height);
        for (UINT y = 0; y < desc.Height; y++)
            for (UINT x = 0; x < desc.Width; x++)
                out[y * desc.Width + x] =
                    ((const uint32_t*)((const char*)locked.pBits + y * locked.Pitch))[x] & 0xFFFFFFu;
        s->UnlockRect();
        return out;
    }
    // Left half gets `left`, right half `right`. The Y plane is followed by the V plane and then
    // the U plane, each chroma plane at half pitch and half height. For a 16x4 surface, V starts
    // 4*Pitch bytes in and U another 2*(Pitch/2) bytes after that.
    static void fill_yv12(IDirect3DSurface9* s, Yuv left, Yuv right)
    {
        D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
        unsigned char* y = (unsigned char*)locked.pBits;
        int p = locked.Pitch;
        unsigned char* v = y + desc.Height * p;
        unsigned char* u = v + (desc.Height / 2) * (p / 2);
        for (UINT row = 0; row < desc.Height; row++)
            for (UINT x = 0; x < desc.Width; x++)
                y[row * p + x] = (unsigned char)(x < desc.Width / 2 ? left.y : right.y);
        for (UINT row = 0; row < desc.Height / 2; row++)
            for (UINT x = 0; x < desc.Width / 2; x++) {
                // Chroma is half width, so the split at Width/4 chroma samples lines up with the
                // luma split at Width/2.
                u[row * (p / 2) + x] = (unsigned char)(x < desc.Width / 4 ? left.u : right.u);
                v[row * (p / 2) + x] = (unsigned char)(x < desc.Width / 4 ? left.v : right.v);
            }
        s->UnlockRect();
    }
    // Three levels of tolerance per channel absorb the rounding of the converter against the
    // double-precision reference above.
    static void expect_rgb(uint32_t pixel, Yuv c)
    {
        int r, g, b;
        yuv_to_rgb(c, &r, &g, &b);
        EXPECT_NEAR((int)(pixel >> 16) & 0xff, r, 3) << std::hex << pixel;
        EXPECT_NEAR((int)(pixel >> 8) & 0xff, g, 3) << std::hex << pixel;
        EXPECT_NEAR((int)pixel & 0xff, b, 3) << std::hex << pixel;
    }

    int live_before = 0;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(D3d9Test, CreationNeedsTheSdkVersionAndCanBeMadeToFail)
{
    // Any version other than D3D_SDK_VERSION must be refused with a null object.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    // Only the creation call is made to fail; the fixture's object was created before the flag was
    // set, so TearDown still releases it normally.
    d3d9_test_set_failing(D3D9_FAIL_CREATE);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
}

TEST_F(D3d9Test, AdaptersFollowTheDisplaysOrATestList)
{
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STREQ(id.DeviceName, "\\\\.\\DISPLAY1");
    // Adapter indices run from 0 to count-1, so the count itself is the first invalid index.
    EXPECT_EQ(d3d->GetAdapterIdentifier(d3d->GetAdapterCount(), 0, &id), D3DERR_INVALIDCALL);

    const D3d9TestAdapter list[] = {{"MBQOLANE.DLL", "\\\\.\\DISPLAY1"}, {"other.dll", "\\\\.\\DISPLAY9"}};
    d3d9_test_set_adapters(list, 2);
    IDirect3D9* second = Direct3DCreate9(D3D_SDK_VERSION);
    // Resetting the list before querying `second` shows an object keeps the adapter list it was
    // created with.
    d3d9_test_set_adapters(nullptr, -1);
    ASSERT_EQ(second->GetAdapterCount(), 2u);
    ASSERT_EQ(second->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Driver, "other.dll");
    EXPECT_STREQ(id.DeviceName, "\\\\.\\DISPLAY9");
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(D3d9Test, MultisamplingIsOfferedOnlyWhenATestSaysSo)
{
    DWORD quality = 7;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                              D3DMULTISAMPLE_4_SAMPLES, &quality),
              D3DERR_NOTAVAILABLE);
    // On refusal the quality output is zeroed rather than left at the 7 written above.
    EXPECT_EQ(quality, 0u);
    // No multisampling is always available, and the quality pointer may be null.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_NONE,
                                              nullptr),
              D3D_OK);
    d3d9_test_set_multisample(1);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE,
                                              D3DMULTISAMPLE_4_SAMPLES, nullptr),
              D3D_OK);
}

TEST_F(D3d9Test, DeviceCreationChecksThePresentParameters)
{
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);

    struct Case {
        const char* what;
        void (*change)(D3DPRESENT_PARAMETERS*, DWORD*);
        HRESULT expected;
    };
    // Each case changes one thing in a fresh copy of the valid parameters or in the behaviour
    // flags, and names the result it expects. "unsupported 4x" fails because SetUp turned
    // multisampling off.
    const Case cases[] = {
        {"valid", [](D3DPRESENT_PARAMETERS*, DWORD*) {}, D3D_OK},
        {"full screen", [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->Windowed = FALSE; }, D3DERR_NOTAVAILABLE},
        {"no window", [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->hDeviceWindow = nullptr; },
         D3DERR_INVALIDCALL},
        {"pure software", [](D3DPRESENT_PARAMETERS*, DWORD* b) { *b = 0x34; }, D3DERR_INVALIDCALL},
        {"no vertex processing", [](D3DPRESENT_PARAMETERS*, DWORD* b) { *b = D3DCREATE_MULTITHREADED; },
         D3DERR_INVALIDCALL},
        {"interval two", [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->PresentationInterval = 2; },
         D3DERR_INVALIDCALL},
        {"refresh rate", [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->FullScreen_RefreshRateInHz = 60; },
         D3DERR_INVALIDCALL},
        {"unsupported 4x",
         [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->MultiSampleType = D3DMULTISAMPLE_4_SAMPLES; },
         D3DERR_INVALIDCALL},
        {"bad format", [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->BackBufferFormat = D3DFMT_YV12; },
         D3DERR_INVALIDCALL},
        {"bad swap", [](D3DPRESENT_PARAMETERS* p, DWORD*) { p->SwapEffect = (D3DSWAPEFFECT)9; },
         D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS p = windowed(64, 32);
        DWORD behaviour = 0x54;
        c.change(&p, &behaviour);
        IDirect3DDevice9* made = nullptr;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, behaviour, &p, &made), c.expected) << c.what;
        // A device pointer is written exactly when creation succeeds, and is null on every
        // failure.
        EXPECT_EQ(made != nullptr, c.expected == D3D_OK) << c.what;
        if (made)
            made->Release();
    }
    D3DPRESENT_PARAMETERS p = windowed(64, 32);
    IDirect3DDevice9* made = nullptr;
    EXPECT_EQ(d3d->CreateDevice(1000, D3DDEVTYPE_HAL, nullptr, 0x54, &p, &made), D3DERR_INVALIDCALL);
    d3d9_test_set_failing(D3D9_FAIL_CREATE_DEVICE);
    // The forced failure reports not-available and still leaves the output null.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x54, &p, &made), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(made, nullptr);
}

TEST_F(D3d9Test, ObjectsAreCountedAndTheDeviceHoldsWhatIsBoundToIt)
{
    make_device();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                    &texture, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    // After CreateTexture (1) and GetSurfaceLevel (2), AddRef returns 3, which shows the level
    // counts on the texture rather than on its own.
    EXPECT_EQ(texture->AddRef(), 3u); // the level shares the texture's count
    EXPECT_EQ(texture->Release(), 2u);
    EXPECT_EQ(level->Release(), 1u);
    EXPECT_EQ(device->SetTexture(0, texture), D3D_OK);
    // SetTexture took a reference, so releasing the test's last one leaves the texture alive at 1.
    EXPECT_EQ(texture->Release(), 1u); // still bound
    // 1 for the test's own reference plus 1 held by the device, so AddRef gives 3.
    EXPECT_EQ(d3d->AddRef(), 3u);      // the device holds its Direct3D object
    EXPECT_EQ(d3d->Release(), 2u);
    int live = d3d9_test_live_objects();
    // Unbinding drops the last reference, so the texture is destroyed and the live count falls by
    // one.
    EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(d3d9_test_live_objects(), live - 1);
}

TEST_F(D3d9Test, SurfacesHaveAPitchWiderThanTheirRows)
{
    make_device();
    struct Case {
        D3DFORMAT format;
        int width, height, row_bytes;
    };
    // Row bytes are width times bytes per pixel: 64*4 = 256 for X8R8G8B8, 64*2 = 128 for YUY2, and
    // 64*1 = 64 for the YV12 luma rows.
    const Case cases[] = {{D3DFMT_X8R8G8B8, 64, 3, 256}, {D3DFMT_YUY2, 64, 3, 128}, {D3DFMT_YV12, 64, 4, 64}};
    for (const Case& c : cases) {
        IDirect3DSurface9* s = surface(c.width, c.height, c.format);
        ASSERT_NE(s, nullptr);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(s->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Width, (UINT)c.width);
        EXPECT_EQ(desc.Height, (UINT)c.height);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
        EXPECT_GT(locked.Pitch, c.row_bytes);
        // An even pitch keeps the half-pitch chroma rows that fill_yv12 uses on whole bytes.
        EXPECT_EQ(locked.Pitch % 2, 0);
        EXPECT_EQ(s->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
        EXPECT_EQ(s->UnlockRect(), D3D_OK);
        EXPECT_EQ(s->UnlockRect(), D3DERR_INVALIDCALL);
        // Right is exclusive, so width+1 reaches one column past the surface.
        RECT outside{0, 0, c.width + 1, 1};
        EXPECT_EQ(s->LockRect(&locked, &outside, 0), D3DERR_INVALIDCALL);
        s->Release();
    }
    IDirect3DSurface9* s = nullptr;
    // YV12 is refused for an odd width (5) or an odd height (3), and YUY2 for an odd width (3),
    // because their chroma is shared between pixel pairs.
    EXPECT_EQ(device->CreateOffscreenPlainSurface(5, 4, D3DFMT_YV12, D3DPOOL_DEFAULT, &s, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateOffscreenPlainSurface(4, 3, D3DFMT_YV12, D3DPOOL_DEFAULT, &s, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateOffscreenPlainSurface(3, 4, D3DFMT_YUY2, D3DPOOL_DEFAULT, &s, nullptr),
              D3DERR_INVALIDCALL);
    d3d9_test_set_failing(D3D9_FAIL_CREATE_SURFACE);
    EXPECT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_YV12, D3DPOOL_DEFAULT, &s, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    // On the forced out-of-memory failure, the output pointer is left null.
    EXPECT_EQ(s, nullptr);
}

TEST_F(D3d9Test, ColorFillFillsTheRectangleOnly)
{
    make_device();
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* level = nullptr;
    ASSERT_NO_FATAL_FAILURE(render_target(6, 4, &texture, &level));
    ASSERT_EQ(device->ColorFill(level, nullptr, D3DCOLOR_XRGB(1, 2, 3)), D3D_OK);
    // Right and bottom are exclusive, so {1,1,3,2} covers x = 1 and 2 on row 1 only.
    RECT r{1, 1, 3, 2};
    ASSERT_EQ(device->ColorFill(level, &r, D3DCOLOR_XRGB(200, 100, 50)), D3D_OK);
    RECT outside{4, 0, 7, 1};
    // A rectangle past the 6-wide surface is refused and must leave the earlier fills untouched,
    // as the loop below checks.
    EXPECT_EQ(device->ColorFill(level, &outside, 0), D3DERR_INVALIDCALL);
    std::vector<uint32_t> px = read(level);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            bool inside = x >= 1 && x < 3 && y == 1;
            // XRGB(200,100,50) reads back as 0xC86432 and XRGB(1,2,3) as 0x010203.
            EXPECT_EQ(px[y * 6 + x], inside ? 0xC86432u : 0x010203u) << x << "," << y;
        }
    level->Release();
    texture->Release();
}

TEST_F(D3d9Test, StretchRectConvertsBt601LimitedRange)
{
    make_device();
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* level = nullptr;
    ASSERT_NO_FATAL_FAILURE(render_target(16, 4, &texture, &level));

    // Limited-range black and white, the primaries and a mid grey.
    const Yuv colours[][2] = {
        {{16, 128, 128}, {235, 128, 128}},
        {{81, 90, 240}, {145, 54, 34}},    // red, green
        {{41, 240, 110}, {126, 128, 128}}, // blue, grey
    };
    for (auto& pair : colours) {
        SCOPED_TRACE(pair[0].y);
        IDirect3DSurface9* yv12 = surface(16, 4, D3DFMT_YV12);
        fill_yv12(yv12, pair[0], pair[1]);
        ASSERT_EQ(device->StretchRect(yv12, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
        std::vector<uint32_t> px = read(level);
        // Pixels (2,1) and (13,2) sit well away from the colour boundary at x=8, so linear
        // filtering across that edge cannot move them.
        expect_rgb(px[1 * 16 + 2], pair[0]);
        expect_rgb(px[2 * 16 + 13], pair[1]);
        yv12->Release();

        // The same colours as YUY2: Y0 U Y1 V for each pair of pixels.
        IDirect3DSurface9* yuy2 = surface(16, 4, D3DFMT_YUY2);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(yuy2->LockRect(&locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 16; x += 2) {
                const Yuv& c = x < 8 ? pair[0] : pair[1];
                // Two bytes per pixel, so pixel x starts at byte 2*x; each four-byte group carries
                // the shared U and V for pixels x and x+1.
                unsigned char* p = (unsigned char*)locked.pBits + y * locked.Pitch + 2 * x;
                p[0] = (unsigned char)c.y;
                p[1] = (unsigned char)c.u;
                p[2] = (unsigned char)c.y;
                p[3] = (unsigned char)c.v;
            }
        yuy2->UnlockRect();
        ASSERT_EQ(device->StretchRect(yuy2, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
        px = read(level);
        expect_rgb(px[3 * 16 + 1], pair[0]);
        expect_rgb(px[0 * 16 + 14], pair[1]);
        yuy2->Release();
    }
    level->Release();
    texture->Release();
}

TEST_F(D3d9Test, StretchRectScalesIntoTheDestinationRectangleOnly)
{
    make_device();
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* level = nullptr;
    ASSERT_NO_FATAL_FAILURE(render_target(8, 8, &texture, &level));
    device->ColorFill(level, nullptr, D3DCOLOR_XRGB(9, 9, 9));
    IDirect3DSurface9* rgb = surface(4, 2, D3DFMT_X8R8G8B8);
    device->ColorFill(rgb, nullptr, D3DCOLOR_XRGB(250, 20, 10));
    // The 4x2 source is stretched to 4x4 inside x and y from 2 to 5. Only red and blue are checked
    // there; everything outside must keep the 9,9,9 fill.
    RECT dest{2, 2, 6, 6};
    ASSERT_EQ(device->StretchRect(rgb, nullptr, level, &dest, D3DTEXF_LINEAR), D3D_OK);
    std::vector<uint32_t> px = read(level);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            uint32_t p = px[y * 8 + x];
            if (inside) {
                EXPECT_NEAR((int)(p >> 16), 250, 2) << x << "," << y;
                EXPECT_NEAR((int)(p & 0xff), 10, 2) << x << "," << y;
            } else {
                EXPECT_EQ(p, 0x090909u) << x << "," << y;
            }
        }
    // An unscaled copy of the same format is exact.
    RECT one{0, 0, 4, 2};
    // With the same format, no scaling and point filtering, 250,20,10 comes out exactly as
    // 0xFA140A.
    ASSERT_EQ(device->StretchRect(rgb, nullptr, level, &one, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(read(level)[0], 0xFA140Au);
    // A destination rectangle reaching past the 8x8 level is refused.
    RECT bad{0, 0, 9, 9};
    EXPECT_EQ(device->StretchRect(rgb, nullptr, level, &bad, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    // Copying from the render-target level back into the offscreen surface is allowed too.
    EXPECT_EQ(device->StretchRect(level, nullptr, rgb, nullptr, D3DTEXF_LINEAR), D3D_OK);
    rgb->Release();
    level->Release();
    texture->Release();
}

TEST_F(D3d9Test, StatesAreStoredAndDrawingNeedsAScene)
{
    make_device();
    DWORD value = 0;
    EXPECT_EQ(device->GetRenderState(D3DRS_CULLMODE, &value), D3D_OK);
    // Defaults: culling of counter-clockwise triangles and point magnification, which later tests
    // rely on.
    EXPECT_EQ(value, (DWORD)D3DCULL_CCW);
    EXPECT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    EXPECT_EQ(device->GetRenderState(D3DRS_CULLMODE, &value), D3D_OK);
    EXPECT_EQ(value, (DWORD)D3DCULL_NONE);
    EXPECT_EQ(device->GetSamplerState(0, D3DSAMP_MAGFILTER, &value), D3D_OK);
    EXPECT_EQ(value, (DWORD)D3DTEXF_POINT);
    EXPECT_EQ(device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
    EXPECT_EQ(device->GetSamplerState(0, D3DSAMP_MAGFILTER, &value), D3D_OK);
    EXPECT_EQ(value, (DWORD)D3DTEXF_LINEAR);
    EXPECT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), D3D_OK);
    EXPECT_EQ(device->GetFVF(&value), D3D_OK);
    // GetFVF returns the combined flags that SetFVF was given.
    EXPECT_EQ(value, 0x104u);

    // Drawing and EndScene both require an open scene, and BeginScene cannot be nested; even
    // inside a scene, drawing fails with no stream source set.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "outside a scene";
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL) << "no stream";
    EXPECT_EQ(device->EndScene(), D3D_OK);
    // The parameters from windowed() request no depth buffer, so a clear that includes the
    // Z-buffer is refused while a target-only clear succeeds.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

} // namespace

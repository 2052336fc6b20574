// Drawing and presenting on the Direct3D 9 stand-in, into windows of the memory display: the
// platform's pixel-centre rules for the textured quad, the stretch onto the client area, and
// the same pixels whether or not the scene had to be put into the back buffer first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/test_hooks.h"
#include "platform/windows.h"

namespace
{

const int BACK_W = 8, BACK_H = 4;

struct Vertex {
    float x, y, z, rhw, u, v;
};

static uint32_t texel(int x, int y)
{
    return 0xFF000000u | (uint32_t)(20 * x + 10) << 16 | (uint32_t)(40 * y + 20) << 8 | 77u;
}

// What the platform's rules give for back-buffer pixel (bx, by) under a quad spanning x0..x1 and
// y0..y1 with texture coordinates 0..1, sampled bilinearly with clamping: pixel centres at
// integer coordinates, left/top edges inclusive.
static uint32_t expected_back(int bx, int by, double x0, double x1, double y0, double y1, bool linear)
{
    if (bx < x0 || bx >= x1 || by < y0 || by >= y1)
        return 0; // the clear colour
    double u = (bx - x0) / (x1 - x0), v = (by - y0) / (y1 - y0);
    auto sample = [&](int channel) {
        auto at = [&](int x, int y) {
            x = std::clamp(x, 0, BACK_W - 1);
            y = std::clamp(y, 0, BACK_H - 1);
            return (double)((texel(x, y) >> channel) & 0xff);
        };
        if (!linear)
            return at((int)std::floor(u * BACK_W), (int)std::floor(v * BACK_H));
        double s = u * BACK_W - 0.5, t = v * BACK_H - 0.5;
        int i = (int)std::floor(s), j = (int)std::floor(t);
        double fs = s - i, ft = t - j;
        double top = at(i, j) * (1 - fs) + at(i + 1, j) * fs;
        double bottom = at(i, j + 1) * (1 - fs) + at(i + 1, j + 1) * fs;
        return top * (1 - ft) + bottom * ft;
    };
    return (uint32_t)std::lround(sample(16)) << 16 | (uint32_t)std::lround(sample(8)) << 8 |
           (uint32_t)std::lround(sample(0));
}

static void expect_near(uint32_t got, uint32_t want, int x, int y)
{
    for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR((int)((got >> shift) & 0xff), (int)((want >> shift) & 0xff), 2)
            << "pixel " << x << "," << y << " got " << std::hex << got << " want " << want;
}

struct Frame {
    int width = 0, height = 0, count = 0;
    std::vector<uint32_t> pixels;
    static void observe(void* context, HWND, int y, int rows, int width, int height, const void* bgrx,
                        int pitch)
    {
        Frame* f = (Frame*)context;
        f->width = width;
        f->height = height;
        f->pixels.resize((size_t)width * height);
        for (int r = 0; r < rows; r++)
            for (int x = 0; x < width; x++)
                f->pixels[(size_t)(y + r) * width + x] =
                    ((const uint32_t*)((const char*)bgrx + (size_t)r * pitch))[x] & 0xFFFFFFu;
        if (y + rows == height)
            f->count++;
    }
    uint32_t at(int x, int y) const
    {
        return pixels[(size_t)y * width + x];
    }
};

class D3d9PresentTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        test_use_memory_display();
        d3d9_test_set_vblank_hz(0);
        d3d9_test_set_adapters(nullptr, -1);
        d3d9_test_set_present_observer(&Frame::observe, &frame);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "QvD3d9PresentTest";
        RegisterClassExA(&wc);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override
    {
        d3d9_test_set_present_observer(nullptr, nullptr);
        if (texture)
            texture->Release();
        if (quad)
            quad->Release();
        if (device)
            device->Release();
        d3d->Release();
        if (window)
            DestroyWindow(window);
    }
    void open(int client_width, int client_height)
    {
        open_sized(client_width, client_height, BACK_W, BACK_H, BACK_W, BACK_H, texel);
    }
    // A window of the client size with a device of the back buffer size, and a texture of
    // `texture_width` x `texture_height` filled by `fill`.
    void open_sized(int client_width, int client_height, int back_width, int back_height, int texture_width,
                    int texture_height, uint32_t (*fill)(int x, int y))
    {
        window = CreateWindowExA(0, "QvD3d9PresentTest", "", WS_POPUP | WS_VISIBLE, 0, 0, client_width,
                                 client_height, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        test_pump_until_idle();
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = back_width;
        p.BackBufferHeight = back_height;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x54, &p, &device), D3D_OK);
        ASSERT_EQ(device->CreateTexture(texture_width, texture_height, 1, D3DUSAGE_RENDERTARGET,
                                        D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
                  D3D_OK);
        IDirect3DSurface9* level = nullptr;
        texture->GetSurfaceLevel(0, &level);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < texture_height; y++)
            for (int x = 0; x < texture_width; x++)
                ((uint32_t*)((char*)locked.pBits + y * locked.Pitch))[x] = fill(x, y);
        level->UnlockRect();
        level->Release();
        ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(Vertex), 0, 0x104, D3DPOOL_DEFAULT, &quad, nullptr),
                  D3D_OK);
    }
    // The strip top left, top right, bottom left, bottom right (or the order given).
    void set_quad(float x0, float x1, float y0, float y1, const int order[4] = nullptr)
    {
        const Vertex corners[4] = {
            {x0, y0, 1, 1, 0, 0}, {x1, y0, 1, 1, 1, 0}, {x0, y1, 1, 1, 0, 1}, {x1, y1, 1, 1, 1, 1}};
        const int strip[4] = {0, 1, 2, 3};
        if (!order)
            order = strip;
        void* data = nullptr;
        ASSERT_EQ(quad->Lock(0, 0, &data, 0), D3D_OK);
        for (int i = 0; i < 4; i++)
            ((Vertex*)data)[i] = corners[order[i]];
        quad->Unlock();
    }
    HRESULT draw(DWORD filter = D3DTEXF_LINEAR)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        device->SetTexture(0, texture);
        device->SetStreamSource(0, quad, 0, sizeof(Vertex));
        HRESULT hr = device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        device->EndScene();
        return hr;
    }
    void present()
    {
        int before = frame.count;
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(frame.count, before + 1);
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* quad = nullptr;
    HWND window = nullptr;
    Frame frame;
};

TEST_F(D3d9PresentTest, TheQuadFollowsThePixelCentreRules)
{
    open(BACK_W, BACK_H);
    // The renderer's quad: half a pixel outside left and right, half a pixel inside top and
    // bottom, so the top row of the back buffer is not covered.
    set_quad(-0.5f, BACK_W + 0.5f, 0.5f, BACK_H - 0.5f);
    ASSERT_EQ(draw(), D3D_OK);
    present();
    for (int y = 0; y < BACK_H; y++)
        for (int x = 0; x < BACK_W; x++)
            expect_near(frame.at(x, y), expected_back(x, y, -0.5, BACK_W + 0.5, 0.5, BACK_H - 0.5, true), x,
                        y);
    EXPECT_EQ(frame.at(3, 0), 0u);

    // The texel-exact quad, point sampled: the texture itself.
    set_quad(-0.5f, BACK_W - 0.5f, -0.5f, BACK_H - 0.5f);
    ASSERT_EQ(draw(D3DTEXF_POINT), D3D_OK);
    present();
    for (int y = 0; y < BACK_H; y++)
        for (int x = 0; x < BACK_W; x++)
            EXPECT_EQ(frame.at(x, y), texel(x, y) & 0xFFFFFFu) << x << "," << y;

    // The window shows what was presented.
    uint32_t shown = 0;
    test_read_pixels(window, 5, 2, 1, 1, &shown);
    EXPECT_EQ(shown & 0xFFFFFFu, texel(5, 2) & 0xFFFFFFu);
}

TEST_F(D3d9PresentTest, TheBackBufferIsStretchedOverTheClientArea)
{
    open(5, 3);
    set_quad(-0.5f, BACK_W + 0.5f, 0.5f, BACK_H - 0.5f);
    ASSERT_EQ(draw(), D3D_OK);
    present();
    ASSERT_EQ(frame.width, 5);
    ASSERT_EQ(frame.height, 3);
    // Each client pixel takes the back-buffer pixel under its centre.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
            int bx = (2 * x + 1) * BACK_W / 10, by = (2 * y + 1) * BACK_H / 6;
            expect_near(frame.at(x, y), expected_back(bx, by, -0.5, BACK_W + 0.5, 0.5, BACK_H - 0.5, true), x,
                        y);
        }
}

// The sampling of a scene is worked out once for a window size and quad and reused: a resize
// between presents, or another quad, must be sampled anew.
TEST_F(D3d9PresentTest, AResizeOrAnotherQuadBetweenPresentsIsSampledAnew)
{
    open(13, 7);
    set_quad(-0.5f, BACK_W + 0.5f, 0.5f, BACK_H - 0.5f);
    ASSERT_EQ(draw(), D3D_OK);
    present();
    ASSERT_EQ(frame.width, 13);
    // Wider than eight pixels: the vector loops sample repeated and skipped texels too.
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 13; x++) {
            int bx = (2 * x + 1) * BACK_W / 26, by = (2 * y + 1) * BACK_H / 14;
            expect_near(frame.at(x, y), expected_back(bx, by, -0.5, BACK_W + 0.5, 0.5, BACK_H - 0.5, true), x,
                        y);
        }
    // Only the width changes, then only the height.
    for (int height : {7, 3}) {
        ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 5, height, SWP_NOMOVE | SWP_NOZORDER));
        test_pump_until_idle();
        ASSERT_EQ(draw(), D3D_OK);
        present();
        ASSERT_EQ(frame.width, 5);
        ASSERT_EQ(frame.height, height);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < 5; x++) {
                int bx = (2 * x + 1) * BACK_W / 10, by = (2 * y + 1) * BACK_H / (2 * height);
                expect_near(frame.at(x, y),
                            expected_back(bx, by, -0.5, BACK_W + 0.5, 0.5, BACK_H - 0.5, true), x, y);
            }
    }
    set_quad(-0.5f, BACK_W - 0.5f, -0.5f, BACK_H - 0.5f);
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, BACK_W, BACK_H, SWP_NOMOVE | SWP_NOZORDER));
    test_pump_until_idle();
    ASSERT_EQ(draw(D3DTEXF_POINT), D3D_OK);
    present();
    for (int y = 0; y < BACK_H; y++)
        for (int x = 0; x < BACK_W; x++)
            EXPECT_EQ(frame.at(x, y), texel(x, y) & 0xFFFFFFu) << x << "," << y;
}

// A row wide enough for the vector loops, stretched at scales that take each of their ways of
// fetching texel pairs: neighbours in order (1), pairs picked out of a run of 17 texels (from
// about a half up, repeats included) and pairs fetched one by one (under a half).
TEST_F(D3d9PresentTest, AWideRowIsSampledAtEveryScale)
{
    const int TW = 160, TH = 2;
    auto wide = [](int x, int y) {
        return 0xFF000000u | (uint32_t)((29 * x + 7 * y) & 0xff) << 16 |
               (uint32_t)((3 * x * x + 5 * y) & 0xff) << 8 | (uint32_t)((255 - 13 * x) & 0xff);
    };
    for (int client_w : {56, 88, 136, 160, 208, 400}) {
        SCOPED_TRACE(client_w);
        ASSERT_NO_FATAL_FAILURE(open_sized(client_w, TH, client_w, TH, TW, TH, wide));
        set_quad(-0.5f, client_w - 0.5f, -0.5f, TH - 0.5f);
        ASSERT_EQ(draw(), D3D_OK);
        present();
        ASSERT_EQ(frame.width, client_w);
        for (int y = 0; y < TH; y++)
            for (int x = 0; x < client_w; x++) {
                // The texel centres: each row is its own texture row, the columns blend two.
                double s = (x + 0.5) / client_w * TW - 0.5;
                int i = (int)std::floor(s);
                double f = s - i;
                uint32_t a = wide(std::clamp(i, 0, TW - 1), y), b = wide(std::clamp(i + 1, 0, TW - 1), y);
                uint32_t want = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    want |= (uint32_t)std::lround(((a >> shift) & 0xff) * (1 - f) + ((b >> shift) & 0xff) * f)
                            << shift;
                expect_near(frame.at(x, y), want, x, y);
            }
        texture->Release(), quad->Release(), device->Release();
        texture = nullptr, quad = nullptr, device = nullptr;
        DestroyWindow(window);
        window = nullptr;
    }
}

TEST_F(D3d9PresentTest, WritingTheTextureBeforeThePresentKeepsTheDrawnPixels)
{
    for (int size : {0, 1}) {
        SCOPED_TRACE(size);
        open(size ? 13 : BACK_W, size ? 7 : BACK_H);
        set_quad(-0.5f, BACK_W + 0.5f, 0.5f, BACK_H - 0.5f);
        ASSERT_EQ(draw(), D3D_OK);
        present();
        std::vector<uint32_t> direct = frame.pixels;

        ASSERT_EQ(draw(), D3D_OK);
        IDirect3DSurface9* level = nullptr;
        texture->GetSurfaceLevel(0, &level);
        ASSERT_EQ(device->ColorFill(level, nullptr, D3DCOLOR_XRGB(0, 255, 0)), D3D_OK);
        present();
        EXPECT_EQ(frame.pixels, direct) << "the scene shows the texture as it was drawn";

        // The same through a lock of the level: the scene was drawn from the green texture.
        ASSERT_EQ(draw(), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
        memset(locked.pBits, 0x55, (size_t)locked.Pitch * BACK_H);
        level->UnlockRect();
        present();
        EXPECT_EQ(frame.at(1, 2), 0x00FF00u);
        EXPECT_EQ(frame.at(frame.width - 1, frame.height - 1), 0x00FF00u);
        ASSERT_EQ(device->ColorFill(level, nullptr, D3DCOLOR_XRGB(0, 255, 0)), D3D_OK);

        // The next scene samples the filled texture.
        ASSERT_EQ(draw(), D3D_OK);
        present();
        EXPECT_EQ(frame.at(1, 2), 0x00FF00u);
        level->Release();
        TearDown();
        texture = nullptr;
        quad = nullptr;
        device = nullptr;
        window = nullptr;
        SetUp();
    }
}

// A wholly visible client area is drawn straight into the window's store, a partly covered one
// through a picture that is clipped when put: the same pixels either way.
TEST_F(D3d9PresentTest, ACoveredPartKeepsItsPixelsAndTheRestIsAsUncovered)
{
    open(13, 7);
    set_quad(-0.5f, BACK_W + 0.5f, 0.5f, BACK_H - 0.5f);
    ASSERT_EQ(draw(), D3D_OK);
    present();
    std::vector<uint32_t> uncovered = frame.pixels;
    std::vector<uint32_t> shown(13 * 7);
    ASSERT_TRUE(test_read_pixels(window, 0, 0, 13, 7, shown.data()));
    for (size_t i = 0; i < shown.size(); i++)
        ASSERT_EQ(shown[i] & 0xFFFFFFu, uncovered[i]) << "pixel " << i;

    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hbrBackground = green;
    wc.lpszClassName = "QvD3d9PresentCover";
    RegisterClassExA(&wc);
    HWND cover = CreateWindowExA(0, "QvD3d9PresentCover", "", WS_CHILD | WS_VISIBLE, 2, 3, 5, 2, window,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(cover, nullptr);
    test_pump_until_idle();
    ASSERT_EQ(draw(), D3D_OK);
    present();
    EXPECT_EQ(frame.pixels, uncovered) << "the presented picture does not depend on what covers it";
    ASSERT_TRUE(test_read_pixels(window, 0, 0, 13, 7, shown.data()));
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 13; x++) {
            bool covered = x >= 2 && x < 7 && y >= 3 && y < 5;
            EXPECT_EQ(shown[(size_t)y * 13 + x] & 0xFFFFFFu,
                      covered ? 0x00FF00u : uncovered[(size_t)y * 13 + x])
                << x << "," << y;
        }
    DestroyWindow(cover);
    UnregisterClassA("QvD3d9PresentCover", nullptr);
    DeleteObject(green);
}

TEST_F(D3d9PresentTest, PresentWaitsForTheVirtualVerticalBlank)
{
    open(BACK_W, BACK_H);
    d3d9_test_set_vblank_hz(100);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; i++)
        present();
    d3d9_test_set_vblank_hz(0);
    // Three blanks of 10 ms each lie between the start and the end; more is fine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// The scan the device reports follows the blanks that presents wait for: right after a present
// returns the display is in its blank or near its top, and the scan then moves down the mode's
// lines. Without blanks there is no scan to report.
TEST_F(D3d9PresentTest, TheScanFollowsTheBlanksPresentsWaitFor)
{
    open(BACK_W, BACK_H);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_NE(caps.Caps & D3DCAPS_READ_SCANLINE, 0u);
    D3DDISPLAYMODE mode{};
    D3DRASTER_STATUS scan{};
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.RefreshRate, 0u);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_GT(mode.Height, 0u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(device->GetRasterStatus(0, &scan), D3DERR_INVALIDCALL) << "no blanks";
    EXPECT_EQ(device->GetDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetDisplayMode(0, nullptr), D3DERR_INVALIDCALL);

    d3d9_test_set_vblank_hz(2); // a blank every 500 ms
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.RefreshRate, 2u);
    EXPECT_EQ(device->GetRasterStatus(1, &scan), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetRasterStatus(0, nullptr), D3DERR_INVALIDCALL);
    present(); // returns as a blank begins
    ASSERT_EQ(device->GetRasterStatus(0, &scan), D3D_OK);
    // A quarter of the period leaves a busy machine room to get here.
    EXPECT_TRUE(scan.InVBlank || scan.ScanLine < mode.Height / 4) << scan.ScanLine;
    // The scan moves down: half way within the period.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    UINT lowest = 0;
    while (lowest < mode.Height / 2 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(device->GetRasterStatus(0, &scan), D3D_OK);
        EXPECT_LT(scan.ScanLine, mode.Height);
        lowest = std::max(lowest, scan.InVBlank ? 0u : scan.ScanLine);
    }
    EXPECT_GE(lowest, mode.Height / 2);
    d3d9_test_set_vblank_hz(0);
}

TEST_F(D3d9PresentTest, CullingAndMalformedStrips)
{
    open(BACK_W, BACK_H);
    // Counter-clockwise on the screen: culled by the default cull mode, drawn without culling.
    const int reversed[4] = {1, 0, 3, 2};
    set_quad(-0.5f, BACK_W - 0.5f, -0.5f, BACK_H - 0.5f, reversed);
    ASSERT_EQ(draw(D3DTEXF_POINT), D3D_OK);
    present();
    EXPECT_EQ(frame.at(4, 2), 0u);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(draw(D3DTEXF_POINT), D3D_OK);
    present();
    EXPECT_EQ(frame.at(4, 2), texel(4, 2) & 0xFFFFFFu);

    // Two corners swapped: no rectangle.
    const int bow_tie[4] = {0, 3, 2, 1};
    set_quad(0, 4, 0, 2, bow_tie);
    EXPECT_EQ(draw(), D3DERR_INVALIDCALL);
    set_quad(0, NAN, 0, 2);
    EXPECT_EQ(draw(), D3DERR_INVALIDCALL);
    set_quad(-INFINITY, 4, 0, 2);
    EXPECT_EQ(draw(), D3DERR_INVALIDCALL);
    // Far beyond the back buffer is still a rectangle: it covers all of it.
    set_quad(-1e30f, 1e30f, -1e30f, 1e30f);
    EXPECT_EQ(draw(D3DTEXF_POINT), D3D_OK);
    present();
    EXPECT_EQ(device->Present(nullptr, nullptr, window, nullptr), D3DERR_INVALIDCALL);
}

} // namespace

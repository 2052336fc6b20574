// YV12 pictures on the Direct3D 9 stand-in: the colour matrices a surface declares, the stretch
// over a whole texture level that is kept until its pixels are needed, and the present that
// converts and scales such a picture into the window in one pass with the pixels of the two
// passes it replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_objects.h"
#include "platform/test_hooks.h"
#include "platform/windows.h"

namespace
{

struct Yuv {
    int y, u, v;
};

struct Matrix {
    const char* name;
    int number; // H.273
    double kr, kb;
};
const Matrix MATRICES[] = {
    {"BT.601", 6, 0.299, 0.114},     {"BT.709", 1, 0.2126, 0.0722}, {"BT.2020", 9, 0.2627, 0.0593},
    {"SMPTE 240M", 7, 0.212, 0.087}, {"unknown", 3, 0.299, 0.114}, // read as BT.601
};

// The exact colour of a YUV value, 0-255 per channel unrounded.
static void exact_rgb(Yuv c, const Matrix& m, int full, double rgb[3])
{
    const double kg = 1 - m.kr - m.kb;
    const double y = full ? c.y / 255.0 : (c.y - 16) / 219.0;
    const double pb = full ? (c.u - 128) / 255.0 : (c.u - 128) / 224.0;
    const double pr = full ? (c.v - 128) / 255.0 : (c.v - 128) / 224.0;
    const double r = y + 2 * (1 - m.kr) * pr;
    const double b = y + 2 * (1 - m.kb) * pb;
    const double g = (y - m.kr * r - m.kb * b) / kg;
    rgb[0] = std::clamp(r * 255, 0.0, 255.0);
    rgb[1] = std::clamp(g * 255, 0.0, 255.0);
    rgb[2] = std::clamp(b * 255, 0.0, 255.0);
}

// The YUV coding of an RGB colour under a matrix and range: the colour bars of a stream.
static Yuv code(double r, double g, double b, const Matrix& m, int full)
{
    r /= 255, g /= 255, b /= 255;
    const double y = m.kr * r + (1 - m.kr - m.kb) * g + m.kb * b;
    const double pb = (b - y) / (2 * (1 - m.kb)), pr = (r - y) / (2 * (1 - m.kr));
    auto level = [](double v) { return (int)std::clamp(std::lround(v), 0L, 255L); };
    if (full)
        return {level(y * 255), level(128 + pb * 255), level(128 + pr * 255)};
    return {level(16 + y * 219), level(128 + pb * 224), level(128 + pr * 224)};
}

static void expect_colour(uint32_t pixel, const double rgb[3], double tolerance, const char* what)
{
    EXPECT_NEAR((pixel >> 16) & 0xff, rgb[0], tolerance) << what << " " << std::hex << pixel;
    EXPECT_NEAR((pixel >> 8) & 0xff, rgb[1], tolerance) << what << " " << std::hex << pixel;
    EXPECT_NEAR(pixel & 0xff, rgb[2], tolerance) << what << " " << std::hex << pixel;
}

// The row converter against the exact colours, for every matrix and both ranges, over rows long
// enough for the wide loop and its tail; extreme values saturate.
TEST(D3d9Yuv, RowsConvertWithTheMatrixAndRangeTheyAreCodedIn)
{
    const int count = 37;
    std::vector<uint8_t> y(count), u(count / 2 + 1), v(count / 2 + 1);
    uint32_t seed = 5;
    auto next = [&] { return (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24); };
    for (int round = 0; round < 20; round++) {
        for (auto& s : y)
            s = next();
        for (size_t i = 0; i < u.size(); i++)
            u[i] = next(), v[i] = next();
        y[0] = 0, y[1] = 255, u[0] = 0, v[0] = 255;
        for (const Matrix& m : MATRICES)
            for (int full : {0, 1}) {
                const D3d9YuvColour colour{m.number, full};
                D3d9YuvCoefficients k;
                d3d9_yuv_coefficients(&colour, &k);
                std::vector<uint32_t> out(count + 1, 0x12345678u);
                d3d9_yuv_row_to_bgrx(out.data(), y.data(), u.data(), v.data(), count, &k);
                for (int x = 0; x < count; x++) {
                    double rgb[3];
                    exact_rgb({y[x], u[x / 2], v[x / 2]}, m, full, rgb);
                    SCOPED_TRACE(std::string(m.name) + (full ? " full" : " limited") + " x " +
                                 std::to_string(x));
                    expect_colour(out[x], rgb, 1.0, "");
                    ASSERT_EQ(out[x] >> 24, 0xffu);
                }
                EXPECT_EQ(out[count], 0x12345678u) << "nothing written past the row";
            }
    }
}

// The largest difference of one colour channel between two pictures of one size; `at` (when
// given) gets the pixel where it is.
int worst_channel_difference(const std::vector<uint32_t>& one, const std::vector<uint32_t>& two, size_t* at)
{
    int worst = 0;
    for (size_t i = 0; i < one.size() && i < two.size(); i++)
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs((int)((one[i] >> shift) & 0xff) - (int)((two[i] >> shift) & 0xff));
            if (d > worst) {
                worst = d;
                if (at != nullptr)
                    *at = i;
            }
        }
    return worst;
}

class D3d9YuvDeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        test_use_memory_display();
        d3d9_test_set_vblank_hz(0);
        d3d9_test_set_adapters(nullptr, -1);
        live_before = d3d9_test_live_objects();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override
    {
        d3d9_test_set_present_observer(nullptr, nullptr);
        if (level)
            level->Release();
        if (texture)
            texture->Release();
        if (quad)
            quad->Release();
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        d3d->Release();
        EXPECT_EQ(d3d9_test_live_objects(), live_before);
        if (window)
            DestroyWindow(window);
    }
    // A device whose back buffer is back_w x back_h, presenting into a window of client_w x
    // client_h, with a render-target texture of tex_w x tex_h and its level.
    // Releases what open made, for the next case of a table; the device must be the last user.
    void close()
    {
        level->Release(), texture->Release(), quad->Release();
        level = nullptr, texture = nullptr, quad = nullptr;
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
        DestroyWindow(window);
        window = nullptr;
    }
    void open(int back_w, int back_h, int tex_w, int tex_h, int client_w = 64, int client_h = 32)
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "QvD3d9YuvTest";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "QvD3d9YuvTest", "", WS_POPUP | WS_VISIBLE, 0, 0, client_w, client_h,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        test_pump_until_idle();
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = back_w;
        p.BackBufferHeight = back_h;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        p.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x54, &p, &device), D3D_OK);
        ASSERT_EQ(device->CreateTexture(tex_w, tex_h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                        D3DPOOL_DEFAULT, &texture, nullptr),
                  D3D_OK);
        ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
        ASSERT_EQ(device->CreateVertexBuffer(96, 0, 0x104, D3DPOOL_DEFAULT, &quad, nullptr), D3D_OK);
        // The renderer's quad: each pixel centre on a texel centre.
        const float w = (float)back_w, h = (float)back_h;
        const float v[4][6] = {{-0.5f, -0.5f, 1, 1, 0, 0},
                               {w - 0.5f, -0.5f, 1, 1, 1, 0},
                               {-0.5f, h - 0.5f, 1, 1, 0, 1},
                               {w - 0.5f, h - 0.5f, 1, 1, 1, 1}};
        void* data = nullptr;
        ASSERT_EQ(quad->Lock(0, 0, &data, 0), D3D_OK);
        memcpy(data, v, sizeof v);
        quad->Unlock();
    }
    IDirect3DSurface9* yv12(int width, int height)
    {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(width, height, D3DFMT_YV12, D3DPOOL_DEFAULT, &s, nullptr),
            D3D_OK);
        return s;
    }
    // Fills a YV12 surface: `pick` gives the colour of each 2 x 2 block.
    template <typename Pick> static void fill(IDirect3DSurface9* s, DWORD flags, Pick pick)
    {
        D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(s->LockRect(&locked, nullptr, flags), D3D_OK);
        unsigned char* y = (unsigned char*)locked.pBits;
        const int p = locked.Pitch;
        unsigned char* v = y + desc.Height * p;
        unsigned char* u = v + (desc.Height / 2) * (p / 2);
        for (UINT row = 0; row < desc.Height; row++)
            for (UINT x = 0; x < desc.Width; x++)
                y[row * p + x] = (unsigned char)pick(x / 2, row / 2).y;
        for (UINT row = 0; row < desc.Height / 2; row++)
            for (UINT x = 0; x < desc.Width / 2; x++) {
                u[row * (p / 2) + x] = (unsigned char)pick(x, row).u;
                v[row * (p / 2) + x] = (unsigned char)pick(x, row).v;
            }
        s->UnlockRect();
    }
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
                    ((const uint32_t*)((const char*)locked.pBits + y * locked.Pitch))[x];
        s->UnlockRect();
        return out;
    }
    // Draws the texture over the whole back buffer and presents it; the frame the window got.
    std::vector<uint32_t> present()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        device->SetTexture(0, texture);
        device->SetStreamSource(0, quad, 0, 24);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        device->EndScene();
        frame.clear();
        d3d9_test_set_present_observer(&observe, this);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        d3d9_test_set_present_observer(nullptr, nullptr);
        return frame;
    }
    static void observe(void* context, HWND, int y, int rows, int width, int height, const void* bgrx,
                        int pitch)
    {
        D3d9YuvDeviceTest* t = (D3d9YuvDeviceTest*)context;
        t->frame.resize((size_t)width * height);
        t->frame_width = width;
        for (int r = 0; r < rows; r++)
            memcpy(&t->frame[(size_t)(y + r) * width], (const char*)bgrx + (size_t)r * pitch,
                   (size_t)width * 4);
    }

    int live_before = 0;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* level = nullptr;
    IDirect3DVertexBuffer9* quad = nullptr;
    HWND window = nullptr;
    std::vector<uint32_t> frame;
    int frame_width = 0;
};

// Colour bars coded in each matrix and range come out as the bars' colours, through a stretch
// done at once (into part of the level) and through one kept and then read.
TEST_F(D3d9YuvDeviceTest, ColourBarsComeOutInTheColoursTheirSurfaceDeclares)
{
    ASSERT_NO_FATAL_FAILURE(open(16, 8, 16, 8));
    const double bars[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {180, 180, 16}};
    for (const Matrix& m : MATRICES)
        for (int full : {0, 1})
            for (const auto& bar : bars) {
                SCOPED_TRACE(std::string(m.name) + (full ? " full" : " limited"));
                const Yuv c = code(bar[0], bar[1], bar[2], m, full);
                IDirect3DSurface9* s = yv12(16, 8);
                fill(s, 0, [&](int, int) { return c; });
                const D3d9YuvColour colour{m.number, full};
                ASSERT_EQ(s->SetPrivateData(D3D9_GUID_YUV_COLOUR, &colour, sizeof colour, 0), D3D_OK);
                const RECT part{0, 0, 16, 4};
                ASSERT_EQ(device->StretchRect(s, nullptr, level, &part, D3DTEXF_LINEAR), D3D_OK);
                expect_colour(read(level)[2 * 16 + 5], bar, 4, "done at once");
                ASSERT_EQ(device->StretchRect(s, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
                expect_colour(read(level)[6 * 16 + 9], bar, 4, "kept, then read");
                ASSERT_EQ(device->StretchRect(s, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
                std::vector<uint32_t> shown = present();
                ASSERT_FALSE(shown.empty());
                expect_colour(shown[10 * frame_width + 30], bar, 4, "presented in one pass");
                s->Release();
            }
    // Without the private data, and with data of another kind: BT.601 limited range.
    IDirect3DSurface9* s = yv12(16, 8);
    const Yuv red601 = code(255, 0, 0, MATRICES[0], 0);
    fill(s, 0, [&](int, int) { return red601; });
    D3d9YuvColour colour{};
    DWORD size = sizeof colour;
    EXPECT_EQ(s->GetPrivateData(D3D9_GUID_YUV_COLOUR, &colour, &size), D3D_OK);
    EXPECT_EQ(colour.matrix, 6);
    EXPECT_EQ(s->SetPrivateData(D3D9_GUID_YUV_COLOUR, &colour, 3, 0), D3DERR_INVALIDCALL);
    const GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(s->SetPrivateData(other, &colour, sizeof colour, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(s->GetPrivateData(other, &colour, &size), D3DERR_NOTFOUND);
    ASSERT_EQ(device->StretchRect(s, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
    const double red[3] = {255, 0, 0};
    expect_colour(present()[5 * frame_width + 5], red, 4, "undeclared");
    s->Release();
}

// A stretch over the whole level is kept as its source: writing the source with
// D3DLOCK_DISCARD leaves the level the pixels it was stretched from, any other write converts
// them first (and keeps the source's own pixels), and a partial fill of the level keeps the rest.
TEST_F(D3d9YuvDeviceTest, AKeptStretchShowsThePixelsItWasMadeFrom)
{
    ASSERT_NO_FATAL_FAILURE(open(16, 8, 16, 8));
    const Matrix& bt601 = MATRICES[0];
    const Yuv red = code(255, 0, 0, bt601, 0), green = code(0, 255, 0, bt601, 0),
              blue = code(0, 0, 255, bt601, 0);
    const double red_rgb[3] = {255, 0, 0}, green_rgb[3] = {0, 255, 0}, blue_rgb[3] = {0, 0, 255};
    const double white_rgb[3] = {255, 255, 255};
    IDirect3DSurface9* s = yv12(16, 8);
    fill(s, 0, [&](int, int) { return red; });
    ASSERT_EQ(device->StretchRect(s, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);

    fill(s, D3DLOCK_DISCARD, [&](int, int) { return green; });
    expect_colour(present()[10 * frame_width + 10], red_rgb, 4, "presented after a discarding write");
    expect_colour(read(level)[3 * 16 + 3], red_rgb, 4, "read after a discarding write");

    ASSERT_EQ(device->StretchRect(s, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
    expect_colour(present()[10 * frame_width + 10], green_rgb, 4, "the new stretch");
    // A plain lock: the level is done first, and the source keeps what it held.
    D3DLOCKED_RECT locked;
    ASSERT_EQ(s->LockRect(&locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(((unsigned char*)locked.pBits)[5], green.y);
    s->UnlockRect();
    fill(s, 0, [&](int, int) { return blue; });
    expect_colour(read(level)[3 * 16 + 3], green_rgb, 4, "after a plain write");

    ASSERT_EQ(device->StretchRect(s, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
    const RECT left{0, 0, 4, 8};
    ASSERT_EQ(device->ColorFill(level, &left, D3DCOLOR_XRGB(255, 255, 255)), D3D_OK);
    std::vector<uint32_t> texels = read(level);
    expect_colour(texels[2 * 16 + 1], white_rgb, 0, "filled");
    expect_colour(texels[2 * 16 + 12], blue_rgb, 4, "stretched");

    // The source may go before the level: the level keeps what it needs.
    ASSERT_EQ(device->StretchRect(s, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
    s->Release();
    expect_colour(present()[10 * frame_width + 10], blue_rgb, 4, "the source released");
    // And the level may go with a stretch kept (the teardown counts the objects).
    IDirect3DSurface9* again = yv12(16, 8);
    fill(again, 0, [&](int, int) { return red; });
    ASSERT_EQ(device->StretchRect(again, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
    fill(again, D3DLOCK_DISCARD, [&](int, int) { return green; });
    again->Release();
}

// The one-pass present gives the pixels of the two passes it replaces (the stretch into the
// level, then the level sampled into the window), whatever the window's size against the
// picture's, and keeps the picture's edges on the window's edges. The colours are ones a picture
// can hold (YUV outside the RGB cube clips, and clipping before or after the rows are blended
// differs); the two passes round twice, the one pass once, hence a level or two either way.
TEST_F(D3d9YuvDeviceTest, OnePassGivesThePixelsOfTheTwoPasses)
{
    const int pw = 48, ph = 28;
    struct Case {
        int back_w, back_h, client_w, client_h;
    } cases[] = {{48, 28, 48, 28}, {48, 28, 100, 60}, {48, 28, 30, 20}, {96, 56, 77, 41}, {48, 28, 47, 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.client_w) + "x" + std::to_string(c.client_h));
        ASSERT_NO_FATAL_FAILURE(open(c.back_w, c.back_h, pw, ph, c.client_w, c.client_h));
        IDirect3DSurface9* s = yv12(pw, ph);
        // A smooth picture with a frame of its own colour two pixels wide (whole chroma blocks).
        const Yuv top_colour = code(200, 60, 30, MATRICES[1], 0),
                  left_colour = code(30, 200, 60, MATRICES[1], 0);
        auto pick = [&](int bx, int by) {
            if (by == 0)
                return top_colour;
            if (bx == 0)
                return left_colour;
            return code(40 + 7 * bx, 60 + 9 * by, 200 - 6 * bx, MATRICES[1], 0);
        };
        fill(s, 0, pick);
        const D3d9YuvColour colour{1, 0};
        s->SetPrivateData(D3D9_GUID_YUV_COLOUR, &colour, sizeof colour, 0);
        ASSERT_EQ(device->StretchRect(s, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
        const std::vector<uint32_t> one = present();
        read(level); // the stretch is done now: the next present samples the level
        const std::vector<uint32_t> two = present();
        ASSERT_EQ(one.size(), (size_t)c.client_w * c.client_h);
        ASSERT_EQ(two.size(), one.size());
        EXPECT_LE(worst_channel_difference(one, two, nullptr), 3);
        if (c.client_w >= pw) { // not scaled down: the window's first row is the picture's
            double top[3];
            exact_rgb(pick(5, 0), MATRICES[1], 0, top);
            for (int x = 0; x < c.client_w; x++)
                expect_colour(one[x], top, 2, "first row");
        }
        s->Release();
        close();
    }
}

// The same over rows wide enough for the vector loops, with neighbouring columns far apart in
// colour, scaled across into windows from a fifth to two and a half times their width:
// each group of columns, its first texel and the row's end are where the two ways can part
// (under about a quarter the rows are converted whole first, as before).
// The rows keep their height, so that the columns are blended from the rows as they are.
TEST_F(D3d9YuvDeviceTest, OnePassGivesThePixelsOfTheTwoPassesAtEveryScale)
{
    const int pw = 200, ph = 8;
    struct Case {
        int client_w, client_h;
    } cases[] = {{40, ph}, {56, ph}, {110, ph}, {170, ph}, {200, ph}, {260, ph}, {500, ph}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.client_w) + "x" + std::to_string(c.client_h));
        ASSERT_NO_FATAL_FAILURE(open(c.client_w, c.client_h, pw, ph, c.client_w, c.client_h));
        IDirect3DSurface9* s = yv12(pw, ph);
        auto pick = [&](int bx, int by) {
            return code(40 + (37 * bx) % 170, 40 + (53 * bx + 20 * by) % 170, 40 + (29 * bx) % 170,
                        MATRICES[1], 0);
        };
        fill(s, 0, pick);
        const D3d9YuvColour colour{1, 0};
        s->SetPrivateData(D3D9_GUID_YUV_COLOUR, &colour, sizeof colour, 0);
        ASSERT_EQ(device->StretchRect(s, nullptr, level, nullptr, D3DTEXF_LINEAR), D3D_OK);
        const std::vector<uint32_t> one = present();
        read(level);
        const std::vector<uint32_t> two = present();
        ASSERT_EQ(one.size(), (size_t)c.client_w * c.client_h);
        ASSERT_EQ(two.size(), one.size());
        size_t at = 0;
        EXPECT_LE(worst_channel_difference(one, two, &at), 3)
            << "at " << at % c.client_w << "," << at / c.client_w;
        s->Release();
        close();
    }
}

} // namespace

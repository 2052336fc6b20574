// The video renderer on the memory display: pictures of each kind reach the video window with
// their colours and placement; surfaces are sized, reused and filled as the upload rules say;
// creation and destruction succeed and fail cleanly.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "output/video_renderer_record.h"
#include "tests/common/test_support.h"
#include "tests/output/renderer_test_support.h"

namespace
{

const Rgb RED_ISH{200, 40, 40};
const Rgb SKY{30, 160, 220};
const Rgb BLACK{0, 0, 0};

struct KindCase {
    const char* name;
    int kind;
};
const KindCase KINDS[] = {{"YV12", PICTURE_YV12}, {"YUY2", PICTURE_YUY2}, {"RGB32", PICTURE_RGB32}};

// Waits (generously) until `holds` does, yielding meanwhile; false when it never did.
bool spin_until(const std::function<bool()>& holds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Until the render thread waits for a request with nothing asked for.
bool wait_render_thread_idle(VideoRenderer* renderer)
{
    return spin_until([&] { return present_event_has_waiter(renderer->present_event) != 0; });
}

int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Has the recorder keep in *drawn_ns when the last present began to put its picture up.
void record_when_drawn(FrameRecorder* recorder, std::atomic<int64_t>* drawn_ns)
{
    recorder->on_band = [drawn_ns](int y) {
        if (y == 0)
            *drawn_ns = steady_now_ns();
    };
}

TEST_F(RendererTest, PicturesOfEachKindShowTheirColoursInTheVideoWindow)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    for (const KindCase& k : KINDS) {
        SCOPED_TRACE(k.name);
        PictureBuffer* picture = make_picture(k.kind, 64, 32, RED_ISH, SKY);
        RECT source{0, 0, 64, 32};
        ASSERT_EQ(renderer_draw_picture(renderer, nullptr, picture, &source), 1);
        present_and_wait(renderer);
        // Left and right halves, away from the seam where the halves blend.
        EXPECT_TRUE(near_rgb(window_pixel(60, 90), RED_ISH)) << std::hex << window_pixel(60, 90);
        EXPECT_TRUE(near_rgb(window_pixel(260, 90), SKY)) << std::hex << window_pixel(260, 90);
        EXPECT_TRUE(near_rgb(window_pixel(5, 170), RED_ISH)) << std::hex << window_pixel(5, 170);
        // What the device handed over is what the window shows.
        EXPECT_EQ(recorder.pixel(260, 90), window_pixel(260, 90));
        picture_buffer_free(picture);
    }
    EXPECT_EQ(renderer_destroy(renderer), 1);
}

// Every pixel of the window comes from the picture: the first and last rows and columns show
// the picture's own edges, whatever the window's size against the monitor's.
TEST_F(RendererTest, TheWindowsEdgesShowThePicturesEdges)
{
    const int video_w = 352, video_h = 288;
    VideoRenderer* renderer = renderer_create(video, 0, video_w, video_h);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* picture = make_framed_picture(video_w, video_h);
    ASSERT_NE(picture, nullptr);
    const int sizes[][2] = {{640, 360}, {720, 576}, {1280, 720}, {1918, 1078}, {1920, 1080}, {352, 288}};
    for (auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER));
        ASSERT_TRUE(SetWindowPos(video, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER));
        test_pump_until_idle();
        ASSERT_EQ(renderer_draw_picture(renderer, nullptr, picture, nullptr), 1);
        present_and_wait(renderer);
        ASSERT_EQ(recorder.width, w);
        ASSERT_EQ(recorder.height, h);
        int black = 0, top_off = 0, bottom_off = 0, left_off = 0, right_off = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                black += recorder.pixel(x, y) == 0;
        for (int x = 0; x < w; x++) {
            top_off += !near_rgb(recorder.pixel(x, 0), EDGE_TOP, 1);
            bottom_off += !near_rgb(recorder.pixel(x, h - 1), EDGE_BOTTOM, 1);
        }
        // Along the columns, away from the corners where a column meets the rows.
        for (int y = h / 8; y < h - h / 8; y++) {
            left_off += !near_rgb(recorder.pixel(0, y), EDGE_LEFT, 1);
            right_off += !near_rgb(recorder.pixel(w - 1, y), EDGE_RIGHT, 1);
        }
        EXPECT_EQ(black, 0) << "pixels not drawn from the picture";
        EXPECT_EQ(top_off, 0) << "first row, e.g. " << std::hex << recorder.pixel(w / 2, 0);
        EXPECT_EQ(bottom_off, 0) << "last row, e.g. " << std::hex << recorder.pixel(w / 2, h - 1);
        EXPECT_EQ(left_off, 0) << "first column, e.g. " << std::hex << recorder.pixel(0, h / 2);
        EXPECT_EQ(right_off, 0) << "last column, e.g. " << std::hex << recorder.pixel(w - 1, h / 2);
        EXPECT_EQ(window_pixel(w / 2, 0), recorder.pixel(w / 2, 0)) << "the window shows what was presented";
    }
    picture_buffer_free(picture);
    renderer_destroy(renderer);
}

TEST_F(RendererTest, DestinationRectangleGetsThePictureAndTheRestIsBlack)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    for (const KindCase& k : KINDS) {
        SCOPED_TRACE(k.name);
        PictureBuffer* picture = make_picture(k.kind, 64, 32, SKY, SKY);
        renderer_clear(renderer, nullptr, D3DCOLOR_XRGB(255, 255, 255));
        RECT dest{16, 8, 48, 24}; // the middle of the texture: x 80 to 240, y 45 to 135 in the window
        ASSERT_EQ(renderer_draw_picture(renderer, &dest, picture, nullptr), 1);
        present_and_wait(renderer);
        EXPECT_TRUE(near_rgb(window_pixel(160, 90), SKY));
        EXPECT_TRUE(near_rgb(window_pixel(90, 55), SKY));
        EXPECT_TRUE(near_rgb(window_pixel(230, 125), SKY));
        const int outside[][2] = {{10, 10}, {70, 90}, {250, 90}, {160, 30}, {160, 150}, {310, 175}};
        for (auto& p : outside)
            EXPECT_EQ(window_pixel(p[0], p[1]), 0u) << p[0] << "," << p[1];
        picture_buffer_free(picture);
    }
    renderer_destroy(renderer);
}

TEST_F(RendererTest, ClearedRendererPresentsBlackAndARepaintShowsTheLastPictureAgain)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* picture = make_picture(PICTURE_YV12, 64, 32, RED_ISH, SKY);
    renderer_draw_picture(renderer, nullptr, picture, nullptr);
    present_and_wait(renderer);
    std::vector<uint32_t> first = recorder.last;
    present_and_wait(renderer); // a repaint: no new composition
    EXPECT_EQ(recorder.last, first);
    EXPECT_TRUE(near_rgb(window_pixel(60, 90), RED_ISH));

    ASSERT_EQ(renderer_clear(renderer, nullptr, 0), 1);
    present_and_wait(renderer);
    for (int y = 0; y < client_height; y += 17)
        for (int x = 0; x < client_width; x += 23)
            ASSERT_EQ(window_pixel(x, y), 0u) << x << "," << y;
    picture_buffer_free(picture);
    renderer_destroy(renderer);
}

TEST_F(RendererTest, ASiblingAboveTheVideoWindowKeepsItsPixels)
{
    HWND sibling = CreateWindowExA(0, "QvRendererTestTop", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 20,
                                   20, 80, 40, top, nullptr, nullptr, nullptr);
    ASSERT_NE(sibling, nullptr);
    SetWindowPos(sibling, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    test_pump_until_idle();
    const Rgb background{10, 20, 30};
    ASSERT_TRUE(near_rgb(window_pixel(50, 40), background, 0));

    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* picture = make_picture(PICTURE_RGB32, 64, 32, SKY, SKY);
    renderer_draw_picture(renderer, nullptr, picture, nullptr);
    present_and_wait(renderer);
    EXPECT_TRUE(near_rgb(window_pixel(50, 40), background, 0)) << std::hex << window_pixel(50, 40);
    EXPECT_TRUE(near_rgb(window_pixel(99, 59), background, 0));
    EXPECT_TRUE(near_rgb(window_pixel(100, 40), SKY));
    EXPECT_TRUE(near_rgb(window_pixel(200, 120), SKY));
    picture_buffer_free(picture);
    renderer_destroy(renderer);
}

// Reads a locked surface's bytes: `rows` rows of `bytes` from `offset` (pitch apart).
static std::vector<unsigned char> surface_rows(IDirect3DSurface9* s, size_t offset, int pitch_divisor,
                                               int rows, int bytes)
{
    D3DLOCKED_RECT locked;
    EXPECT_EQ(s->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<unsigned char> out((size_t)rows * (size_t)bytes);
    const unsigned char* base = (const unsigned char*)locked.pBits + offset;
    for (int r = 0; r < rows; r++)
        memcpy(out.data() + (size_t)r * (size_t)bytes, base + (size_t)r * (locked.Pitch / pitch_divisor),
               (size_t)bytes);
    s->UnlockRect();
    return out;
}

static int surface_pitch(IDirect3DSurface9* s)
{
    D3DLOCKED_RECT locked;
    s->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    s->UnlockRect();
    return locked.Pitch;
}

TEST_F(RendererTest, AnOddYv12PictureIsComposedFromItsEvenPart)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* picture = picture_buffer_create(5, 3, PICTURE_YV12);
    for (int i = 0; i < 30; i++)
        picture->pixels[i] = (unsigned char)(100 + i);
    RECT source{0, 0, 5, 3};
    ASSERT_EQ(renderer_draw_picture(renderer, nullptr, picture, &source), 1);
    D3DSURFACE_DESC desc;
    ASSERT_NE(renderer->surface_yv12, nullptr);
    renderer->surface_yv12->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    int pitch = surface_pitch(renderer->surface_yv12);
    std::vector<unsigned char> y = surface_rows(renderer->surface_yv12, 0, 1, 2, 4);
    EXPECT_EQ(y, (std::vector<unsigned char>{100, 101, 102, 103, 106, 107, 108, 109}));
    std::vector<unsigned char> v = surface_rows(renderer->surface_yv12, 2 * (size_t)pitch, 2, 1, 2);
    EXPECT_EQ(v, (std::vector<unsigned char>{118, 119}));
    std::vector<unsigned char> u =
        surface_rows(renderer->surface_yv12, 2 * (size_t)pitch + pitch / 2, 2, 1, 2);
    EXPECT_EQ(u, (std::vector<unsigned char>{124, 125})); // the U row from picture byte 24
    picture_buffer_free(picture);
    renderer_destroy(renderer);
}

TEST_F(RendererTest, AnOddRgbPictureIsNotRoundedButItsSurfaceIs)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* picture = picture_buffer_create(5, 3, PICTURE_RGB32);
    for (int i = 0; i < 60; i++)
        picture->pixels[i] = (unsigned char)(i + 1);
    ASSERT_EQ(renderer_draw_picture(renderer, nullptr, picture, nullptr), 1);
    D3DSURFACE_DESC desc;
    renderer->surface_rgb32->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 6u);
    EXPECT_EQ(desc.Height, 4u);
    std::vector<unsigned char> rows = surface_rows(renderer->surface_rgb32, 0, 1, 3, 20);
    std::vector<unsigned char> expected(picture->pixels, picture->pixels + 60);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(surface_rows(renderer->surface_rgb32, 0, 1, 4, 24)[3 * 24], 0) << "fourth row untouched";
    picture_buffer_free(picture);
    renderer_destroy(renderer);
}

TEST_F(RendererTest, ASourceRectangleOutsideThePictureIsRefused)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    const RECT outside[] = {
        {-2, 0, 16, 8}, {0, -2, 16, 8}, {0, 0, 18, 8},    {0, 0, 16, 10},
        {8, 0, 4, 8},   {0, 6, 16, 2},  {20, 10, 40, 20},
    };
    for (const KindCase& kind : KINDS) {
        PictureBuffer* picture = make_picture(kind.kind, 16, 8, SKY, SKY);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(renderer_draw_picture(renderer, nullptr, picture, nullptr), 1) << kind.name;
        for (const RECT& r : outside) {
            EXPECT_EQ(renderer_draw_picture(renderer, nullptr, picture, &r), 0)
                << kind.name << " " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
            std::lock_guard<std::mutex> guard(renderer->draw_lock);
            EXPECT_EQ(renderer_upload(renderer, picture, &r), 0) << kind.name;
        }
        const RECT inside{2, 2, 16, 8};
        EXPECT_EQ(renderer_draw_picture(renderer, nullptr, picture, &inside), 1) << kind.name;
        picture_buffer_free(picture);
    }
    renderer_destroy(renderer);
}

TEST_F(RendererTest, SurfacesGrowButNeverShrink)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    // A surface kept for a smaller picture still has the larger size.
    struct Step {
        int width, height;
        UINT surface_width, surface_height;
    };
    const Step steps[] = {{1920, 1080, 1920, 1080}, {1280, 720, 1920, 1080}, {2048, 1080, 2048, 1080}};
    for (const Step& s : steps) {
        PictureBuffer* picture = picture_buffer_create(s.width, s.height, PICTURE_YUY2);
        memset(picture->pixels, 128, (size_t)picture->stride * s.height);
        renderer_draw_picture(renderer, nullptr, picture, nullptr);
        D3DSURFACE_DESC desc;
        renderer->surface_yuy2->GetDesc(&desc);
        EXPECT_EQ(desc.Width, s.surface_width) << s.width;
        EXPECT_EQ(desc.Height, s.surface_height) << s.width;
        picture_buffer_free(picture);
    }
    EXPECT_EQ(renderer->surface_yv12, nullptr);
    EXPECT_EQ(renderer->surface_rgb32, nullptr);

    unsigned char pixels[64] = {};
    PictureBuffer odd_kind{(PictureKind)2, 4, 4, 16, pixels, PICTURE_MATRIX_BT601, 0};
    EXPECT_EQ(renderer_ensure_surface(renderer, 2, 4, 4), 0);
    RECT r{0, 0, 4, 4};
    EXPECT_EQ(renderer_upload(renderer, &odd_kind, &r), 0);
    EXPECT_EQ(renderer_draw_picture(nullptr, nullptr, &odd_kind, nullptr), 0);
    EXPECT_EQ(renderer_draw_picture(renderer, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(renderer_clear(nullptr, nullptr, 0), 0);
    renderer_destroy(renderer);
}

TEST_F(RendererTest, CreationUsesTheMonitorAndTheDocumentedDevice)
{
    VideoRenderer* renderer = renderer_create(video, 0, 640, 360);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(monitor_table_get()->entries[0].renderer, renderer);
    EXPECT_EQ(renderer->monitor_width, 1920);
    EXPECT_EQ(renderer->monitor_height, 1080);
    EXPECT_EQ(renderer->multisample, 0);
    D3DPRESENT_PARAMETERS p{};
    DWORD behaviour = 0;
    ASSERT_EQ(d3d9_test_last_device_params(&p, &behaviour), 1);
    EXPECT_EQ(behaviour, 0x54u);
    EXPECT_EQ(p.BackBufferWidth, 1920u);
    EXPECT_EQ(p.BackBufferHeight, 1080u);
    EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    EXPECT_EQ(p.hDeviceWindow, video);
    EXPECT_TRUE(p.Windowed);
    D3DSURFACE_DESC desc;
    renderer->target_texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Height, 360u);

    // The quad: every corner half a pixel up and left, so each pixel centre meets a texel centre.
    void* data = nullptr;
    ASSERT_EQ(renderer->quad->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const QuadVertex* v = (const QuadVertex*)data;
    const QuadVertex expected[4] = {{-0.5f, -0.5f, 1.0f, 1.0f, 0.0f, 0.0f},
                                    {1919.5f, -0.5f, 1.0f, 1.0f, 1.0f, 0.0f},
                                    {-0.5f, 1079.5f, 1.0f, 1.0f, 0.0f, 1.0f},
                                    {1919.5f, 1079.5f, 1.0f, 1.0f, 1.0f, 1.0f}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(v[i].x, expected[i].x) << i;
        EXPECT_EQ(v[i].y, expected[i].y) << i;
        EXPECT_EQ(v[i].u, expected[i].u) << i;
        EXPECT_EQ(v[i].v, expected[i].v) << i;
        EXPECT_EQ(v[i].rhw, 1.0f);
    }
    renderer->quad->Unlock();

    EXPECT_EQ(renderer_create(video, 0, 64, 32), nullptr) << "the monitor already has a renderer";
    EXPECT_EQ(monitor_table_get()->entries[0].renderer, renderer);
    present_and_wait(renderer); // the first one still works
    EXPECT_EQ(renderer_destroy(renderer), 1);
    EXPECT_EQ(monitor_table_get()->entries[0].renderer, nullptr);

    d3d9_test_set_multisample(1);
    renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->multisample, 1);
    d3d9_test_last_device_params(&p, nullptr);
    EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    renderer_destroy(renderer);
    EXPECT_EQ(renderer_destroy(nullptr), 0);
}

TEST_F(RendererTest, FailedCreationLeavesNothingBehind)
{
    struct Case {
        const char* what;
        unsigned failing;
        int start_failure;
    };
    const Case cases[] = {
        {"device", D3D9_FAIL_CREATE_DEVICE, 0},
        {"texture", D3D9_FAIL_CREATE_TEXTURE, 0},
        {"event", 0, 1},
        {"thread", 0, 2},
    };
    for (const Case& c : cases) {
        int live = d3d9_test_live_objects();
        d3d9_test_set_failing(c.failing);
        renderer_test_fail_start(c.start_failure);
        EXPECT_EQ(renderer_create(video, 0, 64, 32), nullptr) << c.what;
        d3d9_test_set_failing(0);
        renderer_test_fail_start(0);
        EXPECT_EQ(d3d9_test_live_objects(), live) << c.what;
        EXPECT_EQ(monitor_table_get()->entries[0].renderer, nullptr) << c.what;
    }
    EXPECT_EQ(renderer_create(video, 1, 64, 32), nullptr) << "outside the table";
    EXPECT_EQ(renderer_create(video, -1, 64, 32), nullptr);

    // A monitor that no adapter drives.
    monitor_table_free();
    d3d9_test_set_adapters(nullptr, 0);
    ASSERT_EQ(monitor_table_build(), 1);
    d3d9_test_set_adapters(nullptr, -1);
    EXPECT_EQ(monitor_table_get()->entries[0].adapter, -1);
    int live = d3d9_test_live_objects();
    EXPECT_EQ(renderer_create(video, 0, 64, 32), nullptr);
    EXPECT_EQ(d3d9_test_live_objects(), live);

    // No Direct3D at all.
    monitor_table_free();
    d3d9_test_set_failing(D3D9_FAIL_CREATE);
    ASSERT_EQ(monitor_table_build(), 1);
    d3d9_test_set_failing(0);
    EXPECT_EQ(renderer_create(video, 0, 64, 32), nullptr);
}

TEST_F(RendererTest, WithoutAQuadTheRendererStillPresentsBlack)
{
    d3d9_test_set_failing(D3D9_FAIL_CREATE_VERTEX_BUFFER);
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    d3d9_test_set_failing(0);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->quad, nullptr);
    PictureBuffer* picture = make_picture(PICTURE_RGB32, 64, 32, SKY, SKY);
    renderer_draw_picture(renderer, nullptr, picture, nullptr);
    present_and_wait(renderer);
    EXPECT_EQ(window_pixel(160, 90), 0u);
    picture_buffer_free(picture);
    renderer_destroy(renderer);
}

TEST_F(RendererTest, DestroyingPresentsOnceMoreThenEnds)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* picture = make_picture(PICTURE_YV12, 64, 32, SKY, SKY);
    renderer_draw_picture(renderer, nullptr, picture, nullptr);
    ASSERT_TRUE(wait_render_thread_idle(renderer));
    int before = recorder.count();
    EXPECT_EQ(renderer_destroy(renderer), 1);
    EXPECT_EQ(recorder.count(), before + 1);
    EXPECT_TRUE(near_rgb(window_pixel(160, 90), SKY));
    EXPECT_EQ(monitor_table_get()->entries[0].renderer, nullptr);
    picture_buffer_free(picture);
}

TEST_F(RendererTest, WaitingForPresentsEndsOnlyOnceTheRequestsWereServed)
{
    EXPECT_EQ(renderer_wait_presented(nullptr, 1000), 1);
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer_wait_presented(renderer, 1000), 1) << "nothing asked for yet";
    PictureBuffer* picture = make_picture(PICTURE_RGB32, 64, 32, SKY, SKY);
    renderer_draw_picture(renderer, nullptr, picture, nullptr);
    const int before = recorder.count();
    {
        // A render thread that cannot draw its scene (held here as a starved one would be).
        std::lock_guard<std::mutex> hold(renderer->draw_lock);
        renderer_request_present(renderer);
        EXPECT_EQ(renderer_wait_presented(renderer, 30), 0);
        EXPECT_EQ(recorder.count(), before);
    }
    EXPECT_EQ(renderer_wait_presented(renderer, 20000), 1);
    EXPECT_GE(recorder.count(), before + 1) << "the request was presented before the wait ended";
    EXPECT_TRUE(near_rgb(window_pixel(160, 90), SKY));
    picture_buffer_free(picture);
    renderer_destroy(renderer);
}

// Holds each present at its first band until the test lets that many through.
struct PresentGate {
    std::mutex lock;
    std::condition_variable changed;
    int allowed = 0, arrived = 0;
    void pass(int y)
    {
        if (y != 0)
            return;
        std::unique_lock<std::mutex> guard(lock);
        const int mine = ++arrived;
        changed.notify_all();
        changed.wait(guard, [&] { return mine <= allowed; });
    }
    bool wait_arrived(int n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return arrived >= n; });
    }
    void allow(int n)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            allowed = n;
        }
        changed.notify_all();
    }
};

// What the video thread waits for before it replaces a picture: the picture on the screen, not a
// repaint the window asked for after it, which would cost the next picture a blank.
TEST_F(RendererTest, AShownPictureIsNotHeldBackByARepaintAskedForAfterIt)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    PresentGate gate;
    recorder.on_band = [&](int y) { gate.pass(y); };
    const int before = recorder.count();
    PictureBuffer* picture = make_picture(PICTURE_RGB32, 64, 32, SKY, SKY);
    const int64_t asked_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    ASSERT_EQ(renderer_draw_picture(renderer, nullptr, picture, nullptr), 1);
    renderer_request_present(renderer);
    ASSERT_TRUE(gate.wait_arrived(1));  // its present is under way
    renderer_request_present(renderer); // a repaint
    RendererMark mark = {};
    ASSERT_EQ(renderer_mark(renderer, &mark), 1);
    EXPECT_EQ(renderer_wait_shown(renderer, &mark, 30, nullptr), 0) << "the picture is not up yet";

    gate.allow(1);
    int64_t began_ns = 0;
    EXPECT_EQ(renderer_wait_shown(renderer, &mark, 20000, &began_ns), 1);
    EXPECT_GE(began_ns, asked_ns) << "the present that showed it began after it was asked for";
    EXPECT_EQ(recorder.count(), before + 1);
    EXPECT_EQ(renderer_wait_presented(renderer, 30), 0) << "the repaint is still to come";

    gate.allow(2);
    EXPECT_EQ(renderer_wait_presented(renderer, 20000), 1);
    EXPECT_EQ(recorder.count(), before + 2);
    EXPECT_EQ(renderer_mark(nullptr, &mark), 0);
    EXPECT_EQ(renderer_wait_shown(nullptr, &mark, 0, nullptr), 1);
    recorder.on_band = nullptr;
    picture_buffer_free(picture);
    renderer_destroy(renderer);
}

// A request counted while the render thread drew its scene is served by that pass: the event it
// left set brings no second present, which would take the next picture's blank.
TEST_F(RendererTest, ARequestThatCameWhileTheSceneWasDrawnIsServedByThatPresent)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* picture = make_picture(PICTURE_RGB32, 64, 32, SKY, SKY);
    ASSERT_EQ(renderer_draw_picture(renderer, nullptr, picture, nullptr), 1);
    const int before = recorder.count();
    {
        // The render thread waits for the drawing lock, as it does while a picture is composed.
        std::lock_guard<std::mutex> hold(renderer->draw_lock);
        renderer_request_present(renderer);
        renderer_request_present(renderer);
    }
    EXPECT_EQ(renderer_wait_presented(renderer, 20000), 1);
    // Back to waiting with nothing asked for: whatever it was going to present, it has.
    ASSERT_TRUE(wait_render_thread_idle(renderer));
    EXPECT_EQ(recorder.count(), before + 1);
    EXPECT_TRUE(near_rgb(window_pixel(160, 90), SKY));
    picture_buffer_free(picture);
    renderer_destroy(renderer);
}

// A repaint alone (nothing newly composed) goes up with a picture asked for right after it, in
// one present; with none, it goes up on its own.
TEST_F(RendererTest, ARepaintGoesUpWithAPictureAskedForRightAfterIt)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* first = make_picture(PICTURE_RGB32, 64, 32, RED_ISH, RED_ISH);
    PictureBuffer* second = make_picture(PICTURE_RGB32, 64, 32, SKY, SKY);
    ASSERT_EQ(renderer_draw_picture(renderer, nullptr, first, nullptr), 1);
    present_and_wait(renderer);

    int before = recorder.count();
    present_and_wait(renderer); // a repaint with nothing after it still goes up
    EXPECT_EQ(recorder.count(), before + 1);
    EXPECT_TRUE(near_rgb(window_pixel(160, 90), RED_ISH));

    before = recorder.count();
    const auto asked = std::chrono::steady_clock::now();
    renderer_request_present(renderer); // a repaint
    ASSERT_EQ(renderer_draw_picture(renderer, nullptr, second, nullptr), 1);
    renderer_request_present(renderer);
    const auto gap = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(renderer_wait_presented(renderer, 20000), 1);
    EXPECT_TRUE(near_rgb(window_pixel(160, 90), SKY));
    // The repaint waits 20 ms for a picture: a machine that held this thread longer than that
    // between the two requests gets two presents, rightly.
    if (qv_test_real_time() && gap < std::chrono::milliseconds(10)) {
        EXPECT_EQ(recorder.count(), before + 1) << "one present for the repaint and the picture";
    }
    EXPECT_LE(recorder.count(), before + 2);
    picture_buffer_free(first);
    picture_buffer_free(second);
    renderer_destroy(renderer);
}

// The first picture of a play is drawn just before the display's blank rather than at once, so
// that its present, whose end starts the clock, ends soon after the picture went up. Asked for
// right after a blank, it is drawn just before the next one; asked for too near a blank to draw
// in time, just before the blank after it (drawn at once, it would go up then and end a whole
// period later).
TEST_F(RendererTest, AFirstPresentIsDrawnJustBeforeTheDisplaysBlank)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* picture = make_picture(PICTURE_RGB32, 64, 32, SKY, SKY);
    std::atomic<int64_t> drawn_ns{0};
    record_when_drawn(&recorder, &drawn_ns);
    const int64_t period = 50000000; // 20 Hz
    const int64_t lead = 6000000;
    // How long before the next blank it is asked for: none (right after one), and 3 ms.
    for (const int64_t before_blank : {int64_t(-1), int64_t(3000000)}) {
        SCOPED_TRACE(before_blank);
        d3d9_test_set_vblank_hz(20);
        present_and_wait(renderer);
        ASSERT_EQ(renderer_wait_presented(renderer, 20000), 1); // its present ended as a blank began
        ASSERT_EQ(renderer_draw_picture(renderer, nullptr, picture, nullptr), 1);
        if (before_blank >= 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds((steady_now_ns() / period + 1) * period -
                                                                 before_blank - steady_now_ns()));
        const int before = recorder.count();
        const int64_t asked = steady_now_ns();
        ASSERT_EQ(renderer_request_first_present(renderer), 1);
        ASSERT_TRUE(recorder.wait_for(before + 1));
        d3d9_test_set_vblank_hz(0);
        // The first blank far enough ahead to draw for, when it was asked; the render thread
        // looks at the scan only after that, and a busy machine draws later still. Drawn 6 ms
        // before it, less the blank's own 2 ms that the scan does not count and 1 ms to spare.
        int64_t blank = (asked / period + 1) * period;
        if (blank - asked < lead)
            blank += period;
        EXPECT_GE(drawn_ns.load(), blank - lead - 3000000)
            << "drawn " << (blank - drawn_ns.load()) / 1e6 << " ms before the blank";
        EXPECT_TRUE(near_rgb(window_pixel(160, 90), SKY));
    }
    EXPECT_EQ(renderer_request_first_present(nullptr), 0);
    recorder.on_band = nullptr;
    picture_buffer_free(picture);
    renderer_destroy(renderer);
}

// The state the system reports for the render thread (found by its name): 'S' while it sleeps,
// 'R' while it runs or is ready to; 0 when there is none.
char render_thread_state()
{
    for (const std::filesystem::directory_entry& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "qv-render")
            continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        const size_t name_end = stat.rfind(')');
        return name_end != std::string::npos && name_end + 2 < stat.size() ? stat[name_end + 2] : 0;
    }
    return 0;
}

// 1 once the render thread took the request the caller made while holding the drawing lock and
// sleeps: it has taken the request (only it resets the event), looked at whether to wait for
// the blank, and the one thing left to sleep for before its scene is the drawing lock.
bool pass_waits_for_draw_lock(VideoRenderer* renderer)
{
    return present_event_wait_for(renderer->present_event, 0) == 0 && render_thread_state() == 'S';
}

// A first present asked for while a pass draws its scene for another request is served by that
// pass's present, which draws without waiting for the blank. Its wish to be drawn just before a
// blank ends with it: the next picture, asked for right after a blank, is drawn at once, not
// held for up to a refresh period until just before the next blank.
TEST_F(RendererTest, AFirstPresentServedByAPassUnderWayLeavesNoWaitForTheNextPicture)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* first = make_picture(PICTURE_RGB32, 64, 32, RED_ISH, RED_ISH);
    PictureBuffer* next = make_picture(PICTURE_RGB32, 64, 32, SKY, SKY);
    std::atomic<int64_t> drawn_ns{0};
    record_when_drawn(&recorder, &drawn_ns);
    const int64_t period = 200000000; // 5 Hz: a pass that waits for the blank waits long
    d3d9_test_set_vblank_hz(5);
    ASSERT_EQ(renderer_draw_picture(renderer, nullptr, first, nullptr), 1);
    {
        // The pass for a picture's request waits for the drawing lock, past its look at whether
        // to wait for the blank; the first present is asked for meanwhile.
        std::lock_guard<std::mutex> hold(renderer->draw_lock);
        renderer_request_present(renderer);
        ASSERT_TRUE(spin_until([&] { return pass_waits_for_draw_lock(renderer); }));
        ASSERT_EQ(renderer_request_first_present(renderer), 1);
    }
    // Served by that pass, whose present ended as a blank began.
    ASSERT_EQ(renderer_wait_presented(renderer, 20000), 1);
    // The pass for the event the first present's request left set has found it served.
    ASSERT_TRUE(wait_render_thread_idle(renderer));

    ASSERT_EQ(renderer_draw_picture(renderer, nullptr, next, nullptr), 1);
    const int before = recorder.count();
    const int64_t asked = steady_now_ns();
    ASSERT_EQ(renderer_request_present(renderer), 1);
    ASSERT_TRUE(recorder.wait_for(before + 1));
    d3d9_test_set_vblank_hz(0);
    // Asked for just after a blank, the next one 200 ms away: held for it, the picture would be
    // drawn 194 ms later.
    EXPECT_LT(drawn_ns.load() - asked, period / 2)
        << "drawn " << (drawn_ns.load() - asked) / 1e6 << " ms after it was asked for";
    EXPECT_TRUE(near_rgb(window_pixel(160, 90), SKY));
    recorder.on_band = nullptr;
    picture_buffer_free(first);
    picture_buffer_free(next);
    renderer_destroy(renderer);
}

TEST_F(RendererTest, RequestsOnANullRendererReturnAtOnce)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(renderer_request_present(nullptr), 0);
    // 200 sleeps of 1 ms would take at least 200 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(render_thread(nullptr), 0);
    EXPECT_EQ(renderer_present(nullptr), 0);
    EXPECT_EQ(renderer_draw_scene(nullptr), 0);
}

} // namespace

namespace
{

// A picture wider or taller than the device's surfaces (8192) goes up at a whole fraction of its
// size and shows, instead of leaving the window black; the program says so once on standard error.
TEST_F(RendererTest, APictureLargerThanTheSurfacesIsShownReduced)
{
    VideoRenderer* renderer = renderer_create(video, 0, 64, 32);
    ASSERT_NE(renderer, nullptr);
    struct Size {
        int width, height;
    } sizes[] = {{9000, 40}, {64, 8200}, {16400, 20}};
    testing::internal::CaptureStderr();
    for (const KindCase& k : KINDS)
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            renderer_clear(renderer, nullptr, 0);
            PictureBuffer* picture = make_picture(k.kind, size.width, size.height, RED_ISH, SKY);
            ASSERT_NE(picture, nullptr);
            ASSERT_EQ(renderer_draw_picture(renderer, nullptr, picture, nullptr), 1);
            present_and_wait(renderer);
            EXPECT_TRUE(near_rgb(window_pixel(60, 90), RED_ISH)) << std::hex << window_pixel(60, 90);
            EXPECT_TRUE(near_rgb(window_pixel(260, 90), SKY)) << std::hex << window_pixel(260, 90);
            picture_buffer_free(picture);
        }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("is larger than the video surfaces"), std::string::npos) << said;
    EXPECT_EQ(said.find("larger", said.find("larger") + 1), std::string::npos) << "said once: " << said;
    renderer_destroy(renderer);
}

} // namespace

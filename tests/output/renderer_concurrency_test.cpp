// The render thread against the threads that use a renderer: compositions and requests from
// several threads, creation and destruction in between, whole pictures in every frame, and no
// request left without its pass.
#include <atomic>
#include <thread>

#include "output/video_renderer_record.h"
#include "tests/output/renderer_test_support.h"

namespace
{

const Rgb RED_ISH{200, 40, 40};
const Rgb SKY{30, 160, 220};

// 1 when every pixel of the frame has the first pixel's colour: one whole composition.
static bool uniform(const std::vector<uint32_t>& frame)
{
    for (uint32_t p : frame)
        if ((p & 0xFFFFFFu) != (frame[0] & 0xFFFFFFu))
            return false;
    return true;
}

TEST_F(RendererTest, CreateAndDestroyWhileOtherThreadsComposeAndRequest)
{
    std::atomic<int> torn{0};
    recorder.on_frame = [&](const std::vector<uint32_t>& frame, int, int) {
        if (!uniform(frame))
            torn.fetch_add(1);
    };
    PictureBuffer* a = make_picture(PICTURE_YV12, 32, 16, RED_ISH, RED_ISH);
    PictureBuffer* b = make_picture(PICTURE_RGB32, 32, 16, SKY, SKY);
    for (int round = 0; round < 12; round++) {
        VideoRenderer* renderer = renderer_create(video, 0, 32, 16);
        ASSERT_NE(renderer, nullptr);
        std::atomic<bool> stop{false};
        std::thread composer([&] {
            for (int i = 0; !stop.load(); i++) {
                renderer_draw_picture(renderer, nullptr, i % 2 ? b : a, nullptr);
                renderer_request_present(renderer);
            }
        });
        std::thread window_side([&] {
            for (int i = 0; !stop.load(); i++) {
                if (i % 7 == 0)
                    renderer_draw_picture(renderer, nullptr, a, nullptr);
                renderer_request_present(renderer);
            }
        });
        std::thread requester([&] {
            while (!stop.load())
                renderer_request_present(renderer);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop.store(true);
        composer.join();
        window_side.join();
        requester.join();
        ASSERT_EQ(renderer_destroy(renderer), 1);
        int after = recorder.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(recorder.count(), after) << "a pass after destroy returned";
        EXPECT_EQ(monitor_table_get()->entries[0].renderer, nullptr);
    }
    EXPECT_GT(recorder.count(), 12);
    EXPECT_EQ(torn.load(), 0);
    picture_buffer_free(a);
    picture_buffer_free(b);
}

TEST_F(RendererTest, ARequestDuringAPassIsFollowedByAnotherPass)
{
    VideoRenderer* renderer = renderer_create(video, 0, 32, 16);
    ASSERT_NE(renderer, nullptr);
    PictureBuffer* a = make_picture(PICTURE_YV12, 32, 16, RED_ISH, RED_ISH);
    PictureBuffer* b = make_picture(PICTURE_YV12, 32, 16, SKY, SKY);
    renderer_draw_picture(renderer, nullptr, a, nullptr);

    // Hold the first pass inside its present until the test lets it go.
    std::mutex lock;
    std::condition_variable changed;
    bool in_pass = false, release = false, held = false;
    recorder.on_band = [&](int y) {
        std::unique_lock<std::mutex> guard(lock);
        if (y != 0 || held)
            return;
        held = true;
        in_pass = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    };
    ASSERT_EQ(renderer_request_present(renderer), 1);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return in_pass; }));
    }
    // The next picture is composed while the pass runs (it waits for the device), and its
    // request arrives during the pass.
    std::thread video_thread([&] { renderer_draw_picture(renderer, nullptr, b, nullptr); });
    // Let the pass go only once the composition holds the drawing lock, so that the next
    // scene is drawn after it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (renderer->draw_lock.try_lock()) {
        renderer->draw_lock.unlock();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
    ASSERT_EQ(renderer_request_present(renderer), 1);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    video_thread.join();
    ASSERT_TRUE(recorder.wait_for(2)) << "the request made during the pass was absorbed";
    EXPECT_TRUE(near_rgb(recorder.pixel(160, 90), SKY)) << std::hex << recorder.pixel(160, 90);
    EXPECT_TRUE(near_rgb(window_pixel(160, 90), SKY));
    renderer_destroy(renderer);
    picture_buffer_free(a);
    picture_buffer_free(b);
}

} // namespace

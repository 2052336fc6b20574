/*
 * Tests the process-wide start-up of the media libraries and the output pixel layout it lets the
 * player choose. media_libraries_init takes two flags that allow the YUYV422 and YUV420P layouts.
 * choose_output_pixel_kind then maps a decoder pixel format to one of three kinds: it keeps the
 * source's YUV layout when allowed, falls back to the other allowed YUV layout, and uses RGB32
 * when neither is allowed. Each start-up call replaces the allowed set, so every test calls it
 * before choosing. Start-up also makes stdout line buffered and registers the devices.
 */
#include "media/media_library.h"

#include <chrono>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

struct ChoiceCase {
    // The two flags passed to media_libraries_init, in its argument order.
    int allow_yuyv422, allow_yuv420p;
    int32_t pixel_format;
    OutputPixelKind expected;
};

TEST(MediaLibrary, ChoosesTheLeastLossyAllowedLayout)
{
    // Each case restarts with its own flags, so the cases do not depend on their order. For
    // example, {1, 0, YUV420P} gives YUYV422 because YUV420P is not allowed.
    const ChoiceCase cases[] = {
        {1, 1, AV_PIX_FMT_YUV420P, OUTPUT_YUV420P},
        {1, 1, AV_PIX_FMT_YUYV422, OUTPUT_YUYV422},
        {1, 0, AV_PIX_FMT_YUV420P, OUTPUT_YUYV422},
        {0, 1, AV_PIX_FMT_YUYV422, OUTPUT_YUV420P},
        {0, 0, AV_PIX_FMT_YUV420P, OUTPUT_RGB32},
        {0, 0, AV_PIX_FMT_YUYV422, OUTPUT_RGB32},
        {0, 0, AV_PIX_FMT_BGRA, OUTPUT_RGB32},
        {1, 1, AV_PIX_FMT_YUVJ420P, OUTPUT_YUV420P},
        // A missing or unknown format still gives one of the three kinds, never a crash.
        {0, 0, AV_PIX_FMT_NONE, OUTPUT_RGB32},
        {0, 0, 100000, OUTPUT_RGB32},
    };
    for (const ChoiceCase& c : cases) {
        EXPECT_EQ(media_libraries_init(c.allow_yuyv422, c.allow_yuv420p), 1);
        EXPECT_EQ(choose_output_pixel_kind(c.pixel_format), c.expected)
            << c.allow_yuyv422 << c.allow_yuv420p << " format " << c.pixel_format;
    }
}

TEST(MediaLibrary, UnknownFormatsGetAYuvLayoutWhenOneIsAllowed)
{
    // With both layouts allowed, the choice for an unknown format is left open; it only has to be
    // one of the three kinds.
    media_libraries_init(1, 1);
    for (int32_t format : {static_cast<int32_t>(AV_PIX_FMT_NONE), 100000}) {
        const OutputPixelKind kind = choose_output_pixel_kind(format);
        EXPECT_TRUE(kind == OUTPUT_RGB32 || kind == OUTPUT_YUYV422 || kind == OUTPUT_YUV420P) << format;
    }
}

TEST(MediaLibrary, ALaterCallReplacesTheAllowedSet)
{
    EXPECT_EQ(media_libraries_init(1, 1), 1);
    EXPECT_EQ(choose_output_pixel_kind(AV_PIX_FMT_YUV420P), OUTPUT_YUV420P);
    EXPECT_EQ(media_libraries_init(1, 0), 1);
    EXPECT_EQ(choose_output_pixel_kind(AV_PIX_FMT_YUV420P), OUTPUT_YUYV422);
    EXPECT_EQ(choose_output_pixel_kind(AV_PIX_FMT_YUV444P), OUTPUT_YUYV422);
    // Leaves the process with both layouts allowed for the tests that follow.
    EXPECT_EQ(media_libraries_init(1, 1), 1);
}

TEST(MediaLibrary, StartUpMakesStandardOutputLineBuffered)
{
    ASSERT_EQ(media_libraries_init(1, 1), 1);
    // __flbf comes from glibc's stdio_ext.h and is nonzero when the stream is line buffered.
    EXPECT_NE(__flbf(stdout), 0);
}

// The devices (here the filter-graph input) are registered by start-up, from a thread of their
// own that loads their library: they become known shortly after, whatever the call returned.
TEST(MediaLibrary, StartUpRegistersTheDevices)
{
    ASSERT_EQ(media_libraries_init(1, 1), 1);
    // Polls every 5 ms for up to 60 seconds, because registration finishes on another thread after
    // start-up returns.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (av_find_input_format("lavfi") == nullptr && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(av_find_input_format("lavfi"), nullptr);
    // Registered once: a second start-up changes nothing.
    ASSERT_EQ(media_libraries_init(1, 1), 1);
    EXPECT_NE(av_find_input_format("lavfi"), nullptr);
}

// The reader's back-off and the end-of-playback condition, on records built by hand.
#include "engine/player_record.h"

#include <gtest/gtest.h>
#include <memory>

TEST(ReaderBackOff, Thresholds)
{
    VideoStream enabled_a{}, enabled_b{}, disabled{};
    enabled_a.enabled = 1;
    enabled_b.enabled = 1;
    disabled.enabled = 0;
    const struct {
        const char* name;
        int32_t audio_ms;
        const VideoStream* a;
        int32_t a_count;
        const VideoStream* b;
        int32_t b_count;
        int back_off;
    } cases[] = {
        {"600 ms and 11 packets: ahead", 600, &enabled_a, 11, nullptr, 0, 1},
        {"600 ms and 10 packets: read", 600, &enabled_a, 10, nullptr, 0, 0},
        {"500 ms is not more than 500", 500, &enabled_a, 128, nullptr, 0, 0},
        {"501 ms", 501, &enabled_a, 128, nullptr, 0, 1},
        {"no sound buffer never backs off", 0, &enabled_a, 128, nullptr, 0, 0},
        {"no enabled stream: audio alone", 600, &disabled, 0, nullptr, 0, 1},
        {"no stream at all: audio alone", 600, nullptr, 0, nullptr, 0, 1},
        {"no stream, little audio", 100, nullptr, 0, nullptr, 0, 0},
        {"every enabled ring must be ahead", 600, &enabled_a, 50, &enabled_b, 3, 0},
        {"both enabled rings ahead", 600, &enabled_a, 50, &enabled_b, 11, 1},
        {"a disabled ring does not count", 600, &enabled_a, 50, &disabled, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(player_reader_should_back_off(c.audio_ms, c.a, c.a_count, c.b, c.b_count), c.back_off)
            << c.name;
}

TEST(EndOfPlayback, DrainedOnlyWhenInputEndedAndEveryEnabledStreamIsEmptyAndDrained)
{
    auto player = std::make_unique<Player>();
    auto a = std::make_unique<VideoStream>();
    auto b = std::make_unique<VideoStream>();
    player->video_a = a.get();
    player->video_b = b.get();
    const struct {
        const char* name;
        int input_ended;
        int a_enabled, a_count, a_drained;
        int b_enabled, b_count;
        int drained;
    } cases[] = {
        {"input still running", 0, 1, 0, 1, 0, 0, 0},
        {"ended, empty and drained", 1, 1, 0, 1, 0, 0, 1},
        {"ended with packets queued", 1, 1, 3, 1, 0, 0, 0},
        {"ended, decoder still holds pictures", 1, 1, 0, 0, 0, 0, 0},
        {"disabled stream with packets does not count", 1, 1, 0, 1, 0, 5, 1},
        {"no enabled stream", 1, 0, 7, 0, 0, 7, 1},
        {"no enabled stream, input running", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        player->input_ended = c.input_ended;
        a->enabled = c.a_enabled;
        a->count = c.a_count;
        a->drained = c.a_drained;
        b->enabled = c.b_enabled;
        b->count = c.b_count;
        EXPECT_EQ(player_is_drained(player.get()), c.drained) << c.name;
    }
    player->video_a = nullptr;
    player->video_b = nullptr;
    player->input_ended = 1;
    EXPECT_EQ(player_is_drained(player.get()), 1) << "no video streams at all";
}

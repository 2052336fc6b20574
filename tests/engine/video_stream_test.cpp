#include "engine/player_record.h"
#include "engine/video_stream.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/media_library.h"
#include "media/media_seek.h"
#include "media/packet.h"
#include "tests/common/test_support.h"

namespace
{

// A record with only the smoothing state, as a reset leaves it.
std::unique_ptr<VideoStream> smoothing_record(int32_t step)
{
    auto stream = std::make_unique<VideoStream>();
    stream->nominal_step = step;
    video_stream_restart_smoothing(stream.get(), 1);
    return stream;
}

// Times a picture through the smoothing as the video thread does.
TimeMs queue_time(VideoStream* stream, TimeMs ts)
{
    const TimeMs smoothed = video_stream_smooth_time(stream, ts);
    stream->since_reset += 1;
    return smoothed;
}

} // namespace

TEST(VideoStreamSmoothing, NominalStepFromFrameRate)
{
    const struct {
        double rate;
        int32_t step;
    } cases[] = {
        {25.0, 40},
        {30.0, 33},
        {29.97, 33},
        {23.976, 42},
        {50.0, 20},
        {60.0, 17},
        {59.94, 17},
        {1.0, 1000},
        {300.0, 3},
        {0.0, 40},
        {0.5, 40},
        {300.5, 40},
        {-25.0, 40},
        {std::numeric_limits<double>::quiet_NaN(), 40},
        {std::numeric_limits<double>::infinity(), 40},
    };
    for (const auto& c : cases)
        EXPECT_EQ(video_stream_nominal_step(c.rate), c.step) << c.rate;
}

TEST(VideoStreamSmoothing, FollowsTheTable)
{
    struct Step {
        TimeMs ts;
        TimeMs smoothed;
        int32_t step_after;
        TimeMs deviation_after;
    };
    const struct {
        const char* name;
        int32_t step;
        std::vector<Step> steps;
    } cases[] = {
        {"first packet keeps its own time whatever the step", 7, {{1234, 1234, 7, 0}}},
        {"even spacing at the step",
         40,
         {{0, 0, 40, 0}, {40, 40, 40, 0}, {80, 80, 40, 0}, {120, 120, 40, 0}}},
        {"a jump of more than a second re-anchors",
         40,
         {{0, 0, 40, 0}, {40, 40, 40, 0}, {1540, 1540, 40, 0}}},
        {"a jump back of more than a second re-anchors", 40, {{5000, 5000, 40, 0}, {3999, 3999, 40, 0}}},
        // Neither a second nor half a step away: followed by the step.
        {"exactly a second does not re-anchor", 2000, {{0, 0, 2000, 0}, {1000, 1999, 1999, 1000}}},
        // d = 100 only when it exceeds the previous deviation; 101 regardless (at steps where
        // that is within half a step).
        {"deviation 100 growing", 240, {{1000, 1000, 240, 0}, {1140, 1239, 239, 100}}},
        {"deviation 101", 240, {{1000, 1000, 240, 0}, {1139, 1239, 239, 101}}},
        {"deviation 100 not growing",
         240,
         {{1000, 1000, 240, 0}, {1139, 1239, 239, 101}, {1378, 1478, 239, 100}}},
        // Further from the prediction than jitter explains (more than half a step and more than
        // VIDEO_JITTER_MS): a change of pace, taken at the packet's own time; the step stays.
        {"a slower pace is taken at its own times",
         40,
         {{0, 0, 40, 0}, {40, 40, 40, 0}, {540, 540, 40, 0}, {1040, 1040, 40, 0}, {1080, 1080, 40, 0}}},
        {"a faster pace is taken at its own time", 40, {{0, 0, 40, 0}, {19, 19, 40, 0}}},
        {"exactly half a step is followed", 40, {{0, 0, 40, 0}, {20, 39, 39, 20}}},
        {"a few ms at a small step is jitter", 6, {{0, 0, 6, 0}, {11, 7, 7, -5}}},
        {"more than a few ms at a small step is not", 6, {{0, 0, 6, 0}, {12, 12, 6, 0}}},
        {"dead band +2", 40, {{0, 0, 40, 0}, {38, 40, 40, 2}, {78, 80, 40, 2}}},
        {"dead band -2", 40, {{0, 0, 40, 0}, {42, 40, 40, -2}, {82, 80, 40, -2}}},
        {"late packets raise the step", 40, {{0, 0, 40, 0}, {45, 41, 41, -5}, {90, 83, 42, -8}}},
        {"early packets lower the step", 40, {{0, 0, 40, 0}, {35, 39, 39, 5}, {70, 77, 38, 8}}},
        {"shrinking deviation holds the step", 40, {{0, 0, 40, 0}, {35, 39, 39, 5}, {76, 78, 39, 2}}},
        {"deviation below -100", 240, {{0, 0, 240, 0}, {341, 241, 241, -101}}},
        {"no time, then a time",
         40,
         {{0, 0, 40, 0}, {NO_TIME, NO_TIME, 40, 0}, {80, 80, 40, 0}, {120, 120, 40, 0}}},
    };
    for (const auto& c : cases) {
        auto stream = smoothing_record(c.step);
        int n = 0;
        for (const Step& s : c.steps) {
            EXPECT_EQ(queue_time(stream.get(), s.ts), s.smoothed) << c.name << " packet " << n;
            EXPECT_EQ(stream->step, s.step_after) << c.name << " packet " << n;
            EXPECT_EQ(stream->last_deviation, s.deviation_after) << c.name << " packet " << n;
            n++;
        }
    }
}

TEST(VideoStreamSmoothing, JitteredTimesStayCloseAndEven)
{
    // 25 fps times rounded to whole ms in a container of 1 ms ticks, with +-3 ms jitter.
    auto stream = smoothing_record(40);
    const int jitter[] = {0, 3, -2, 1, -3, 2, 0, -1, 3, -3};
    TimeMs previous = NO_TIME;
    for (int i = 0; i < 500; i++) {
        const TimeMs own = i * 40 + jitter[i % 10];
        const TimeMs smoothed = queue_time(stream.get(), own);
        if (i > 50) {
            EXPECT_LE(std::llabs(smoothed - i * 40), 6) << i;
            EXPECT_NEAR(smoothed - previous, 40, 2) << i;
        }
        previous = smoothed;
    }
}

TEST(VideoStreamSmoothing, ARestartAfterASeekTakesTheNewTimeAtOnce)
{
    // Without the restart, a jump within a second would be followed by 1 ms steps: pictures
    // would be off their time by up to the jump for seconds.
    auto stream = smoothing_record(40);
    for (int i = 0; i < 20; i++)
        queue_time(stream.get(), i * 40);
    video_stream_restart_smoothing(stream.get(), 0);
    EXPECT_EQ(queue_time(stream.get(), 1500), 1500);
    EXPECT_EQ(queue_time(stream.get(), 1540), 1540);
    EXPECT_EQ(stream->step, 40);
    // A full reset also returns the step to the nominal one.
    stream->step = 37;
    video_stream_restart_smoothing(stream.get(), 0);
    EXPECT_EQ(stream->step, 37);
    video_stream_restart_smoothing(stream.get(), 1);
    EXPECT_EQ(stream->step, 40);
}

namespace
{

// A Player record holding only a source and its first video stream, enabled.
struct RingFixture {
    std::unique_ptr<Player> player = std::make_unique<Player>();
    AVPacket* packet = packet_alloc();

    RingFixture()
    {
        media_libraries_init(1, 1);
        player->source = media_source_open(qv_fixture("engine_sync.mkv").c_str());
        if (player->source != nullptr)
            player->video_a = video_stream_create(player->source, 0);
        if (player->video_a != nullptr) {
            player->video_a->enabled = 1;
            video_stream_create_picture(player->video_a);
        }
    }
    ~RingFixture()
    {
        video_stream_destroy(player->video_a);
        packet_free(packet);
        media_source_close(player->source);
    }
    // Reads the next video packet into `packet`, starting over at the end of the input.
    void read_video()
    {
        for (;;) {
            if (!media_source_read(player->source, packet)) {
                media_source_seek(player->source, -1, 0, 1);
                continue;
            }
            int32_t index = -1, kind = 0, key = 0;
            TimeMs time = 0;
            packet_get_info(player->source, packet, &index, &kind, &key, &time);
            if (kind == STREAM_VIDEO)
                return;
            packet_release(packet);
        }
    }
};

} // namespace

TEST(VideoStreamRing, FullRingRefusesAndLeavesEverythingAsItWas)
{
    RingFixture f;
    VideoStream* stream = f.player->video_a;
    ASSERT_NE(stream, nullptr);
    for (int i = 0; i < VIDEO_RING_SIZE; i++) {
        f.read_video();
        ASSERT_EQ(video_stream_enqueue(f.player.get(), f.packet), 1) << i;
    }
    EXPECT_EQ(stream->count, VIDEO_RING_SIZE);
    EXPECT_EQ(stream->write_pos, 0);
    TimeMs times[VIDEO_RING_SIZE];
    std::copy(std::begin(stream->times), std::end(stream->times), times);
    f.read_video();
    AVPacket before = *f.packet;
    EXPECT_EQ(video_stream_enqueue(f.player.get(), f.packet), 0);
    EXPECT_EQ(f.packet->data, before.data);
    EXPECT_EQ(f.packet->size, before.size);
    EXPECT_EQ(stream->count, VIDEO_RING_SIZE);
    EXPECT_TRUE(std::equal(std::begin(times), std::end(times), std::begin(stream->times)));

    // One taken: the next packet goes to position 0.
    int empty = 1, ready = 0;
    TimeMs time = NO_TIME;
    EXPECT_EQ(video_stream_dequeue_decode(stream, &empty, &time, &ready), 1);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(time, times[0]);
    EXPECT_EQ(stream->read_pos, 1);
    EXPECT_EQ(video_stream_enqueue(f.player.get(), f.packet), 1);
    EXPECT_EQ(stream->write_pos, 1);
    EXPECT_EQ(stream->count, VIDEO_RING_SIZE);

    video_stream_flush(stream);
    EXPECT_EQ(stream->count, 0);
    EXPECT_EQ(stream->write_pos, stream->read_pos);
    EXPECT_EQ(video_stream_dequeue_decode(stream, &empty, &time, &ready), 0);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(ready, 0);
}

TEST(VideoStreamRing, RefusesPacketsOfOtherOrDisabledStreams)
{
    RingFixture f;
    VideoStream* stream = f.player->video_a;
    ASSERT_NE(stream, nullptr);
    f.read_video();
    stream->enabled = 0;
    EXPECT_EQ(video_stream_enqueue(f.player.get(), f.packet), 0);
    TimeMs time = 0;
    EXPECT_EQ(video_stream_peek_time(stream, &time), 0);
    int empty = 0, ready = 1;
    EXPECT_EQ(video_stream_dequeue_decode(stream, &empty, &time, &ready), 0);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(ready, 0);
    stream->enabled = 1;
    f.packet->stream_index = 1; // the audio stream
    EXPECT_EQ(video_stream_enqueue(f.player.get(), f.packet), 0);
    EXPECT_EQ(stream->count, 0);
    EXPECT_EQ(video_stream_peek_time(nullptr, &time), 0);
    EXPECT_EQ(video_stream_create(f.player->source, 1), nullptr) << "not a video stream";
    EXPECT_EQ(video_stream_create(f.player->source, 9), nullptr) << "no such stream";
}

TEST(VideoStreamRing, EveryPictureComesOutTheLastOnesByDraining)
{
    RingFixture f;
    VideoStream* stream = f.player->video_a;
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->nominal_step, 40);
    EXPECT_EQ(stream->output_kind, OUTPUT_YUV420P);
    int pictures = 0;
    TimeMs last = NO_TIME;
    while (media_source_read(f.player->source, f.packet)) {
        if (!video_stream_enqueue(f.player.get(), f.packet)) {
            packet_release(f.packet);
            continue;
        }
        int empty = 1, ready = 0;
        TimeMs time = NO_TIME;
        ASSERT_EQ(video_stream_dequeue_decode(stream, &empty, &time, &ready), 1);
        pictures += ready;
        last = time;
    }
    EXPECT_LT(pictures, 100) << "the decoder holds pictures back";
    TimeMs time = NO_TIME;
    TimeMs expected = last;
    while (video_stream_drain_one(stream, &time)) {
        expected += 40;
        EXPECT_EQ(time, expected) << "drained pictures follow at the step";
        pictures++;
    }
    EXPECT_EQ(pictures, 100);
    EXPECT_EQ(stream->drained, 1);
    EXPECT_EQ(video_stream_drain_one(stream, &time), 0);
    video_stream_flush(stream);
    EXPECT_EQ(stream->drained, 0);
}

// Catching up with a clock the decoder cannot reach, the ring drops its packets up to the first
// key packet due less than PICTURE_LATE_MAX_MS before the clock, or all of them (and those that
// come later) until such a key packet comes; the decoder is discarded before it, so the first
// picture after it is the key's own. engine_sync.mkv has a key packet each second (25 pictures).
TEST(VideoStreamRing, SkippingToAKeyPacketDropsUpToTheOneInStep)
{
    const struct {
        TimeMs clock;
        int32_t queued;   // packets queued before the skip
        int32_t key;      // the key packet the ring lands on
        int32_t at_first; // packets it drops at once
    } cases[] = {
        {1200, 60, 25, 25}, // the key of 1 s, 200 ms behind the clock
        {1700, 60, 50, 50}, // the key of 1 s is 700 ms behind: the key of 2 s
        {900, 60, 25, 25},  // the key of 0 s is 900 ms behind: the next one, ahead of the clock
        {3000, 60, 75, 60}, // none in the ring: all go, and the next 15 as they come
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        RingFixture f;
        VideoStream* stream = f.player->video_a;
        ASSERT_NE(stream, nullptr);
        for (int32_t i = 0; i < c.queued; i++) {
            f.read_video();
            ASSERT_EQ(video_stream_enqueue(f.player.get(), f.packet), 1);
        }
        // A few pictures decoded first: the decoder holds some when the skip comes.
        for (int i = 0; i < 3; i++) {
            int empty = 1, ready = 0;
            TimeMs time = NO_TIME;
            video_stream_dequeue_decode(stream, &empty, &time, &ready);
        }
        const int32_t taken = c.queued - stream->count; // by the decoder
        const int64_t decoded_before = stream->pictures_decoded;
        stream->skip_to_key = 1;
        EXPECT_EQ(video_stream_skip_to_key(stream, c.clock), c.at_first - taken);
        int32_t queued = c.queued;
        while (stream->skip_to_key && queued < 100) {
            f.read_video();
            ASSERT_EQ(video_stream_enqueue(f.player.get(), f.packet), 1);
            queued++;
            video_stream_skip_to_key(stream, c.clock);
        }
        EXPECT_EQ(stream->skip_to_key, 0);
        EXPECT_EQ(stream->skip_landed, 1);
        EXPECT_EQ(queued - stream->count, c.key) << "the key packet at the head";
        EXPECT_EQ(video_stream_skip_to_key(stream, c.clock), 0) << "done";
        // Every packet taken before the key packet was decoded, dropped, or discarded inside
        // the decoder: each is a picture counted as shown (decoded) or left out.
        EXPECT_EQ(decoded_before + video_stream_take_skipped(stream), c.key);
        EXPECT_EQ(video_stream_take_skipped(stream), 0) << "counted once";
        for (; queued < 100; queued++) {
            f.read_video();
            ASSERT_EQ(video_stream_enqueue(f.player.get(), f.packet), 1);
        }
        int empty = 0, ready = 0;
        TimeMs time = NO_TIME;
        for (int i = 0; i < 40 && !ready && !empty; i++)
            video_stream_dequeue_decode(stream, &empty, &time, &ready);
        ASSERT_EQ(ready, 1);
        EXPECT_EQ(time, c.key * 40) << "the key's picture comes first";
    }
}

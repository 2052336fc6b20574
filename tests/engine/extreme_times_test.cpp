// Times at the ends of 64 bits: the engine's arithmetic on them saturates (the sanitizer pass
// turns any overflow into a failure), and files that carry such times play from start to end.
#include "tests/engine/player_harness.h"

#include "engine/video_stream.h"

#include <climits>
#include <memory>

namespace
{

TEST(TimeArithmetic, SaturatesAtBothEndsAndNeverGivesNoTime)
{
    const struct {
        int64_t got;
        int64_t expected;
    } cases[] = {
        {time_add(1, 2), 3},
        {time_add(INT64_MAX, 1), INT64_MAX},
        {time_add(INT64_MAX - 5, 40), INT64_MAX},
        {time_add(INT64_MIN + 1, -1), INT64_MIN + 1},
        {time_add(-5, INT64_MIN + 5), INT64_MIN + 1}, // exactly INT64_MIN would read as NO_TIME
        {time_sub(10, 3), 7},
        {time_sub(3000, INT64_MIN + 40), INT64_MAX},
        {time_sub(INT64_MIN + 40, 3000), INT64_MIN + 1},
        {time_sub(-1, INT64_MAX), INT64_MIN + 1},
        {time_sub(0, INT64_MIN + 1), INT64_MAX},
        {time_mul(-7, 1000), -7000},
        {time_mul(INT64_MAX / 999, 1000), INT64_MAX},
        {time_mul(INT64_MIN / 999, 1000), INT64_MIN + 1},
        {time_mul(INT64_MIN / 999, -1000), INT64_MAX},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

// The smoothing compares and steps times that jump from one end of 64 bits to the other.
TEST(TimeArithmetic, SmoothingFollowsJumpsBetweenTheEnds)
{
    auto stream = std::make_unique<VideoStream>();
    stream->nominal_step = 40;
    video_stream_restart_smoothing(stream.get(), 1);
    const TimeMs times[] = {INT64_MAX - 10, INT64_MAX - 5, INT64_MIN + 40, INT64_MIN + 80,
                            3000,           3040,          INT64_MAX};
    TimeMs last = 0;
    for (TimeMs ts : times) {
        last = video_stream_smooth_time(stream.get(), ts);
        stream->since_reset += 1;
        EXPECT_NE(last, NO_TIME);
    }
    EXPECT_EQ(last, INT64_MAX); // a jump of more than a second re-anchors on the packet's own time
}

class ExtremeTimes : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        harness_open(&harness);
    }
    void TearDown() override
    {
        if (player != nullptr)
            guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
        harness_close(&harness);
    }

    EngineHarness harness;
    Watchdog watchdog;
    Player* player = nullptr;
};

// Made in the fixture step by changing bytes of ordinary clips: a sound stream that counts in
// ticks of 0x7FFFFFFF s, and a first cluster at 0x7FFFFFFFFFFFFFF0 ms.
TEST_F(ExtremeTimes, FilesWithTimesAtTheEndsPlayToTheEnd)
{
    for (const char* clip : {"engine_huge_time_base.avi", "engine_huge_cluster_time.mkv"}) {
        SCOPED_TRACE(clip);
        harness.ended = 0;
        const int presented = harness.frames_presented.load();
        player = player_create(qv_fixture(clip).c_str());
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
        // The toolbar's poll reads the clock while the times pass through it.
        ASSERT_TRUE(harness_pump_until(
            [&] {
                int32_t start = 0, duration = 0, position = 0;
                player_get_times(player, &start, &duration, &position);
                return harness.ended.load() >= 1;
            },
            30000));
        EXPECT_GT(harness.frames_presented.load(), presented);
        EXPECT_EQ(guarded(watchdog, "player_destroy", [&] { return player_destroy(player); }), 1);
        player = nullptr;
    }
}

} // namespace

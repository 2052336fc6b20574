#include "media/bluray_timeline.h"
#include "media/bluray_title_scan.h"

#include <gtest/gtest.h>
#include <libbluray/bluray.h>

#include <memory>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

static constexpr int64_t GIB = 1024LL * 1024 * 1024;

// A disc title of 1800 s and 1,800,000,000 bytes with clips at 0, 600 s and 1200 s.
static std::unique_ptr<MediaSource> example_title()
{
    auto source = std::make_unique<MediaSource>();
    source->is_bluray = 1;
    source->title_duration_us = 1800000000;
    source->title_bytes = 1800000000;
    source->clip_count = 3;
    source->clips[0].start_us = 0;
    source->clips[1].start_us = 600000000;
    source->clips[2].start_us = 1200000000;
    return source;
}

TEST(BlurayTimeline, NinetyKilohertzBecomesMicroseconds)
{
    const struct {
        uint64_t ticks;
        TimeUs us;
    } cases[] = {{0, 0},
                 {9, 100},
                 {1, 11},
                 {8, 88},
                 {90000, 1000000},
                 {162000000, 1800000000},
                 // Larger than 2^63 / 100: the product must not wrap.
                 {UINT64_C(200000000000000000), INT64_C(2222222222222222222)}};
    for (const auto& c : cases)
        EXPECT_EQ(bluray_ticks_to_us(c.ticks), c.us) << c.ticks;
}

TEST(BlurayTimeline, PacketsAreMatchedToTheirClipByBytePosition)
{
    auto source = example_title();
    const struct {
        int64_t dts, pos, expected;
    } cases[] = {
        {900000, 10000000, 900000},                  // first clip
        {900000, 610000000, 54900000},               // second clip: 900000 + 54,000,000
        {900000, 1210000000, 108900000},             // third clip
        {900000, 310000000, 900000},                 // halfway between the first two: ties to the earlier
        {900000, -1, 900000},                        // no position: the first clip is nearest to -1
        {AV_NOPTS_VALUE, 610000000, AV_NOPTS_VALUE}, // no time stays no time
    };
    for (const auto& c : cases) {
        int64_t time = 0;
        EXPECT_EQ(bluray_map_dts(source.get(), c.dts, c.pos, 1, 90000, &time), 1);
        EXPECT_EQ(time, c.expected) << c.dts << " at " << c.pos;
    }
}

TEST(BlurayTimeline, StartTimeShiftsThePrediction)
{
    auto source = example_title();
    // With a start of 10 s, a packet 610 s into the ticks belongs where 600 s of bytes are.
    source->start_us.store(10000000);
    int64_t time = 0;
    EXPECT_EQ(bluray_map_dts(source.get(), 900000 + 900000, 610000000, 1, 90000, &time), 1);
    EXPECT_EQ(time, 1800000 + 54000000);
}

TEST(BlurayTimeline, TitlesBeyondFourGigabytesUseFullPositions)
{
    // Two clips of one hour each, 4 GiB apart: a packet at 5 GiB is in the second clip, not
    // in the first at 1 GiB.
    MediaSource source{};
    source.title_duration_us = 7200000000LL;
    source.title_bytes = 8 * GIB;
    source.clip_count = 2;
    source.clips[1].start_us = 3600000000LL;
    int64_t time = 0;
    const int64_t dts = 450 * 90000LL; // 450 s into its clip: 0.5 GiB in the first, 4.5 GiB in the second
    ASSERT_EQ(bluray_map_dts(&source, dts, 5 * GIB, 1, 90000, &time), 1);
    EXPECT_EQ(time, dts + 3600LL * 90000);
    ASSERT_EQ(bluray_map_dts(&source, dts, 1 * GIB, 1, 90000, &time), 1);
    EXPECT_EQ(time, dts);
}

TEST(BlurayTimeline, LargeRealDiscsDoNotOverflow)
{
    // 40 GB over two hours: bytes x microseconds is far beyond 64 bits.
    MediaSource source{};
    source.title_duration_us = 7200000000LL;
    source.title_bytes = 40000000000LL;
    source.clip_count = 2;
    source.clips[1].start_us = 3600000000LL;
    int64_t time = 0;
    const int64_t dts = 1800 * 90000LL;
    ASSERT_EQ(bluray_map_dts(&source, dts, 30000000000LL, 1, 90000, &time), 1);
    EXPECT_EQ(time, dts + 3600LL * 90000); // 5400 s: three quarters of the bytes

    int64_t byte = 0;
    ASSERT_EQ(bluray_seek_target_byte(&source, 5400000000LL, &byte), 1);
    EXPECT_EQ(byte, 30000000000LL);
    int64_t corrected = 0;
    ASSERT_EQ(bluray_seek_corrected_byte(&source, byte, 5400000000LL + 720000000LL, 5400000000LL, &corrected),
              1);
    EXPECT_EQ(corrected, 30000000000LL - 4000000000LL);
}

TEST(BlurayTimeline, UnusableTimeBasesAndTitlesKeepTheOwnTime)
{
    auto source = example_title();
    int64_t time = 0;
    EXPECT_EQ(bluray_map_dts(source.get(), 900000, 610000000, 0, 90000, &time), 0);
    EXPECT_EQ(time, 900000);
    EXPECT_EQ(bluray_map_dts(source.get(), 900000, 610000000, 1, 0, &time), 0);
    EXPECT_EQ(time, 900000);

    MediaSource no_clips{};
    EXPECT_EQ(bluray_map_dts(&no_clips, 900000, 610000000, 1, 90000, &time), 1);
    EXPECT_EQ(time, 900000);
    // Clips but no duration: no division by zero, the packet keeps its time.
    source->title_duration_us = 0;
    EXPECT_EQ(bluray_map_dts(source.get(), 900000, 610000000, 1, 90000, &time), 1);
    EXPECT_EQ(time, 900000);
}

TEST(BlurayTimeline, SeekEstimateAndOneCorrection)
{
    auto source = example_title();
    int64_t target = 0;
    ASSERT_EQ(bluray_seek_target_byte(source.get(), 600000000, &target), 1);
    EXPECT_EQ(target, 600000000);

    const struct {
        TimeUs landed;
        int due;
        int64_t corrected;
    } cases[] = {
        {605000000, 1, 595000000},   // 5 s late: 5,000,000 bytes back
        {600800000, 0, 600000000},   // within a second: no second seek
        {599000000, 0, 600000000},   // exactly one second early: still close enough
        {598999999, 1, 601000001},   // just beyond
        {1400000000, 0, 600000000},  // would go below byte 0
        {-600000000, 0, 600000000},  // would go to the title's end
        {-599999999, 1, 1799999999}, // the last byte is still inside
    };
    for (const auto& c : cases) {
        int64_t corrected = -7;
        EXPECT_EQ(bluray_seek_corrected_byte(source.get(), target, c.landed, 600000000, &corrected), c.due)
            << c.landed;
        EXPECT_EQ(corrected, c.corrected) << c.landed;
    }

    source->start_us.store(100000000);
    ASSERT_EQ(bluray_seek_target_byte(source.get(), 700000000, &target), 1);
    EXPECT_EQ(target, 600000000);
}

TEST(BlurayTimeline, FarLandingsAreComparedInFullWidth)
{
    // Two hours over 7.2 GB: a landing 2^31 + 5 us late, which a 32-bit difference would see
    // as early, moves the second seek back by that many bytes.
    MediaSource source{};
    source.title_duration_us = 7200000000LL;
    source.title_bytes = 7200000000LL;
    int64_t target = 0;
    ASSERT_EQ(bluray_seek_target_byte(&source, 3600000000LL, &target), 1);
    EXPECT_EQ(target, 3600000000LL);
    int64_t corrected = 0;
    ASSERT_EQ(
        bluray_seek_corrected_byte(&source, target, 3600000000LL + (1LL << 31) + 5, 3600000000LL, &corrected),
        1);
    EXPECT_EQ(corrected, 3600000000LL - (1LL << 31) - 5);
}

TEST(BlurayTimeline, ATitleWithoutDurationHasNoSeekEstimate)
{
    auto source = example_title();
    source->title_duration_us = 0;
    int64_t byte = -1;
    EXPECT_EQ(bluray_seek_target_byte(source.get(), 600000000, &byte), 0);
    EXPECT_EQ(bluray_seek_corrected_byte(source.get(), 0, 605000000, 600000000, &byte), 0);
}

// Title information as the disc library fills it.
struct TitleInfo {
    std::vector<BLURAY_CLIP_INFO> clips;
    BLURAY_TITLE_INFO info{};
};

static std::unique_ptr<TitleInfo> make_title(uint64_t duration, int clip_count, uint32_t packets_per_clip,
                                             uint64_t clip_ticks)
{
    auto title = std::make_unique<TitleInfo>();
    title->clips.resize(clip_count);
    for (int k = 0; k < clip_count; k++) {
        title->clips[k].pkt_count = packets_per_clip;
        title->clips[k].start_time = k * clip_ticks;
        title->clips[k].in_time = 900000 * (k + 1); // each clip counts from its own base
    }
    title->info.duration = duration;
    title->info.clip_count = clip_count;
    title->info.clips = title->clips.data();
    return title;
}

TEST(BlurayTitleScan, TheFirstStrictlyLongestTitleIsChosen)
{
    MediaSource source{};
    uint64_t best = 0;
    auto zero = make_title(0, 1, 10, 0);
    EXPECT_EQ(bluray_title_consider(&source, &zero->info, &best), 0);
    EXPECT_EQ(source.title_duration_us, 0);
    EXPECT_EQ(source.clip_count, 0);

    auto first = make_title(200 * 90000, 3, 1000, 18000000);
    auto tie = make_title(200 * 90000, 1, 5, 0);
    auto shorter = make_title(190 * 90000, 1, 5, 0);
    EXPECT_EQ(bluray_title_consider(&source, &first->info, &best), 1);
    EXPECT_EQ(bluray_title_consider(&source, &tie->info, &best), 0);
    EXPECT_EQ(bluray_title_consider(&source, &shorter->info, &best), 0);
    EXPECT_EQ(best, 200u * 90000);
    EXPECT_EQ(source.title_duration_us, 200000000);
    EXPECT_EQ(source.clip_count, 3);
    EXPECT_EQ(source.title_bytes, 3 * 1000 * 192);
    EXPECT_EQ(source.clips[1].start_us, 200000000);
    EXPECT_EQ(source.clips[2].start_us, 400000000);
    EXPECT_EQ(source.clips[0].in_us, 10000000);
    EXPECT_EQ(source.clips[2].in_us, 30000000);

    // A longer title replaces everything, the byte count included.
    auto longer = make_title(300 * 90000, 1, 7, 0);
    EXPECT_EQ(bluray_title_consider(&source, &longer->info, &best), 1);
    EXPECT_EQ(source.clip_count, 1);
    EXPECT_EQ(source.title_bytes, 7 * 192);
}

TEST(BlurayTitleScan, OnlyTheFirst128ClipsAreKeptButEveryClipCountsItsBytes)
{
    MediaSource source{};
    uint64_t best = 0;
    auto title = make_title(3600 * 90000ULL, 200, 100, 900);
    ASSERT_EQ(bluray_title_consider(&source, &title->info, &best), 1);
    EXPECT_EQ(source.clip_count, MAX_CLIPS);
    EXPECT_EQ(source.title_bytes, 200 * 100 * 192);
    EXPECT_EQ(source.clips[127].start_us, 127 * 900 * 100 / 9);
}

TEST(BlurayTitleScan, LargeClipsAreCountedIn64Bits)
{
    MediaSource source{};
    uint64_t best = 0;
    // 4 clips of 100 million packets: 19.2 GB each, far beyond 32 bits per clip.
    auto title = make_title(7200 * 90000ULL, 4, 100000000u, 1800 * 90000ULL);
    ASSERT_EQ(bluray_title_consider(&source, &title->info, &best), 1);
    EXPECT_EQ(source.title_bytes, 4LL * 100000000 * 192);
}

TEST(BlurayTitleScan, AFolderThatIsNoDiscIsRefused)
{
    MediaSource source{};
    EXPECT_EQ(bluray_title_scan(&source, "/nonexistent/disc"), 0);
    EXPECT_EQ(bluray_title_scan(&source, "/tmp"), 0);
    EXPECT_EQ(source.clip_count, 0);
}

// Clips whose timestamps start at their own IN times: the second clip counts from 300 s and the
// third from 1000 s, while clip 0 counts from 10 s. Every packet lands on clip 0's base.
TEST(BlurayTimeline, ClipsWithTheirOwnTimestampBasesShareClipZerosBase)
{
    auto source = example_title();
    source->clips[0].in_us = 10000000;
    source->clips[1].in_us = 300000000;
    source->clips[2].in_us = 1000000000;
    source->start_us = 10000000; // the stream start seen by the demuxer: clip 0's base
    const struct {
        int64_t dts; // 90 kHz, in the clip's own base
        int64_t pos;
        int64_t mapped;
    } cases[] = {
        {(10 + 300) * 90000LL, 300000000, (10 + 300) * 90000LL},           // clip 0, 300 s in
        {(300 + 100) * 90000LL, 700000000, (10 + 600 + 100) * 90000LL},    // clip 1, 100 s in
        {(1000 + 590) * 90000LL, 1790000000, (10 + 1200 + 590) * 90000LL}, // clip 2, 590 s in
    };
    for (const auto& c : cases) {
        int64_t time = 0;
        EXPECT_EQ(bluray_map_dts(source.get(), c.dts, c.pos, 1, 90000, &time), 1);
        EXPECT_EQ(time, c.mapped) << c.dts;
    }
}

// Packets without a byte position stay in the clip of the packets read before them, in every
// clip, rather than falling back to the first clip.
TEST(BlurayTimeline, PacketsWithoutPositionFollowTheLastClip)
{
    auto source = example_title();
    int64_t time = 0;
    // Nothing read yet: the first clip.
    ASSERT_EQ(bluray_map_dts(source.get(), 450000, -1, 1, 90000, &time), 1);
    EXPECT_EQ(time, 450000);
    // A video packet in the third clip, then an audio packet without position.
    ASSERT_EQ(bluray_map_dts(source.get(), 900000, 1210000000, 1, 90000, &time), 1);
    EXPECT_EQ(time, 900000 + 108000000);
    ASSERT_EQ(bluray_map_dts(source.get(), 903600, -1, 1, 90000, &time), 1);
    EXPECT_EQ(time, 903600 + 108000000);
    // Back to the second clip after a seek.
    ASSERT_EQ(bluray_map_dts(source.get(), 900000, 610000000, 1, 90000, &time), 1);
    ASSERT_EQ(bluray_map_dts(source.get(), 901800, -1, 1, 90000, &time), 1);
    EXPECT_EQ(time, 901800 + 54000000);
}

// Pictures paced against the sound where the pace is uneven: variable frame rates, pictures
// that take longer than the queued sound lasts, a machine that cannot keep up, and times too
// large for the window interface. The clips of tests/fixtures/engine_pacing.sh carry their
// picture index and sample index, read back picture by picture and sample by sample.
#include "tests/engine/player_harness.h"
#include "tests/engine/processor_waits.h"

#include "media/video_decoder.h"

#include <algorithm>
#include <climits>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace
{

// What a clip holds: the media time in ms of each picture (in decoding order, which is the
// order of the pictures in clips without B-frames) and the number of sound frames.
struct ClipContents {
    std::vector<double> picture_ms;
    int64_t sound_frames = 0;
};

ClipContents clip_contents(const std::string& path)
{
    ClipContents contents;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return contents;
    avformat_find_stream_info(format, nullptr);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* stream = format->streams[packet->stream_index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && packet->pts != AV_NOPTS_VALUE)
            contents.picture_ms.push_back(packet->pts * av_q2d(stream->time_base) * 1000.0);
        else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            contents.sound_frames += packet->size / 4;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return contents;
}

// Sound frames heard more than once: each repetition of a sample index counts.
int64_t frames_heard_twice(const std::vector<PlayedStretch>& played)
{
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const PlayedStretch& p : played)
        spans.push_back({p.first_sample, p.first_sample + p.frames});
    std::sort(spans.begin(), spans.end());
    int64_t twice = 0, covered_to = INT64_MIN;
    for (const auto& span : spans) {
        if (span.first < covered_to)
            twice += std::min(covered_to, span.second) - span.first;
        covered_to = std::max(covered_to, span.second);
    }
    return twice;
}

// Sample indexes heard, merged into consecutive stretches (a break in time alone does not
// split one).
std::vector<std::pair<int64_t, int64_t>> heard_stretches(const std::vector<PlayedStretch>& played)
{
    std::vector<std::pair<int64_t, int64_t>> stretches;
    for (const PlayedStretch& p : played) {
        if (!stretches.empty() && stretches.back().first + stretches.back().second == p.first_sample)
            stretches.back().second += p.frames;
        else
            stretches.push_back({p.first_sample, p.frames});
    }
    return stretches;
}

// How long the machine kept the player's video and render threads waiting for a processor, in ms.
double player_threads_waited_ms()
{
    return (double)(threads_waited_ns("qv-video") + threads_waited_ns("qv-render")) / 1e6;
}

std::string describe(const std::vector<std::pair<int64_t, int64_t>>& stretches)
{
    std::string text;
    for (const auto& s : stretches)
        text += "[" + std::to_string(s.first) + " +" + std::to_string(s.second) + "] ";
    return text;
}

class PlayerPacingTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        harness_open(&harness);
    }
    void TearDown() override
    {
        destroy_player();
        engine_test_slow_pictures(0);
        video_decoder_test_slow_decoding(0);
        d3d9_test_set_vblank_hz(0);
        harness_close(&harness);
    }
    void destroy_player()
    {
        if (player != nullptr)
            guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
    }
    Player* open_and_start(const char* clip)
    {
        harness_forget_shown(&harness);
        harness.ended = 0;
        qv_test_sound_capture_start();
        player = player_create(qv_fixture(clip).c_str());
        EXPECT_NE(player, nullptr) << clip;
        if (player != nullptr) {
            EXPECT_EQ(player_start(player, harness.renderer, harness.video), 1);
        }
        return player;
    }
    // The end is told right after the last picture's present was asked for: that present is
    // waited for too.
    bool wait_ended(int timeout_ms = 30000)
    {
        if (!harness_pump_until([&] { return harness.ended.load() >= 1; }, timeout_ms))
            return false;
        renderer_wait_presented(harness.renderer, 5000);
        harness_pump_for(150);
        return true;
    }

    EngineHarness harness;
    Watchdog watchdog;
    Player* player = nullptr;
};

// Offsets in ms of the shown pictures from the moment the sound played their media time (the
// clips' sound starts at 0 with sample 0).
std::vector<double> offsets_from_sound(const std::vector<ShownPicture>& shown, const ClipContents& clip,
                                       const std::vector<PlayedStretch>& played)
{
    std::vector<double> offsets;
    for (const ShownPicture& s : shown) {
        const uint64_t due =
            s.index >= 0 && (size_t)s.index < clip.picture_ms.size()
                ? harness_sample_play_ns(played,
                                         (int64_t)std::llround(clip.picture_ms[s.index] * CLIP_RATE / 1000.0))
                : 0;
        offsets.push_back(due == 0 ? NAN : ((double)s.ns - (double)due) / 1e6);
    }
    return offsets;
}

// A change of pace is followed at once: 50 pictures at 25 fps then 10 pictures 0.5 s apart, and
// two MJPEG pictures 1 s apart whose frame rate is guessed as 1000. Each picture is shown within
// one frame interval of its time: never early by more than that (at most 100 ms, which no load
// explains), and late only as far as a loaded machine makes it (by less than its interval or
// half a second, and for most pictures not at all).
TEST_F(PlayerPacingTest, AChangeOfPaceShowsEveryPictureAtItsTime)
{
    for (const char* name : {"pacing_vfr.mov", "pacing_mjpeg.mkv"}) {
        SCOPED_TRACE(name);
        const ClipContents clip = clip_contents(qv_fixture(name));
        ASSERT_GE(clip.picture_ms.size(), 2u);
        ASSERT_NE(open_and_start(name), nullptr);
        ASSERT_TRUE(wait_ended());
        const std::vector<ShownPicture> shown = harness_shown(&harness);
        const std::vector<PlayedStretch> played = harness_played_sound();
        std::vector<int> indexes, expected;
        for (const ShownPicture& s : shown)
            indexes.push_back(s.index);
        for (size_t i = 0; i < clip.picture_ms.size(); i++)
            expected.push_back((int)i);
        EXPECT_EQ(indexes, expected) << "every picture once, in order";

        const std::vector<double> offsets = offsets_from_sound(shown, clip, played);
        std::string text;
        int at_time = 0;
        for (size_t i = 0; i < shown.size(); i++) {
            const int index = shown[i].index;
            const double o = offsets[i];
            ASSERT_FALSE(std::isnan(o)) << "the sound of picture " << index << " was played";
            const size_t n = clip.picture_ms.size();
            const double interval = index > 0 ? clip.picture_ms[index] - clip.picture_ms[index - 1]
                                              : clip.picture_ms[1] - clip.picture_ms[0];
            const double allowed = std::min(interval, 100.0);
            text += std::to_string(index) + ":" + std::to_string((int)o) + " ";
            at_time += std::fabs(o) <= interval;
            EXPECT_GE(o, -allowed) << "picture " << index << " of " << n << " shown early";
            EXPECT_LE(o, std::max(interval, 500.0)) << "picture " << index << " of " << n << " shown late";
        }
        ASSERT_FALSE(offsets.empty());
        if (offsets.size() >= 10) {
            std::vector<double> sorted = offsets;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_LT(std::fabs(sorted[sorted.size() / 2]), 40.0) << "median offset; offsets in ms: " << text;
        }
        const int64_t twice = frames_heard_twice(played);
        EXPECT_EQ(twice, 0) << "heard " << describe(heard_stretches(played));
        std::printf("figures %s: %d of %zu pictures shown within one frame interval of their time, %lld "
                    "sound frames heard twice; offsets in ms: %s\n",
                    name, at_time, clip.picture_ms.size(), (long long)twice, text.c_str());
        destroy_player();
    }
}

// Each picture keeps the video thread longer than the sound buffer lasts (1.2 s): meanwhile the
// sound plays on from what is queued, a buffer that runs dry plays silence, and no sample is
// heard twice.
TEST_F(PlayerPacingTest, PicturesSlowerThanTheSoundBufferRepeatNoSound)
{
    const ClipContents clip = clip_contents(qv_fixture("pacing_slow_pictures.mkv"));
    ASSERT_GT(clip.sound_frames, 0);
    engine_test_slow_pictures(1400);
    ASSERT_NE(open_and_start("pacing_slow_pictures.mkv"), nullptr);
    ASSERT_TRUE(wait_ended());
    harness_pump_for(200);
    const std::vector<PlayedStretch> played = harness_played_sound();
    const int64_t twice = frames_heard_twice(played);
    const auto heard = heard_stretches(played);
    std::printf("figures pacing_slow_pictures.mkv: %lld sound frames heard twice; heard %s\n",
                (long long)twice, describe(heard).c_str());
    EXPECT_EQ(twice, 0) << "heard " << describe(heard);
    const std::vector<std::pair<int64_t, int64_t>> held = {{0, clip.sound_frames}};
    EXPECT_EQ(heard, held) << "heard " << describe(heard);
}

// The present takes 83 ms (a vertical blank of 12 Hz) for pictures 40 ms apart: the machine
// cannot keep up. Pictures due more than half a second before the clock are decoded but not
// shown until the pictures have caught up, so they stay in step with the sound, which plays on
// unchanged; the dropped ones are counted.
TEST_F(PlayerPacingTest, AMachineThatCannotKeepUpDropsPicturesToStayInStep)
{
    const ClipContents clip = clip_contents(qv_fixture("engine_sync.mkv"));
    d3d9_test_set_vblank_hz(12);
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(wait_ended());
    d3d9_test_set_vblank_hz(0);
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    const std::vector<PlayedStretch> played = harness_played_sound();
    const int64_t dropped = player_get_dropped_pictures(player);
    const int64_t decoded = player->video_a->pictures_decoded;
    std::string text;
    double worst = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        if (i > 0) {
            EXPECT_GT(shown[i].index, shown[i - 1].index) << "no picture shown twice or out of order";
        }
        const uint64_t due =
            harness_sample_play_ns(played, (int64_t)shown[i].index * CLIP_SAMPLES_PER_PICTURE);
        if (due == 0)
            continue;
        const double o = ((double)shown[i].ns - (double)due) / 1e6;
        worst = std::max(worst, o);
        text += std::to_string(shown[i].index) + ":" + std::to_string((int)o) + " ";
    }
    std::printf("figures engine_sync.mkv at 12 Hz presents: %zu shown, %lld dropped of %lld decoded; "
                "latest %d ms behind the sound; %lld sound frames heard twice\n",
                shown.size(), (long long)dropped, (long long)decoded, (int)worst,
                (long long)frames_heard_twice(played));
    EXPECT_EQ(decoded, 100);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ((int64_t)shown.size() + dropped, decoded) << "every picture shown or dropped";
    // At most half a second behind when the decision was taken, and two presents of 83 ms after.
    // A wall-clock bound: under ThreadSanitizer the threads run too slowly for it.
    if (qv_test_real_time()) {
        EXPECT_LT(worst, 1000.0) << "offsets in ms: " << text;
    }
    const auto heard = heard_stretches(played);
    const std::vector<std::pair<int64_t, int64_t>> held = {{0, clip.sound_frames}};
    EXPECT_EQ(heard, held) << "the sound plays on unchanged: " << describe(heard);
}

// The sample index heard at `ns`: within a stretch, where it has got to; in a break between
// stretches, the end of the one before (the sound stands still). -1 before any sound.
int64_t sample_heard_at(const std::vector<PlayedStretch>& played, uint64_t ns)
{
    int64_t heard = -1;
    for (const PlayedStretch& p : played) {
        if (p.play_ns > ns)
            break;
        const int64_t in = (int64_t)((ns - p.play_ns) * (uint64_t)p.rate / 1000000000);
        heard = p.first_sample + std::min(in, p.frames - 1);
    }
    return heard;
}

// Decoding itself is slower than the clock: each picture decoded takes 70 ms, one at a time
// whatever the decoder's threads (14 pictures a second for a 25 fps clip with B-frames and a key
// frame each second). Every packet decoded would leave the pictures further behind the sound
// the longer the clip plays; the decoders leave pictures out instead, and skip to key packets,
// so the pictures stay within reach of the sound, which is heard whole. Each picture is shown or
// counted as dropped.
TEST_F(PlayerPacingTest, DecodingSlowerThanTheClockStaysInStep)
{
    const char* name = "pacing_slow_decoding.mkv";
    const ClipContents clip = clip_contents(qv_fixture(name));
    ASSERT_EQ(clip.picture_ms.size(), 250u);
    video_decoder_test_slow_decoding(70);
    ASSERT_NE(open_and_start(name), nullptr);
    ASSERT_TRUE(wait_ended(120000));
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    const std::vector<PlayedStretch> played = harness_played_sound();
    const int64_t dropped = player_get_dropped_pictures(player);
    const auto heard = heard_stretches(played);
    const std::vector<std::pair<int64_t, int64_t>> held = {{0, clip.sound_frames}};
    EXPECT_EQ(heard, held) << "the sound is heard whole: " << describe(heard);
    ASSERT_FALSE(shown.empty());
    for (size_t i = 1; i < shown.size(); i++) {
        EXPECT_GT(shown[i].index, shown[i - 1].index) << "no picture shown twice or out of order";
    }
    EXPECT_EQ(shown.front().index, 0) << "the first picture is shown";
    EXPECT_EQ((int64_t)shown.size() + dropped, 250) << "every picture shown or dropped";

    // How far each picture shown was behind the sound heard as it reached the window, and the
    // picture on screen when the last sample was heard, both in media time.
    std::string text;
    double worst = 0;
    int on_screen_at_end = -1;
    const uint64_t end_ns = harness_sample_play_ns(played, clip.sound_frames - 1);
    for (const ShownPicture& s : shown) {
        const int64_t sample = sample_heard_at(played, s.ns);
        if (sample < 0)
            continue;
        const double behind = sample * 1000.0 / CLIP_RATE - s.index * 1000.0 / CLIP_FPS;
        worst = std::max(worst, behind);
        text += std::to_string(s.index) + ":" + std::to_string((int)behind) + " ";
        if (end_ns != 0 && s.ns <= end_ns)
            on_screen_at_end = s.index;
    }
    const double behind_at_end =
        clip.sound_frames * 1000.0 / CLIP_RATE - on_screen_at_end * 1000.0 / CLIP_FPS;
    std::printf("figures %s decoded at 14 pictures a second: %zu shown, %lld dropped; at most %d ms behind "
                "the sound, %d ms at its end; behind in ms: %s\n",
                name, shown.size(), (long long)dropped, (int)worst, (int)behind_at_end, text.c_str());
    if (qv_test_real_time()) {
        EXPECT_GT(dropped, 0);
        // A catch up begins half a second behind, the decoders leave pictures out 250 ms later,
        // and the stream skips to a key packet (one a second) 1.5 s behind: with the decoding
        // and the presents after it, less than 3 s; decoding every packet, the pictures end
        // about 7 s behind.
        EXPECT_LT(worst, 3000.0) << "behind in ms: " << text;
        EXPECT_LT(behind_at_end, 3000.0) << "behind in ms: " << text;
    }
}

// 50 pictures a second on a display of 60 blanks a second, each picture taking 16 ms to decode
// in the video thread (a decoder without frame threads). Decoding a picture only once the last one
// was presented, at a blank, and presenting it at the blank after, would take 16 ms and up to a
// blank on top for each picture of 20 ms: the pictures would fall ever further behind the sound,
// and be dropped to catch up. The decoding goes on while the last picture waits for its blank:
// every picture is shown, in step with the sound.
//
// That takes a processor whenever the video and render threads want one: a picture's interval
// leaves 4 ms beside its decoding, for the player's own work and for the machine's delays. Where
// the machine kept the two threads waiting for a processor longer than a quarter of that, the
// pictures may fall behind whatever the player does, and what holds is the rule for late
// pictures: while the sound plays, a picture more than half a second behind is dropped rather
// than shown, so none is shown later than that and the present after the decision, but for the
// one a second that a catch up keeps on the screen; the pictures that come once the sound has
// run out are all shown, late. Each picture is shown or counted as dropped.
TEST_F(PlayerPacingTest, DecodingWhileThePictureBeforeWaitsForItsBlankKeepsInStep)
{
    const char* name = "pacing_50fps.mkv";
    const ClipContents clip = clip_contents(qv_fixture(name));
    ASSERT_EQ(clip.picture_ms.size(), 200u);
    const double interval_ms = 20, decoding_ms = 16;
    d3d9_test_set_vblank_hz(60);
    video_decoder_test_slow_decoding((int)decoding_ms);
    ASSERT_NE(open_and_start(name), nullptr);
    const double waited_before_ms = player_threads_waited_ms();
    ASSERT_TRUE(wait_ended());
    const double waited_ms = player_threads_waited_ms() - waited_before_ms;
    d3d9_test_set_vblank_hz(0);
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    const std::vector<PlayedStretch> played = harness_played_sound();
    const int64_t dropped = player_get_dropped_pictures(player);
    for (size_t i = 1; i < shown.size(); i++) {
        EXPECT_GT(shown[i].index, shown[i - 1].index) << "no picture shown twice or out of order";
    }
    EXPECT_EQ((int64_t)shown.size() + dropped, 200) << "every picture shown or dropped";
    const std::vector<double> offsets = offsets_from_sound(shown, clip, played);
    std::string text;
    for (size_t i = 0; i < shown.size(); i++)
        text += std::to_string(shown[i].index) + ":" + std::to_string((int)offsets[i]) + " ";
    std::vector<double> sorted(offsets.begin() + (long)offsets.size() / 2, offsets.end());
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? NAN : sorted[sorted.size() / 2];

    // Pictures shown further behind than a picture dropped would have been, while the sound
    // still played.
    const uint64_t sound_end_ns = harness_sample_play_ns(played, clip.sound_frames - 1);
    ASSERT_NE(sound_end_ns, 0u) << "the sound was played to its end";
    const double late_max_ms = PICTURE_LATE_MAX_MS + interval_ms;
    int kept_late = 0;
    for (size_t i = 0; i < shown.size(); i++)
        kept_late += shown[i].ns < sound_end_ns && offsets[i] > late_max_ms;
    const int kept_late_max = 1 + (int)((sound_end_ns - shown.front().ns) / (PICTURE_CATCH_UP_SHOW_MS * 1e6));

    const double slack_ms = (double)clip.picture_ms.size() * (interval_ms - decoding_ms);
    const bool time_was_there = waited_ms <= slack_ms / 4;
    std::printf("figures %s at 60 blanks a second, 16 ms a picture to decode: %zu shown, %lld dropped; "
                "median offset of the second half %d ms; %d shown over %.0f ms behind while the sound "
                "played; the video and render threads waited %.0f ms for a processor (%s a quarter of "
                "the %.0f ms beside the decoding); offsets in ms: %s\n",
                name, shown.size(), (long long)dropped, (int)median, kept_late, late_max_ms, waited_ms,
                time_was_there ? "within" : "over", slack_ms, text.c_str());
    // A wall-clock bound: under ThreadSanitizer the decoding alone takes longer than a blank.
    if (!qv_test_real_time())
        return;
    EXPECT_LE(kept_late, kept_late_max) << "offsets in ms: " << text;
    if (time_was_there) {
        EXPECT_EQ(dropped, 0) << "offsets in ms: " << text;
        EXPECT_LT(median, 40.0) << "offsets in ms: " << text;
    }
}

// The first picture's present ends 55 ms after the picture went up, so the sound and the clock
// start that much after it, and the third picture is due 135 ms after the first went up. The
// second comes halfway: the two intervals around it are alike (about 67 ms each) rather than
// one short and one of two whole frame intervals (55 and 80 ms). A machine that keeps the video
// or the render thread waiting for a processor moves the second picture by as much, lengthening
// one interval and shortening the other: the two may differ by twice that more.
TEST_F(PlayerPacingTest, ASlowFirstPresentIsSharedByTheTwoIntervalsAfterIt)
{
    harness.hold_first_present_ms = 55;
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    // Counted from the first picture on (its present is held meanwhile).
    ASSERT_TRUE(harness_pump_until([&] { return harness_last_shown(&harness) >= 0; }, 10000));
    const double waited_before_ms = player_threads_waited_ms();
    ASSERT_TRUE(harness_pump_until([&] { return harness_last_shown(&harness) >= 3; }, 10000));
    const double waited_ms = player_threads_waited_ms() - waited_before_ms;
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0].index, 0);
    EXPECT_EQ(shown[1].index, 1);
    EXPECT_EQ(shown[2].index, 2);
    const double first = (double)(shown[1].ns - shown[0].ns) / 1e6;
    const double second = (double)(shown[2].ns - shown[1].ns) / 1e6;
    std::printf("figures engine_sync.mkv, first present held 55 ms: intervals %.1f and %.1f ms; the video "
                "and render threads waited %.1f ms for a processor\n",
                first, second, waited_ms);
    EXPECT_GE(first, 55.0);
    if (qv_test_real_time()) {
        EXPECT_LT(std::abs(second - first), 12.0 + 2 * waited_ms);
    }
}

// A passing load (presents of 50 ms for pictures 40 ms apart, for the first 20 pictures) leaves
// the pictures a little late for a while, and none is dropped.
TEST_F(PlayerPacingTest, APassingLoadDropsNoPicture)
{
    d3d9_test_set_vblank_hz(20);
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(harness_pump_until([&] { return harness_last_shown(&harness) >= 20; }, 10000));
    d3d9_test_set_vblank_hz(0);
    ASSERT_TRUE(wait_ended());
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    std::vector<int> indexes, expected;
    for (const ShownPicture& s : shown)
        indexes.push_back(s.index);
    for (int i = 0; i < 100; i++)
        expected.push_back(i);
    EXPECT_EQ(indexes, expected);
    EXPECT_EQ(player_get_dropped_pictures(player), 0);
}

TEST(PlayerDroppedPictures, NullPlayerCountsNone)
{
    EXPECT_EQ(player_get_dropped_pictures(nullptr), 0);
}

// Durations and times beyond 32 bits of ms (containers declaring 25 days or 100 years, a clock
// far out) reach the window interface at the end of its range, not wrapped.
TEST_F(PlayerPacingTest, TimesBeyond32BitsSaturate)
{
    for (const char* name : {"pacing_25_days.mkv", "pacing_100_years.mkv"}) {
        SCOPED_TRACE(name);
        player = player_create(qv_fixture(name).c_str());
        ASSERT_NE(player, nullptr);
        int32_t start = -1, duration = 0, position = -1;
        ASSERT_EQ(player_get_times(player, &start, &duration, &position), 1);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(duration, INT32_MAX);
        EXPECT_EQ(position, 0);
        destroy_player();
    }
    player = player_create(qv_fixture("engine_sync.mkv").c_str());
    ASSERT_NE(player, nullptr);
    const struct {
        TimeMs clock;
        int32_t position;
    } cases[] = {{3000000000000LL, INT32_MAX},       {-3000000000000LL, INT32_MIN}, {INT32_MAX, INT32_MAX},
                 {(TimeMs)INT32_MAX + 1, INT32_MAX}, {INT32_MIN, INT32_MIN},        {-5000, -5000}};
    player->clock_known = 1;
    ASSERT_EQ(audio_clock_set_paused(player->audio_output, 1), 1); // the clock holds its value
    for (const auto& c : cases) {
        ASSERT_EQ(audio_clock_set(player->audio_output, c.clock), 1);
        int32_t start = 0, duration = 0, position = 0;
        player_get_times(player, &start, &duration, &position);
        EXPECT_EQ(position, c.position) << c.clock;
    }
    {
        std::lock_guard<std::mutex> guard(player->info_lock);
        player->start_ms = -4000000000LL;
    }
    int32_t start = 0, duration = 0, position = 0;
    player_get_times(player, &start, &duration, &position);
    EXPECT_EQ(start, INT32_MIN);
}

} // namespace

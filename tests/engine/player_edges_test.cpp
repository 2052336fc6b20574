// Playback at its edges, end to end: clips whose sound ends before the pictures, starts after
// or before them, or has a hole, and the last samples of a clip. Each is read back picture by
// picture and sample by sample: what is heard is what the clip holds, once and in order, and
// every picture is shown in order at its time on the sound's timeline.
#include "tests/engine/player_harness.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace
{

// A stretch of consecutive sample indexes.
struct SampleStretch {
    int64_t first;
    int64_t frames;
    bool operator==(const SampleStretch& other) const
    {
        return first == other.first && frames == other.frames;
    }
};

std::string describe(const std::vector<SampleStretch>& stretches)
{
    std::string text;
    for (const SampleStretch& s : stretches)
        text += "[" + std::to_string(s.first) + " +" + std::to_string(s.frames) + "] ";
    return text;
}

void add_sample(std::vector<SampleStretch>* stretches, int64_t sample)
{
    if (!stretches->empty() && stretches->back().first + stretches->back().frames == sample)
        stretches->back().frames++;
    else
        stretches->push_back({sample, 1});
}

// The sample indexes that a clip's sound holds, read from its 16-bit stereo PCM packets.
std::vector<SampleStretch> clip_sound(const std::string& path)
{
    std::vector<SampleStretch> stretches;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return stretches;
    avformat_find_stream_info(format, nullptr);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            const int16_t* pcm = (const int16_t*)packet->data;
            for (int f = 0; f < packet->size / 4; f++)
                add_sample(&stretches,
                           (int64_t)(pcm[2 * f] + 32768) + (int64_t)(pcm[2 * f + 1] + 32768) * 65536);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return stretches;
}

// What was heard, as stretches of sample indexes (a break in time alone does not split one).
std::vector<SampleStretch> heard_sound(const std::vector<PlayedStretch>& played)
{
    std::vector<SampleStretch> stretches;
    for (const PlayedStretch& p : played) {
        if (!stretches.empty() && stretches.back().first + stretches.back().frames == p.first_sample)
            stretches.back().frames += p.frames;
        else
            stretches.push_back({p.first_sample, p.frames});
    }
    return stretches;
}

// When the sound's timeline reached media time media_ms: from the played stretch nearest to
// it in media time, carried on at the sample rate (through a hole, or past the sound's end,
// the playback clock runs on as evenly as the sound did).
double sound_timeline_ns(const std::vector<PlayedStretch>& played, double sound_start_ms, double media_ms)
{
    const double sample = (media_ms - sound_start_ms) * CLIP_RATE / 1000.0;
    const PlayedStretch* nearest = nullptr;
    double best = 1e300;
    for (const PlayedStretch& p : played) {
        const double distance = sample < (double)p.first_sample ? (double)p.first_sample - sample
                                : sample > (double)(p.first_sample + p.frames)
                                    ? sample - (double)(p.first_sample + p.frames)
                                    : 0;
        if (distance < best) {
            best = distance;
            nearest = &p;
        }
    }
    if (nearest == nullptr)
        return 0;
    return (double)nearest->play_ns + (sample - (double)nearest->first_sample) * 1e9 / nearest->rate;
}

struct ClipShape {
    const char* clip;
    int pictures;
    double first_picture_ms; // media time of picture 0
    double sound_start_ms;   // media time of sample 0
};

class PlayerEdgesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        harness_open(&harness);
        harness.on_ended = [this](LPARAM) {
            if (ended_ns == 0)
                ended_ns = monotonic_clock_ns();
        };
    }
    void TearDown() override
    {
        engine_test_hold_reads(0);
        if (player != nullptr)
            guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
        harness_close(&harness);
    }
    Player* open_and_start(const char* clip)
    {
        player = player_create(qv_fixture(clip).c_str());
        EXPECT_NE(player, nullptr) << clip;
        if (player != nullptr) {
            EXPECT_EQ(player_start(player, harness.renderer, harness.video), 1);
        }
        return player;
    }
    // The end is told right after the last picture's present was asked for; the render thread
    // may show that picture a little later on a loaded machine, so the test waits for it too.
    bool wait_ended(int count, int timeout_ms = 30000)
    {
        if (!harness_pump_until([&] { return harness.ended.load() >= count; }, timeout_ms))
            return false;
        harness_pump_for(150);
        return true;
    }

    // Every picture shown once, in order, and at its time on the sound's timeline.
    void expect_pictures_at_their_time(const ClipShape& shape, const std::vector<ShownPicture>& shown,
                                       const std::vector<PlayedStretch>& played)
    {
        std::vector<int> indexes, expected;
        std::string seen;
        for (const ShownPicture& s : shown) {
            indexes.push_back(s.index);
            seen += std::to_string(s.index) + "@" +
                    std::to_string((long long)(s.ns - shown[0].ns) / 1000000) + " ";
        }
        for (int i = 0; i < shape.pictures; i++)
            expected.push_back(i);
        EXPECT_EQ(indexes, expected) << seen;
        std::vector<double> offsets;
        std::string text;
        for (const ShownPicture& s : shown) {
            const double media_ms = shape.first_picture_ms + s.index * 1000.0 / CLIP_FPS;
            const double due = sound_timeline_ns(played, shape.sound_start_ms, media_ms);
            offsets.push_back(((double)s.ns - due) / 1e6);
            text += std::to_string(s.index) + ":" + std::to_string((int)offsets.back()) + " ";
        }
        ASSERT_FALSE(offsets.empty());
        double sum = 0;
        size_t far = 0;
        for (double o : offsets) {
            sum += o;
            if (std::fabs(o) > 100)
                far++;
        }
        // Bounds with room for a loaded machine; a skipped stretch or a clock that jumps is off
        // by seconds, not tens of milliseconds.
        if (qv_test_real_time()) {
            EXPECT_LT(std::fabs(sum / offsets.size()), 40.0) << "offsets in ms: " << text;
            EXPECT_LE(far, offsets.size() / 10) << "offsets in ms: " << text;
        }
    }

    EngineHarness harness;
    Watchdog watchdog;
    Player* player = nullptr;
    std::atomic<uint64_t> ended_ns{0};
};

// Sound that ends before the pictures, starts after or before them, or has a hole: the sound is
// heard as the clip holds it, once, and the pictures keep their pace from the first to the last.
TEST_F(PlayerEdgesTest, SoundAndPicturesThatDoNotCoverTheSameTime)
{
    const ClipShape shapes[] = {
        {"engine_short_sound.mkv", 100, 0, 0},
        {"engine_late_sound.mkv", 75, 0, 1000},
        {"engine_early_sound.mkv", 50, 1000, 0},
        {"engine_sound_hole.mkv", 100, 0, 0},
    };
    for (const ClipShape& shape : shapes) {
        SCOPED_TRACE(shape.clip);
        const std::vector<SampleStretch> held = clip_sound(qv_fixture(shape.clip));
        ASSERT_FALSE(held.empty());
        harness_forget_shown(&harness);
        harness.ended = 0;
        qv_test_sound_capture_start();
        ASSERT_NE(open_and_start(shape.clip), nullptr);
        ASSERT_TRUE(wait_ended(1));
        harness_pump_for(200);
        EXPECT_EQ(harness.ended.load(), 1) << "the end is told once";
        const std::vector<PlayedStretch> played = harness_played_sound();
        EXPECT_EQ(heard_sound(played), held)
            << "heard " << describe(heard_sound(played)) << "held " << describe(held);
        expect_pictures_at_their_time(shape, harness_shown(&harness), played);
        guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
    }
}

// The sound plays to its last sample before it stops and the end is told, once.
TEST_F(PlayerEdgesTest, TheLastSamplesAreHeardBeforeTheEnd)
{
    const std::vector<SampleStretch> held = clip_sound(qv_fixture("engine_sync.mkv"));
    ASSERT_EQ(held.size(), 1u);
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(wait_ended(1));
    harness_pump_for(300);
    EXPECT_EQ(harness.ended.load(), 1);
    const std::vector<PlayedStretch> played = harness_played_sound();
    EXPECT_EQ(heard_sound(played), held) << "heard " << describe(heard_sound(played));
    const uint64_t last_played = harness_sample_play_ns(played, held[0].first + held[0].frames - 1);
    ASSERT_NE(last_played, 0u);
    EXPECT_LE(last_played, ended_ns.load()) << "the last sample played before the end was told";
}

} // namespace

namespace
{

// A seek to the very start works on a file whose first picture comes a little after it and on
// a file without an index of key frames: the first picture is shown by the seek and playback
// goes on from there, playing or paused.
TEST_F(PlayerEdgesTest, ASeekToTheStartAlwaysWorks)
{
    const struct {
        const char* clip;
        int last_picture;
    } clips[] = {{"engine_late_key.flv", 119}, {"engine_truncated.webm", -1}};
    for (const auto& c : clips) {
        SCOPED_TRACE(c.clip);
        harness_forget_shown(&harness);
        harness.ended = 0;
        ASSERT_NE(open_and_start(c.clip), nullptr);
        ASSERT_TRUE(harness_pump_until([&] { return harness_last_shown(&harness) >= 30; }, 10000));
        harness_forget_shown(&harness);
        EXPECT_EQ(guarded(watchdog, "seek", [&] { return player_seek(player, 0, 1, 0); }), 1);
        int32_t start = 0, duration = 0, pos = -1;
        player_get_times(player, &start, &duration, &pos);
        EXPECT_LT(pos, 100) << "the position is at the start";
        // A present asked for before the seek may arrive after it, with an index past 20: the
        // wait is for the pictures after the seek to reach 20.
        ASSERT_TRUE(harness_pump_until(
            [&] {
                const std::vector<ShownPicture> s = harness_shown(&harness);
                const auto after_seek =
                    std::find_if(s.begin(), s.end(), [](const ShownPicture& p) { return p.index <= 20; });
                return after_seek != s.end() && s.back().index >= 20;
            },
            10000));
        std::vector<ShownPicture> shown = harness_shown(&harness);
        // A present of a picture from before the seek may still arrive just after it.
        while (!shown.empty() && shown.front().index > 20)
            shown.erase(shown.begin());
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().index, 0) << "the first picture, shown by the seek";
        for (size_t i = 1; i < shown.size(); i++)
            EXPECT_EQ(shown[i].index, shown[i - 1].index + 1);
        ASSERT_TRUE(wait_ended(1));
        const int last = harness_last_shown(&harness);
        if (c.last_picture >= 0) {
            EXPECT_EQ(last, c.last_picture);
        }

        // Paused after the end, a seek to the start shows the first picture.
        ASSERT_EQ(player_set_paused(player, 1), 1);
        harness_forget_shown(&harness);
        EXPECT_EQ(guarded(watchdog, "seek", [&] { return player_seek(player, 0, 1, 0); }), 1);
        EXPECT_TRUE(harness_pump_until([&] { return harness_last_shown(&harness) == 0; }, 5000))
            << "shown: " << harness_last_shown(&harness);
        guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
    }
}

} // namespace

namespace
{

// Holds the reader inside its next read of the source until a park is asked for, so that the
// park finds it in the middle of a read.
bool hold_the_reader_in_a_read()
{
    const int held = engine_test_reads_held();
    engine_test_hold_reads(1);
    return harness_pump_until([&] { return engine_test_reads_held() > held; }, 10000);
}

// A seek that cannot move the source leaves playback where it was: nothing is flushed, the
// picture and the sound go on, and the failure is told. Each seek (and the pause before the
// second) is asked for while the reader is in the middle of a read, which must not be lost.
TEST_F(PlayerEdgesTest, ASeekThatFailsLeavesPlaybackWhereItWas)
{
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(harness_pump_until([&] { return harness_last_shown(&harness) >= 20; }, 10000));
    engine_test_fail_source_seek(1);
    ASSERT_TRUE(hold_the_reader_in_a_read());
    testing::internal::CaptureStdout();
    const int result = guarded(watchdog, "seek", [&] { return player_seek(player, 3000, 1, 0); });
    const std::string said = testing::internal::GetCapturedStdout();
    engine_test_hold_reads(0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(said, "seek failed\n");
    ASSERT_TRUE(wait_ended(1));
    const std::vector<PlayedStretch> played = harness_played_sound();
    EXPECT_EQ(heard_sound(played), clip_sound(qv_fixture("engine_sync.mkv"))) << "no sound lost or repeated";
    expect_pictures_at_their_time({"engine_sync.mkv", 100, 0, 0}, harness_shown(&harness), played);

    // Paused, the same: the player stays paused where it was.
    engine_test_fail_source_seek(0);
    ASSERT_EQ(guarded(watchdog, "seek", [&] { return player_seek(player, 1000, 1, 0); }), 1);
    ASSERT_TRUE(hold_the_reader_in_a_read());
    ASSERT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
    engine_test_hold_reads(0);
    harness_pump_for(100);
    int32_t start = 0, duration = 0, before = 0, after = 0;
    player_get_times(player, &start, &duration, &before);
    const int shown = harness_last_shown(&harness);
    engine_test_fail_source_seek(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(guarded(watchdog, "seek", [&] { return player_seek(player, 3000, 1, 0); }), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "seek failed\n");
    player_get_times(player, &start, &duration, &after);
    EXPECT_EQ(after, before);
    int paused = 0;
    player_is_paused(player, &paused);
    EXPECT_EQ(paused, 1);
    harness_pump_for(100);
    EXPECT_EQ(harness_last_shown(&harness), shown);
    EXPECT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
    EXPECT_TRUE(harness_pump_until([&] { return harness_last_shown(&harness) > shown + 5; }, 5000));
}

// A seek that the source completed only after the seek's deadline (a slow disk or server) moved
// the source: it is finished as any seek is, and playback goes on from the new place. Only a seek
// that the deadline cut is a failure.
TEST_F(PlayerEdgesTest, ASeekFinishedPastItsDeadlinePlaysOnFromTheNewPlace)
{
    player = player_create(qv_fixture("engine_sync.mkv").c_str());
    ASSERT_NE(player, nullptr);
    // Short, yet far longer than a read of a local file takes; set before the threads exist.
    player->read_timeout_ms = 1000;
    ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    ASSERT_TRUE(harness_pump_until([&] { return harness_last_shown(&harness) >= 5; }, 10000));
    engine_test_slow_source_seek(1200);
    testing::internal::CaptureStdout();
    const int result = guarded(watchdog, "seek", [&] { return player_seek(player, 3000, 1, 0); });
    const std::string said = testing::internal::GetCapturedStdout();
    engine_test_slow_source_seek(0);
    const size_t shown_before = harness_shown(&harness).size();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(said, "");
    EXPECT_NEAR(harness_position(player), 3000, 300);
    ASSERT_TRUE(wait_ended(1));
    std::vector<int> after;
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    for (size_t i = shown_before; i < shown.size(); i++)
        after.push_back(shown[i].index);
    // The seek shows the picture of 3 s itself; its present, and one of a picture from before
    // the seek, may still arrive just after it.
    for (int stale = 0; stale < 2 && !after.empty() && after.front() <= 75; stale++)
        after.erase(after.begin());
    std::vector<int> expected;
    for (int i = 76; i <= 99; i++)
        expected.push_back(i);
    EXPECT_EQ(after, expected) << "from the new place on";
}

} // namespace

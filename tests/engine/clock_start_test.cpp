// Where playback starts: the clock starts at the first picture's presentation time, the lowest
// of the pictures a decoder holds back, whatever order the container gives the packets in
// (Matroska: decoding order, the first decoding times missing) and whether the sound starts with
// the pictures, later, or not at all. The clips of tests/fixtures/clock_start.sh carry their
// picture index and sample index, read back picture by picture and sample by sample.
#include "tests/engine/player_harness.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace
{

// What a clip holds, from its demuxer: the lowest presentation time of the pictures it shows,
// the time of its first sound (NAN without sound), its picture count and interval.
struct ClipTimes {
    double picture_ms = NAN;
    double sound_ms = NAN;
    int pictures = 0;
    double interval_ms = 0;
};

ClipTimes clip_times(const std::string& path)
{
    ClipTimes times;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return times;
    avformat_find_stream_info(format, nullptr);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* stream = format->streams[packet->stream_index];
        const double ms = packet->pts * av_q2d(stream->time_base) * 1000.0;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            times.pictures++;
            times.interval_ms = 1000.0 / av_q2d(stream->avg_frame_rate);
            // A picture before the start of an MP4's edit list is decoded, never shown.
            if (packet->pts != AV_NOPTS_VALUE && !(packet->flags & AV_PKT_FLAG_DISCARD) &&
                !(ms >= times.picture_ms))
                times.picture_ms = ms;
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && std::isnan(times.sound_ms)) {
            times.sound_ms = ms;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return times;
}

class ClockStartTest : public HarnessPlayerTest
{
  protected:
    // Plays the clip to its end and checks every picture and the sound against one timeline:
    // picture i is due `i` intervals after the first picture's time, and the sound at its own
    // time on the same timeline. The timeline's origin is the median of the pictures' own
    // origins, which a few pictures made late by a busy machine do not move. No picture is more
    // than one interval early; the first one is not half an interval behind the others (the
    // clock starts once it is up, so a busy machine only makes it early); the others are more
    // than one interval late only where the machine was busy, a few of them; and the sound starts
    // within 20 ms of its place.
    void play_and_check(const char* clip)
    {
        SCOPED_TRACE(clip);
        close_player(); // one a failed check left
        const ClipTimes times = clip_times(qv_fixture(clip));
        ASSERT_GT(times.pictures, 0);
        harness_forget_shown(&harness);
        harness.ended = 0;
        qv_test_sound_capture_start();
        player = player_create(qv_fixture(clip).c_str());
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
        ASSERT_TRUE(harness_pump_until([&] { return harness.ended.load() >= 1; }, 60000));
        harness_pump_for(150);
        const std::vector<ShownPicture> shown = harness_shown(&harness);
        const std::vector<PlayedStretch> played = harness_played_sound();
        close_player();

        std::vector<int> indexes, expected;
        std::string text;
        for (const ShownPicture& s : shown) {
            indexes.push_back(s.index);
            text += std::to_string(s.index) + "@" +
                    std::to_string((long long)(s.ns - shown[0].ns) / 1000000) + " ";
        }
        for (int i = 0; i < times.pictures; i++)
            expected.push_back(i);
        ASSERT_EQ(indexes, expected) << text;
        if (!qv_test_real_time())
            return;

        const double interval = times.interval_ms;
        std::vector<double> origins;
        for (const ShownPicture& s : shown)
            origins.push_back(s.ns / 1e6 - s.index * interval);
        std::vector<double> sorted = origins;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double origin = sorted[sorted.size() / 2];
        int late = 0;
        std::string offsets;
        for (size_t i = 0; i < shown.size(); i++) {
            const double off = origins[i] - origin;
            offsets += std::to_string(shown[i].index) + ":" + std::to_string((int)std::lround(off)) + " ";
            EXPECT_GE(off, -interval) << "picture " << shown[i].index << " early";
            late += off > interval;
        }
        EXPECT_LE(origins[0] - origin, interval / 2)
            << "the first picture behind the others; offsets in ms: " << offsets;
        EXPECT_LE(late, times.pictures / 4) << "offsets in ms: " << offsets;
        double sound_off = NAN;
        if (!std::isnan(times.sound_ms)) {
            ASSERT_FALSE(played.empty());
            EXPECT_EQ(played.front().first_sample, 0) << "the sound starts at its first sample";
            const double due = origin + (times.sound_ms - times.picture_ms);
            sound_off = harness_sample_play_ns(played, played.front().first_sample) / 1e6 - due;
            EXPECT_LE(std::fabs(sound_off), 20) << "the sound out of its place";
        } else {
            EXPECT_TRUE(played.empty());
        }
        std::printf("%s: %d pictures, first %+.0f ms, %d late; sound %+.0f ms%s%s\n", clip, times.pictures,
                    origins[0] - origin, late, sound_off, late ? "; offsets in ms: " : "",
                    late ? offsets.c_str() : "");
    }

    // Every clip of a container: 0, 2 and 3 B-frames, each without sound, with sound from the
    // start and with sound that starts a second after the pictures.
    void play_table(const char* ext)
    {
        for (const char* frames : {"bf0", "bf2", "bf3"}) {
            for (const char* sound : {"none", "sound", "late"})
                play_and_check((std::string("start_") + frames + "_" + sound + "." + ext).c_str());
        }
    }

    // A Player as player_create makes it, set up as a start does (its video stream enabled, the
    // clock frozen until the first picture), but with no thread: the test runs the reader's
    // passes, and starts the playback where the video thread would.
    void open_unstarted(const char* clip)
    {
        close_player();
        player = player_create(qv_fixture(clip).c_str());
        ASSERT_NE(player, nullptr);
        ASSERT_NE(player->video_a, nullptr);
        player->video_a->enabled = 1;
        player_reset(player);
    }
};

} // namespace

// Matroska gives its packets in decoding order, the first ones without a decoding time; MP4
// gives decoding times that start before the first picture's; MPEG-TS gives both times on every
// picture, from well after 0.
TEST_F(ClockStartTest, EveryContainerStartsAtItsFirstPicture)
{
    for (const char* ext : {"mkv", "mp4", "ts"})
        play_table(ext);
}

// Pictures held back for a whole second (2 pictures a second), and sound that starts 2 s after
// the pictures with x264's own choice of B-frames.
TEST_F(ClockStartTest, LongHeldBackPicturesAndLateSound)
{
    play_and_check("start_2fps_bf2.mkv");
    play_and_check("start_late_sound_8s.mkv");
}

// Before the first picture is shown the clock waits at that picture's time, which the first
// picture the decoder gives sets: the lowest among the first pictures, not the first packet's
// (Matroska), nor one of the pictures an MP4 decodes before the start of its edit list and never
// shows.
TEST_F(ClockStartTest, TheClockWaitsAtTheFirstPicturesTime)
{
    for (const char* clip : {"start_bf3_none.mkv", "start_bf2_none.mkv", "start_bf3_none.mp4",
                             "start_bf3_none.ts", "start_cut.mp4"}) {
        SCOPED_TRACE(clip);
        const ClipTimes times = clip_times(qv_fixture(clip));
        open_unstarted(clip);
        for (int pass = 0; pass < 100 && video_stream_count(player->video_a) < 20; pass++)
            player_reader_pass(player);
        ASSERT_GE(video_stream_count(player->video_a), 20);
        // What the video thread does with the first picture.
        int ring_empty = 0, ready = 0;
        TimeMs first = NO_TIME;
        for (int i = 0; i < 20 && !ready; i++)
            video_stream_dequeue_decode(player->video_a, &ring_empty, &first, &ready);
        ASSERT_TRUE(ready);
        player_clock_at_first_picture(player, first);
        TimeMs clock = 0;
        audio_clock_get(player->audio_output, &clock);
        EXPECT_NEAR((double)clock, times.picture_ms, 1);
        player_start_playback(player);
        EXPECT_GE(harness_position(player), (int32_t)times.picture_ms) << "the position once the clock runs";
        close_player();
    }
}

// From a start on, the position never reads backwards: the clock, frozen until the first
// picture is up, is anchored first by a video packet and then by the sound, which starts
// earlier (here, by the B-frames' delay in the first packets' times, and by the AAC encoder's
// delay of the pictures), and the position shows none of that before the clock runs.
TEST_F(ClockStartTest, ThePositionNeverReadsBackwardsAtAStart)
{
    for (const char* clip : {"start_bf3_sound.mkv", "start_aac.mkv"}) {
        SCOPED_TRACE(clip);
        open_unstarted(clip);
        std::vector<int32_t> positions = {harness_position(player)};
        int queued_ms = 0;
        for (int pass = 0; pass < 100 && (video_stream_count(player->video_a) < 5 || queued_ms <= 0);
             pass++) {
            player_reader_pass(player);
            positions.push_back(harness_position(player));
            audio_output_get_queued_ms(player->audio_output, &queued_ms);
        }
        ASSERT_GT(queued_ms, 0) << "the sound was fed";
        player_start_playback(player);
        positions.push_back(harness_position(player));
        std::string text;
        for (int32_t at : positions)
            text += std::to_string(at) + " ";
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << text;
        close_player();
    }
}

// Where the packets' times do not say where the pictures start: packets 2 to 12 with damaged
// times near the lowest 64-bit value; the leading pictures that follow the key picture of an
// open-GOP cut, shown before it but never by the decoder (their references were cut off); and
// sound that an MPEG-TS carries 6 s after its pictures, read only once the pictures play. The
// position, read all along, stays within the file and never goes back; every picture the decoder
// gives is shown, in order and in about the clip's length; and the sound is heard at its place.
TEST_F(ClockStartTest, ThePositionStaysInTheFileAndNeverGoesBack)
{
    // The sound read late goes into a buffer that has run dry, where the device takes it at its
    // write cursor, a few ms after the play cursor; the clock, which follows the play cursor,
    // steps back by that lead once (`back_ms`).
    struct Case {
        const char* clip;
        int first, last; // the pictures shown
        int back_ms;
    };
    for (const Case& c :
         {Case{"start_damaged_times.mkv", 0, 49, 0}, Case{"start_open_gop_cut.mkv", 24, 74, 0},
          Case{"start_sound_late_in_file.ts", 0, 199, 20}}) {
        SCOPED_TRACE(c.clip);
        close_player();
        harness_forget_shown(&harness);
        harness.ended = 0;
        qv_test_sound_capture_start();
        player = player_create(qv_fixture(c.clip).c_str());
        ASSERT_NE(player, nullptr);
        int32_t start = 0, duration = 0, position = 0;
        player_get_times(player, &start, &duration, &position);
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
        std::vector<int32_t> positions;
        ASSERT_TRUE(harness_pump_until(
            [&] {
                positions.push_back(harness_position(player));
                return harness.ended.load() >= 1;
            },
            60000));
        const std::vector<ShownPicture> shown = harness_shown(&harness);
        const std::vector<PlayedStretch> played = harness_played_sound();
        close_player();
        std::string text;
        for (size_t i = 0; i < positions.size(); i += std::max<size_t>(1, positions.size() / 40))
            text += std::to_string(positions[i]) + " ";
        EXPECT_GE(*std::min_element(positions.begin(), positions.end()), start) << text;
        EXPECT_LE(*std::max_element(positions.begin(), positions.end()), start + duration + 1000) << text;
        int32_t furthest = positions[0], back_from = 0, back_to = 0;
        for (int32_t at : positions) {
            if (at < furthest - c.back_ms && back_from == back_to)
                back_from = furthest, back_to = at;
            furthest = std::max(furthest, at);
        }
        EXPECT_EQ(back_from, back_to)
            << "the position went back from " << back_from << " to " << back_to << "; " << text;

        std::vector<int> indexes, expected;
        for (const ShownPicture& s : shown)
            indexes.push_back(s.index);
        for (int i = c.first; i <= c.last; i++)
            expected.push_back(i);
        ASSERT_EQ(indexes, expected);
        if (!qv_test_real_time())
            continue;
        const double span_ms = (shown.back().ns - shown.front().ns) / 1e6;
        EXPECT_LT(span_ms, (c.last - c.first) * 40 + 400) << "the pictures' pace";
        // Each picture against the sample of its time (1920 samples a picture), where played.
        std::vector<double> offsets;
        for (const ShownPicture& s : shown) {
            const uint64_t played_ns = harness_sample_play_ns(played, (int64_t)s.index * 1920);
            if (played_ns != 0)
                offsets.push_back(((double)s.ns - (double)played_ns) / 1e6);
        }
        double sound_off = NAN;
        if (std::string(c.clip).find(".ts") != std::string::npos) {
            ASSERT_GT(offsets.size(), 50u) << "the sound is heard";
            std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
            sound_off = offsets[offsets.size() / 2];
            EXPECT_LE(std::fabs(sound_off), 20) << "the sound out of its place";
        }
        std::printf(
            "%s: positions %d to %d, pictures %d to %d in %.0f ms, sound %+.0f ms from the pictures\n",
            c.clip, *std::min_element(positions.begin(), positions.end()),
            *std::max_element(positions.begin(), positions.end()), c.first, c.last, span_ms, sound_off);
    }
}

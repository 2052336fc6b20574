// Every picture at its time, end to end: clips whose packets' decoding times run ahead of their
// pictures (B-frames in MP4-family files), decoders that hand pictures back late or in bursts
// (AV1, VP9, frame threads), and seeks that land far from their target, before the start, or
// while paused. Each clip of tests/fixtures/picture_timing.sh is read back picture by picture and
// sample by sample, and the position the engine reports is sampled all along.
#include "tests/engine/player_harness.h"
#include "tests/engine/processor_waits.h"

#include <algorithm>
#include <cmath>

namespace
{

struct PositionSample {
    int32_t position;
    uint64_t ns;
};

// When the sound's timeline reached media time media_ms, from the played stretch nearest to it.
double sound_timeline_ns(const std::vector<PlayedStretch>& played, double media_ms)
{
    const double sample = media_ms * CLIP_RATE / 1000.0;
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

std::string describe_shown(const std::vector<ShownPicture>& shown)
{
    std::string text;
    for (const ShownPicture& s : shown)
        text +=
            std::to_string(s.index) + "@" + std::to_string((long long)(s.ns - shown[0].ns) / 1000000) + " ";
    return text;
}

// How long the machine had kept the player's threads waiting for a processor (ns) at a moment.
struct WaitSample {
    uint64_t ns;
    int64_t waited_ns;
};

// What the machine withheld from the player's threads between two moments, in ms: from the last
// sample at or before the first to the first sample at or after the second.
double withheld_ms(const std::vector<WaitSample>& waits, uint64_t from_ns, uint64_t to_ns)
{
    int64_t first = -1, last = -1;
    for (const WaitSample& w : waits) {
        if (w.ns <= from_ns || first < 0)
            first = w.waited_ns;
        last = w.waited_ns;
        if (w.ns >= to_ns)
            break;
    }
    return first < 0 ? 0 : std::max<int64_t>(0, last - first) / 1e6;
}

class PictureTimingTest : public HarnessPlayerTest
{
  protected:
    Player* open_and_start(const char* clip)
    {
        harness_forget_shown(&harness);
        harness.ended = 0;
        positions.clear();
        qv_test_sound_capture_start();
        player = player_create(qv_fixture(clip).c_str());
        EXPECT_NE(player, nullptr) << clip;
        if (player != nullptr) {
            EXPECT_EQ(player_start(player, harness.renderer, harness.video), 1);
        }
        return player;
    }
    // Pumps the window thread until pred holds, sampling the reported position all along.
    bool run_until(const std::function<bool()>& pred, int timeout_ms)
    {
        return harness_pump_until(
            [&] {
                sample_position();
                return pred();
            },
            timeout_ms);
    }
    void sample_position()
    {
        int32_t start = 0, duration = 0, position = 0;
        player_get_times(player, &start, &duration, &position);
        positions.push_back({position, monotonic_clock_ns()});
    }
    // The picture on screen at a moment: the last one presented before it (-1: none yet).
    static int shown_at(const std::vector<ShownPicture>& shown, uint64_t ns)
    {
        int index = -1;
        for (const ShownPicture& s : shown) {
            if (s.ns > ns)
                break;
            index = s.index;
        }
        return index;
    }
    // Picture and position agree from `from_ns` on: the position lies within 100 ms of the time
    // of the picture on screen (plus the picture's own interval, which the position crosses
    // while the picture stands). Returns the share of samples that agree; `worst` the farthest.
    double agreement(const std::vector<ShownPicture>& shown, uint64_t from_ns, double frame_ms, double* worst,
                     std::string* text)
    {
        int agree = 0, total = 0;
        *worst = 0;
        for (const PositionSample& p : positions) {
            if (p.ns < from_ns)
                continue;
            const int index = shown_at(shown, p.ns);
            if (index < 0)
                continue;
            const double off = p.position - index * frame_ms;
            const double distance = off < 0 ? -off : (off > frame_ms ? off - frame_ms : 0);
            total++;
            if (distance <= 100)
                agree++;
            else if (text->size() < 2000)
                *text += std::to_string(index) + "/" + std::to_string(p.position) + " ";
            *worst = std::max(*worst, distance);
        }
        return total > 0 ? (double)agree / total : 0;
    }

    std::vector<PositionSample> positions;
};

struct PlayShape {
    const char* clip;
    int pictures;
    double fps;
};

// Pictures and sound from the first picture: the position never reads before the start, every
// picture is shown once, in order, within one picture interval of its time on the sound's
// timeline, and the first sample is heard with the first picture.
TEST_F(PictureTimingTest, EveryPictureAtItsPresentationTime)
{
    const PlayShape shapes[] = {
        {"timing_bframes.mov", 75, 25},     // decoding times start 120 ms before the pictures
        {"timing_bframes_2fps.mov", 10, 2}, // ...and here a whole second before
        {"timing_av1.mkv", 75, 25},         // pictures handed back in bursts
        {"timing_vp9.mkv", 75, 25},         // hidden reference pictures
    };
    for (const PlayShape& shape : shapes) {
        SCOPED_TRACE(shape.clip);
        ASSERT_NE(open_and_start(shape.clip), nullptr);
        std::vector<WaitSample> waits;
        ASSERT_TRUE(run_until(
            [&] {
                waits.push_back({monotonic_clock_ns(), threads_waited_ns(nullptr)});
                return harness.ended.load() >= 1;
            },
            30000));
        run_until([] { return false; }, 150);
        const std::vector<ShownPicture> shown = harness_shown(&harness);
        const std::vector<PlayedStretch> played = harness_played_sound();
        const double frame_ms = 1000.0 / shape.fps;

        int32_t lowest = INT32_MAX;
        for (const PositionSample& p : positions)
            lowest = std::min(lowest, p.position);
        EXPECT_GE(lowest, 0) << "the position reads before the start";

        std::vector<int> indexes, expected;
        for (const ShownPicture& s : shown)
            indexes.push_back(s.index);
        for (int i = 0; i < shape.pictures; i++)
            expected.push_back(i);
        EXPECT_EQ(indexes, expected) << describe_shown(shown);

        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played.front().first_sample, 0) << "the sound starts at its first sample";
        // A loaded machine, whose cores a decoder is starved of for a moment, may make a picture
        // late: later than one interval by no more than the machine kept the player's threads
        // waiting for a processor from one interval before its time to its present. Caught up
        // with the next ones, the pictures never run a fixed lead or lag behind the sound, or
        // drift from it.
        int at_time = 0, late_for_the_machine = 0;
        std::string offsets;
        for (const ShownPicture& s : shown) {
            const double due = sound_timeline_ns(played, s.index * frame_ms);
            const double off = ((double)s.ns - due) / 1e6;
            const double withheld = withheld_ms(waits, (uint64_t)(due - frame_ms * 1e6), s.ns);
            at_time += std::fabs(off) <= frame_ms;
            late_for_the_machine += off > frame_ms && off - frame_ms <= withheld;
            offsets += std::to_string(s.index) + ":" + std::to_string((int)off);
            if (off > frame_ms)
                offsets += "(" + std::to_string((int)withheld) + " withheld)";
            offsets += " ";
        }
        std::printf("%s: %d of %d pictures shown within one interval (%.0f ms) of their time, %d later "
                    "by no more than the machine withheld; lowest position %d ms\n",
                    shape.clip, at_time, shape.pictures, frame_ms, late_for_the_machine, lowest);
        EXPECT_EQ(at_time + late_for_the_machine, shape.pictures) << "offsets in ms: " << offsets;
        close_player();
    }
}

struct SeekShape {
    const char* clip;
    int start_picture; // seek once this picture is shown
    int32_t offset_ms; // from the position then
    int backward;
    int key_only;
    int landing_picture; // the first picture the seek shows (its media time is the position)
};

// A seek shows the picture where it landed and the position follows it: a target before the
// start is the start (the position never reads negative), and a key-only jump that lands far
// past its target reads the landing's time once that picture is presented. From then on the
// picture and the position agree.
TEST_F(PictureTimingTest, APlayingSeekPositionFollowsItsPicture)
{
    const SeekShape shapes[] = {
        {"timing_bframes.mov", 12, -10000, 1, 0, 0},   // Back at 0.5 s
        {"timing_long_gop.mov", 37, 10000, 0, 1, 750}, // forward at 1.5 s: key frame at 30 s
    };
    for (const SeekShape& shape : shapes) {
        SCOPED_TRACE(shape.clip);
        ASSERT_NE(open_and_start(shape.clip), nullptr);
        ASSERT_TRUE(run_until([&] { return harness_last_shown(&harness) >= shape.start_picture; }, 10000));
        int32_t start = 0, duration = 0, position = 0;
        player_get_times(player, &start, &duration, &position);
        const uint64_t seek_ns = monotonic_clock_ns();
        EXPECT_EQ(guarded(watchdog, "seek",
                          [&] {
                              return player_seek(player, position + shape.offset_ms, shape.backward,
                                                 shape.key_only);
                          }),
                  1);
        const uint64_t after_seek_ns = monotonic_clock_ns();
        sample_position();
        // The landing picture shown, then 2 s of playing on.
        auto shown_after_seek = [&] {
            std::vector<ShownPicture> s = harness_shown(&harness);
            s.erase(s.begin(), std::find_if(s.begin(), s.end(), [&](const ShownPicture& p) {
                        return p.ns >= seek_ns && p.index == shape.landing_picture;
                    }));
            return s;
        };
        ASSERT_TRUE(run_until(
            [&] {
                const std::vector<ShownPicture> s = shown_after_seek();
                return !s.empty() && s.back().index >= shape.landing_picture + 50;
            },
            15000))
            << "shown: " << describe_shown(harness_shown(&harness));
        const std::vector<ShownPicture> shown = shown_after_seek();
        ASSERT_FALSE(shown.empty());
        const uint64_t landing_ns = shown.front().ns;

        int32_t lowest = INT32_MAX, lowest_after_landing = INT32_MAX;
        for (const PositionSample& p : positions) {
            if (p.ns < after_seek_ns)
                continue;
            lowest = std::min(lowest, p.position);
            if (p.ns >= landing_ns)
                lowest_after_landing = std::min(lowest_after_landing, p.position);
        }
        EXPECT_GE(lowest, 0) << "the position reads before the start";
        // The sound resumes with its packet that holds the landing's time, which may begin a
        // little before it: the position follows the sound, within 100 ms of the picture.
        EXPECT_GE(lowest_after_landing, shape.landing_picture * 40 - 100)
            << "the position once the landing picture was presented";
        double worst = 0;
        std::string text;
        const double share = agreement(shown, landing_ns, 40, &worst, &text);
        std::printf("%s: seek %+d ms: position and picture agree within 100 ms in %.0f%% of samples, worst "
                    "%.0f ms\n",
                    shape.clip, shape.offset_ms, share * 100, worst);
        EXPECT_GE(share, 0.95) << "picture/position far apart: " << text;
        EXPECT_LT(worst, 1000) << text;
        close_player();
    }
}

// A seek while paused shows the picture where it landed, and the position is that picture's
// time; the Player stays paused, and playing on goes on from there.
TEST_F(PictureTimingTest, APausedSeekShowsThePictureAtTheNewPosition)
{
    const SeekShape shapes[] = {
        {"timing_bframes.mov", 12, 1000, 0, 1, 50},    // forward: the key frame at 2 s
        {"timing_long_gop.mov", 37, 10000, 0, 1, 750}, // forward: the key frame at 30 s
        {"timing_bframes.mov", 40, -10000, 1, 0, 0},   // Back past the start
    };
    for (const SeekShape& shape : shapes) {
        SCOPED_TRACE(shape.clip);
        ASSERT_NE(open_and_start(shape.clip), nullptr);
        ASSERT_TRUE(run_until([&] { return harness_last_shown(&harness) >= shape.start_picture; }, 10000));
        ASSERT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
        run_until([] { return false; }, 100);
        int32_t start = 0, duration = 0, position = 0;
        player_get_times(player, &start, &duration, &position);
        const uint64_t seek_ns = monotonic_clock_ns();
        EXPECT_EQ(guarded(watchdog, "seek",
                          [&] {
                              return player_seek(player, position + shape.offset_ms, shape.backward,
                                                 shape.key_only);
                          }),
                  1);
        EXPECT_TRUE(run_until(
            [&] {
                const std::vector<ShownPicture> s = harness_shown(&harness);
                return !s.empty() && s.back().ns >= seek_ns && s.back().index == shape.landing_picture;
            },
            5000))
            << "shown: " << describe_shown(harness_shown(&harness));
        std::printf("%s: paused at %d ms, seek %+d ms: picture %d shown\n", shape.clip, position,
                    shape.offset_ms, harness_last_shown(&harness));
        player_get_times(player, &start, &duration, &position);
        EXPECT_NEAR(position, shape.landing_picture * 40, 100) << "the position is the picture's time";
        int paused = 0;
        player_is_paused(player, &paused);
        EXPECT_EQ(paused, 1);
        run_until([] { return false; }, 200);
        EXPECT_EQ(harness_last_shown(&harness), shape.landing_picture) << "paused, the picture stays";
        int32_t still = 0;
        player_get_times(player, &start, &duration, &still);
        EXPECT_EQ(still, position) << "paused, the position stays";

        // Playing on from the landing picture, in order.
        const uint64_t resume_ns = monotonic_clock_ns();
        ASSERT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
        ASSERT_TRUE(
            run_until([&] { return harness_last_shown(&harness) >= shape.landing_picture + 10; }, 10000));
        std::vector<ShownPicture> shown = harness_shown(&harness);
        shown.erase(shown.begin(), std::find_if(shown.begin(), shown.end(),
                                                [&](const ShownPicture& p) { return p.ns >= resume_ns; }));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().index, shape.landing_picture + 1) << describe_shown(shown);
        close_player();
    }
}

} // namespace

// A Player on the real sound path (the SDL sink, on the library's dummy driver) when the sound
// device is not there, falls silent or goes away: the pictures go on at their times on the
// player's own clock, and the sound comes back with the device, at its place. The clips carry
// the sample index in their sound, and the sink's capture tells what the device took and when,
// so the media time of what it played is compared with the player's clock at that moment.
#include "tests/engine/player_harness.h"

#include <algorithm>
#include <functional>

namespace
{

struct Clip {
    const char* name;
    int fps;
};
const Clip CLIP_25 = {"sound_indexed_25fps.mkv", 25};
// A whole video ring of it spans more than the longest hole in the sound the output fills.
const Clip CLIP_10 = {"sound_indexed_10fps.mkv", 10};

// How far what the device plays may lie from the player's clock when it plays it: the device's
// periods and the clock's re-anchoring at each feed are a few tens of milliseconds apart.
constexpr int64_t PLACE_MS = 150;

// What the device played from a moment on.
struct Heard {
    size_t stretches = 0;     // stretches of consecutive samples played then
    int64_t first_ms = 0;     // the media time of the first of them
    int64_t worst_off_ms = 0; // the largest distance of a stretch's media time from the clock
    int64_t worst_at_ms = 0;  // where that was, in media time
    size_t compared = 0;      // stretches with a reading of the clock near enough to compare
};

class PlayerSoundDeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        harness_open(&harness, 1, "sdl");
    }
    void TearDown() override
    {
        qv_test_sound_sdl_fail_opens(0);
        qv_test_sound_sdl_mute_callbacks(0);
        qv_test_sound_sdl_lose_device(0);
        close_player();
        harness_close(&harness);
        qv_test_sound_set_sink(nullptr);
    }
    void close_player()
    {
        if (player != nullptr)
            guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
    }
    void open_and_start(const Clip& clip = CLIP_25)
    {
        fps = clip.fps;
        player = player_create(qv_fixture(clip.name).c_str());
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    }
    int picture_ms() const
    {
        return 1000 / fps;
    }
    // Reads the player's clock, with when it was read.
    void read_clock()
    {
        int32_t start = 0, duration = 0, position = 0;
        const uint64_t now = monotonic_clock_ns();
        player_get_times(player, &start, &duration, &position);
        readings.push_back({now, position});
    }
    // Waits until the picture was shown, reading the player's clock all along.
    bool wait_shown(int index)
    {
        return harness_pump_until(
            [&] {
                read_clock();
                return harness_last_shown(&harness) >= index;
            },
            60000);
    }
    bool has_sound()
    {
        std::lock_guard<std::mutex> guard(player->audio_output->lock);
        return player->audio_output->sound_buffer != nullptr;
    }
    // The player's clock never ran ahead of the wall clock (by more than a picture's interval,
    // for its anchoring on the sound's cursor) from the reading `from` to the last one. That it
    // runs at all, the waits for the pictures show. Only for a clock that the device does not
    // drive: the library's dummy driver takes its periods early.
    void expect_clock_not_ahead(size_t from)
    {
        if (from >= readings.size())
            return;
        // The least of clock minus wall time so far.
        int64_t lowest = int64_t(readings[from].position) - int64_t(readings[from].ns / 1000000);
        for (size_t i = from + 1; i < readings.size(); i++) {
            const int64_t lead = int64_t(readings[i].position) - int64_t(readings[i].ns / 1000000);
            ASSERT_LE(lead, lowest + picture_ms())
                << "the clock ran ahead by " << lead - lowest << " ms at reading " << i - from << " of "
                << readings.size() - from << ": " << readings[i].position << " ms";
            lowest = std::min(lowest, lead);
        }
    }

    // From the reading `from` to the last one, the clock fell behind the wall clock by less than
    // max_ms: a device that falls silent holds it only until that is noticed (a fraction of a
    // second; the bound leaves a busy machine room), not for as long as the silence lasts.
    void expect_clock_kept_up(size_t from, int64_t max_ms)
    {
        ASSERT_LT(from, readings.size());
        const Reading& first = readings[from];
        const Reading& last = readings.back();
        const int64_t wall_ms = int64_t(last.ns - first.ns) / 1000000;
        EXPECT_LT(wall_ms - (last.position - first.position), max_ms)
            << "the clock moved " << last.position - first.position << " ms in " << wall_ms << " ms";
    }

    // From the reading `from` on, the clock never leapt forward (more than a second beyond the
    // time that passed between two readings), nor did the pictures shown from `shown_from` on
    // (more than two seconds of media from one to the next: the video thread shows one picture a
    // second of clock even when it catches up).
    void expect_no_jump(size_t from, size_t shown_from)
    {
        for (size_t i = from + 1; i < readings.size(); i++) {
            const int64_t wall_ms = int64_t(readings[i].ns - readings[i - 1].ns) / 1000000;
            const int64_t moved = int64_t(readings[i].position) - readings[i - 1].position;
            ASSERT_LE(moved - wall_ms, 1000) << "the clock leapt from " << readings[i - 1].position << " to "
                                             << readings[i].position << " ms in " << wall_ms << " ms";
        }
        const std::vector<ShownPicture> shown = harness_shown(&harness);
        for (size_t i = std::max<size_t>(shown_from, 1); i < shown.size(); i++) {
            ASSERT_LE((shown[i].index - shown[i - 1].index) * picture_ms(), 2000)
                << "the pictures jumped from " << shown[i - 1].index << " to " << shown[i].index;
        }
    }

    // The clock at a moment, from the last reading before it (none within 100 ms: -1).
    int64_t clock_at(uint64_t ns) const
    {
        auto after = std::upper_bound(readings.begin(), readings.end(), ns,
                                      [](uint64_t t, const Reading& r) { return t < r.ns; });
        if (after == readings.begin())
            return -1;
        const Reading& r = *(after - 1);
        if (ns - r.ns > 100000000)
            return -1;
        return int64_t(r.position) + int64_t(ns - r.ns) / 1000000;
    }

    // What the device has played since from_ns (the capture is taken and started afresh).
    Heard heard_since(uint64_t from_ns)
    {
        Heard heard;
        const std::vector<PlayedStretch> played = harness_played_sound();
        qv_test_sound_capture_start();
        for (const PlayedStretch& s : played) {
            if (s.play_ns < from_ns)
                continue;
            const int64_t media_ms = s.first_sample * 1000 / CLIP_RATE;
            if (heard.stretches++ == 0)
                heard.first_ms = media_ms;
            const int64_t clock = clock_at(s.play_ns);
            if (clock < 0)
                continue;
            heard.compared++;
            const int64_t off = media_ms > clock ? media_ms - clock : clock - media_ms;
            if (off > heard.worst_off_ms) {
                heard.worst_off_ms = off;
                heard.worst_at_ms = media_ms;
            }
        }
        return heard;
    }

    // The sound the reader keeps queued ahead of the clock with a device, for this clip on this
    // machine: the most the output held over a second of play. (Its decoders hold pictures
    // back, as many as they have threads, so the floor of packets the reader keeps in a video
    // ring lies further ahead of the clock than the packets' count says.)
    int64_t queue_with_device(const Clip& clip)
    {
        harness_forget_shown(&harness);
        open_and_start(clip);
        int64_t most = 0;
        const bool played = harness_pump_until(
            [&] {
                int ms = 0;
                if (harness_last_shown(&harness) >= clip.fps &&
                    audio_output_get_queued_ms(player->audio_output, &ms))
                    most = std::max<int64_t>(most, ms);
                return harness_last_shown(&harness) >= 2 * clip.fps;
            },
            60000);
        EXPECT_TRUE(played);
        close_player();
        return most;
    }

    // The sound was heard again since from_ns, at its place on the clock.
    void expect_heard_at_its_place(uint64_t from_ns, const char* when)
    {
        const Heard heard = heard_since(from_ns);
        ASSERT_GT(heard.stretches, 0u) << "no sound was heard " << when;
        EXPECT_GT(heard.compared, 0u);
        EXPECT_LE(heard.worst_off_ms, PLACE_MS) << "the sound of " << heard.worst_at_ms << " ms was heard "
                                                << heard.worst_off_ms << " ms off the clock " << when;
    }

    struct Reading {
        uint64_t ns;
        int32_t position;
    };
    std::vector<Reading> readings;
    EngineHarness harness;
    Watchdog watchdog;
    Player* player = nullptr;
    int fps = CLIP_25.fps;
};

} // namespace

// No device when the file opens: the pictures play at their times without sound, and Play
// asks for the device again. The sound is heard again within the sound the reader keeps queued
// ahead of the clock with a device, at its place, and the pictures go on without a jump:
// without a buffer, the reader kept no further ahead of the clock than with one. At 10 pictures
// a second, a reader a whole video ring ahead would lie beyond the longest hole the output fills.
TEST_F(PlayerSoundDeviceTest, WithoutADeviceThePicturesKeepTheirTimesAndPlayAsksAgain)
{
    for (const Clip& clip : {CLIP_25, CLIP_10}) {
        SCOPED_TRACE(clip.name);
        // The reader's step past its bound is a packet: a picture, or a little sound.
        const int64_t queue_ms = queue_with_device(clip) + 2 * 1000 / clip.fps;
        readings.clear();
        harness_forget_shown(&harness);
        qv_test_sound_sdl_fail_opens(1 << 20);
        ASSERT_NO_FATAL_FAILURE(open_and_start(clip));
        EXPECT_FALSE(has_sound());
        ASSERT_TRUE(wait_shown(2 * clip.fps)) << "the pictures stopped without sound";
        expect_clock_not_ahead(0);

        qv_test_sound_sdl_fail_opens(0);
        const int opens = qv_test_sound_sdl_opens();
        EXPECT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
        const int64_t paused_at = harness_position(player);
        const size_t play_reading = readings.size();
        const size_t play_shown = harness_shown(&harness).size();
        const uint64_t play_ns = monotonic_clock_ns();
        EXPECT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
        EXPECT_TRUE(has_sound());
        EXPECT_GT(qv_test_sound_sdl_opens(), opens);
        const int at = harness_last_shown(&harness);
        ASSERT_TRUE(wait_shown(at + 3 * clip.fps)) << "the pictures stopped once the sound came back";

        const Heard heard = heard_since(play_ns);
        EXPECT_GT(heard.stretches, 0u) << "no sound was heard after Play";
        if (heard.stretches > 0) {
            EXPECT_LE(heard.first_ms - paused_at, queue_ms)
                << "the first sound after Play was of " << heard.first_ms << " ms, Play was at " << paused_at
                << " ms; with a device " << queue_ms << " ms are queued";
            EXPECT_LE(heard.worst_off_ms, PLACE_MS)
                << "the sound of " << heard.worst_at_ms << " ms was heard " << heard.worst_off_ms
                << " ms off the clock";
        }
        expect_no_jump(play_reading, play_shown);
        close_player();
    }
}

// The device falls silent (the library stops calling back), then goes away (unplugged): the
// pictures go on each time, the device is asked for again while the file plays, and each time
// the sound comes back at its place.
TEST_F(PlayerSoundDeviceTest, ADeviceThatFallsSilentOrGoesAwayLeavesThePicturesGoing)
{
    ASSERT_NO_FATAL_FAILURE(open_and_start());
    EXPECT_TRUE(has_sound());
    ASSERT_TRUE(wait_shown(10));

    qv_test_sound_sdl_mute_callbacks(1);
    const size_t muted = readings.size();
    int at = harness_last_shown(&harness);
    ASSERT_TRUE(wait_shown(at + 50)) << "the pictures stopped with the sound";
    expect_clock_not_ahead(muted);
    expect_clock_kept_up(muted, 5000);
    qv_test_sound_sdl_mute_callbacks(0);
    const uint64_t unmuted_ns = monotonic_clock_ns();
    at = harness_last_shown(&harness);
    ASSERT_TRUE(wait_shown(at + 25)) << "the pictures stopped when the sound came back";
    expect_heard_at_its_place(unmuted_ns, "once the device called back again");

    const int opens = qv_test_sound_sdl_opens();
    qv_test_sound_sdl_lose_device(1);
    at = harness_last_shown(&harness);
    ASSERT_TRUE(harness_pump_until(
        [&] {
            read_clock();
            return qv_test_sound_sdl_opens() > opens;
        },
        60000))
        << "the device was not asked for again";
    const uint64_t reopened_ns = monotonic_clock_ns();
    ASSERT_TRUE(wait_shown(at + 50)) << "the pictures stopped when the device went";
    expect_heard_at_its_place(reopened_ns, "once the device was back");
}

// A device that falls silent while a seek or a pause stops and plays the sound: once it calls
// back again it takes the sound over, at its place, as it does without anything in between.
TEST_F(PlayerSoundDeviceTest, ADeviceSilentAcrossASeekOrAPauseGivesTheSoundBack)
{
    struct Case {
        const char* between;
        std::function<int(Player*)> run;
    };
    const Case cases[] = {
        {"a seek", [](Player* p) { return player_seek(p, harness_position(p) + 2000, 1, 0); }},
        {"a pause", [](Player* p) { return player_set_paused(p, 1) && player_set_paused(p, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        readings.clear();
        harness_forget_shown(&harness);
        ASSERT_NO_FATAL_FAILURE(open_and_start());
        ASSERT_TRUE(wait_shown(10));
        qv_test_sound_sdl_mute_callbacks(1);
        int at = harness_last_shown(&harness);
        // Long enough for the silence to be noticed (the pictures go on on the clock).
        ASSERT_TRUE(wait_shown(at + 15)) << "the pictures stopped with the sound";
        EXPECT_EQ(guarded(watchdog, c.between, [&] { return c.run(player); }), 1);
        at = harness_last_shown(&harness);
        ASSERT_TRUE(wait_shown(at + 5)) << "the pictures stopped after " << c.between;
        qv_test_sound_sdl_mute_callbacks(0);
        const uint64_t unmuted_ns = monotonic_clock_ns();
        at = harness_last_shown(&harness);
        ASSERT_TRUE(wait_shown(at + 25)) << "the pictures stopped when the sound came back";
        expect_heard_at_its_place(unmuted_ns, "once the device called back again");
        close_player();
    }
}

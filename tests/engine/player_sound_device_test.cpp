// A Player on the real sound path (the SDL sink, on the library's dummy driver) when the sound
// device is not there, falls silent or goes away: the pictures go on at their times on the
// player's own clock, and the sound comes back with the device.
#include "tests/engine/player_harness.h"

namespace
{

constexpr int PICTURE_MS = 1000 / CLIP_FPS;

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
        if (player != nullptr)
            guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
        harness_close(&harness);
        qv_test_sound_set_sink(nullptr);
    }
    void open_and_start()
    {
        player = player_create(qv_fixture("sound_twelve_seconds.mkv").c_str());
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    }
    // Waits until the picture was shown, reading the player's clock all along.
    bool wait_shown(int index)
    {
        return harness_pump_until(
            [&] {
                int32_t start = 0, duration = 0, position = 0;
                const uint64_t now = monotonic_clock_ns();
                player_get_times(player, &start, &duration, &position);
                readings.push_back({now, position});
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
            ASSERT_LE(lead, lowest + PICTURE_MS)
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

    struct Reading {
        uint64_t ns;
        int32_t position;
    };
    std::vector<Reading> readings;
    EngineHarness harness;
    Watchdog watchdog;
    Player* player = nullptr;
};

} // namespace

// No device when the file opens: the pictures play at their times without sound, and Play
// asks for the device again.
TEST_F(PlayerSoundDeviceTest, WithoutADeviceThePicturesKeepTheirTimesAndPlayAsksAgain)
{
    qv_test_sound_sdl_fail_opens(1 << 20);
    ASSERT_NO_FATAL_FAILURE(open_and_start());
    EXPECT_FALSE(has_sound());
    ASSERT_TRUE(wait_shown(60)) << "the pictures stopped without sound";
    expect_clock_not_ahead(0);

    qv_test_sound_sdl_fail_opens(0);
    const int opens = qv_test_sound_sdl_opens();
    EXPECT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
    EXPECT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
    EXPECT_TRUE(has_sound());
    EXPECT_GT(qv_test_sound_sdl_opens(), opens);
    const int at = harness_last_shown(&harness);
    ASSERT_TRUE(wait_shown(at + 40)) << "the pictures stopped once the sound came back";
}

// The device falls silent (the library stops calling back), then goes away (unplugged): the
// pictures go on each time, and the device is asked for again while the file plays.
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
    at = harness_last_shown(&harness);
    ASSERT_TRUE(wait_shown(at + 25)) << "the pictures stopped when the sound came back";

    const int opens = qv_test_sound_sdl_opens();
    qv_test_sound_sdl_lose_device(1);
    at = harness_last_shown(&harness);
    ASSERT_TRUE(harness_pump_until([&] { return qv_test_sound_sdl_opens() > opens; }, 60000))
        << "the device was not asked for again";
    ASSERT_TRUE(wait_shown(at + 50)) << "the pictures stopped when the device went";
}

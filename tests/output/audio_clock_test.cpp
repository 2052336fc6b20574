// The playback clock and the play state, under manual time.
#include "output/audio_output.h"
#include "output/sound_device.h"
#include "platform/test_hooks.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The manual clock counts in units where MS of them move the millisecond clock by one: 250 * MS
// moves a clock set to 10000 to 10250.
const uint64_t MS = 1000000;

// Reads the clock and fails the test unless audio_clock_get returns 1; on failure the value comes
// back as -1.
TimeMs clock_of(AudioOutput* output)
{
    TimeMs t = -1;
    EXPECT_EQ(audio_clock_get(output, &t), 1);
    return t;
}

// Returns the queued time in ms, or -1 if audio_output_get_queued_ms leaves it unset; the check
// fails the test unless that call returns 1.
int queued_of(AudioOutput* output)
{
    int ms = -1;
    audio_clock_get(output, nullptr);
    EXPECT_EQ(audio_output_get_queued_ms(output, &ms), 1);
    return ms;
}

class AudioClock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Manual time starts at 7,000,000 ms, so each clock and queued-time reading below is
        // exact.
        qv_test_clock_manual(1, 7000000 * MS);
        qv_test_sound_set_sink("virtual");
        ASSERT_EQ(sound_device_create(HWND(nullptr), &device), 1);
        // With no device and a zero format the output keeps only the clock.
        clock_only = audio_output_create(nullptr, 0, 0, 0);
        // Stereo 48 kHz gives 192,000 bytes a second, the rate behind the byte counts in the tests
        // below.
        sound = audio_output_create(device, 2, 48000, AUDIO_BUFFER_MS);
        ASSERT_NE(sound->sound_buffer, nullptr);
    }
    void TearDown() override
    {
        audio_output_destroy(clock_only);
        audio_output_destroy(sound);
        device->Release();
        qv_test_sound_set_sink(nullptr);
        // Back to real time, so later tests are not left on the manual clock.
        qv_test_clock_manual(0, 0);
    }
    IDirectSound* device = nullptr;
    AudioOutput* clock_only = nullptr;
    AudioOutput* sound = nullptr;
};

} // namespace

TEST_F(AudioClock, SetFreezeAndUnfreeze)
{
    // While no sound plays, both outputs run, freeze and resume the clock alike.
    for (AudioOutput* output : {clock_only, sound}) {
        ASSERT_EQ(audio_clock_set(output, 10000), 1);
        qv_test_clock_advance(250 * MS);
        EXPECT_EQ(clock_of(output), 10250);
        ASSERT_EQ(audio_clock_set_paused(output, 1), 1);
        qv_test_clock_advance(5000 * MS);
        EXPECT_EQ(clock_of(output), 10250);
        EXPECT_EQ(audio_clock_set_paused(output, 1), 1); // already frozen: nothing changes
        EXPECT_EQ(clock_of(output), 10250);
        ASSERT_EQ(audio_clock_set_paused(output, 0), 1);
        qv_test_clock_advance(100 * MS);
        EXPECT_EQ(clock_of(output), 10350);
    }
}

TEST_F(AudioClock, SettingWhileFrozenHoldsUntilUnfrozen)
{
    audio_clock_set(clock_only, 500);
    audio_clock_set_paused(clock_only, 1);
    // A set while frozen replaces the frozen value; the 3000 ms spent frozen are not counted, so
    // 40 ms after unfreezing it reads 90040.
    ASSERT_EQ(audio_clock_set(clock_only, 90000), 1);
    qv_test_clock_advance(3000 * MS);
    EXPECT_EQ(clock_of(clock_only), 90000);
    audio_clock_set_paused(clock_only, 0);
    qv_test_clock_advance(40 * MS);
    EXPECT_EQ(clock_of(clock_only), 90040);
}

TEST_F(AudioClock, ThePlayingSoundOwnsTheClock)
{
    audio_clock_set(sound, 1000);
    audio_output_set_playing(sound, 1, 1);
    // While the sound buffer plays, the set is refused; no time has passed, so the clock still
    // reads 1000.
    EXPECT_EQ(audio_clock_set(sound, 5000), 0);
    EXPECT_EQ(clock_of(sound), 1000);
    // Without a sound buffer the playing flag does not matter.
    EXPECT_EQ(audio_output_set_playing(clock_only, 1, 1), 0);
    EXPECT_EQ(clock_only->playing, 1);
    EXPECT_EQ(audio_clock_set(clock_only, 5000), 1);
    EXPECT_EQ(clock_of(clock_only), 5000);
}

TEST_F(AudioClock, QueuedTimeRunsDownOnlyWhilePlaying)
{
    std::vector<uint8_t> pcm(300000, 1);
    ASSERT_EQ(audio_output_feed(sound, pcm.data(), 300000, 0), 1);
    // 300,000 bytes at 192,000 bytes a second is 1562.5 ms, truncated to 1562.
    EXPECT_EQ(queued_of(sound), 1562);
    EXPECT_EQ(audio_output_set_playing(sound, 1, 1), 1);
    EXPECT_EQ(audio_output_set_playing(sound, 1, 1), 1); // already playing: nothing changes
    qv_test_clock_advance(300 * MS);
    EXPECT_EQ(queued_of(sound), 1262);
    EXPECT_EQ(audio_output_set_playing(sound, 0, 1), 1);
    qv_test_clock_advance(2000 * MS);
    EXPECT_EQ(queued_of(sound), 1262);
    audio_output_set_playing(sound, 1, 1);
    qv_test_clock_advance(262 * MS);
    EXPECT_EQ(queued_of(sound), 1000);
    // Past the end it goes negative.
    qv_test_clock_advance(1100 * MS);
    // 1000 ms were left, and 1100 ms pass, so it reads 1000 - 1100 = -100.
    EXPECT_EQ(queued_of(sound), -100);

    int ms = 7;
    // An output without a sound buffer refuses and zeroes the result.
    EXPECT_EQ(audio_output_get_queued_ms(clock_only, &ms), 0);
    EXPECT_EQ(ms, 0);
}

TEST_F(AudioClock, TheFeedAnchorsTheClockAtThePlayCursor)
{
    std::vector<uint8_t> pcm(96000, 1); // 500 ms
    audio_output_feed(sound, pcm.data(), 96000, 20000);
    audio_output_set_playing(sound, 1, 1);
    qv_test_clock_advance(200 * MS);
    // The feed anchored 20000 at that moment; 200 ms of playing gives 20200.
    EXPECT_EQ(clock_of(sound), 20200);
    // 200 ms later the next chunk (media time 20500) is fed: 300 ms are still ahead of it.
    audio_output_feed(sound, pcm.data(), 96000, 20500);
    // 300 ms of the first chunk are still ahead, so the base is 20500 - 300 = 20200, and the
    // latency is 300 + 500 = 800.
    EXPECT_EQ(sound->clock_base, 20200);
    EXPECT_EQ(sound->latency, 800);
    // Frozen, the feed moves the frozen value with the anchor.
    audio_clock_set_paused(sound, 1);
    qv_test_clock_advance(100 * MS);
    audio_output_feed(sound, pcm.data(), 96000, 21000);
    // The sound still plays while the clock is frozen: after 100 ms, 700 ms are queued, so the new
    // base and frozen value are 21000 - 700 = 20300.
    EXPECT_EQ(clock_of(sound), 20300);
}

TEST_F(AudioClock, TimerWrapAddsTheTrueElapsedTime)
{
    // 50 ms before the 32-bit millisecond timer wraps; after 120 ms it has wrapped and reads 70,
    // yet the clock counts all 120.
    qv_test_clock_manual(1, (uint64_t(0xFFFFFFFFu) - 49) * MS);
    audio_clock_set(clock_only, 60000);
    qv_test_clock_advance(120 * MS); // the timer reads 70 now
    EXPECT_EQ(clock_of(clock_only), 60120);
    audio_clock_set_paused(clock_only, 1);
    EXPECT_EQ(clock_of(clock_only), 60120);

    std::vector<uint8_t> pcm(19200, 1); // 100 ms
    qv_test_clock_manual(1, (uint64_t(0xFFFFFFFFu) - 9) * MS);
    audio_output_feed(sound, pcm.data(), 19200, 0);
    audio_output_set_playing(sound, 1, 1);
    qv_test_clock_advance(30 * MS);
    // The 100 ms chunk plays across the wrap: 100 - 30 = 70 ms remain.
    EXPECT_EQ(queued_of(sound), 70);
}

TEST(AudioClockNull, NullOutputsAreRefused)
{
    TimeMs t = 9;
    EXPECT_EQ(audio_clock_get(nullptr, &t), 0);
    // The out value is zeroed even on refusal.
    EXPECT_EQ(t, 0);
    EXPECT_EQ(audio_clock_set(nullptr, 1), 0);
    EXPECT_EQ(audio_clock_set_paused(nullptr, 1), 0);
    EXPECT_EQ(audio_output_set_playing(nullptr, 1, 1), 0);
    int ms = 9;
    EXPECT_EQ(audio_output_get_queued_ms(nullptr, &ms), 0);
    EXPECT_EQ(ms, 0);
}

TEST(AudioClockFresh, AFreshClockReadsTheTimer)
{
    qv_test_clock_manual(1, 123456 * MS);
    AudioOutput* output = audio_output_create(nullptr, 0, 0, 0);
    TimeMs t = 0;
    audio_clock_get(output, &t);
    // With no set, a new output's clock is the timer's millisecond reading.
    EXPECT_EQ(t, 123456);
    audio_output_destroy(output);
    qv_test_clock_manual(0, 0);
}

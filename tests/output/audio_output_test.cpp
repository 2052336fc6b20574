// The AudioOutput on the virtual sink under manual time: every cursor and stamp is exact.
#include "output/audio_output.h"
#include "output/sound_device.h"
#include "platform/system/mmsystem.h"
#include "platform/test_hooks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const uint64_t MS = 1000000;

// Stereo PCM whose every frame holds its own number (both channels), modulo 2^16.
std::vector<uint8_t> numbered_frames(int64_t first, int frames)
{
    std::vector<uint8_t> pcm(size_t(frames) * 4);
    for (int i = 0; i < frames; i++) {
        uint16_t v = uint16_t(first + i);
        pcm[size_t(i) * 4 + 0] = uint8_t(v);
        pcm[size_t(i) * 4 + 1] = uint8_t(v >> 8);
        pcm[size_t(i) * 4 + 2] = uint8_t(v);
        pcm[size_t(i) * 4 + 3] = uint8_t(v >> 8);
    }
    return pcm;
}

uint16_t frame_number(const std::vector<uint8_t>& pcm, size_t frame)
{
    return uint16_t(pcm[frame * 4] | (pcm[frame * 4 + 1] << 8));
}

class AudioOutputTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qv_test_sound_set_sink("virtual");
        qv_test_clock_manual(1, 5000000 * MS);
        ASSERT_EQ(sound_device_create(HWND(nullptr), &device), 1);
    }
    void TearDown() override
    {
        audio_output_destroy(output);
        if (device != nullptr)
            device->Release();
        qv_test_clock_manual(0, 0);
        qv_test_sound_fail_lock(0);
        qv_test_sound_fail_position(0);
        qv_test_sound_set_sink(nullptr);
    }
    AudioOutput* make(int channels = 2, int rate = 48000)
    {
        output = audio_output_create(device, channels, rate, AUDIO_BUFFER_MS);
        EXPECT_NE(output, nullptr);
        return output;
    }
    IDirectSound* device = nullptr;
    AudioOutput* output = nullptr;
};

} // namespace

TEST(AudioOutputSize, BufferBytesAreWholeFramesOfTheLength)
{
    struct Case {
        int channels, rate, ms, bytes;
    };
    const Case cases[] = {
        {2, 44100, 1200, 211680},
        {2, 48000, 1200, 230400},
        {6, 48000, 1200, 691200},
        {1, 22050, 1200, 52920},
        {5, 44100, 1200, 529200},
        {2, 44100, 1, 176},
        {6, 44100, 1, 528},
        {0, 48000, 1200, 0},
        // What a damaged header can claim: no size, and nothing overflows on the way.
        {1 << 30, 48000, 1200, 0},
        {2, INT32_MAX, 1200, 0},
        {INT32_MAX, INT32_MAX, INT32_MAX, 0},
        {2, 48000, -1200, 0},
        {2, -48000, 1200, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audio_output_buffer_bytes(c.channels, c.rate, c.ms), c.bytes)
            << c.channels << " ch " << c.rate << " Hz " << c.ms << " ms";
}

TEST(AudioOutputClockOnly, WithoutDeviceOnlyTheClockIsKept)
{
    AudioOutput* output = audio_output_create(nullptr, 0, 0, 0);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->sound_buffer, nullptr);
    EXPECT_EQ(output->ring, nullptr);
    EXPECT_EQ(output->staging, nullptr);
    std::vector<uint8_t> pcm(400);
    EXPECT_EQ(audio_output_feed(output, pcm.data(), 400, 1000), 0);
    EXPECT_EQ(audio_output_feed(output, nullptr, 0, 0), 0);
    EXPECT_EQ(audio_output_flush(output), 0);
    EXPECT_EQ(output->clock_base, 0);
    EXPECT_EQ(output->latency, 0);
    // Re-formatting needs a device.
    EXPECT_EQ(audio_output_reformat(nullptr, output, 2, 48000, AUDIO_BUFFER_MS), 0);
    EXPECT_EQ(audio_output_destroy(output), 1);

    EXPECT_EQ(audio_output_feed(nullptr, pcm.data(), 4, 0), 0);
    EXPECT_EQ(audio_output_flush(nullptr), 0);
    EXPECT_EQ(audio_output_destroy(nullptr), 0);
}

TEST_F(AudioOutputTest, ChannelsBelowOneOrAFailedBufferKeepOnlyTheClock)
{
    AudioOutput* none = audio_output_create(device, 0, 48000, AUDIO_BUFFER_MS);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->sound_buffer, nullptr);
    audio_output_destroy(none);

    AudioOutput* eight = audio_output_create(device, 8, 48000, AUDIO_BUFFER_MS);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->sound_buffer, nullptr);
    EXPECT_EQ(eight->ring, nullptr);
    EXPECT_EQ(eight->staging, nullptr);
    // The format stays recorded: asking for it again changes nothing.
    EXPECT_EQ(eight->channels, 8);
    EXPECT_EQ(audio_output_reformat(device, eight, 8, 48000, AUDIO_BUFFER_MS), 1);
    EXPECT_EQ(eight->sound_buffer, nullptr);
    audio_output_destroy(eight);
}

// A format whose byte rate does not fit (a damaged header's rate or channel count) gives an
// output that keeps only the clock, on creation and on re-formatting alike.
TEST_F(AudioOutputTest, AFormatBeyondAnyBufferKeepsOnlyTheClock)
{
    const int formats[][2] = {{2, INT32_MAX}, {1 << 30, 48000}, {INT32_MAX, INT32_MAX}, {2, -1}};
    for (const auto& f : formats) {
        AudioOutput* huge = audio_output_create(device, f[0], f[1], AUDIO_BUFFER_MS);
        ASSERT_NE(huge, nullptr);
        EXPECT_EQ(huge->sound_buffer, nullptr) << f[0] << " ch " << f[1] << " Hz";
        std::vector<uint8_t> pcm(400);
        EXPECT_EQ(audio_output_feed(huge, pcm.data(), 400, 1000), 0);
        EXPECT_EQ(audio_output_retry_sound(device, huge), 0);
        audio_output_destroy(huge);
    }
    make();
    EXPECT_EQ(audio_output_reformat(device, output, 2, INT32_MAX, AUDIO_BUFFER_MS), 0);
    EXPECT_EQ(output->sound_buffer, nullptr);
    EXPECT_EQ(output->bytes_per_second, 0);
}

// A buffer refused when the output was made (no device then) is asked for again, for the
// recorded format; an output that has one keeps it.
TEST_F(AudioOutputTest, ARefusedBufferIsAskedForAgain)
{
    device->Release();
    device = nullptr;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    qv_test_sound_set_sink("sdl");
    qv_test_clock_manual(0, 0);
    ASSERT_EQ(sound_device_create(HWND(nullptr), &device), 1);
    qv_test_sound_sdl_fail_opens(1);
    output = audio_output_create(device, 2, 48000, AUDIO_BUFFER_MS);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->sound_buffer, nullptr);
    EXPECT_EQ(audio_output_retry_sound(nullptr, output), 0);
    EXPECT_EQ(audio_output_retry_sound(device, output), 1);
    ASSERT_NE(output->sound_buffer, nullptr);
    IDirectSoundBuffer* first = output->sound_buffer;
    EXPECT_EQ(output->buffer_size, 230400u);
    EXPECT_EQ(audio_output_retry_sound(device, output), 1);
    EXPECT_EQ(output->sound_buffer, first);
    std::vector<uint8_t> pcm(19200, 1);
    EXPECT_EQ(audio_output_feed(output, pcm.data(), 19200, 1000), 1);
    AudioOutput* formatless = audio_output_create(nullptr, 0, 0, 0);
    EXPECT_EQ(audio_output_retry_sound(device, formatless), 0);
    audio_output_destroy(formatless);
}

TEST_F(AudioOutputTest, FirstFeedFillsTheBufferAndAnchorsTheClock)
{
    make();
    EXPECT_EQ(output->buffer_size, 230400u);
    EXPECT_EQ(output->block_align, 4);
    EXPECT_EQ(output->bytes_per_second, 192000);

    std::vector<uint8_t> pcm(300000, 1);
    uint32_t now = timeGetTime();
    ASSERT_EQ(audio_output_feed(output, pcm.data(), 300000, 70000), 1);
    EXPECT_EQ(output->write_pos, 230396u);
    EXPECT_EQ(output->ring->fill, 69604);
    EXPECT_EQ(output->latency, 1562);
    EXPECT_EQ(output->clock_base, 70000);
    EXPECT_EQ(output->clock_stamp, now);
    EXPECT_EQ(output->latency_stamp, now);

    // The play cursor has not moved: nothing more fits.
    qv_test_clock_advance(40 * MS);
    std::vector<uint8_t> second(19200, 2);
    ASSERT_EQ(audio_output_feed(output, second.data(), 19200, 71562), 1);
    EXPECT_EQ(output->write_pos, 230396u);
    EXPECT_EQ(output->ring->fill, 88804);
    EXPECT_EQ(output->latency, 1662);
    EXPECT_EQ(output->clock_base, 71562 - 1562);
    EXPECT_EQ(output->clock_stamp, now + 40);
}

TEST_F(AudioOutputTest, APumpMovesDataButLeavesTheClock)
{
    make();
    std::vector<uint8_t> pcm(300000, 1);
    audio_output_feed(output, pcm.data(), 300000, 70000);
    audio_output_set_playing(output, 1, 1);
    qv_test_clock_advance(100 * MS); // 19,200 bytes played
    TimeMs base = output->clock_base;
    int64_t latency = output->latency;
    uint32_t stamp = output->clock_stamp;
    uint32_t latency_stamp = output->latency_stamp;
    ASSERT_EQ(audio_output_feed(output, nullptr, 0, 123456), 1);
    EXPECT_EQ(output->ring->fill, 69604 - 19200);
    EXPECT_EQ(output->write_pos, (230396u + 19200u) % 230400u);
    EXPECT_EQ(output->clock_base, base);
    EXPECT_EQ(output->latency, latency);
    EXPECT_EQ(output->clock_stamp, stamp);
    EXPECT_EQ(output->latency_stamp, latency_stamp);
}

TEST_F(AudioOutputTest, AfterARingOverflowTheClockIsAnchoredOnWhatWasKept)
{
    make();
    // Fill the buffer (230,396) and the ring to 16 bytes short of full.
    int before = 230396 + AUDIO_RING_BYTES - 16;
    std::vector<uint8_t> pcm(size_t(AUDIO_RING_BYTES), 1);
    audio_output_feed(output, pcm.data(), 230396, 0);
    audio_output_feed(output, pcm.data(), AUDIO_RING_BYTES - 16, 1199);
    TimeMs queued_ms = int64_t(before) * 1000 / 192000;

    // A chunk of one second: 16 bytes are kept, the rest dropped. Its first sample still plays
    // right after what was queued before it.
    std::vector<uint8_t> chunk(192000, 2);
    testing::internal::CaptureStdout();
    ASSERT_EQ(audio_output_feed(output, chunk.data(), 192000, 100000), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "usr: User buf size overflow\n");
    EXPECT_EQ(output->ring->fill, AUDIO_RING_BYTES);
    EXPECT_EQ(output->clock_base, 100000 - queued_ms);
    EXPECT_EQ(output->latency, int64_t(before + 16) * 1000 / 192000);
}

TEST_F(AudioOutputTest, NegativeCountsAreRefused)
{
    make();
    std::vector<uint8_t> pcm(400, 1);
    EXPECT_EQ(audio_output_feed(output, pcm.data(), -4, 1000), 0);
    EXPECT_EQ(output->ring->fill, 0);
    EXPECT_EQ(output->write_pos, 0u);
    EXPECT_EQ(output->clock_stamp, 0u);
}

TEST_F(AudioOutputTest, TheThreeDiagnosticLines)
{
    make();
    std::vector<uint8_t> pcm(960, 1); // 5 ms
    audio_output_feed(output, pcm.data(), 960, 0);
    audio_output_set_playing(output, 1, 1);
    qv_test_clock_advance(1 * MS);
    // Play cursor 192, write cursor 10 ms further: the write position 960 lies between them.
    // A pump with nothing to write says nothing; the next chunk is written late.
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio_output_feed(output, nullptr, 0, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio_output_feed(output, pcm.data(), 960, 5), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "write overflow\n");

    // A failed lock loses the bytes taken from the ring and keeps the clock.
    audio_output_set_playing(output, 0, 1);
    TimeMs base = output->clock_base;
    qv_test_sound_fail_lock(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio_output_feed(output, pcm.data(), 960, 10), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "sound buffer lock failed\n");
    EXPECT_EQ(output->ring->fill, 0);
    EXPECT_EQ(output->write_pos, 1920u);
    EXPECT_EQ(output->clock_base, base);

    // Cursors that cannot be read: silent, the chunk stays queued, the clock is not anchored.
    qv_test_sound_fail_position(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio_output_feed(output, pcm.data(), 960, 15), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(output->ring->fill, 960);
    EXPECT_EQ(output->clock_base, base);
}

TEST_F(AudioOutputTest, FlushDropsTheQueueButNotTheClock)
{
    make();
    std::vector<uint8_t> pcm(96000, 1); // 500 ms
    audio_output_feed(output, pcm.data(), 96000, 20000);
    audio_output_set_playing(output, 1, 1);
    EXPECT_EQ(audio_output_flush(output), 0); // refused while playing
    qv_test_clock_advance(100 * MS);
    audio_output_set_playing(output, 0, 1);
    DWORD play = 0, write = 0;
    output->sound_buffer->GetCurrentPosition(&play, &write);
    ASSERT_EQ(write, 19200u);
    TimeMs base = output->clock_base;

    ASSERT_EQ(audio_output_flush(output), 1);
    EXPECT_EQ(output->write_pos, 19204u);
    EXPECT_EQ(output->ring->fill, 0);
    EXPECT_EQ(output->clock_base, base);
    int queued = -1;
    EXPECT_EQ(audio_output_get_queued_ms(output, &queued), 1);
    EXPECT_EQ(queued, 0);
    output->sound_buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 19196u);

    // At the start of the buffer the play cursor wraps to its end.
    audio_output_destroy(output);
    make();
    ASSERT_EQ(audio_output_flush(output), 1);
    output->sound_buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 230396u);
    EXPECT_EQ(output->write_pos, 4u);
}

TEST_F(AudioOutputTest, ReformatKeepsTheClockAndDropsTheQueue)
{
    make();
    std::vector<uint8_t> pcm(300000, 1);
    audio_output_feed(output, pcm.data(), 300000, 70000);
    audio_clock_set_paused(output, 1);
    IDirectSoundBuffer* before = output->sound_buffer;

    // The same format: nothing is touched.
    ASSERT_EQ(audio_output_reformat(device, output, 2, 48000, AUDIO_BUFFER_MS), 1);
    EXPECT_EQ(output->sound_buffer, before);
    EXPECT_EQ(output->ring->fill, 69604);
    EXPECT_EQ(output->write_pos, 230396u);

    audio_output_set_playing(output, 1, 1);
    TimeMs frozen = output->frozen_clock;
    TimeMs base = output->clock_base;
    uint32_t stamp = output->clock_stamp;
    ASSERT_EQ(audio_output_reformat(device, output, 6, 48000, AUDIO_BUFFER_MS), 1);
    EXPECT_NE(output->sound_buffer, nullptr);
    EXPECT_EQ(output->buffer_size, 691200u);
    EXPECT_EQ(output->channels, 6);
    EXPECT_EQ(output->block_align, 12);
    EXPECT_EQ(output->bytes_per_second, 576000);
    EXPECT_EQ(output->ring->fill, 0);
    EXPECT_EQ(output->write_pos, 0u);
    EXPECT_EQ(output->latency, 0);
    EXPECT_EQ(output->playing, 0);
    EXPECT_EQ(output->clock_frozen, 1);
    EXPECT_EQ(output->frozen_clock, frozen);
    EXPECT_EQ(output->clock_base, base);
    EXPECT_EQ(output->clock_stamp, stamp);
    DWORD status = 1;
    output->sound_buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);

    // A format the device refuses: no sound buffer, the new format recorded, the clock kept.
    EXPECT_EQ(audio_output_reformat(device, output, 8, 48000, AUDIO_BUFFER_MS), 0);
    EXPECT_EQ(output->sound_buffer, nullptr);
    EXPECT_EQ(output->ring, nullptr);
    EXPECT_EQ(output->staging, nullptr);
    EXPECT_EQ(output->channels, 8);
    EXPECT_EQ(output->frozen_clock, frozen);
    // And back: the output gains its sound again.
    EXPECT_EQ(audio_output_reformat(device, output, 2, 44100, AUDIO_BUFFER_MS), 1);
    EXPECT_NE(output->sound_buffer, nullptr);
    EXPECT_EQ(output->buffer_size, 211680u);

    EXPECT_EQ(audio_output_reformat(device, output, 0, 44100, AUDIO_BUFFER_MS), 0);
    EXPECT_EQ(audio_output_reformat(device, nullptr, 2, 44100, AUDIO_BUFFER_MS), 0);
    EXPECT_EQ(output->channels, 2);
}

TEST_F(AudioOutputTest, AClockOnlyOutputGainsItsSoundByReformat)
{
    output = audio_output_create(nullptr, 0, 0, 0);
    audio_clock_set(output, 4000);
    ASSERT_EQ(audio_output_reformat(device, output, 2, 48000, AUDIO_BUFFER_MS), 1);
    EXPECT_NE(output->sound_buffer, nullptr);
    EXPECT_NE(output->ring, nullptr);
    EXPECT_NE(output->staging, nullptr);
    TimeMs now = 0;
    audio_clock_get(output, &now);
    EXPECT_EQ(now, 4000);
}

// Fed in time, the sink plays exactly what was fed, in order, without gap or repeat, and the
// clock follows the true play position.
TEST_F(AudioOutputTest, WhatPlaysIsWhatWasFed)
{
    make();
    qv_test_sound_capture_start();
    const int packet = 1024;   // frames a packet
    const TimeMs start = 3000; // media time of the first frame
    int64_t fed = 0;
    int64_t first_played_at = -1;
    double worst = 0;
    for (int step = 0; step < 2000; step++) { // 10 s in 5 ms steps
        int queued = 0;
        audio_output_get_queued_ms(output, &queued);
        while (queued < 500) {
            std::vector<uint8_t> pcm = numbered_frames(fed, packet);
            TimeMs time = start + fed * 1000 / 48000;
            ASSERT_EQ(audio_output_feed(output, pcm.data(), int(pcm.size()), time), 1);
            fed += packet;
            audio_output_set_playing(output, 1, 1);
            audio_output_get_queued_ms(output, &queued);
        }
        if (first_played_at < 0)
            first_played_at = step;
        qv_test_clock_advance(5 * MS);
        audio_output_feed(output, nullptr, 0, 0);
        TimeMs clock = 0;
        audio_clock_get(output, &clock);
        double truth = start + qv_test_sound_played_frames(output->sound_buffer) * 1000.0 / 48000;
        worst = std::max(worst, std::abs(double(clock) - truth));
    }
    EXPECT_LE(worst, 2.0);
    audio_output_set_playing(output, 0, 1);
    std::vector<QvSoundCaptureRun> runs = qv_test_sound_capture_take();
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<uint8_t>& heard = runs[0].pcm;
    ASSERT_EQ(heard.size(), size_t(48000) * 10 * 4);
    for (size_t i = 0; i < heard.size() / 4; i++)
        ASSERT_EQ(frame_number(heard, i), uint16_t(i)) << "frame " << i;
}

// The looping buffer never plays its old sound again: once the queued sound has played, the
// buffer plays silence; the end is known the moment the cursor reaches it; sound fed later
// plays at once, after nothing but silence.
TEST_F(AudioOutputTest, ABufferThatRunsDryPlaysSilenceNotItsOldSound)
{
    make();
    qv_test_sound_capture_start();
    std::vector<uint8_t> pcm = numbered_frames(1, 9600); // 200 ms
    ASSERT_EQ(audio_output_feed(output, pcm.data(), int(pcm.size()), 1000), 1);
    audio_output_set_playing(output, 1, 1);
    int played_out = 1;
    for (int step = 0; step < 39; step++) { // 195 ms
        qv_test_clock_advance(5 * MS);
        audio_output_feed(output, nullptr, 0, 0);
    }
    EXPECT_EQ(audio_output_get_played_out(output, &played_out), 1);
    EXPECT_EQ(played_out, 0) << "5 ms still to play";
    qv_test_clock_advance(5 * MS);
    EXPECT_EQ(audio_output_get_played_out(output, &played_out), 1);
    EXPECT_EQ(played_out, 1) << "the last frame has played";
    // Three loops of the buffer in pumps of 5 ms, as the player's threads pump.
    for (int step = 0; step < 720; step++) {
        qv_test_clock_advance(5 * MS);
        audio_output_feed(output, nullptr, 0, 0);
    }
    TimeMs clock = 0;
    audio_clock_get(output, &clock);
    EXPECT_EQ(clock, 1000 + 200 + 3600) << "the clock ran on from where the sound ended";

    // New sound continuing at the clock plays once, right after the write cursor.
    std::vector<uint8_t> more = numbered_frames(20001, 4800); // 100 ms
    ASSERT_EQ(audio_output_feed(output, more.data(), int(more.size()), clock), 1);
    for (int step = 0; step < 60; step++) {
        qv_test_clock_advance(5 * MS);
        audio_output_feed(output, nullptr, 0, 0);
    }
    audio_output_set_playing(output, 0, 1);
    std::vector<QvSoundCaptureRun> runs = qv_test_sound_capture_take();
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<uint8_t>& heard = runs[0].pcm;
    std::vector<std::pair<int, int>> stretches; // first frame number, count; silence as 0
    for (size_t i = 0; i < heard.size() / 4; i++) {
        const int number = frame_number(heard, i);
        if (!stretches.empty() && (number == 0 ? stretches.back().first == 0
                                               : number == stretches.back().first + stretches.back().second))
            stretches.back().second++;
        else
            stretches.push_back({number, 1});
    }
    ASSERT_EQ(stretches.size(), 4u);
    EXPECT_EQ(stretches[0], std::make_pair(1, 9600)) << "the sound, once";
    EXPECT_EQ(stretches[1].first, 0) << "then silence";
    EXPECT_EQ(stretches[2], std::make_pair(20001, 4800)) << "the new sound, once";
    EXPECT_EQ(stretches[3].first, 0);
    // The silence before the new sound: the 3.6 s and the write cursor's 10 ms lead.
    EXPECT_EQ(stretches[1].second, 48000 * 36 / 10 + 480);
}

// A hole between two chunks is played as silence of its length, so the second chunk plays at
// its time and the clock runs through the hole; small differences of times are no hole.
TEST_F(AudioOutputTest, AHoleInTheSoundIsPlayedAsSilence)
{
    make();
    qv_test_sound_capture_start();
    std::vector<uint8_t> first = numbered_frames(1, 4800);      // 100 ms at 1000
    std::vector<uint8_t> second = numbered_frames(4801, 4800);  // 100 ms at 1100 + 20: no hole
    std::vector<uint8_t> third = numbered_frames(20001, 4800);  // 100 ms at 1500: a hole of 280 ms
    std::vector<uint8_t> fourth = numbered_frames(30001, 4800); // at 60 s: a new timeline
    ASSERT_EQ(audio_output_feed(output, first.data(), int(first.size()), 1000), 1);
    ASSERT_EQ(audio_output_feed(output, second.data(), int(second.size()), 1120), 1);
    EXPECT_EQ(output->clock_base, 1120 - 100);
    ASSERT_EQ(audio_output_feed(output, third.data(), int(third.size()), 1500), 1);
    EXPECT_EQ(output->clock_base, 1500 - 480) << "the hole is queued in front of the chunk";
    EXPECT_EQ(output->latency, 580);
    audio_output_set_playing(output, 1, 1);
    TimeMs worst = 0;
    for (int step = 0; step < 120; step++) { // 600 ms
        qv_test_clock_advance(5 * MS);
        audio_output_feed(output, nullptr, 0, 0);
        TimeMs clock = 0;
        audio_clock_get(output, &clock);
        worst = std::max(worst, std::abs(clock - (1020 + (step + 1) * 5)));
    }
    EXPECT_EQ(worst, 0) << "the clock ran evenly through the hole";
    ASSERT_EQ(audio_output_feed(output, fourth.data(), int(fourth.size()), 60000), 1);
    EXPECT_EQ(output->clock_base, 60000 - 10) << "a jump is followed, not filled";
    audio_output_set_playing(output, 0, 1);
    std::vector<QvSoundCaptureRun> runs = qv_test_sound_capture_take();
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<uint8_t>& heard = runs[0].pcm;
    ASSERT_EQ(heard.size(), size_t(28800) * 4);
    for (size_t i = 0; i < 9600; i++)
        ASSERT_EQ(frame_number(heard, i), uint16_t(1 + i)) << i;
    for (size_t i = 9600; i < 9600 + 13440; i++)
        ASSERT_EQ(frame_number(heard, i), 0) << i;
    for (size_t i = 0; i < 4800; i++)
        ASSERT_EQ(frame_number(heard, 9600 + 13440 + i), uint16_t(20001 + i)) << i;
}

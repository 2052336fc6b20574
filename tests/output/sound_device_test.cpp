// The sound device and the secondary buffers' formats and flags, on the virtual sink.
#include "output/audio_output.h"
#include "output/sound_device.h"
#include "platform/test_hooks.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace
{

// Each test starts from a device made on the virtual sink. The buffer-request log is cleared once
// the device exists, so a test sees only the requests its own calls make.
class SoundDevice : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qv_test_sound_set_sink("virtual");
        ASSERT_EQ(sound_device_create(HWND(nullptr), &device), 1);
        // Without this, any request made while the device was created would count against the
        // tests' expected request totals.
        qv_test_sound_clear_buffer_requests();
    }
    void TearDown() override
    {
        // Resets the faked Windows version and the sink so the next test does not inherit what
        // this one set.
        qv_test_set_windows_version(0, 0, 0);
        if (device != nullptr)
            device->Release();
        qv_test_sound_set_sink(nullptr);
    }
    IDirectSound* device = nullptr;
    AudioOutput output{};
};

} // namespace

TEST(SoundDeviceCreate, FailsQuietlyWithoutASink)
{
    qv_test_sound_set_sink("none");
    IDirectSound* device = nullptr;
    EXPECT_EQ(sound_device_create(HWND(nullptr), &device), 0);
    EXPECT_EQ(device, nullptr);
    qv_test_sound_set_sink(nullptr);
}

TEST_F(SoundDevice, FormatsMasksAndFlagsByChannelsAndVersion)
{
    // Expected values follow from 16-bit samples. Worked example: 6 channels take 6 × 2 = 12 bytes
    // a frame (align), and 12 × 48000 = 576000 bytes a second. Only the multichannel rows carry
    // cb_size 22, valid bits and a channel mask.
    struct Case {
        int channels, rate;
        DWORD major;
        WORD tag, align;
        DWORD bytes_per_second;
        WORD cb_size, valid_bits;
        DWORD mask;
        DWORD first_flags; // the first attempt; a second one drops DSBCAPS_LOCHARDWARE
    };
    // Rows differ in first_flags by version and layout: major 5 expects 0x18180 where 6 and 10
    // expect 0x98180, and three or more channels add 0x4 to either.
    const Case cases[] = {
        {2, 44100, 10, WAVE_FORMAT_PCM, 4, 176400, 0, 0, 0, 0x98180},
        {1, 44100, 10, WAVE_FORMAT_PCM, 2, 88200, 0, 0, 0, 0x98180},
        {2, 48000, 6, WAVE_FORMAT_PCM, 4, 192000, 0, 0, 0, 0x98180},
        {2, 48000, 5, WAVE_FORMAT_PCM, 4, 192000, 0, 0, 0, 0x18180},
        {3, 48000, 10, WAVE_FORMAT_EXTENSIBLE, 6, 288000, 22, 16, 0x0B, 0x98184},
        {4, 48000, 10, WAVE_FORMAT_EXTENSIBLE, 8, 384000, 22, 16, 0x33, 0x98184},
        {5, 48000, 10, WAVE_FORMAT_EXTENSIBLE, 10, 480000, 22, 16, 0x3B, 0x98184},
        {6, 48000, 10, WAVE_FORMAT_EXTENSIBLE, 12, 576000, 22, 16, 0x3F, 0x98184},
        {6, 48000, 5, WAVE_FORMAT_EXTENSIBLE, 12, 576000, 22, 16, 0x3F, 0x18184},
    };
    for (const Case& c : cases) {
        qv_test_set_windows_version(c.major, 0, 0);
        qv_test_sound_clear_buffer_requests();
        // The size the test computes is later checked against the size the request carried.
        int bytes = audio_output_buffer_bytes(c.channels, c.rate, AUDIO_BUFFER_MS);
        ASSERT_EQ(sound_buffer_create(device, &output, c.channels, c.rate, bytes), 1) << c.channels;
        ASSERT_NE(output.sound_buffer, nullptr);
        DSBCAPS caps = {};
        caps.dwSize = sizeof caps;
        output.sound_buffer->GetCaps(&caps);
        // Whichever attempt made the buffer, the buffer that was kept must not report hardware
        // placement.
        EXPECT_FALSE(caps.dwFlags & DSBCAPS_LOCHARDWARE);
        output.sound_buffer->Release();
        output.sound_buffer = nullptr;

        std::vector<QvSoundBufferRequest> asked = qv_test_sound_buffer_requests();
        bool multichannel = c.channels >= 3;
        // Multichannel: the hardware buffer is refused and the software one made.
        ASSERT_EQ(asked.size(), multichannel ? 2u : 1u) << c.channels;
        EXPECT_EQ(asked[0].flags, c.first_flags) << c.channels << " ch, version " << c.major;
        if (multichannel) {
            EXPECT_TRUE(FAILED(asked[0].result));
            EXPECT_EQ(asked[1].flags, c.first_flags & ~DWORD(DSBCAPS_LOCHARDWARE));
            // The retry changes only the flags, so the format must match the refused attempt byte
            // for byte.
            EXPECT_EQ(std::memcmp(&asked[0].format, &asked[1].format, sizeof asked[0].format), 0);
        }
        // The last request is the one that made the buffer, whether it was the first or the second
        // attempt.
        const QvSoundBufferRequest& made = asked.back();
        EXPECT_EQ(made.result, DS_OK);
        EXPECT_EQ(made.desc_size, sizeof(DSBUFFERDESC));
        EXPECT_EQ(made.bytes, DWORD(bytes));
        const WAVEFORMATEXTENSIBLE& f = made.format;
        EXPECT_EQ(f.Format.wFormatTag, c.tag);
        EXPECT_EQ(f.Format.nChannels, c.channels);
        EXPECT_EQ(f.Format.nSamplesPerSec, DWORD(c.rate));
        EXPECT_EQ(f.Format.nAvgBytesPerSec, c.bytes_per_second);
        EXPECT_EQ(f.Format.nBlockAlign, c.align);
        EXPECT_EQ(f.Format.wBitsPerSample, 16);
        EXPECT_EQ(f.Format.cbSize, c.cb_size);
        if (multichannel) {
            EXPECT_EQ(f.Samples.wValidBitsPerSample, c.valid_bits);
            EXPECT_EQ(f.dwChannelMask, c.mask) << c.channels;
            EXPECT_EQ(std::memcmp(&f.SubFormat, &KSDATAFORMAT_SUBTYPE_PCM, sizeof(GUID)), 0);
        }
    }
}

TEST_F(SoundDevice, RefusalsAskNoBufferOfDirectSound)
{
    // Eight and seven channels are refused, as is the version set below.
    EXPECT_EQ(sound_buffer_create(device, &output, 8, 48000, 48000 * 16), 0);
    EXPECT_EQ(sound_buffer_create(device, &output, 7, 48000, 48000 * 14), 0);
    qv_test_set_windows_version(0, 0, 1);
    EXPECT_EQ(sound_buffer_create(device, &output, 2, 48000, 230400), 0);
    EXPECT_EQ(output.sound_buffer, nullptr);
    // These refusals happen before DirectSound is asked, so nothing reaches the request log and no
    // buffer is left behind.
    EXPECT_TRUE(qv_test_sound_buffer_requests().empty());
}

TEST_F(SoundDevice, StereoGetsOneAttemptOnly)
{
    // Below the smallest size: refused, and no second try for one or two channels.
    EXPECT_EQ(sound_buffer_create(device, &output, 2, 48000, 0), 0);
    EXPECT_EQ(output.sound_buffer, nullptr);
    // The single logged request is the one that failed; mono and stereo get no retry without
    // hardware placement.
    EXPECT_EQ(qv_test_sound_buffer_requests().size(), 1u);
}

// Play asks for the sound again on the window thread: while the sound system is still starting
// (here a start held as one stuck inside a driver) it does not wait for it, and the next Play
// after the start has ended has the sound.
TEST(SoundDeviceSdl, PlayDoesNotWaitForTheSoundSystemToStart)
{
    // The dummy SDL driver lets the SDL sink start without real audio hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    qv_test_sound_set_sink("sdl");
    // Holds the sound system's start so it stays unfinished until released below.
    qv_test_sound_sdl_hold_start(1);
    IDirectSound* device = nullptr;
    ASSERT_EQ(sound_device_create(HWND(nullptr), &device), 1);
    // The file opened meanwhile, its open given up on: the output keeps only the clock.
    std::atomic<int32_t> cancelled{1};
    // With the cancel flag already set, creation gives up on the sound and returns an output with
    // no sound buffer.
    sound_device_watch_cancel(&cancelled);
    AudioOutput* output = audio_output_create(device, 2, 48000, AUDIO_BUFFER_MS);
    // Stops watching the flag so that the retries below are not cancelled too.
    sound_device_watch_cancel(nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->sound_buffer, nullptr);

    std::atomic<int> done{0};
    int retried = -1;
    std::thread play([&] {
        retried = audio_output_retry_sound(device, output);
        done = 1;
    });
    // While the start is held, the retry must return within 1.5 s, and with 0, rather than block.
    EXPECT_TRUE(qv_test_within(1500, [&] { return done.load() == 1; })) << "Play waited for the start";
    play.join();
    EXPECT_EQ(retried, 0);

    qv_test_sound_sdl_hold_start(0);
    // Once the start is released, retries keep failing until the start ends, then one returns 1
    // within the 20 s allowed.
    EXPECT_TRUE(qv_test_within(20000, [&] { return audio_output_retry_sound(device, output) == 1; }));
    audio_output_destroy(output);
    // Destroying the output first must drop every reference it took, so this release is the
    // device's last.
    EXPECT_EQ(device->Release(), 0u);
    qv_test_sound_set_sink(nullptr);
}

// One output used from three threads as the player uses it: the reader feeds, re-formats and
// starts the sound, the video thread pumps and reads the clock and the queued time, the window
// thread stops the sound and freezes, sets and reads the clock. Runs under ThreadSanitizer.
#include "output/audio_output.h"
#include "output/sound_device.h"
#include "platform/test_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace
{

// Stereo frames carrying a 32-bit frame number: low half left, high half right.
std::vector<uint8_t> numbered_frames(uint32_t first, int frames)
{
    std::vector<uint8_t> pcm(size_t(frames) * 4);
    for (int i = 0; i < frames; i++) {
        uint32_t v = first + uint32_t(i);
        for (int b = 0; b < 4; b++)
            pcm[size_t(i) * 4 + size_t(b)] = uint8_t(v >> (8 * b));
    }
    return pcm;
}

uint32_t frame_number(const std::vector<uint8_t>& pcm, size_t frame)
{
    const uint8_t* p = &pcm[frame * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

TEST(AudioOutputConcurrency, ThreeThreadsOnOneOutputKeepTheSoundUnbroken)
{
    using namespace std::chrono;
    qv_test_sound_set_sink("virtual");
    IDirectSound* device = nullptr;
    ASSERT_EQ(sound_device_create(HWND(nullptr), &device), 1);
    AudioOutput* output = audio_output_create(device, 2, 48000, AUDIO_BUFFER_MS);
    ASSERT_NE(output->sound_buffer, nullptr);
    qv_test_sound_capture_start();

    std::atomic<bool> done{false};
    const auto start = steady_clock::now();
    auto elapsed_ms = [&] { return duration_cast<milliseconds>(steady_clock::now() - start).count(); };

    std::thread reader([&] {
        uint32_t fed = 1;    // frame 0 would look like silence
        double media_ms = 0; // each chunk's time follows on from the previous one, at its rate
        while (elapsed_ms() < 2400) {
            // The decoded format changes twice, as when a stream switches rate. What was queued
            // at a change is dropped and plays as silence (up to 620 ms), then the sound goes on.
            int rate = elapsed_ms() < 600 ? 48000 : elapsed_ms() < 1500 ? 44100 : 48000;
            audio_output_reformat(device, output, 2, rate, AUDIO_BUFFER_MS);
            int queued = 0;
            audio_output_get_queued_ms(output, &queued);
            if (queued >= 600) {
                // Plenty queued: go on playing after the window thread's stops.
                audio_output_set_playing(output, 1, 1);
                std::this_thread::sleep_for(milliseconds(2));
                continue;
            }
            std::vector<uint8_t> pcm = numbered_frames(fed, 1024);
            audio_output_feed(output, pcm.data(), int(pcm.size()), TimeMs(media_ms));
            fed += 1024;
            media_ms += 1024 * 1000.0 / rate;
            audio_output_set_playing(output, 1, 1);
        }
        done = true;
    });
    std::thread video([&] {
        while (!done) {
            audio_output_feed(output, nullptr, 0, 0);
            TimeMs clock = 0;
            audio_clock_get(output, &clock);
            int queued = 0;
            audio_output_get_queued_ms(output, &queued);
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    std::thread window([&] {
        int round = 0;
        while (!done) {
            TimeMs clock = 0;
            audio_clock_get(output, &clock);
            audio_output_set_playing(output, 0, 1);
            audio_clock_set_paused(output, 1);
            audio_clock_set(output, clock);
            audio_clock_set_paused(output, 0);
            std::this_thread::sleep_for(milliseconds(round++ % 2 == 0 ? 3 : 17));
        }
    });
    reader.join();
    video.join();
    window.join();
    std::this_thread::sleep_for(milliseconds(50));
    std::vector<QvSoundCaptureRun> runs = qv_test_sound_capture_take();
    audio_output_destroy(output);
    device->Release();
    qv_test_sound_set_sink(nullptr);

    // Per sound buffer (one per format), the frames heard are consecutive: no gap, no repeat,
    // no stale bytes; later buffers play later frames. A new buffer may start with silence: the
    // sound that the re-format dropped is a hole before the next chunk's time.
    std::map<uint64_t, std::vector<uint32_t>> heard;
    for (const QvSoundCaptureRun& run : runs)
        for (size_t i = 0; i < run.pcm.size() / 4; i++) {
            const uint32_t number = frame_number(run.pcm, i);
            if (number != 0 || !heard[run.buffer_serial].empty())
                heard[run.buffer_serial].push_back(number);
        }
    ASSERT_EQ(heard.size(), 3u);
    uint32_t last = 0;
    size_t total = 0;
    for (const auto& [serial, frames] : heard) {
        ASSERT_FALSE(frames.empty());
        EXPECT_GT(frames.front(), last) << "buffer " << serial;
        for (size_t i = 1; i < frames.size(); i++)
            ASSERT_EQ(frames[i], frames[i - 1] + 1) << "buffer " << serial << " frame " << i;
        last = frames.back();
        total += frames.size();
    }
    EXPECT_GT(total, 48000u / 2); // it did play for a good part of the time
}

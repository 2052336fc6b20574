// Smoke test of the real sound path: an AudioOutput on the SDL sink with SDL's disk driver,
// which writes what the device plays into a file.
#include "output/audio_output.h"
#include "output/sound_device.h"
#include "platform/test_hooks.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

TEST(AudioOutputSdlDisk, TheFileHoldsWhatWasFed)
{
    std::string dir = qv_make_temp_dir("sound-disk");
    ASSERT_FALSE(dir.empty());
    std::string file = dir + "/played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    qv_test_sound_set_sink("sdl");

    IDirectSound* device = nullptr;
    ASSERT_EQ(sound_device_create(HWND(nullptr), &device), 1);
    AudioOutput* output = audio_output_create(device, 2, 48000, AUDIO_BUFFER_MS);
    ASSERT_NE(output->sound_buffer, nullptr);

    // 400 ms of frames that number themselves from 1 (so none looks like silence), fed in
    // packets as a decoder would give them.
    const int frames = 19200;
    std::vector<uint8_t> fed(size_t(frames) * 4);
    for (int i = 0; i < frames; i++) {
        uint16_t left = uint16_t(i + 1);
        uint16_t right = uint16_t(~left);
        uint8_t* p = &fed[size_t(i) * 4];
        p[0] = uint8_t(left);
        p[1] = uint8_t(left >> 8);
        p[2] = uint8_t(right);
        p[3] = uint8_t(right >> 8);
    }
    for (int at = 0; at < frames; at += 1024) {
        int n = std::min(1024, frames - at);
        ASSERT_EQ(audio_output_feed(output, &fed[size_t(at) * 4], n * 4, at / 48), 1);
        audio_output_set_playing(output, 1, 1);
    }

    // Wait (with a generous watchdog) until the play cursor has passed what was fed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    DWORD play = 0, write = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        output->sound_buffer->GetCurrentPosition(&play, &write);
        if (play >= fed.size() + 9600)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(play, fed.size());
    audio_output_set_playing(output, 0, 1);
    audio_output_destroy(output); // closes the SDL device, which closes the file
    device->Release();
    qv_test_sound_set_sink(nullptr);

    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t first = 0;
    while (first + 4 <= written.size() && written[first] == 0 && written[first + 1] == 0 &&
           written[first + 2] == 0 && written[first + 3] == 0)
        first += 4;
    ASSERT_GE(written.size(), first + fed.size()) << "the device wrote " << written.size() << " bytes";
    EXPECT_TRUE(std::equal(fed.begin(), fed.end(), written.begin() + long(first)));
    qv_remove_tree(dir);
}

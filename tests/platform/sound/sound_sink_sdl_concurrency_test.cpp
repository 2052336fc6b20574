// The SDL sink on SDL's dummy driver (no sound device needed): its callback thread against
// the callers' threads. Timing of the headless drivers is loose, so only the rules are tested:
// the cursor moves forward, block aligned, never past what the device has taken, and buffers
// can be used and released from several threads while the device runs.
#include "platform/sound/dsound.h"
#include "platform/test_hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The SDL sink on its dummy driver, the device at priority level.
static void sdl_dummy_device_open(IDirectSound** device)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    qv_test_sound_set_sink("sdl");
    ASSERT_EQ(DirectSoundCreate(nullptr, device, nullptr), DS_OK);
    (*device)->SetCooperativeLevel(HWND(nullptr), DSSCL_PRIORITY);
}

static WAVEFORMATEX pcm16_format(WORD channels, DWORD rate)
{
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = (WORD)(2 * channels);
    f.nAvgBytesPerSec = rate * 2 * channels;
    f.wBitsPerSample = 16;
    return f;
}

// Opening the sound device leaves the process's signals alone: Ctrl+C and SIGTERM still end
// the program.
TEST(SoundSinkSdl, OpeningTheDeviceLeavesTerminationSignalsAlone)
{
    IDirectSound* device = nullptr;
    ASSERT_NO_FATAL_FAILURE(sdl_dummy_device_open(&device));
    // A buffer: the sound library is started by then (the device starts it in the background).
    WAVEFORMATEX f = pcm16_format(2, 48000);
    DSBUFFERDESC d = {};
    d.dwSize = sizeof d;
    d.dwBufferBytes = 19200;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    b->Release();
    for (int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction now = {};
        ASSERT_EQ(sigaction(signal_number, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << signal_number;
    }
    device->Release();
}

TEST(SoundSinkSdl, PlayCursorMovesForwardBehindTheWriteCursor)
{
    IDirectSound* device = nullptr;
    ASSERT_NO_FATAL_FAILURE(sdl_dummy_device_open(&device));
    WAVEFORMATEX f = pcm16_format(2, 48000);
    DSBUFFERDESC d = {};
    d.dwSize = sizeof d;
    d.dwBufferBytes = 384000; // 2 s: half of it is far more than any stall between two reads
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);

    DWORD play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    uint64_t travelled = 0;
    DWORD last = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
        ASSERT_EQ(play % 4, 0u);
        ASSERT_EQ(write % 4, 0u);
        DWORD step = (play + 384000 - last) % 384000;
        DWORD ahead = (write + 384000 - play) % 384000;
        // Forward only: a step of more than half the buffer would be a step back.
        ASSERT_LT(step, 192000u);
        // The device takes periods of about 10 ms; the cursor stays within what it took.
        ASSERT_LT(ahead, 192000u);
        travelled += step;
        last = play;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_GT(travelled, 0u);

    ASSERT_EQ(b->Stop(), DS_OK);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, write);
    DWORD stopped = play;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, stopped);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
    qv_test_sound_set_sink(nullptr);
}

TEST(SoundSinkSdl, BuffersPlayStopAndReleaseWhileTheDeviceRuns)
{
    IDirectSound* device = nullptr;
    ASSERT_NO_FATAL_FAILURE(sdl_dummy_device_open(&device));
    WAVEFORMATEX f = pcm16_format(1, 44100);
    DSBUFFERDESC d = {};
    d.dwSize = sizeof d;
    d.dwBufferBytes = 8820;
    d.lpwfxFormat = &f;

    for (int round = 0; round < 6; round++) {
        IDirectSoundBuffer* b = nullptr;
        ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        b->Play(0, 0, round % 2 == 0 ? 0 : DSBPLAY_LOOPING);
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; t++) {
            threads.emplace_back([b, t, &d] {
                for (int i = 0; i < 20; i++) {
                    DWORD play, write;
                    b->GetCurrentPosition(&play, &write);
                    void* p1;
                    void* p2;
                    DWORD n1, n2;
                    // Write only where the device does not read: just behind the play cursor.
                    DWORD at = (play + d.dwBufferBytes - 2) % d.dwBufferBytes;
                    if (SUCCEEDED(b->Lock(at, 2, &p1, &n1, &p2, &n2, 0)))
                        b->Unlock(p1, n1, p2, n2);
                    if ((i + t) % 7 == 3)
                        b->Stop();
                    if ((i + t) % 7 == 5)
                        b->Play(0, 0, DSBPLAY_LOOPING);
                    if (t == 2 && i % 5 == 0)
                        b->SetCurrentPosition(DWORD(i * 40));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        // Released while playing: the device stops before the memory goes.
        b->Play(0, 0, DSBPLAY_LOOPING);
        EXPECT_EQ(b->Release(), 0u);
    }
    EXPECT_EQ(device->Release(), 0u);
    qv_test_sound_set_sink(nullptr);
}

// Threads of this process whose name starts with `prefix` (SDL names its audio threads).
static std::string g_thread_names;
static int threads_named(const std::string& prefix)
{
    int count = 0;
    g_thread_names.clear();
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        g_thread_names += name + " ";
        count += name.rfind(prefix, 0) == 0;
    }
    closedir(dir);
    return count;
}

static bool within(int ms, const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A stopped buffer lets its device go, so that nothing wakes while the player is paused; a stop
// and play in quick succession (a seek) keeps it; Play brings it back, and the cursor moves on
// from where it stopped.
TEST(SoundSinkSdl, AStoppedBufferLetsItsDeviceGoAndPlayBringsItBack)
{
    IDirectSound* device = nullptr;
    ASSERT_NO_FATAL_FAILURE(sdl_dummy_device_open(&device));
    WAVEFORMATEX f = pcm16_format(2, 48000);
    DSBUFFERDESC d = {};
    d.dwSize = sizeof d;
    d.dwBufferBytes = 384000;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The sound library names its thread from the thread itself, a moment after it started.
    EXPECT_TRUE(within(20000, [] { return threads_named("SDLAudio") == 1; }))
        << "the device runs while the buffer plays: " << g_thread_names;
    DWORD play = 0, write = 0;
    EXPECT_TRUE(within(20000, [&] {
        b->GetCurrentPosition(&play, &write);
        return play > 0;
    }));

    // Stopped and played again at once: the device stays.
    ASSERT_EQ(b->Stop(), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(threads_named("SDLAudio"), 1);

    // Stopped for good: the device goes.
    ASSERT_EQ(b->Stop(), DS_OK);
    DWORD stopped = 0;
    b->GetCurrentPosition(&stopped, &write);
    EXPECT_TRUE(within(20000, [] { return threads_named("SDLAudio") == 0; })) << "nothing runs while stopped";
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, stopped);

    // Played again: the device is back when Play returns, and the cursor goes on.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_TRUE(within(20000, [] { return threads_named("SDLAudio") == 1; })) << g_thread_names;
    EXPECT_TRUE(within(20000, [&] {
        b->GetCurrentPosition(&play, &write);
        return play != stopped;
    }));
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(threads_named("SDLAudio"), 0);
    EXPECT_EQ(device->Release(), 0u);
    qv_test_sound_set_sink(nullptr);
}

// The SDL sink on SDL's dummy driver (no sound device needed): its callback thread against
// the callers' threads. Timing of the headless drivers is loose, so only the rules are tested:
// the cursor moves forward, block aligned, never past what the device has taken, and buffers
// can be used and released from several threads while the device runs.
#include "platform/sound/dsound.h"
#include "platform/test_hooks.h"
#include "tests/common/test_support.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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
    EXPECT_TRUE(qv_test_within(20000, [] { return threads_named("SDLAudio") == 1; }))
        << "the device runs while the buffer plays: " << g_thread_names;
    DWORD play = 0, write = 0;
    EXPECT_TRUE(qv_test_within(20000, [&] {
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
    EXPECT_TRUE(qv_test_within(20000, [] { return threads_named("SDLAudio") == 0; }))
        << "nothing runs while stopped";
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, stopped);

    // Played again: the device is back when Play returns, and the cursor goes on.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_TRUE(qv_test_within(20000, [] { return threads_named("SDLAudio") == 1; })) << g_thread_names;
    EXPECT_TRUE(qv_test_within(20000, [&] {
        b->GetCurrentPosition(&play, &write);
        return play != stopped;
    }));
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(threads_named("SDLAudio"), 0);
    EXPECT_EQ(device->Release(), 0u);
    qv_test_sound_set_sink(nullptr);
}

static DSBUFFERDESC stereo_desc(WAVEFORMATEX* f, DWORD bytes)
{
    *f = pcm16_format(2, 48000);
    DSBUFFERDESC d = {};
    d.dwSize = sizeof d;
    d.dwBufferBytes = bytes;
    d.lpwfxFormat = f;
    return d;
}

// The buffer plays (its cursor moves); then it and the device go, and the sink is the
// environment's again.
static void expect_plays_and_release(IDirectSound* device, IDirectSoundBuffer* b)
{
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD play = 0, write = 0;
    EXPECT_TRUE(qv_test_within(20000, [&] {
        b->GetCurrentPosition(&play, &write);
        return play > 0;
    }));
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
    qv_test_sound_set_sink(nullptr);
}

// A device that will not open (no sound card, a busy one) refuses the buffer and leaves
// nothing behind: the sink's record goes only after the last guard on its own lock, which the
// thread sanitizer checks (an unlock in freed memory corrupts the heap of a plain build). The
// next buffer asks for the device again.
TEST(SoundSinkSdl, ABufferWhoseDeviceWillNotOpenIsRefusedAndTheNextAsksAgain)
{
    IDirectSound* device = nullptr;
    ASSERT_NO_FATAL_FAILURE(sdl_dummy_device_open(&device));
    WAVEFORMATEX f;
    DSBUFFERDESC d = stereo_desc(&f, 19200);
    for (int round = 0; round < 3; round++) {
        qv_test_sound_sdl_fail_opens(1);
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DSERR_ALLOCATED);
        EXPECT_EQ(b, nullptr);
        const int opens = qv_test_sound_sdl_opens();
        ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        EXPECT_EQ(qv_test_sound_sdl_opens(), opens + 1);
        EXPECT_EQ(b->Release(), 0u);
    }
    EXPECT_EQ(device->Release(), 0u);
    qv_test_sound_set_sink(nullptr);
}

// A sound library that would not start (no driver yet, a server not up) is started again by
// the next buffer, on the same device: one failure does not silence the rest of the run.
TEST(SoundSinkSdl, AStartThatFailedIsTriedAgainByTheNextBuffer)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    qv_test_sound_set_sink("sdl");
    IDirectSound* device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    device->SetCooperativeLevel(HWND(nullptr), DSSCL_PRIORITY);
    WAVEFORMATEX f;
    DSBUFFERDESC d = stereo_desc(&f, 19200);
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DSERR_ALLOCATED);
    // No start is under way once the creation has failed: the environment is ours again.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    expect_plays_and_release(device, b);
}

// A start that stalls inside a driver is never waited for without bound: a creation gives up
// at once when its thread's cancel flag is up and after a bounded wait without one; releasing
// the device does not wait for the start at all, a new device joins the start under way instead
// of beginning a second one (its creations, like those after the first bounded wait, give up at
// once rather than wait a new bound, and the library is started and shut down once), and once
// the start ends the sound plays.
TEST(SoundSinkSdl, AStartThatStallsIsNeverWaitedForWithoutBound)
{
    qv_test_sound_sdl_hold_start(1);
    IDirectSound* device = nullptr;
    ASSERT_NO_FATAL_FAILURE(sdl_dummy_device_open(&device));
    WAVEFORMATEX f;
    DSBUFFERDESC d = stereo_desc(&f, 19200);

    // Runs a call on a thread of its own; true when it returned within ms (while the start is
    // still held: a call that waited for the start would never return).
    auto returns_within = [](int ms, const std::function<void()>& call) {
        std::atomic<int> done{0};
        std::thread caller([&] {
            call();
            done = 1;
        });
        const bool in_time = qv_test_within(ms, [&] { return done.load() == 1; });
        caller.join();
        return in_time;
    };

    std::atomic<int32_t> cancel{1};
    HRESULT result = DS_OK;
    IDirectSoundBuffer* b = nullptr;
    // The cancelled creation is back long before the wait's own bound would end it.
    EXPECT_TRUE(returns_within(2000, [&] {
        DirectSoundSetOpenCancel(&cancel);
        result = device->CreateSoundBuffer(&d, &b, nullptr);
        DirectSoundSetOpenCancel(nullptr);
    })) << "a cancelled creation waited on";
    EXPECT_EQ(result, DSERR_ALLOCATED);

    // Without a flag the wait ends by itself (within a few seconds of the start).
    EXPECT_TRUE(returns_within(60000, [&] { result = device->CreateSoundBuffer(&d, &b, nullptr); }))
        << "the creation waited for ever";
    EXPECT_EQ(result, DSERR_ALLOCATED);
    // The start has had its bound: the next creation does not wait for it again.
    EXPECT_TRUE(returns_within(1500, [&] { result = device->CreateSoundBuffer(&d, &b, nullptr); }))
        << "a creation waited again for a start that had used its bound";
    EXPECT_EQ(result, DSERR_ALLOCATED);

    // The last release leaves the stalled start alone.
    ULONG left = 1;
    EXPECT_TRUE(returns_within(20000, [&] { left = device->Release(); }))
        << "the release waited for the start";
    EXPECT_EQ(left, 0u);
    // The next device joins it: a second start would begin a new bound, and its creation would
    // wait for that one.
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    device->SetCooperativeLevel(HWND(nullptr), DSSCL_PRIORITY);
    EXPECT_TRUE(returns_within(1500, [&] { result = device->CreateSoundBuffer(&d, &b, nullptr); }))
        << "the new device began a start of its own";
    EXPECT_EQ(result, DSERR_ALLOCATED);
    qv_test_sound_sdl_hold_start(0);
    // A creation may come before the start has ended and give up (it began long ago); the
    // next one after it has the sound.
    ASSERT_TRUE(qv_test_within(20000, [&] { return device->CreateSoundBuffer(&d, &b, nullptr) == DS_OK; }));
    expect_plays_and_release(device, b);
    // Started once and shut down once by the last release: nothing of the library is left up.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the sound library was started more than once";
}

// What a child process did: whether it ended in time, its exit status, what it wrote.
struct ChildRun {
    bool ended = false;
    int status = -1;
    std::string out;
    std::string err;
};

static std::string read_all(int fd)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        text.append(chunk, size_t(n));
    }
    return text;
}

// Runs the current test again in a child process, a fresh one (no state of the sound library
// that earlier tests of this program left), where in_child() is true; the child's own part
// ends it. A child still running after ms is ended.
static bool in_child()
{
    return std::getenv("QV_SOUND_CHILD") != nullptr;
}

static ChildRun run_in_child(int ms)
{
    ChildRun run;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return run;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        setenv("QV_SOUND_CHILD", "1", 1);
        execl("/proc/self/exe", "child", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    int status = 0;
    run.ended = qv_test_within(ms, [&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!run.ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_all(out[0]);
    run.err = read_all(err[0]);
    close(out[0]);
    close(err[0]);
    return run;
}

// A process that ends while the sound library is still starting does not wait for the start: a
// library's finalizer (which exit runs after the handlers registered later) could wait on the
// thread inside the library for as long as the start lasts. Here one waits for ever. The
// process's status and what it wrote are kept.
TEST(SoundSinkSdl, AProcessThatEndsDuringAStartDoesNotWaitForIt)
{
    if (in_child()) {
        std::atexit([] {
            for (;;)
                pause();
        });
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        qv_test_sound_set_sink("sdl");
        qv_test_sound_sdl_hold_start(1);
        IDirectSound* device = nullptr;
        if (DirectSoundCreate(nullptr, &device, nullptr) != DS_OK)
            _exit(2);
        std::printf("\nwritten before the end\n");
        std::exit(7);
    }
    const ChildRun run = run_in_child(60000);
    EXPECT_TRUE(run.ended) << "the exit waited for the sound library's start";
    EXPECT_EQ(run.status, 7);
    EXPECT_NE(run.out.find("\nwritten before the end\n"), std::string::npos) << run.out;
}

// A wait that the cancel flag ends is no failure of the sound: it says nothing, and the one line
// a run gives about the sound is left for a failure that comes later.
TEST(SoundSinkSdl, AWaitGivenUpOnSaysNothingAndLeavesTheLineForAFailure)
{
    if (in_child()) {
        qv_test_sound_sdl_hold_start(1);
        IDirectSound* device = nullptr;
        ASSERT_NO_FATAL_FAILURE(sdl_dummy_device_open(&device));
        WAVEFORMATEX f;
        DSBUFFERDESC d = stereo_desc(&f, 19200);
        IDirectSoundBuffer* b = nullptr;
        std::atomic<int32_t> cancel{1};
        DirectSoundSetOpenCancel(&cancel);
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DSERR_ALLOCATED);
        DirectSoundSetOpenCancel(nullptr);
        qv_test_sound_sdl_hold_start(0);
        qv_test_sound_sdl_fail_opens(1);
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DSERR_ALLOCATED);
        EXPECT_EQ(device->Release(), 0u);
        return;
    }
    const ChildRun run = run_in_child(60000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err,
              "Sound: no sound device could be opened (no device (test)); playing on without sound.\n");
}

// A device that stops calling back leaves the cursor on the clock; its next callback takes the
// buffer back where the cursor stands, whatever came between: nothing, a stop and play (a seek,
// a pause), a move of the cursor. Each frame of the buffer holds its own index, so what the
// device takes tells where it took it.
TEST(SoundSinkSdl, AStalledDeviceTakesTheBufferBackAtItsNextCallback)
{
    struct Case {
        const char* between;
        std::function<void(IDirectSoundBuffer*)> run;
    };
    const Case cases[] = {
        {"nothing", [](IDirectSoundBuffer*) {}},
        {"a stop and play",
         [](IDirectSoundBuffer* b) {
             b->Stop();
             b->Play(0, 0, DSBPLAY_LOOPING);
         }},
        {"a move of the cursor", [](IDirectSoundBuffer* b) { b->SetCurrentPosition(96000); }},
    };
    const DWORD frames = 96000; // 2 s
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        IDirectSound* device = nullptr;
        ASSERT_NO_FATAL_FAILURE(sdl_dummy_device_open(&device));
        WAVEFORMATEX f;
        DSBUFFERDESC d = stereo_desc(&f, frames * 4);
        IDirectSoundBuffer* b = nullptr;
        ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
        for (DWORD i = 0; i < frames; i++) {
            const uint32_t index = i + 1; // never all zero
            std::memcpy(static_cast<uint8_t*>(p1) + 4 * i, &index, 4);
        }
        b->Unlock(p1, n1, p2, n2);
        ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        DWORD play = 0, write = 0;
        ASSERT_TRUE(qv_test_within(20000, [&] {
            b->GetCurrentPosition(&play, &write);
            return write > 0;
        }));

        qv_test_sound_sdl_mute_callbacks(1);
        // The stall is noticed once the cursor runs past what the device had taken, on the clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b->GetCurrentPosition(&play, &write);
        const DWORD taken = write;
        EXPECT_TRUE(qv_test_within(20000, [&] {
            b->GetCurrentPosition(&play, &write);
            return (play + d.dwBufferBytes - taken) % d.dwBufferBytes > 19200;
        })) << "the cursor stood still with a silent device";

        c.run(b);
        DWORD before = 0;
        b->GetCurrentPosition(&before, &write);
        qv_test_sound_capture_start();
        qv_test_sound_sdl_mute_callbacks(0);
        std::vector<QvSoundCaptureRun> runs;
        const bool heard = qv_test_within(5000, [&] {
            for (QvSoundCaptureRun& run : qv_test_sound_capture_take())
                runs.push_back(std::move(run));
            qv_test_sound_capture_start();
            return !runs.empty();
        });
        DWORD after = 0;
        b->GetCurrentPosition(&after, &write);
        qv_test_sound_capture_take();
        EXPECT_TRUE(heard) << "the device never took the buffer back";
        if (heard) {
            uint32_t index = 0;
            std::memcpy(&index, runs[0].pcm.data(), 4);
            const DWORD from = (index - 1) * 4;
            // Taken where the cursor stood when the device called back: between the two readings.
            EXPECT_LE((from + d.dwBufferBytes - before) % d.dwBufferBytes,
                      (after + d.dwBufferBytes - before) % d.dwBufferBytes)
                << "taken at " << from << ", the cursor was at " << before << " and then " << after;
        }
        EXPECT_EQ(b->Release(), 0u);
        EXPECT_EQ(device->Release(), 0u);
        qv_test_sound_set_sink(nullptr);
    }
}

// A buffer that ran dry is written again at its write cursor, which is where the device reads
// next: the device never reads bytes while they are locked for writing (the thread sanitizer
// would see the two copies meet), it plays silence and takes them once they are unlocked.
TEST(SoundSinkSdl, ABufferThatRanDryIsNeverReadWhereItIsBeingWritten)
{
    IDirectSound* device = nullptr;
    ASSERT_NO_FATAL_FAILURE(sdl_dummy_device_open(&device));
    WAVEFORMATEX f;
    DSBUFFERDESC d = stereo_desc(&f, 96000); // 500 ms
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD play = 0, write = 0;
    ASSERT_TRUE(qv_test_within(20000, [&] {
        b->GetCurrentPosition(&play, &write);
        return write > 0;
    }));
    for (int round = 0; round < 20; round++) {
        ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        // Four device periods at the write cursor, written slowly enough for the device to come
        // for them meanwhile.
        ASSERT_EQ(b->Lock(write, 7680, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (int part = 0; part < 4; part++) {
            const DWORD from = DWORD(part) * 1920;
            for (DWORD i = from; i < from + 1920; i++) {
                uint8_t* at = i < n1 ? static_cast<uint8_t*>(p1) + i : static_cast<uint8_t*>(p2) + (i - n1);
                *at = uint8_t(round + 1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The cursor still moves once nothing is locked.
    DWORD before = 0;
    b->GetCurrentPosition(&before, &write);
    EXPECT_TRUE(qv_test_within(20000, [&] {
        b->GetCurrentPosition(&play, &write);
        return play != before;
    }));
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
    qv_test_sound_set_sink(nullptr);
}

// The DirectSound stand-in on the virtual sink, under manual time so cursors are exact.
#include "platform/sound/dsound.h"
#include "platform/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Nanoseconds in a millisecond: the manual clock, the cursor times and the capture's play_ns all
// count in nanoseconds.
const uint64_t MS = 1000000;

// Fills in a format whose derived fields agree with each other. For example, 2 channels of 16 bits
// at 48000 Hz give a 4-byte block and 192000 bytes a second, so a case that breaks one field fails
// only on that field.
WAVEFORMATEXTENSIBLE pcm_format(int channels, int rate, int bits = 16)
{
    WAVEFORMATEXTENSIBLE f = {};
    f.Format.wFormatTag = WAVE_FORMAT_PCM;
    f.Format.nChannels = WORD(channels);
    f.Format.nSamplesPerSec = DWORD(rate);
    f.Format.nBlockAlign = WORD(channels * bits / 8);
    f.Format.nAvgBytesPerSec = DWORD(rate) * f.Format.nBlockAlign;
    f.Format.wBitsPerSample = WORD(bits);
    return f;
}

// cbSize 22 is the size of the extension after the WAVEFORMATEX part. The "extensible, short" case
// sets it to 0 and is refused.
WAVEFORMATEXTENSIBLE extensible(int channels, int rate, DWORD mask)
{
    WAVEFORMATEXTENSIBLE f = pcm_format(channels, rate);
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.cbSize = 22;
    f.Samples.wValidBitsPerSample = 16;
    f.dwChannelMask = mask;
    f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

// The description keeps a pointer into *format, so that format must still be alive when
// CreateSoundBuffer reads it.
DSBUFFERDESC describe(WAVEFORMATEXTENSIBLE* format, DWORD bytes, DWORD flags = 0)
{
    DSBUFFERDESC d = {};
    d.dwSize = sizeof d;
    d.dwFlags = flags;
    d.dwBufferBytes = bytes;
    d.lpwfxFormat = &format->Format;
    return d;
}

class DirectSound : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qv_test_sound_set_sink("virtual");
        // Time starts at 1000 ms and moves only on qv_test_clock_advance. The capture test takes
        // this value as the start of its first run.
        qv_test_clock_manual(1, 1000 * MS);
        ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
        ASSERT_EQ(device->SetCooperativeLevel(HWND(nullptr), DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override
    {
        // A test that releases the device itself sets this to null, so the device is not released
        // a second time here.
        if (device != nullptr)
            device->Release();
        qv_test_clock_manual(0, 0);
        qv_test_sound_set_sink(nullptr);
    }
    // A stereo 16-bit 1000 Hz buffer of frames frames: 4 bytes a frame, 1 frame a millisecond.
    IDirectSoundBuffer* make(DWORD frames)
    {
        // At 1000 Hz stereo 16-bit, one frame is 4 bytes and lasts exactly 1 ms. So make(100)
        // gives a 400-byte buffer that loops every 100 ms.
        WAVEFORMATEXTENSIBLE f = pcm_format(2, 1000);
        DSBUFFERDESC d = describe(&f, frames * 4);
        IDirectSoundBuffer* b = nullptr;
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // returns a value.
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        return b;
    }
    // Writes byte(i) at each byte i of the first `bytes` of the buffer.
    static void fill(IDirectSoundBuffer* b, DWORD bytes, uint8_t (*byte)(DWORD))
    {
        void* p1;
        void* p2;
        DWORD n1, n2;
        // A lock from offset 0 never wraps, so only the first region is written.
        ASSERT_EQ(b->Lock(0, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (DWORD i = 0; i < n1; i++)
            static_cast<uint8_t*>(p1)[i] = byte(i);
        b->Unlock(p1, n1, p2, n2);
    }
    // Released in TearDown unless a test has already released it and set it to null.
    IDirectSound* device = nullptr;
};

} // namespace

TEST(DirectSoundDevice, SinkNoneHasNoDevice)
{
    qv_test_sound_set_sink("none");
    // Non-null sentinel, so the test shows that the failing call writes nullptr back.
    IDirectSound* device = reinterpret_cast<IDirectSound*>(1);
    EXPECT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
    // No fixture here, so the sink must be reset by hand.
    qv_test_sound_set_sink(nullptr);
}

TEST_F(DirectSound, BuffersNeedTheCooperativeLevel)
{
    IDirectSound* fresh = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &fresh, nullptr), DS_OK);
    WAVEFORMATEXTENSIBLE f = pcm_format(2, 48000);
    DSBUFFERDESC d = describe(&f, 4800);
    IDirectSoundBuffer* b = nullptr;
    // This device has no cooperative level set yet, so buffer creation is refused.
    EXPECT_EQ(fresh->CreateSoundBuffer(&d, &b, nullptr), DSERR_PRIOLEVELNEEDED);
    // Any window value will do.
    EXPECT_EQ(fresh->SetCooperativeLevel(reinterpret_cast<HWND>(0x1234), DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(fresh->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    ASSERT_NE(b, nullptr);
    b->Release();
    // The count reaches 0 because the buffer, which held the device, was released first.
    EXPECT_EQ(fresh->Release(), 0u);
}

TEST_F(DirectSound, CreationChecksTheDescriptionAndFormat)
{
    struct Case {
        const char* what;
        WAVEFORMATEXTENSIBLE format;
        DWORD bytes;
        DWORD flags;
        HRESULT expected;
    };
    // Each variant below breaks exactly one thing in an otherwise valid format.
    WAVEFORMATEXTENSIBLE bad_align = pcm_format(2, 48000);
    bad_align.Format.nBlockAlign = 2;
    WAVEFORMATEXTENSIBLE bad_rate = pcm_format(2, 48000);
    bad_rate.Format.nAvgBytesPerSec = 1;
    WAVEFORMATEXTENSIBLE float_sub = extensible(6, 48000, 0x3F);
    // Alters the subformat GUID, which creation rejects as a bad format.
    float_sub.SubFormat.Data1 = 3;
    WAVEFORMATEXTENSIBLE short_ext = extensible(6, 48000, 0x3F);
    short_ext.Format.cbSize = 0;
    WAVEFORMATEXTENSIBLE no_valid_bits = extensible(4, 48000, 0x33);
    no_valid_bits.Samples.wValidBitsPerSample = 0;
    WAVEFORMATEXTENSIBLE mp3 = pcm_format(2, 48000);
    mp3.Format.wFormatTag = 0x55;
    // Each mask has one bit per channel: 0x0B, 0x33, 0x3B and 0x3F set 3, 4, 5 and 6 bits. Mask
    // 0x07 sets 3 bits for 6 channels and is refused. More than two channels are accepted only in
    // the extensible form. Sizes from 4 bytes up to DSBSIZE_MAX are accepted.
    const Case cases[] = {
        {"stereo", pcm_format(2, 48000), 230400, 0x98180, DS_OK},
        {"mono 8-bit", pcm_format(1, 22050, 8), 100, 0, DS_OK},
        {"smallest", pcm_format(1, 44100), 4, 0, DS_OK},
        {"below the smallest", pcm_format(1, 44100), 3, 0, DSERR_INVALIDPARAM},
        {"empty", pcm_format(1, 44100), 0, 0, DSERR_INVALIDPARAM},
        {"too big", pcm_format(2, 48000), DSBSIZE_MAX + 1, 0, DSERR_INVALIDPARAM},
        {"3 ch mask 0x0B", extensible(3, 48000, 0x0B), 4800 * 6, 0, DS_OK},
        {"4 ch mask 0x33", extensible(4, 48000, 0x33), 4800 * 8, 0, DS_OK},
        {"5 ch mask 0x3B", extensible(5, 48000, 0x3B), 4800 * 10, 0, DS_OK},
        {"6 ch mask 0x3F", extensible(6, 48000, 0x3F), 4800 * 12, 0, DS_OK},
        {"6 ch, 3 speakers", extensible(6, 48000, 0x07), 4800 * 12, 0, DSERR_INVALIDPARAM},
        {"6 ch as plain PCM", pcm_format(6, 48000), 4800 * 12, 0, DSERR_BADFORMAT},
        {"extensible, float", float_sub, 4800 * 12, 0, DSERR_BADFORMAT},
        {"extensible, short", short_ext, 4800 * 12, 0, DSERR_INVALIDPARAM},
        {"extensible, no valid bits", no_valid_bits, 4800 * 8, 0, DSERR_INVALIDPARAM},
        {"block align", bad_align, 4800, 0, DSERR_INVALIDPARAM},
        {"byte rate", bad_rate, 4800, 0, DSERR_INVALIDPARAM},
        {"24-bit", pcm_format(2, 48000, 24), 4800 * 6, 0, DSERR_BADFORMAT},
        {"compressed", mp3, 4800, 0, DSERR_BADFORMAT},
        {"rate too low", pcm_format(2, 50), 4800, 0, DSERR_INVALIDPARAM},
        {"hardware", extensible(6, 48000, 0x3F), 4800 * 12, 0x18184, DSERR_UNSUPPORTED},
        {"hardware and software", pcm_format(2, 48000), 4800, 0xC, DSERR_INVALIDPARAM},
        {"primary", pcm_format(2, 48000), 4800, DSBCAPS_PRIMARYBUFFER, DSERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        WAVEFORMATEXTENSIBLE f = c.format;
        DSBUFFERDESC d = describe(&f, c.bytes, c.flags);
        // Sentinel again: on failure the output must be set back to nullptr.
        IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), c.expected) << c.what;
        if (c.expected == DS_OK) {
            ASSERT_NE(b, nullptr) << c.what;
            DSBCAPS caps = {};
            caps.dwSize = sizeof caps;
            ASSERT_EQ(b->GetCaps(&caps), DS_OK);
            EXPECT_EQ(caps.dwBufferBytes, c.bytes);
            // Every accepted buffer reports that it lives in software.
            EXPECT_TRUE(caps.dwFlags & DSBCAPS_LOCSOFTWARE) << c.what;
            // The new buffer holds the only reference, so one release frees it.
            EXPECT_EQ(b->Release(), 0u);
        } else {
            EXPECT_EQ(b, nullptr) << c.what;
        }
    }
    WAVEFORMATEXTENSIBLE f = pcm_format(2, 48000);
    DSBUFFERDESC d = describe(&f, 4800);
    IDirectSoundBuffer* b = nullptr;
    // A non-null outer object asks for aggregation, which is refused.
    EXPECT_EQ(device->CreateSoundBuffer(&d, &b, reinterpret_cast<void*>(8)), DSERR_NOAGGREGATION);
    // A dwSize other than sizeof(DSBUFFERDESC) is rejected.
    d.dwSize = 20;
    EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
    d.dwSize = sizeof d;
    d.lpwfxFormat = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(device->CreateSoundBuffer(nullptr, &b, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DirectSound, LockGivesTwoRegionsAcrossTheEnd)
{
    IDirectSoundBuffer* b = make(100); // 400 bytes
    void* p1;
    void* p2;
    DWORD n1, n2;
    // 360 + 100 runs past 400 bytes. The first region is the 40 bytes up to the end, and the
    // second is the 60 bytes from the start. So p2 is the buffer's start, 360 bytes before p1.
    ASSERT_EQ(b->Lock(360, 100, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 40u);
    EXPECT_EQ(n2, 60u);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 360);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);

    ASSERT_EQ(b->Lock(0, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 400u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);

    // Offset 400 equals the size, so it is out of range, as are a length of 401 and a length of 0.
    EXPECT_EQ(b->Lock(400, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 401, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // A lock that wraps needs the second pointer and count to return its tail.
    EXPECT_EQ(b->Lock(380, 40, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    // DSBLOCK_ENTIREBUFFER ignores the offset and length and locks all 400 bytes.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 400u);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM); // nothing left locked
    b->Release();
}

TEST_F(DirectSound, CursorsMoveAtTheSampleRateAndLoop)
{
    IDirectSoundBuffer* b = make(100);
    // Both start at 1, so the zeros read back show the call wrote them.
    DWORD play = 1, write = 1;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    qv_test_clock_advance(50 * MS); // stopped: nothing moves
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 0u);

    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    // 30.5 ms is 30.5 frames. The play cursor counts only whole frames: 30 × 4 = 120 bytes. The
    // write cursor runs 10 frames (40 bytes) ahead, at 160.
    qv_test_clock_advance(30 * MS + MS / 2);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 120u);  // 30 whole frames: block aligned
    EXPECT_EQ(write, 160u); // 10 ms ahead
    // 110.5 frames in all. 110 whole frames are 440 bytes, which wraps to 40, while the
    // played-frame count keeps the half frame.
    qv_test_clock_advance(80 * MS);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, (110u * 4) % 400);
    EXPECT_DOUBLE_EQ(qv_test_sound_played_frames(b), 110.5);

    // Once stopped, the write cursor equals the play cursor, and time no longer moves either of
    // them.
    ASSERT_EQ(b->Stop(), DS_OK);
    qv_test_clock_advance(500 * MS);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 40u);
    EXPECT_EQ(write, 40u);
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);

    // 202 is not a multiple of the 4-byte block, so it becomes 200.
    EXPECT_EQ(b->SetCurrentPosition(202), DS_OK); // rounded down to the block align
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 200u);
    // Valid positions run from 0 to 396; 400 is the size itself.
    EXPECT_EQ(b->SetCurrentPosition(400), DSERR_INVALIDPARAM);
    b->Release();
}

TEST_F(DirectSound, WithoutLoopingTheBufferStopsAtItsEnd)
{
    IDirectSoundBuffer* b = make(100);
    // Frame 90, 10 frames before the end. Without looping, the buffer has stopped after 10 ms and
    // reads 0 once it has stopped at the end.
    b->SetCurrentPosition(360);
    b->Play(0, 0, 0);
    qv_test_clock_advance(25 * MS);
    DWORD status = 1, play = 1;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    b->Release();
}

TEST_F(DirectSound, CaptureHoldsWhatPassedThePlayCursorWithItsTime)
{
    IDirectSoundBuffer* b = make(100);
    // Each byte holds its frame's index, so captured bytes show which frame played.
    fill(b, 400, [](DWORD i) { return uint8_t(i / 4); });
    void* p1;
    void* p2;
    DWORD n1, n2;

    qv_test_sound_capture_start();
    uint64_t start = 1000 * MS;
    b->Play(0, 0, DSBPLAY_LOOPING);
    qv_test_clock_advance(60 * MS);
    // Frames 70..79 lie ahead of the cursor: what plays there is the new data.
    ASSERT_EQ(b->Lock(280, 40, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memset(p1, 0xEE, n1);
    b->Unlock(p1, n1, p2, n2);
    // 120 frames are 480 bytes: frames 0..99, then 0..19. Only the first pass meets the
    // overwritten frames 70..79.
    qv_test_clock_advance(60 * MS); // 120 frames in all: wraps once
    b->Stop();
    // The gap between Stop and the next Play starts a second run.
    qv_test_clock_advance(10 * MS);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // Playback resumes where it stopped, at byte 80 (frame 20). 5 ms is 5 frames, so 20 bytes
    // whose first value is 20.
    qv_test_clock_advance(5 * MS);

    std::vector<QvSoundCaptureRun> runs = qv_test_sound_capture_take();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].play_ns, start);
    EXPECT_EQ(runs[0].sample_rate, 1000);
    EXPECT_EQ(runs[0].block_align, 4);
    ASSERT_EQ(runs[0].pcm.size(), 480u);
    for (size_t i = 0; i < 480; i++) {
        size_t frame = (i / 4) % 100;
        uint8_t want = frame >= 70 && frame < 80 ? 0xEE : uint8_t(frame);
        ASSERT_EQ(runs[0].pcm[i], want) << i;
    }
    // 60 + 60 + 10 ms after the first Play.
    EXPECT_EQ(runs[1].play_ns, start + 130 * MS);
    ASSERT_EQ(runs[1].pcm.size(), 20u);
    EXPECT_EQ(runs[1].pcm[0], 20);
    EXPECT_EQ(runs[1].buffer_serial, runs[0].buffer_serial);
    b->Release();
}

// A long play is captured whole and in order: past the sizes the capture keeps its sound in,
// and whether the cursor advances by a little or by more than the buffer at a time.
TEST_F(DirectSound, ALongCaptureIsWholeAndInOrder)
{
    IDirectSoundBuffer* b = make(100);
    // The value changes with every byte, not only every frame, so a misplaced, repeated or lost
    // byte shows.
    fill(b, 400, [](DWORD i) { return uint8_t(i * 7 + i / 4); });

    qv_test_sound_capture_start();
    b->Play(0, 0, DSBPLAY_LOOPING);
    // The steps cycle through 391 ms. The 250 ms step is more than the 100 ms buffer, so the
    // cursor laps it within one step.
    const uint64_t steps_ms[] = {1, 37, 100, 250, 3};
    uint64_t played_ms = 0;
    // Stops at the first total at or above 200000 ms, which may overshoot; played_ms keeps the
    // exact total.
    for (int i = 0; played_ms < 200000; i++) { // 200 s: 800 000 bytes
        const uint64_t step = steps_ms[i % 5];
        qv_test_clock_advance(step * MS);
        played_ms += step;
        DWORD play = 0;
        b->GetCurrentPosition(&play, nullptr);
    }
    std::vector<QvSoundCaptureRun> runs = qv_test_sound_capture_take();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].pcm.size(), played_ms * 4);
    for (size_t i = 0; i < runs[0].pcm.size(); i++) {
        // Play starts at byte 0, so capture byte i is buffer byte i % 400.
        const size_t at = i % 400;
        ASSERT_EQ(runs[0].pcm[i], uint8_t(at * 7 + at / 4)) << i;
    }
    b->Release();
}

TEST_F(DirectSound, ReleaseStopsTheBufferAndKeepsTheDeviceAliveUntilLast)
{
    IDirectSoundBuffer* b = make(100);
    // AddRef and Release return the new count: 1 + 1, then back to 1.
    EXPECT_EQ(b->AddRef(), 2u);
    EXPECT_EQ(b->Release(), 1u);
    b->Play(0, 0, DSBPLAY_LOOPING);
    qv_test_sound_capture_start();
    qv_test_clock_advance(10 * MS);
    // The device goes first: the buffer still holds it.
    EXPECT_EQ(device->Release(), 1u);
    // Nulled so TearDown does not release the device a second time.
    device = nullptr;
    EXPECT_EQ(b->Release(), 0u);
    std::vector<QvSoundCaptureRun> runs = qv_test_sound_capture_take();
    ASSERT_EQ(runs.size(), 1u);
    // 10 ms is 10 frames of 4 bytes.
    EXPECT_EQ(runs[0].pcm.size(), 40u); // what played until the release, and nothing after
}

TEST_F(DirectSound, InjectedFailures)
{
    IDirectSoundBuffer* b = make(100);
    DWORD play, write;
    void* p1;
    void* p2;
    DWORD n1, n2;
    // The argument makes only the next call fail; the call after it succeeds.
    qv_test_sound_fail_position(1);
    EXPECT_TRUE(FAILED(b->GetCurrentPosition(&play, &write)));
    EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    qv_test_sound_fail_lock(1);
    EXPECT_TRUE(FAILED(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0)));
    EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DS_OK);
    b->Unlock(p1, n1, p2, n2);
    b->Release();
}

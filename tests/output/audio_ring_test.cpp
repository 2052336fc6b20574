/*
 * Tests the byte ring that buffers audio: audio_ring_write stores a chunk and returns 1 or 0,
 * audio_ring_append returns how many bytes it took, and audio_ring_read drains up to the count
 * passed in *n and writes back how many it gave. When a chunk does not fit, the ring keeps the
 * leading bytes that fit, prints one overflow line per call and stays full. Bad counts and null
 * rings are refused with 0 and no output. The tests read ring->fill directly to check how many
 * bytes are held.
 */
#include "output/audio_ring.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <string>
#include <vector>

namespace
{

// Returns the bytes first, first+1, and so on, cut to 8 bits so that values repeat every 256
// bytes; the order checks compare against uint8_t(first + i) the same way.
std::vector<uint8_t> counting(int bytes, int first = 0)
{
    std::vector<uint8_t> v(static_cast<size_t>(bytes));
    for (int i = 0; i < bytes; i++)
        v[size_t(i)] = uint8_t(first + i);
    return v;
}

} // namespace

TEST(AudioRing, OverflowKeepsWhatFitsAndSaysSoOnce)
{
    AudioRing* ring = audio_ring_create(AUDIO_RING_BYTES);
    ASSERT_NE(ring, nullptr);
    std::vector<uint8_t> chunk = counting(5000000);
    testing::internal::CaptureStdout();
    // Write still reports 1 when the chunk is cut down to the ring's size.
    EXPECT_EQ(audio_ring_write(ring, chunk.data(), int(chunk.size())), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "usr: User buf size overflow\n");
    EXPECT_EQ(ring->fill, AUDIO_RING_BYTES);

    // A full ring takes nothing.
    testing::internal::CaptureStdout();
    // Append returns the number of bytes taken, 0 here, and still prints the overflow line.
    EXPECT_EQ(audio_ring_append(ring, chunk.data(), 10), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "usr: User buf size overflow\n");

    std::vector<uint8_t> out(AUDIO_RING_BYTES);
    int n = AUDIO_RING_BYTES;
    ASSERT_EQ(audio_ring_read(ring, out.data(), &n), 1);
    ASSERT_EQ(n, AUDIO_RING_BYTES);
    // The ring kept the first AUDIO_RING_BYTES bytes of the chunk and dropped the rest.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), chunk.begin()));
    audio_ring_free(ring);
}

TEST(AudioRing, ReadsComeOutInOrderAcrossTheEnd)
{
    AudioRing* ring = audio_ring_create(100);
    std::vector<uint8_t> a = counting(70);
    ASSERT_EQ(audio_ring_write(ring, a.data(), 70), 1);
    std::vector<uint8_t> out(100);
    // Leaves bytes 60..69 held and the write position at 70, so the next 80-byte write has to
    // wrap.
    int n = 60;
    audio_ring_read(ring, out.data(), &n);
    EXPECT_EQ(n, 60);
    std::vector<uint8_t> b = counting(80, 70); // wraps: 30 bytes at the end, 50 at the start
    ASSERT_EQ(audio_ring_write(ring, b.data(), 80), 1);
    EXPECT_EQ(ring->fill, 90);
    n = 100;
    audio_ring_read(ring, out.data(), &n);
    ASSERT_EQ(n, 90); // asked 100, held 90
    for (int i = 0; i < 90; i++)
        ASSERT_EQ(out[size_t(i)], uint8_t(60 + i)) << i;
    EXPECT_EQ(ring->fill, 0);

    // Asking more than held returns what is held.
    audio_ring_write(ring, a.data(), 40);
    n = 100;
    audio_ring_read(ring, out.data(), &n);
    EXPECT_EQ(n, 40);
    audio_ring_free(ring);
}

TEST(AudioRing, BadCountsAndNullRingsChangeNothing)
{
    AudioRing* ring = audio_ring_create(100);
    uint8_t byte = 1;
    audio_ring_write(ring, &byte, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(audio_ring_write(ring, &byte, -1), 0);
    EXPECT_EQ(audio_ring_write(ring, &byte, INT_MIN), 0);
    // A count near INT_MAX must not wrap the free-space test into "fits".
    EXPECT_EQ(audio_ring_write(ring, nullptr, INT_MAX), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ring->fill, 1);
    // A zero count succeeds even with no data pointer, and adds nothing.
    EXPECT_EQ(audio_ring_write(ring, nullptr, 0), 1);
    EXPECT_EQ(audio_ring_write(ring, &byte, 0), 1);
    EXPECT_EQ(ring->fill, 1);

    int n = 5;
    EXPECT_EQ(audio_ring_read(nullptr, &byte, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(audio_ring_write(nullptr, &byte, 1), 0);
    EXPECT_EQ(audio_ring_free(nullptr), 0);
    EXPECT_EQ(audio_ring_create(0), nullptr);
    audio_ring_free(ring);
}

TEST(AudioRing, HugeCountOnANearlyFullRingIsCutNotWrapped)
{
    // fill + bytes would overflow an int: the cut must still leave exactly the free space.
    AudioRing* ring = audio_ring_create(1 << 20);
    std::vector<uint8_t> big(size_t(1 << 20), 7);
    audio_ring_write(ring, big.data(), (1 << 20) - 16);
    // The source holds only 64 bytes, so reading more than the free space from it would run past
    // its end.
    std::vector<uint8_t> source(64, 9);
    testing::internal::CaptureStdout();
    // Only the 16 bytes that fit are read from the source.
    EXPECT_EQ(audio_ring_append(ring, source.data(), INT_MAX), 16);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "usr: User buf size overflow\n");
    EXPECT_EQ(ring->fill, 1 << 20);
    audio_ring_free(ring);
}

/*
 * Tests the packet layer over the media libraries by reading fixture files through a MediaSource
 * and checking what each packet says about itself. The tests cover several cases: allocation and
 * release of empty packets, moving a packet's contents between packets, how the end of input is
 * reported, the stream kind and key flag of each packet, the conversion of decoding ticks to
 * milliseconds, and the time mapping applied when a source is marked as a disc title. read_all is
 * the shared loop: it reads every packet, snapshots its info and raw timestamps into a ReadPacket,
 * and releases it before the next read.
 */
#include "media/media_library.h"
#include "media/media_source.h"
#include "media/media_time.h"
#include "media/packet.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Builds the path of a fixture kept under the media_source directory of the test fixtures.
static std::string media(const char* name)
{
    return qv_fixture(std::string("media_source/") + name);
}

class PacketTest : public ::testing::Test
{
  protected:
    // Runs once, before any test of the suite, so every source opened below finds the libraries
    // already set up.
    static void SetUpTestSuite()
    {
        media_libraries_init(1, 1);
    }
};

// Copy of one packet's reported info and raw timestamps, kept after the packet itself is released
// and reused.
struct ReadPacket {
    int32_t stream_index, kind, key;
    TimeMs time;
    int64_t pts, dts, pos;
};

// Returns the packets in read order; the 100000 cap ends the loop even if a source never reports
// its end.
static std::vector<ReadPacket> read_all(MediaSource* source)
{
    std::vector<ReadPacket> packets;
    AVPacket* packet = packet_alloc();
    while (packets.size() < 100000 && media_source_read(source, packet)) {
        ReadPacket p{};
        // Info is taken before the release below, which empties the packet for the next read.
        EXPECT_EQ(packet_get_info(source, packet, &p.stream_index, &p.kind, &p.key, &p.time), 1);
        p.pts = packet->pts;
        p.dts = packet->dts;
        p.pos = packet->pos;
        packets.push_back(p);
        packet_release(packet);
    }
    packet_free(packet);
    return packets;
}

TEST_F(PacketTest, NewPacketsAreEmpty)
{
    AVPacket* packet = packet_alloc();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->data, nullptr);
    EXPECT_EQ(packet->size, 0);
    EXPECT_EQ(packet->pts, NO_TIME);
    EXPECT_EQ(packet->dts, NO_TIME);
    EXPECT_EQ(packet->pos, -1);
    EXPECT_EQ(packet_release(packet), 1);
    EXPECT_EQ(packet_release(nullptr), 1);
    packet_free(packet);
    packet_free(nullptr);
}

TEST_F(PacketTest, MovingLeavesTheSourcePacketEmpty)
{
    MediaSource* source = media_source_open(media("av.mkv").c_str());
    ASSERT_NE(source, nullptr);
    AVPacket* packet = packet_alloc();
    AVPacket* slot = packet_alloc();
    ASSERT_EQ(media_source_read(source, packet), 1);
    // The bytes, dts and index are copied first because the move empties the packet they come
    // from.
    const std::vector<uint8_t> bytes(packet->data, packet->data + packet->size);
    const int64_t dts = packet->dts;
    const int stream_index = packet->stream_index;

    ASSERT_EQ(packet_move(slot, packet), 1);
    EXPECT_EQ(packet->data, nullptr);
    EXPECT_EQ(packet->size, 0);
    EXPECT_EQ(packet->buf, nullptr);
    packet_release(packet); // does nothing
    ASSERT_EQ(slot->size, static_cast<int>(bytes.size()));
    EXPECT_EQ(std::memcmp(slot->data, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(slot->dts, dts);
    EXPECT_EQ(slot->stream_index, stream_index);
    EXPECT_NE(slot->buf, nullptr);

    // The packet can be read into again after its move.
    ASSERT_EQ(media_source_read(source, packet), 1);
    EXPECT_GT(packet->size, 0);
    packet_release(slot);
    packet_release(packet);

    // Data that belongs to someone else is copied: the slot owns what it holds.
    uint8_t borrowed[32] = {1, 2, 3, 4};
    packet->data = borrowed;
    packet->size = sizeof(borrowed);
    ASSERT_EQ(packet_move(slot, packet), 1);
    EXPECT_NE(slot->data, borrowed);
    EXPECT_NE(slot->buf, nullptr);
    EXPECT_EQ(slot->data[3], 4);
    EXPECT_EQ(packet->data, nullptr);

    // A null on either side fails with 0 and leaves the other packet as it was.
    EXPECT_EQ(packet_move(nullptr, packet), 0);
    EXPECT_EQ(packet_move(slot, nullptr), 0);
    packet_free(slot);
    packet_free(packet);
    media_source_close(source);
}

TEST_F(PacketTest, TheEndOfInputIsReportedOnce)
{
    MediaSource* source = media_source_open(media("av.mkv").c_str());
    ASSERT_NE(source, nullptr);
    AVPacket* packet = packet_alloc();
    int count = 0;
    // The whole read loop must print the error line exactly once, at the end; count above 100
    // shows that real packets came before it.
    testing::internal::CaptureStdout();
    while (count < 100000 && media_source_read(source, packet)) {
        packet_release(packet);
        count++;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "read packet err\n");
    EXPECT_GT(count, 100);
    EXPECT_EQ(packet->data, nullptr);
    // Reading on after the end keeps ending.
    testing::internal::CaptureStdout();
    EXPECT_EQ(media_source_read(source, packet), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "read packet err\n");

    // Null arguments fail quietly: 0 returned and nothing printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(media_source_read(nullptr, packet), 0);
    EXPECT_EQ(media_source_read(source, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    packet_free(packet);
    media_source_close(source);
}

TEST_F(PacketTest, KindsKeysAndTimesOfRealPackets)
{
    MediaSource* source = media_source_open(media("av.mkv").c_str());
    ASSERT_NE(source, nullptr);
    const std::vector<ReadPacket> packets = read_all(source);
    media_source_close(source);

    int video = 0, audio = 0, keys = 0;
    TimeMs last_video = -1;
    // In this fixture stream 0 is video and every other packet belongs to stream 1, audio.
    for (const ReadPacket& p : packets) {
        if (p.stream_index == 0) {
            EXPECT_EQ(p.kind, STREAM_VIDEO);
            video++;
            keys += p.key;
            // 25 pictures a second in a 1/1000 time base: the time is the dts in ms.
            EXPECT_EQ(p.time, p.dts);
            // Strictly rising, so no two video packets share a decoding time.
            EXPECT_GT(p.time, last_video);
            last_video = p.time;
        } else {
            EXPECT_EQ(p.stream_index, 1);
            EXPECT_EQ(p.kind, STREAM_AUDIO);
            audio++;
        }
    }
    EXPECT_EQ(video, 100);
    EXPECT_GT(audio, 0);
    // A key frame every 10 pictures.
    EXPECT_EQ(keys, 10);
    EXPECT_EQ(packets.front().key, 1);
}

TEST_F(PacketTest, DataAndSubtitlePacketsHaveTheirKinds)
{
    // Each case names a file and one of its streams; only packets of that stream are checked.
    const struct {
        const char* name;
        int32_t stream_index;
        int32_t kind;
    } cases[] = {{"timecode.mov", 1, STREAM_OTHER},
                 {"languages.mkv", 4, STREAM_SUBTITLE},
                 {"languages.mkv", 2, STREAM_AUDIO}};
    for (const auto& c : cases) {
        MediaSource* source = media_source_open(media(c.name).c_str());
        ASSERT_NE(source, nullptr);
        int seen = 0;
        for (const ReadPacket& p : read_all(source))
            if (p.stream_index == c.stream_index) {
                EXPECT_EQ(p.kind, c.kind) << c.name;
                seen++;
            }
        // Guards against a case passing only because the stream had no packets at all.
        EXPECT_GT(seen, 0) << c.name << " stream " << c.stream_index;
        media_source_close(source);
    }
}

TEST_F(PacketTest, TimesComeFromTheDecodingTime)
{
    // Worked values: 450000 ticks at 1/90000 is 5 s, so 5000 ms; 7 ticks at 1/3 is 2333.3 ms and
    // -999 at 1/1000000 is -0.999 ms, so fractions are cut toward zero (2333, 0); 3 at 1001/30000
    // is 100.1 ms, so 100; a zero numerator or denominator gives 0, while NO_TIME passes through
    // unchanged.
    const struct {
        int64_t ticks;
        int num, den;
        TimeMs ms;
    } cases[] = {
        {450000, 1, 90000, 5000},
        {-90, 1, 90000, -1},
        {450000, 0, 1, 0},
        {450000, 1, 0, 0},
        {NO_TIME, 1, 90000, NO_TIME},
        {NO_TIME, 0, 1, NO_TIME},
        {1, 1, 1000, 1},
        {999, 1, 1000000, 0},
        {-999, 1, 1000000, 0},
        {44100, 1, 44100, 1000},
        {3, 1001, 30000, 100},
        {INT64_MAX, 1, 1, INT64_MAX},
        {INT64_MIN + 1, 1, 1, INT64_MIN + 1}, // saturate, never wrap
        {2010, 1, 1000, 2010},
        {7, 1, 3, 2333},
        {-7, 1, 3, -2333},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ticks_to_ms(c.ticks, c.num, c.den), c.ms) << c.ticks << " " << c.num << "/" << c.den;

    MediaSource* source = media_source_open(media("av.ts").c_str());
    ASSERT_NE(source, nullptr);
    AVPacket* packet = packet_alloc();
    ASSERT_EQ(media_source_read(source, packet), 1);
    // The stream's time base and the packet's dts are overwritten per case, so both packet
    // functions are checked against the same table as ticks_to_ms.
    AVStream* stream = source->format_context->streams[packet->stream_index];
    for (const auto& c : cases) {
        stream->time_base = AVRational{c.num, c.den};
        packet->dts = c.ticks;
        packet->pts = 0; // never used
        int32_t index = -1, kind = -1, key = -1;
        // Starting from 12345 shows whether each function actually wrote its output.
        TimeMs time = 12345, only_time = 12345;
        ASSERT_EQ(packet_get_info(source, packet, &index, &kind, &key, &time), 1);
        ASSERT_EQ(packet_get_time_ms(source, packet, &only_time), 1);
        EXPECT_EQ(time, c.ms);
        EXPECT_EQ(only_time, c.ms);
        EXPECT_EQ(index, packet->stream_index);
    }

    int32_t index = -1, kind = -1, key = -1;
    TimeMs time = 12345;
    // Without a source the call fails with 0 but still sets the time to 0.
    EXPECT_EQ(packet_get_info(nullptr, packet, &index, &kind, &key, &time), 0);
    EXPECT_EQ(time, 0);
    time = 12345;
    EXPECT_EQ(packet_get_time_ms(nullptr, packet, &time), 0);
    EXPECT_EQ(time, 0);
    packet_free(packet);
    media_source_close(source);
}

TEST_F(PacketTest, DiscPacketsGetTheirTitleTimeInBothTimes)
{
    // A transport stream read as one disc title whose only clip starts 10 s into the title:
    // every packet's times become its dts plus 10 s of ticks.
    MediaSource* plain = media_source_open(media("av.ts").c_str());
    ASSERT_NE(plain, nullptr);
    const std::vector<ReadPacket> expected = read_all(plain);
    media_source_close(plain);

    // A second source on the same file, marked by hand as a disc title, so each of its packets can
    // be matched against the plain read.
    MediaSource* disc = media_source_open(media("av.ts").c_str());
    ASSERT_NE(disc, nullptr);
    disc->is_bluray = 1;
    disc->title_duration_us = 14000000;
    disc->title_bytes = 404764;
    disc->clip_count = 1;
    // A clip start of 10000000 us is 10000 ms, which is 900000 ticks at the 90 kHz rate of a
    // transport stream; that is the offset added below.
    disc->clips[0].start_us = 10000000;
    const std::vector<ReadPacket> mapped = read_all(disc);
    media_source_close(disc);

    // Equal counts show the mapping neither drops nor adds packets, so index i refers to the same
    // packet in both reads.
    ASSERT_EQ(mapped.size(), expected.size());
    for (size_t i = 0; i < mapped.size(); i++) {
        const int64_t want = expected[i].dts == NO_TIME ? NO_TIME : expected[i].dts + 900000;
        EXPECT_EQ(mapped[i].dts, want) << i;
        // pts is checked against the dts-based value too, so both times carry the title position.
        EXPECT_EQ(mapped[i].pts, want) << i;
        if (want == NO_TIME) {
            EXPECT_EQ(mapped[i].time, NO_TIME);
        }
    }
}

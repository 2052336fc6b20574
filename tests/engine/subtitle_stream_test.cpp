/*
 * These tests check the subtitle packet ring and its decoding. A fixture opens the multi-track
 * fixture file and registers one record, for stream 3, in the player's first subtitle slot. Text
 * packets go in through subtitle_stream_enqueue with chosen times. subtitle_stream_decode_due then
 * decodes those due at a given clock, and subtitle_stream_find returns what is shown. The tests
 * cover a full ring, due times, flushing, and lookups of streams without a record.
 */
#include "engine/player_record.h"
#include "engine/subtitle_stream.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/media_library.h"
#include "media/packet.h"
#include "media/subtitle_decoder.h"
#include "tests/common/test_support.h"

namespace
{

constexpr int32_t SUBTITLE_INDEX = 3; // the first subtitle stream of engine_tracks.mkv

struct SubtitleFixture {
    std::unique_ptr<Player> player = std::make_unique<Player>();
    SubtitleStream* stream = nullptr;

    SubtitleFixture()
    {
        media_libraries_init(1, 1);
        player->source = media_source_open(qv_fixture("engine_tracks.mkv").c_str());
        media_source_get_info(player->source, &player->info);
        // Only this one record exists, so stream 4 has none and the lookups in the last test must
        // miss it.
        stream = subtitle_stream_create(player->source, SUBTITLE_INDEX);
        player->subtitle_streams[0] = stream;
    }
    ~SubtitleFixture()
    {
        subtitle_stream_destroy(stream);
        media_source_close(player->source);
    }
    // Queues a text packet saying `text`.
    int queue(const std::string& text, TimeMs time, int32_t index = SUBTITLE_INDEX)
    {
        AVPacket* packet = packet_alloc();
        // The packet is sized to the text without a terminating zero; the decoder reads its length
        // from the packet size.
        av_new_packet(packet, (int)text.size());
        std::memcpy(packet->data, text.data(), text.size());
        packet->stream_index = index;
        packet->pts = packet->dts = time;
        // Every packet gets the same 500 ms duration, so each test varies only the packet times.
        packet->duration = 500;
        // The enqueue result is returned so tests can tell a queued packet (1) from a refused one
        // (0).
        const int queued = subtitle_stream_enqueue(player.get(), packet, index, time);
        packet_free(packet);
        return queued;
    }
    std::string shown_text()
    {
        // An empty string covers three cases: nothing shown, a subtitle with no rectangles, and a
        // first rectangle without ASS text.
        AVSubtitle* shown = subtitle_stream_find(player.get(), SUBTITLE_INDEX);
        if (shown == nullptr || shown->num_rects == 0 || shown->rects[0]->ass == nullptr)
            return "";
        return shown->rects[0]->ass;
    }
};

} // namespace

TEST(SubtitleStream, AFullRingKeepsTheLatestPackets)
{
    SubtitleFixture f;
    ASSERT_NE(f.stream, nullptr);
    // This queues 65 packets at times 100 to 6500. The expectations require the ring to hold one
    // fewer, so the full ring drops only its oldest.
    for (int i = 1; i <= 65; i++)
        ASSERT_EQ(f.queue("line " + std::to_string(i), i * 100), 1);
    EXPECT_EQ(subtitle_stream_count(f.stream), SUBTITLE_RING_SIZE);
    EXPECT_EQ(f.stream->times[f.stream->read_pos], 200) << "packet 1 was dropped";
    // In a full ring the write position has wrapped around onto the read position.
    EXPECT_EQ(f.stream->write_pos, f.stream->read_pos);
    // All due: decoded in order, the last one shown.
    EXPECT_EQ(subtitle_stream_decode_due(f.player.get(), SUBTITLE_INDEX, 100000), 1);
    EXPECT_EQ(subtitle_stream_count(f.stream), 0);
    EXPECT_NE(f.shown_text().find("line 65"), std::string::npos) << f.shown_text();
}

TEST(SubtitleStream, DecodesOnlyWhatIsDue)
{
    SubtitleFixture f;
    ASSERT_NE(f.stream, nullptr);
    ASSERT_EQ(f.queue("early", 1000), 1);
    ASSERT_EQ(f.queue("later", 1500), 1);
    ASSERT_EQ(f.queue("much later", 5000), 1);
    // A clock of 999 is 1 ms before the earliest packet, so decoding returns 1 but consumes
    // nothing.
    EXPECT_EQ(subtitle_stream_decode_due(f.player.get(), SUBTITLE_INDEX, 999), 1);
    EXPECT_EQ(subtitle_stream_count(f.stream), 3) << "nothing due yet";
    EXPECT_EQ(f.shown_text(), "");
    // At 1600 the packets at 1000 and 1500 are decoded, and the one at 5000 stays queued.
    EXPECT_EQ(subtitle_stream_decode_due(f.player.get(), SUBTITLE_INDEX, 1600), 1);
    EXPECT_EQ(subtitle_stream_count(f.stream), 1);
    EXPECT_NE(f.shown_text().find("later"), std::string::npos) << "the second of two due packets is shown";
    // A packet without a time is due at any clock.
    ASSERT_EQ(f.queue("timeless", NO_TIME), 1);
    // The flush removes the queued packets and also clears the subtitle being shown.
    subtitle_stream_flush(f.stream);
    EXPECT_EQ(subtitle_stream_count(f.stream), 0);
    EXPECT_EQ(f.shown_text(), "") << "a flush empties the shown subtitle";
    ASSERT_EQ(f.queue("timeless", NO_TIME), 1);
    // Even a very early clock decodes a packet that has no time.
    EXPECT_EQ(subtitle_stream_decode_due(f.player.get(), SUBTITLE_INDEX, -100000), 1);
    EXPECT_NE(f.shown_text().find("timeless"), std::string::npos);
    // With the ring empty, decoding returns 0 instead of 1.
    EXPECT_EQ(subtitle_stream_decode_due(f.player.get(), SUBTITLE_INDEX, 0), 0) << "nothing queued";
}

TEST(SubtitleStream, UnknownStreamsAndSubtitlesOff)
{
    SubtitleFixture f;
    ASSERT_NE(f.stream, nullptr);
    // A packet for a stream with no record is refused and not queued.
    EXPECT_EQ(f.queue("elsewhere", 100, 4), 0) << "the second subtitle stream has no record here";
    EXPECT_EQ(subtitle_stream_find(f.player.get(), -1), nullptr);
    EXPECT_EQ(subtitle_stream_decode_due(f.player.get(), -1, 100000), 0);
    EXPECT_EQ(subtitle_stream_find(f.player.get(), 4), nullptr);
    EXPECT_NE(subtitle_stream_find(f.player.get(), SUBTITLE_INDEX), nullptr);
    // Flushing a null record returns 0 and does nothing.
    EXPECT_EQ(subtitle_stream_flush(nullptr), 0);
    // Creating a record fails with null for a stream that is not a subtitle stream.
    EXPECT_EQ(subtitle_stream_create(f.player->source, 1), nullptr) << "an audio stream";
}

// The reader's back-off and the end-of-playback condition, on records built by hand.
#include "engine/player_record.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/media_library.h"
#include "media/packet.h"
#include "platform/test_hooks.h"
#include "platform/window/winuser.h"
#include "tests/common/test_support.h"

// The table pins the reader's back-off rule. It backs off only when the sound buffer holds more
// than 500 ms and every enabled video ring holds more than 10 packets. For example, 600 ms with 11
// packets backs off and 600 ms with 10 does not. Disabled or absent rings are skipped, so with
// none left the audio figure alone decides, and a sound buffer of 0 ms never backs off.
TEST(ReaderBackOff, Thresholds)
{
    VideoStream enabled_a{}, enabled_b{}, disabled{};
    enabled_a.enabled = 1;
    enabled_b.enabled = 1;
    disabled.enabled = 0;
    // Each row passes up to two rings with their packet counts; a null ring pointer stands for a
    // stream the player does not have.
    const struct {
        const char* name;
        int32_t audio_ms;
        const VideoStream* a;
        int32_t a_count;
        const VideoStream* b;
        int32_t b_count;
        int back_off;
    } cases[] = {
        {"600 ms and 11 packets: ahead", 600, &enabled_a, 11, nullptr, 0, 1},
        {"600 ms and 10 packets: read", 600, &enabled_a, 10, nullptr, 0, 0},
        {"500 ms is not more than 500", 500, &enabled_a, 128, nullptr, 0, 0},
        {"501 ms", 501, &enabled_a, 128, nullptr, 0, 1},
        {"no sound buffer never backs off", 0, &enabled_a, 128, nullptr, 0, 0},
        {"no enabled stream: audio alone", 600, &disabled, 0, nullptr, 0, 1},
        {"no stream at all: audio alone", 600, nullptr, 0, nullptr, 0, 1},
        {"no stream, little audio", 100, nullptr, 0, nullptr, 0, 0},
        {"every enabled ring must be ahead", 600, &enabled_a, 50, &enabled_b, 3, 0},
        {"both enabled rings ahead", 600, &enabled_a, 50, &enabled_b, 11, 1},
        {"a disabled ring does not count", 600, &enabled_a, 50, &disabled, 0, 1},
    };
    // The case name is streamed into the failure message, so a failing row reports which threshold
    // broke.
    for (const auto& c : cases)
        EXPECT_EQ(player_reader_should_back_off(c.audio_ms, c.a, c.a_count, c.b, c.b_count), c.back_off)
            << c.name;
}

// One Player and two stream records are reused across all rows. Each row overwrites every field
// the check reads, so a row never depends on the one before it.
TEST(EndOfPlayback, DrainedOnlyWhenInputEndedAndEveryEnabledStreamIsEmptyAndDrained)
{
    auto player = std::make_unique<Player>();
    auto a = std::make_unique<VideoStream>();
    auto b = std::make_unique<VideoStream>();
    player->video_a = a.get();
    player->video_b = b.get();
    // The second stream has no drained column; the rows only give it packets while it is disabled,
    // where the count must be ignored.
    const struct {
        const char* name;
        int input_ended;
        int a_enabled, a_count, a_drained;
        int b_enabled, b_count;
        int drained;
    } cases[] = {
        {"input still running", 0, 1, 0, 1, 0, 0, 0},
        {"ended, empty and drained", 1, 1, 0, 1, 0, 0, 1},
        {"ended with packets queued", 1, 1, 3, 1, 0, 0, 0},
        {"ended, decoder still holds pictures", 1, 1, 0, 0, 0, 0, 0},
        {"disabled stream with packets does not count", 1, 1, 0, 1, 0, 5, 1},
        {"no enabled stream", 1, 0, 7, 0, 0, 7, 1},
        {"no enabled stream, input running", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        player->input_ended = c.input_ended;
        a->enabled = c.a_enabled;
        a->count = c.a_count;
        a->drained = c.a_drained;
        b->enabled = c.b_enabled;
        b->count = c.b_count;
        EXPECT_EQ(player_is_drained(player.get()), c.drained) << c.name;
    }
    // With both stream pointers null, only the input-ended flag is left to decide. The check must
    // then treat the missing streams as drained rather than dereference them.
    player->video_a = nullptr;
    player->video_b = nullptr;
    player->input_ended = 1;
    EXPECT_EQ(player_is_drained(player.get()), 1) << "no video streams at all";
}

namespace
{

// A Player record with a source of pictures only, its enabled first video stream, a clock-only
// output and no threads: the reader's passes are run by the test.
struct ReaderFixture {
    // The Player is heap-allocated and owned here; the destructor releases the parts the
    // constructor made in reverse order.
    std::unique_ptr<Player> player = std::make_unique<Player>();

    ReaderFixture()
    {
        // Every fixture calls this before opening a source; these tests never call a matching
        // shutdown.
        media_libraries_init(1, 1);
        player->source = media_source_open(qv_fixture("engine_video_long.mkv").c_str());
        media_source_get_info(player->source, &player->info);
        player->read_packet = packet_alloc();
        player->audio_output = audio_output_create(nullptr, 0, 0, 0);
        // Only stream 0 gets a record. If it cannot be created, video_a stays null and each test
        // stops at its ASSERT_NE instead of crashing in a pass.
        player->video_a = video_stream_create(player->source, 0);
        if (player->video_a != nullptr)
            player->video_a->enabled = 1;
        // Setting -1 here leaves the player with no audio or subtitle stream selected, so only
        // video packets are queued.
        player->audio_index = -1;
        player->subtitle_index = -1;
        player->audio_next_us = NO_TIME;
    }
    ~ReaderFixture()
    {
        video_stream_destroy(player->video_a);
        audio_output_destroy(player->audio_output);
        packet_free(player->read_packet);
        media_source_close(player->source);
    }
    // This returns the time of the newest queued packet, which sits one slot behind write_pos.
    // Adding VIDEO_RING_SIZE before the modulo keeps the index non-negative: with write_pos 0 it
    // reads slot VIDEO_RING_SIZE - 1, not slot -1.
    TimeMs last_queued_time()
    {
        VideoStream* stream = player->video_a;
        return stream->times[(stream->write_pos + VIDEO_RING_SIZE - 1) % VIDEO_RING_SIZE];
    }
};

} // namespace

TEST(ReaderPass, APauseKeepsTheRefusedPacketAndQueuesItAfterTheResume)
{
    ReaderFixture f;
    ASSERT_NE(f.player->video_a, nullptr);
    // Passes run until the ring is full. Since nothing dequeues, the next pass has nowhere to put
    // its packet.
    while (video_stream_count(f.player->video_a) < VIDEO_RING_SIZE)
        player_reader_pass(f.player.get());
    EXPECT_EQ(f.player->clock_started.load(), 1) << "the first timed video packet set the clock";

    // The ring is full and nothing takes from it: a pause stops the retry with the packet held.
    f.player->flags = PLAYER_PAUSED;
    // The pass finds the ring full and the player paused, so it gives up the retry. It keeps the
    // packet in read_packet and marks it pending rather than dropping it.
    player_reader_pass(f.player.get());
    ASSERT_EQ(f.player->pending_video, 1);
    ASSERT_GT(f.player->read_packet->size, 0);
    // The held packet's dts is kept so the test can later tell it apart from a freshly read
    // packet.
    const int64_t held_dts = f.player->read_packet->dts;

    // After the resume (one packet taken meanwhile) the held packet is queued, not a new one.
    int empty = 1, ready = 0;
    TimeMs time = NO_TIME;
    // One packet is taken out to free exactly one slot for the held packet.
    ASSERT_EQ(video_stream_dequeue_decode(f.player->video_a, &empty, &time, &ready), 1);
    f.player->flags = 0;
    player_reader_pass(f.player.get());
    EXPECT_EQ(f.player->pending_video, 0);
    EXPECT_EQ(video_stream_count(f.player->video_a), VIDEO_RING_SIZE);
    // The newest queued time matching the held dts shows the resumed pass queued the kept packet
    // rather than reading past it.
    EXPECT_EQ(f.last_queued_time(), held_dts) << "1 ms ticks: the smoothed time is the packet's own";
    // A size of 0 shows read_packet was emptied once its contents were queued.
    EXPECT_EQ(f.player->read_packet->size, 0);
}

TEST(ReaderPass, AMoveOfTheSourceDropsTheHeldPacket)
{
    ReaderFixture f;
    ASSERT_NE(f.player->video_a, nullptr);
    while (video_stream_count(f.player->video_a) < VIDEO_RING_SIZE)
        player_reader_pass(f.player.get());
    // With the ring full, a seeking pass holds its packet just as a paused one does.
    f.player->flags = PLAYER_SEEKING;
    player_reader_pass(f.player.get());
    ASSERT_EQ(f.player->pending_video, 1);
    // Once the source has moved, the held packet belongs to the old position. The flush must
    // discard it together with the queued packets and reset the smoothing count.
    player_flush_after_source_move(f.player.get());
    EXPECT_EQ(f.player->pending_video, 0);
    EXPECT_EQ(f.player->read_packet->size, 0);
    EXPECT_EQ(video_stream_count(f.player->video_a), 0);
    EXPECT_EQ(f.player->video_a->since_reset, 0) << "the smoothing starts again after a move";
}

TEST(ReaderPass, TheEndOfInputIsNotedOnce)
{
    ReaderFixture f;
    ASSERT_NE(f.player->video_a, nullptr);
    f.player->video_a->enabled = 0; // packets are dropped, nothing fills up
    // The loop stops as soon as the end is seen. The 400-pass cap keeps a reader that never
    // reaches the end from looping forever.
    for (int i = 0; i < 400 && !f.player->input_ended.load(); i++)
        player_reader_pass(f.player.get());
    EXPECT_EQ(f.player->input_ended.load(), 1);
    EXPECT_EQ(f.player->clock_started.load(), 0) << "packets of a disabled stream do not set the clock";
    // Idle after the end: a pass reads nothing.
    player_reader_pass(f.player.get());
    EXPECT_EQ(f.player->read_packet->size, 0);
    EXPECT_EQ(f.player->input_ended.load(), 1);
}

// The test checks how the player handles a packet from a stream its lists do not hold. The first
// such packet adds the stream once, creates its record and posts one change message. Later packets
// of that stream, and packets of streams already listed, post nothing.
TEST(StreamDiscovery, AStreamTheListsDoNotHoldIsAddedOnceWithItsRecord)
{
    media_libraries_init(1, 1);
    auto player = std::make_unique<Player>();
    player->source = media_source_open(qv_fixture("engine_tracks.mkv").c_str());
    ASSERT_NE(player->source, nullptr);
    media_source_get_info(player->source, &player->info);
    ASSERT_EQ(player->info.subtitles.count, 2);
    // As if the second subtitle stream (index 4) had appeared after the source was opened.
    player->info.subtitles.count = 1;
    player->subtitle_streams[0] = subtitle_stream_create(player->source, 3);
    // The pointer and a byte copy of the first entry let the test check afterwards that adding a
    // stream left the entry, at its old address, unchanged.
    const LanguageTag* first_language = &player->info.subtitles.language[0];
    const LanguageTag before = *first_language;
    test_use_memory_display();
    g_engine.notify_window = nullptr; // thread messages to this thread's queue
    g_engine.stream_change_message = WM_STREAMS_CHANGED;
    // This empties the thread's queue and counts only stream-change messages with a nonzero
    // lParam.
    auto posted = [] {
        int count = 0;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            count += msg.message == WM_STREAMS_CHANGED && msg.lParam != 0;
        return count;
    };
    // Messages posted before the check are discarded so the counts below start at zero.
    posted();

    AVPacket* packet = packet_alloc();
    packet->stream_index = 4;
    EXPECT_EQ(player_check_new_stream(player.get(), packet), 1);
    EXPECT_EQ(player->info.subtitles.count, 2);
    EXPECT_EQ(player->info.subtitles.stream_index[1], 4);
    ASSERT_NE(player->subtitle_streams[1], nullptr) << "a record for the new stream";
    EXPECT_EQ(player->subtitle_streams[1]->stream_index, 4);
    EXPECT_EQ(player_find_subtitle_stream(player.get(), 4), player->subtitle_streams[1]);
    // The first entry compares equal byte for byte, so adding a stream did not move or rewrite it.
    EXPECT_EQ(std::memcmp(first_language, &before, sizeof before), 0) << "an entry handed out is untouched";
    EXPECT_EQ(posted(), 1);
    // Known now: the next packet of the stream changes nothing.
    EXPECT_EQ(player_check_new_stream(player.get(), packet), 1);
    EXPECT_EQ(posted(), 0);
    // Packets of listed streams never do.
    packet->stream_index = 1;
    EXPECT_EQ(player_check_new_stream(player.get(), packet), 1);
    EXPECT_EQ(posted(), 0);

    packet_free(packet);
    // Every slot is destroyed, including the record the check created for stream 4.
    for (SubtitleStream* stream : player->subtitle_streams)
        subtitle_stream_destroy(stream);
    media_source_close(player->source);
}

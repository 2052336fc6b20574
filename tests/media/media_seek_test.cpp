#include "media/media_library.h"
#include "media/media_seek.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "tests/common/loopback_http_server.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

static std::string media(const char* name)
{
    return qv_fixture(std::string("media_source/") + name);
}

class MediaSeekTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        media_libraries_init(1, 1);
    }
};

TEST_F(MediaSeekTest, RequestsByStreamKindAndDuration)
{
    MediaSource* source = media_source_open(media("av.mkv").c_str());
    ASSERT_NE(source, nullptr);
    AVFormatContext* context = source->format_context;
    ASSERT_EQ(context->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
    ASSERT_EQ(context->streams[0]->time_base.den, 1000);
    const struct {
        int stream_index;
        TimeUs position;
        int backward;
        SeekRequest expected;
    } cases[] = {
        {0, 2500000, 1, {0, 2500, AVSEEK_FLAG_BACKWARD}},
        {0, 2500999, 0, {0, 2500, AVSEEK_FLAG_ANY}},
        {1, 2500000, 1, {1, 2500, 0}}, // audio: no flags, whatever backward says
        {1, 2500000, 0, {1, 2500, 0}},
        {-1, 2500000, 1, {-1, 2500000, 0}}, // restart: microseconds, no flags
        {2, 2500000, 1, {-1, 2500000, 0}},  // past the stream table: the same
        {0, -2500000, 1, {0, -2500, AVSEEK_FLAG_BACKWARD}},
    };
    for (const auto& c : cases) {
        SeekRequest request{};
        media_seek_request(source, c.stream_index, c.position, c.backward, &request);
        EXPECT_EQ(request.stream_index, c.expected.stream_index) << c.stream_index;
        EXPECT_EQ(request.timestamp, c.expected.timestamp) << c.stream_index;
        EXPECT_EQ(request.flags, c.expected.flags) << c.stream_index;
    }

    // Without a container duration the byte comes from the bit rates: 10 s at 1,000,000 b/s.
    context->duration = AV_NOPTS_VALUE;
    context->streams[0]->codecpar->bit_rate = 900000;
    context->streams[1]->codecpar->bit_rate = 100000;
    SeekRequest request{};
    media_seek_request(source, 0, 10000000, 1, &request);
    EXPECT_EQ(request.stream_index, 0);
    EXPECT_EQ(request.timestamp, 1250000);
    EXPECT_EQ(request.flags, AVSEEK_FLAG_BYTE);
    // The same for a stream whose time base has a zero part.
    context->duration = 4000000;
    context->streams[1]->time_base = AVRational{0, 1};
    media_seek_request(source, 1, 10000000, 0, &request);
    EXPECT_EQ(request.timestamp, 1250000);
    EXPECT_EQ(request.flags, AVSEEK_FLAG_BYTE);
    media_source_close(source);
}

// The first video packet after a seek.
static AVPacket* next_video_packet(MediaSource* source)
{
    AVPacket* packet = packet_alloc();
    while (media_source_read(source, packet)) {
        if (packet->stream_index == 0)
            return packet;
        packet_release(packet);
    }
    packet_free(packet);
    return nullptr;
}

TEST_F(MediaSeekTest, SeeksLandOnKeyFrames)
{
    for (const char* name : {"av.mkv", "av.ts"}) {
        MediaSource* source = media_source_open(media(name).c_str());
        ASSERT_NE(source, nullptr);
        TimeMs start = 0;
        media_source_get_start_time(source, &start);
        for (TimeMs target : {2000, 3300, 500, 0}) {
            ASSERT_EQ(media_source_seek(source, 0, (start + target) * 1000, 1), 1) << name << " " << target;
            AVPacket* packet = next_video_packet(source);
            ASSERT_NE(packet, nullptr);
            int32_t index, kind, key;
            TimeMs time;
            packet_get_info(source, packet, &index, &kind, &key, &time);
            // The transport stream demuxer seeks by timestamp and may land between key frames.
            if (std::string(name) == "av.mkv") {
                EXPECT_EQ(key, 1) << name << " " << target;
            }
            // A key frame every 0.4 s: at most that far before the target.
            EXPECT_LE(time - start, target + 40) << name;
            EXPECT_GE(time - start, target - 450) << name;
            packet_free(packet);
        }
        // The restart goes back to the beginning.
        ASSERT_EQ(media_source_seek(source, -1, 0, 1), 1);
        AVPacket* packet = next_video_packet(source);
        ASSERT_NE(packet, nullptr);
        TimeMs time = 0;
        packet_get_time_ms(source, packet, &time);
        EXPECT_LE(time - start, 100) << name;
        packet_free(packet);
        media_source_close(source);
    }
    EXPECT_EQ(media_source_seek(nullptr, 0, 0, 1), 0);
}

// A seek to the very start lands on the first picture: in a file whose first key frame comes
// after its start, and in a WebM cut off before its duration was written (no duration: the byte
// estimate of 0 would land in the headers).
TEST_F(MediaSeekTest, ASeekToTheStartLandsOnTheFirstPicture)
{
    const struct {
        const char* clip;
        TimeMs first_picture;
    } clips[] = {{"engine_late_key.flv", 25}, {"engine_truncated.webm", 0}};
    for (const auto& c : clips) {
        SCOPED_TRACE(c.clip);
        MediaSource* source = media_source_open(qv_fixture(c.clip).c_str());
        ASSERT_NE(source, nullptr);
        int video = -1;
        for (unsigned i = 0; i < source->format_context->nb_streams; i++)
            if (source->format_context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                video = (int)i;
        ASSERT_GE(video, 0);
        // Well into the file first, as a player is.
        AVPacket* skipped = packet_alloc();
        for (int i = 0; i < 80; i++) {
            ASSERT_EQ(media_source_read(source, skipped), 1);
            packet_release(skipped);
        }
        packet_free(skipped);
        ASSERT_EQ(media_source_seek(source, video, 0, 1), 1);
        AVPacket* packet = next_video_packet(source);
        ASSERT_NE(packet, nullptr);
        int32_t index = -1, kind = 0, key = 0;
        TimeMs time = -1;
        packet_get_info(source, packet, &index, &kind, &key, &time);
        EXPECT_EQ(key, 1);
        EXPECT_LE(time, c.first_picture + 10);
        packet_free(packet);
        media_source_close(source);
    }
}

// Decoders of both streams, each given one packet and holding the picture or sound it made.
struct HeldDecoders {
    AVCodecContext* codec[2] = {};
};

static AVCodecContext* open_decoder(MediaSource* source, int stream_index)
{
    const AVStream* stream = source->format_context->streams[stream_index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    codec->pkt_timebase = stream->time_base;
    EXPECT_EQ(avcodec_open2(codec, decoder, nullptr), 0);
    EXPECT_EQ(media_source_attach_decoder(source, stream_index, codec), 1);
    return codec;
}

static void feed_until_held(MediaSource* source, const HeldDecoders& decoders)
{
    // A decoder refuses more input (EAGAIN) once it holds output nobody has taken.
    int full[2] = {0, 0};
    AVPacket* packet = packet_alloc();
    while ((!full[0] || !full[1]) && media_source_read(source, packet)) {
        const int s = packet->stream_index;
        if (s < 2 && !full[s]) {
            const int result = avcodec_send_packet(decoders.codec[s], packet);
            EXPECT_TRUE(result == 0 || result == AVERROR(EAGAIN)) << result;
            full[s] = result == AVERROR(EAGAIN);
        }
        packet_release(packet);
    }
    packet_free(packet);
}

// 1 when the decoder still has output from before (it was not flushed).
static int holds_output(AVCodecContext* codec)
{
    AVFrame* frame = av_frame_alloc();
    const int result = avcodec_receive_frame(codec, frame);
    av_frame_free(&frame);
    return result == 0;
}

TEST_F(MediaSeekTest, FlushesTheRightDecoders)
{
    MediaSource* source = media_source_open(media("av.ts").c_str());
    ASSERT_NE(source, nullptr);
    HeldDecoders decoders;
    decoders.codec[0] = open_decoder(source, 0);
    decoders.codec[1] = open_decoder(source, 1);

    const struct {
        int is_bluray;
        int stream_index;
        int video_held, audio_held;
    } cases[] = {
        {0, 0, 0, 1},  // a seek by the video stream flushes video decoders only
        {0, 1, 0, 1},  // also when it seeks by an audio stream
        {0, -1, 0, 0}, // the restart flushes every open decoder
        {1, 0, 0, 0},  // a disc seek flushes every open decoder
    };
    for (const auto& c : cases) {
        source->is_bluray = 0;
        media_source_seek(source, -1, 0, 1);
        feed_until_held(source, decoders);
        source->is_bluray = c.is_bluray;
        if (c.is_bluray) {
            source->title_duration_us = 4000000;
            source->title_bytes = 400000;
            source->clip_count = 1;
        }
        ASSERT_EQ(media_source_seek(source, c.stream_index, 0, 1), 1);
        EXPECT_EQ(holds_output(decoders.codec[0]), c.video_held) << c.is_bluray << " " << c.stream_index;
        EXPECT_EQ(holds_output(decoders.codec[1]), c.audio_held) << c.is_bluray << " " << c.stream_index;
        avcodec_flush_buffers(decoders.codec[0]);
        avcodec_flush_buffers(decoders.codec[1]);
    }

    // A registered decoder that is not open is passed over.
    AVCodecContext* closed = avcodec_alloc_context3(nullptr);
    media_source_attach_decoder(source, 1, closed);
    source->is_bluray = 0;
    EXPECT_EQ(media_source_seek(source, -1, 0, 1), 1);

    media_source_close(source);
    avcodec_free_context(&closed);
    avcodec_free_context(&decoders.codec[0]);
    avcodec_free_context(&decoders.codec[1]);
}

TEST_F(MediaSeekTest, DiscSeeksEstimateCorrectAndNeverFail)
{
    // The transport stream read as a one-clip disc title: 4 s over the file's bytes.
    MediaSource* source = media_source_open(media("av.ts").c_str());
    ASSERT_NE(source, nullptr);
    TimeMs start = 0;
    media_source_get_start_time(source, &start);
    source->is_bluray = 1;
    source->title_duration_us = 4000000;
    source->title_bytes = avio_size(source->format_context->pb);
    source->clip_count = 1;
    for (TimeMs target : {2000, 1000, 3500}) {
        ASSERT_EQ(media_source_seek(source, 0, (start + target) * 1000, 1), 1);
        AVPacket* packet = packet_alloc();
        ASSERT_EQ(media_source_read(source, packet), 1);
        TimeMs time = 0;
        packet_get_time_ms(source, packet, &time);
        // Byte seeks land near the estimate; one second is the correction's tolerance.
        EXPECT_NEAR(time - start, target, 1000) << target;
        packet_free(packet);
    }
    // Past the end: the probe finds nothing, the seek still succeeds.
    EXPECT_EQ(media_source_seek(source, 0, (start + 60000) * 1000, 1), 1);
    // A title without duration: no estimate, no division, still a success.
    source->title_duration_us = 0;
    EXPECT_EQ(media_source_seek(source, 0, 2000000, 1), 1);
    AVPacket* packet = packet_alloc();
    EXPECT_EQ(media_source_read(source, packet) == 0 || packet->size > 0, true);
    packet_free(packet);
    media_source_close(source);
}

// The interrupt callback of a source on a server that stalls for good: while `failing` holds,
// it gives the read up once the server has stopped sending.
struct GiveUpOnStall {
    const LoopbackHttpServer* server;
    std::atomic<bool> failing{false};
};

// The packets read until a read fails, at the end of the input or on an error of it.
static int read_until_a_read_fails(MediaSource* source)
{
    AVPacket* packet = packet_alloc();
    int count = 0;
    while (media_source_read(source, packet)) {
        packet_release(packet);
        count++;
    }
    packet_free(packet);
    return count;
}

static int give_up_on_stall(void* opaque)
{
    const GiveUpOnStall* state = static_cast<const GiveUpOnStall*>(opaque);
    return state->failing.load() && state->server->first_fault_ns() != 0 ? 1 : 0;
}

// A network read that failed midway is an error of the input, not its end. A seek that moves the
// source reads it anew, on a new connection: the old error is forgotten, and the end reached from
// there is told as the end. So for every way of moving: back to a time, and forward to the first
// key frame after a time (a forward jump of the player).
TEST_F(MediaSeekTest, AMoveForgetsTheReadErrorOfTheInputItLeft)
{
    const std::string clip = qv_fixture("engine_sync.mkv");
    const struct {
        const char* way;
        int key_after;
        TimeMs target;
    } cases[] = {{"back to a time", 0, 1000}, {"forward to a key frame", 1, 2500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        LoopbackHttpOptions options;
        options.stall_first_at = loopback_file_size(clip) / 2;
        LoopbackHttpServer server(options);
        server.add_file_from_disk("/clip.mkv", clip);
        GiveUpOnStall state{&server};
        MediaSource* source =
            media_source_open_interruptible(server.url("/clip.mkv").c_str(), give_up_on_stall, &state);
        ASSERT_NE(source, nullptr);
        state.failing = true;
        EXPECT_GT(read_until_a_read_fails(source), 0);
        ASSERT_EQ(media_source_read_failed(source), 1) << "the stall was taken for the end";

        state.failing = false;
        TimeMs start = 0;
        media_source_get_start_time(source, &start);
        const TimeUs position = (start + c.target) * 1000;
        ASSERT_EQ(c.key_after ? media_source_seek_key(source, 0, position)
                              : media_source_seek(source, 0, position, 1),
                  1);
        EXPECT_EQ(media_source_read_failed(source), 0) << "the error outlived the move";
        AVPacket* first = next_video_packet(source);
        ASSERT_NE(first, nullptr);
        TimeMs landed = 0;
        packet_get_presentation_ms(source, first, &landed);
        EXPECT_NEAR(landed - start, c.key_after ? 3000 : 1000, 40) << "not where the move went";
        packet_free(first);
        EXPECT_GT(read_until_a_read_fails(source), 0);
        EXPECT_EQ(media_source_read_failed(source), 0) << "the end after the move was told as a failure";
        media_source_close(source);
    }
}

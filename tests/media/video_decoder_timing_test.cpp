// The decoder's pictures and their times: every picture of a clip comes out, once and in order,
// each with its own presentation time, whatever the decoder's delay (frame threads, B-frames)
// and however it hands pictures back (AV1 and VP9 in bursts).
#include "media/media_source.h"
#include "media/packet.h"
#include "media/video_decoder.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace
{

// The index that a picture of tests/fixtures/picture_timing.sh carries in its blocks (8 columns x
// 2 rows of 40x80 on 320x240, block b white when bit b is set), read from the luma plane; -1 when
// the marker row below them is not there.
int picture_index(const uint8_t* luma, int line_size)
{
    auto bright = [&](int x, int y) { return luma[(size_t)y * line_size + x] > 128; };
    for (int column = 0; column < 8; column++) {
        if (bright(column * 40 + 20, 200) != (column % 2 == 0))
            return -1;
    }
    int index = 0;
    for (int bit = 0; bit < 16; bit++) {
        if (bright((bit % 8) * 40 + 20, (bit / 8) * 80 + 40))
            index |= 1 << bit;
    }
    return index;
}

struct Clip {
    const char* name;
    int pictures;
    TimeMs interval_ms;
};

const Clip CLIPS[] = {
    {"timing_bframes.mov", 75, 40},
    {"timing_bframes_2fps.mov", 10, 500},
    {"timing_av1.mkv", 75, 40},
    {"timing_vp9.mkv", 75, 40},
};

// The video stream's index in the clip.
int video_index(MediaSource* source)
{
    for (unsigned i = 0; i < source->format_context->nb_streams; i++) {
        if (source->format_context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return (int)i;
    }
    return -1;
}

} // namespace

// Frame threads spread the decoding of ordinary one-slice pictures over the cores.
TEST(VideoDecoderTiming, OpensWithFrameThreads)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: no threads to use";
    MediaSource* source = media_source_open(qv_fixture("timing_bframes.mov").c_str());
    ASSERT_NE(source, nullptr);
    const int stream = video_index(source);
    VideoDecoder* decoder = video_decoder_open(source, stream);
    ASSERT_NE(decoder, nullptr);
    const AVCodecContext* codec = media_source_decoder(source, stream);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->active_thread_type, FF_THREAD_FRAME);
    EXPECT_GT(codec->thread_count, 1);
    EXPECT_LE(codec->thread_count, 16);
    video_decoder_close(decoder);
    media_source_close(source);
}

// Packet by packet with at most one picture out per packet (video_decoder_decode), then the
// drain: every picture comes out once, in order, with its own time, also from decoders that
// give several pictures after one packet.
TEST(VideoDecoderTiming, DecodeAndDrainLoseNoPicture)
{
    for (const Clip& clip : CLIPS) {
        SCOPED_TRACE(clip.name);
        MediaSource* source = media_source_open(qv_fixture(clip.name).c_str());
        ASSERT_NE(source, nullptr);
        const int stream = video_index(source);
        VideoDecoder* decoder = video_decoder_open(source, stream);
        ASSERT_NE(decoder, nullptr);
        AVPacket* packet = packet_alloc();
        std::vector<int> indexes;
        std::vector<TimeMs> times;
        uint8_t* planes[4] = {};
        int lines[4] = {}, format = 0, width = 0, height = 0, got = 0;
        auto keep = [&] {
            TimeMs time = NO_TIME;
            video_decoder_picture_time(decoder, &time);
            indexes.push_back(picture_index(planes[0], lines[0]));
            times.push_back(time);
        };
        while (media_source_read(source, packet)) {
            video_decoder_decode(decoder, packet, &format, planes, lines, &width, &height, &got);
            packet_release(packet);
            if (got)
                keep();
        }
        for (;;) {
            video_decoder_drain(decoder, &format, planes, lines, &width, &height, &got);
            if (!got)
                break;
            keep();
        }
        std::vector<int> expected;
        std::vector<TimeMs> expected_times;
        for (int i = 0; i < clip.pictures; i++) {
            expected.push_back(i);
            expected_times.push_back(i * clip.interval_ms);
        }
        EXPECT_EQ(indexes, expected);
        EXPECT_EQ(times, expected_times);
        packet_free(packet);
        video_decoder_close(decoder);
        media_source_close(source);
    }
}

// The engine's way: a picture the decoder has ready is taken before the next packet is sent, and
// a packet it refuses is sent again after. Every picture, in order, each with its own time.
TEST(VideoDecoderTiming, SendAndReceiveGiveEveryPictureWithItsTime)
{
    for (const Clip& clip : CLIPS) {
        SCOPED_TRACE(clip.name);
        MediaSource* source = media_source_open(qv_fixture(clip.name).c_str());
        ASSERT_NE(source, nullptr);
        const int stream = video_index(source);
        VideoDecoder* decoder = video_decoder_open(source, stream);
        ASSERT_NE(decoder, nullptr);
        AVPacket* packet = packet_alloc();
        std::vector<int> indexes;
        std::vector<TimeMs> times;
        uint8_t* planes[4] = {};
        int lines[4] = {}, format = 0, width = 0, height = 0, got = 0;
        int refused = 0;
        auto keep_ready = [&] {
            TimeMs time = NO_TIME;
            if (!video_decoder_receive(decoder, &time))
                return false;
            // The decoder reports the planes of the picture just taken on a drain call only;
            // the time is what this test is after, the order is checked through the times.
            times.push_back(time);
            return true;
        };
        while (media_source_read(source, packet)) {
            if (packet->stream_index != stream) {
                packet_release(packet);
                continue;
            }
            while (!video_decoder_send(decoder, packet)) {
                refused++;
                ASSERT_TRUE(keep_ready()) << "a refused packet comes with a picture to take";
            }
            packet_release(packet);
            while (keep_ready()) {
            }
        }
        for (;;) {
            video_decoder_drain(decoder, &format, planes, lines, &width, &height, &got);
            if (!got)
                break;
            TimeMs time = NO_TIME;
            video_decoder_picture_time(decoder, &time);
            times.push_back(time);
            indexes.push_back(picture_index(planes[0], lines[0]));
        }
        std::vector<TimeMs> expected_times;
        for (int i = 0; i < clip.pictures; i++)
            expected_times.push_back(i * clip.interval_ms);
        EXPECT_EQ(times, expected_times) << refused << " packets refused at first";
        // The drained ones are the last pictures of the clip.
        for (size_t i = 0; i < indexes.size(); i++)
            EXPECT_EQ(indexes[i], clip.pictures - (int)indexes.size() + (int)i);
        packet_free(packet);
        video_decoder_close(decoder);
        media_source_close(source);
    }
}

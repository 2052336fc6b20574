// The video decoders' picture memory: pictures decoded into the pool are the pictures the
// library decodes into its own memory, whatever the layout, size or decoder threads, a picture
// outlives the decoder that made it, and the next decoder of the stream reuses its blocks,
// cleared.
#include "media/decoder_context.h"
#include "media/frame_pool.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "media/video_decoder.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace
{

// A picture's visible pixels (its planes without their padding), with its layout and size.
struct Picture {
    int format = -1, width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Picture& o) const
    {
        return format == o.format && width == o.width && height == o.height && pixels == o.pixels;
    }
};

Picture visible(int format, int width, int height, const uint8_t* const planes[4], const int lines[4])
{
    Picture p;
    p.format = format;
    p.width = width;
    p.height = height;
    const int size = av_image_get_buffer_size((AVPixelFormat)format, width, height, 1);
    EXPECT_GT(size, 0);
    if (size <= 0)
        return p;
    p.pixels.resize((size_t)size);
    av_image_copy_to_buffer(p.pixels.data(), size, planes, lines, (AVPixelFormat)format, width, height, 1);
    return p;
}

// Every picture of the file's first video stream as the library gives it into its own memory:
// one thread, the library's allocator.
std::vector<Picture> decoded_by_the_library(const std::string& path)
{
    std::vector<Picture> pictures;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return pictures;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVCodecContext* codec = nullptr;
    if (index >= 0) {
        codec = avcodec_alloc_context3(avcodec_find_decoder(format->streams[index]->codecpar->codec_id));
        avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
        codec->thread_count = 1;
        if (avcodec_open2(codec, nullptr, nullptr) < 0)
            avcodec_free_context(&codec);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            pictures.push_back(
                visible(frame->format, frame->width, frame->height, frame->data, frame->linesize));
            av_frame_unref(frame);
        }
    };
    while (codec != nullptr && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(codec, packet);
            take();
        }
        av_packet_unref(packet);
    }
    if (codec != nullptr) {
        avcodec_send_packet(codec, nullptr);
        take();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return pictures;
}

// Every picture as the player's video decoder gives it: frame threads, the pool.
std::vector<Picture> decoded_by_the_player(const std::string& path)
{
    std::vector<Picture> pictures;
    MediaSource* source = media_source_open(path.c_str());
    if (source == nullptr)
        return pictures;
    int32_t index = -1;
    for (int32_t i = 0; i < (int32_t)source->format_context->nb_streams && index < 0; i++) {
        if (source->format_context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            index = i;
    }
    VideoDecoder* decoder = index >= 0 ? video_decoder_open(source, index) : nullptr;
    AVPacket* packet = packet_alloc();
    int format = 0, width = 0, height = 0, got = 0;
    uint8_t* planes[4] = {};
    int lines[4] = {};
    while (decoder != nullptr && media_source_read(source, packet)) {
        if (packet->stream_index == index &&
            video_decoder_decode(decoder, packet, &format, planes, lines, &width, &height, &got) && got)
            pictures.push_back(visible(format, width, height, planes, lines));
        packet_release(packet);
    }
    for (int drained = 0; decoder != nullptr && drained < 64; drained++) {
        video_decoder_drain(decoder, &format, planes, lines, &width, &height, &got);
        if (!got)
            break;
        pictures.push_back(visible(format, width, height, planes, lines));
    }
    packet_free(packet);
    video_decoder_close(decoder);
    media_source_close(source);
    return pictures;
}

// Odd sizes and B-frames in every layout the decoders give (8 and 10 bits, 4:2:0, 4:2:2, 4:4:4,
// grey), frame-threaded decoders, a decoder without the pool (raw pictures), and a size change in
// the middle of a stream, which lays the pool out anew.
TEST(FramePool, PicturesAreTheLibrarysOwnInEveryLayout)
{
    for (const char* name :
         {"dec_h264.mp4", "dec_hevc10.mkv", "dec_h264_422.mkv", "dec_vp9_444.webm", "dec_vp9_keys.mkv",
          "dec_gray.mkv", "dec_size_change.ts", "dec_bars_hd.mkv", "dec_raw_yuv420p10le.nut"}) {
        SCOPED_TRACE(name);
        const std::vector<Picture> expected = decoded_by_the_library(qv_fixture(name));
        ASSERT_FALSE(expected.empty());
        const std::vector<Picture> got = decoded_by_the_player(qv_fixture(name));
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_TRUE(got[i] == expected[i]) << "picture " << i << " of " << got.size() << " ("
                                               << got[i].width << "x" << got[i].height << ")";
        }
    }
}

// The first stream of a fixture, with a decoder context of `media_type` open on it.
struct OpenContext {
    MediaSource* source = nullptr;
    AVCodecContext* codec = nullptr;
};

OpenContext open_context(const char* name, int media_type)
{
    OpenContext o;
    o.source = media_source_open(qv_fixture(name).c_str());
    if (o.source != nullptr)
        o.codec = decoder_context_open(o.source, 0, media_type, media_type == AVMEDIA_TYPE_VIDEO);
    return o;
}

// Decodes the first picture of the context's stream into `frame`. 1 when one came out.
int decode_first(const OpenContext& o, AVFrame* frame)
{
    AVPacket* packet = packet_alloc();
    int got = 0;
    while (!got && media_source_read(o.source, packet)) {
        if (packet->stream_index == 0)
            avcodec_send_packet(o.codec, packet);
        packet_release(packet);
        got = avcodec_receive_frame(o.codec, frame) == 0;
    }
    if (!got) {
        avcodec_send_packet(o.codec, nullptr);
        got = avcodec_receive_frame(o.codec, frame) == 0;
    }
    packet_free(packet);
    return got;
}

// A picture keeps its memory after its decoder is closed (the engine may still show it), and
// all its planes lie in one block of the pool.
TEST(FramePool, APictureOutlivesItsDecoder)
{
    const OpenContext o = open_context("dec_h264.mp4", AVMEDIA_TYPE_VIDEO);
    MediaSource* source = o.source;
    AVCodecContext* codec = o.codec;
    ASSERT_NE(codec, nullptr);
    EXPECT_NE(frame_pool_of(codec), nullptr);
    AVFrame* frame = av_frame_alloc();
    ASSERT_TRUE(decode_first(o, frame));
    const Picture before = visible(frame->format, frame->width, frame->height, frame->data, frame->linesize);
    ASSERT_NE(frame->buf[0], nullptr);
    const uint8_t* block = frame->buf[0]->data;
    const size_t block_size = frame->buf[0]->size;
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(frame->data[i] >= block && frame->data[i] < block + block_size) << "plane " << i;
    }
    decoder_context_close(source, 0, codec);
    media_source_close(source);
    // Read after the decoder is gone: AddressSanitizer tells a block freed too early.
    const Picture after = visible(frame->format, frame->width, frame->height, frame->data, frame->linesize);
    EXPECT_TRUE(after == before);
    av_frame_free(&frame);
}

// The next decoder of a stream (a Player made again for the file, the probe's then the player's)
// takes the blocks the last one gave back, with their pages in memory, instead of blocks that the
// system maps anew: its first block is the last one given back. What that block held (the last
// decoder's picture) is gone: a decoder that leaves part of its first picture unwritten (a lost
// slice, a damaged stream) must not show another file's picture there.
TEST(FramePool, TheNextDecoderOfAStreamTakesTheBlocksTheLastGaveBackCleared)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "under ThreadSanitizer the pool takes its blocks from the library";
#endif
    // 1280x720: each picture's block is large enough to be kept.
    const char* name = "dec_bars_hd.mkv";
    const OpenContext first = open_context(name, AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(first.codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    ASSERT_TRUE(decode_first(first, frame));
    ASSERT_NE(frame->buf[0], nullptr);
    const uint8_t* address = frame->buf[0]->data;
    const size_t size = frame->buf[0]->size;
    const int format = frame->format, width = frame->width, height = frame->height;
    // The whole block marked, padding and all: no byte of it may reach the next decoder.
    std::fill(frame->buf[0]->data, frame->buf[0]->data + size, (uint8_t)0x5A);
    decoder_context_close(first.source, 0, first.codec);
    media_source_close(first.source);
    // Given back after the decoder's other blocks: the first that a take of its size finds.
    av_frame_unref(frame);

    const OpenContext second = open_context(name, AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(second.codec, nullptr);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    ASSERT_EQ(frame_pool_get_buffer(second.codec, frame, 0), 0);
    ASSERT_NE(frame->buf[0], nullptr);
    EXPECT_EQ(frame->buf[0]->data, address) << "the block was made anew";
    ASSERT_EQ(frame->buf[0]->size, size);
    const uint8_t* data = frame->buf[0]->data;
    EXPECT_EQ(std::count(data, data + size, (uint8_t)0), (std::ptrdiff_t)size)
        << "the next decoder's block shows what the last one left in it";
    av_frame_free(&frame);
    decoder_context_close(second.source, 0, second.codec);
    media_source_close(second.source);
}

// Contexts of other kinds, and no context, have no pool; releasing none is harmless.
TEST(FramePool, OnlyVideoContextsHaveOne)
{
    const OpenContext o = open_context("dec_aac.m4a", AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(o.codec, nullptr);
    EXPECT_EQ(frame_pool_of(o.codec), nullptr);
    decoder_context_close(o.source, 0, o.codec);
    media_source_close(o.source);
    EXPECT_EQ(frame_pool_of(nullptr), nullptr);
    frame_pool_release(nullptr);
}

} // namespace

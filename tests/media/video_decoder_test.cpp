#include "media/media_library.h"
#include "media/media_seek.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "media/picture_convert.h"
#include "media/video_decoder.h"
#include "output/picture_buffer.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

namespace
{

struct Opened {
    MediaSource* source = nullptr;
    VideoDecoder* decoder = nullptr;
    AVPacket* packet = nullptr;
    explicit Opened(const std::string& name, int stream_index = 0)
    {
        source = media_source_open(qv_fixture(name).c_str());
        if (source != nullptr)
            decoder = video_decoder_open(source, stream_index);
        packet = packet_alloc();
    }
    ~Opened()
    {
        packet_free(packet);
        video_decoder_close(decoder);
        media_source_close(source);
    }
};

struct Decoded {
    int format = -1, width = 0, height = 0, got = 0;
    uint8_t* planes[4] = {};
    int lines[4] = {};
};

// Reads and decodes until a picture comes out; at the end of the input, takes one of the
// pictures the decoder holds back (a frame-threaded decoder holds one per thread).
Decoded next_picture(Opened& o)
{
    Decoded d;
    while (media_source_read(o.source, o.packet)) {
        EXPECT_EQ(video_decoder_decode(o.decoder, o.packet, &d.format, d.planes, d.lines, &d.width, &d.height,
                                       &d.got),
                  1);
        packet_release(o.packet);
        if (d.got)
            return d;
    }
    EXPECT_EQ(video_decoder_drain(o.decoder, &d.format, d.planes, d.lines, &d.width, &d.height, &d.got), 1);
    return d;
}

PictureKind picture_kind_for(int kind)
{
    return kind == OUTPUT_RGB32 ? PICTURE_RGB32 : (kind == OUTPUT_YUYV422 ? PICTURE_YUY2 : PICTURE_YV12);
}

size_t block_size(const PictureBuffer* b)
{
    return b->kind == PICTURE_YV12
               ? (size_t)picture_buffer_u_offset(b) + (size_t)(b->stride / 2) * ((b->height + 1) / 2)
               : (size_t)b->stride * b->height;
}

double mean_difference(const uint8_t* a, const uint8_t* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; i++)
        sum += std::abs((int)a[i] - (int)b[i]);
    return sum / (double)n;
}

} // namespace

TEST(VideoDecoder, OpenRefusesWhatIsNotAnOpenableVideoStream)
{
    media_libraries_init(1, 1);
    EXPECT_EQ(video_decoder_open(nullptr, 0), nullptr);
    MediaSource* source = media_source_open(qv_fixture("dec_video_dvdsub.mkv").c_str());
    ASSERT_NE(source, nullptr);
    for (int index : {-1, 1, 2, 1000})
        EXPECT_EQ(video_decoder_open(source, index), nullptr) << index;
    VideoDecoder* decoder = video_decoder_open(source, 0);
    ASSERT_NE(decoder, nullptr);
    const AVCodecContext* codec = media_source_decoder(source, 0); // registered for names and seek flushes
    ASSERT_NE(codec, nullptr);
    // Frame threads spread ordinary one-slice pictures over the cores; slice threads serve the rest.
    EXPECT_EQ(codec->thread_type, FF_THREAD_FRAME | FF_THREAD_SLICE);
    EXPECT_EQ(video_decoder_close(decoder), 1);
    EXPECT_EQ(media_source_decoder(source, 0), nullptr);
    EXPECT_EQ(video_decoder_close(nullptr), 0);
    media_source_close(source);
}

TEST(VideoDecoder, ConvertBeforeAnyPictureAndBadKindsWriteNothing)
{
    Opened o("dec_raw_yuv420p.nut");
    ASSERT_NE(o.decoder, nullptr);
    std::vector<uint8_t> block(64 * 48 * 4, 0xEE);
    EXPECT_EQ(video_decoder_convert(o.decoder, block.data(), OUTPUT_YUV420P, 64, 64, 48), 0);
    ASSERT_TRUE(next_picture(o).got);
    for (int kind : {0, 4, -1})
        EXPECT_EQ(video_decoder_convert(o.decoder, block.data(), kind, 256, 64, 48), 0) << kind;
    // Strides too small for the rows: RGB32 needs 256, YUYV422 128, YV12 of width 63 needs 64.
    EXPECT_EQ(video_decoder_convert(o.decoder, block.data(), OUTPUT_RGB32, 100, 64, 48), 0);
    EXPECT_EQ(video_decoder_convert(o.decoder, block.data(), OUTPUT_YUYV422, 127, 64, 48), 0);
    EXPECT_EQ(video_decoder_convert(o.decoder, block.data(), OUTPUT_YUV420P, 63, 63, 48), 0);
    EXPECT_EQ(video_decoder_convert(nullptr, block.data(), OUTPUT_YUV420P, 64, 64, 48), 0);
    EXPECT_EQ(block, std::vector<uint8_t>(block.size(), 0xEE));
}

TEST(VideoDecoder, PacketsThatCarryNoPictureGiveNone)
{
    Opened o("dec_raw_yuv420p.nut");
    ASSERT_NE(o.decoder, nullptr);
    ASSERT_TRUE(media_source_read(o.source, o.packet));
    int format, width, height, got = 7;
    uint8_t* planes[4];
    int lines[4];
    o.packet->stream_index = 1; // another stream
    EXPECT_EQ(video_decoder_decode(o.decoder, o.packet, &format, planes, lines, &width, &height, &got), 1);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(video_decoder_decode(o.decoder, nullptr, &format, planes, lines, &width, &height, &got), 1);
    EXPECT_EQ(got, 0);
    AVPacket* empty = packet_alloc();
    EXPECT_EQ(video_decoder_decode(o.decoder, empty, &format, planes, lines, &width, &height, &got), 1);
    EXPECT_EQ(got, 0);
    packet_free(empty);
    // The empty packet did not start draining: the next real packet still decodes.
    o.packet->stream_index = 0;
    EXPECT_EQ(video_decoder_decode(o.decoder, o.packet, &format, planes, lines, &width, &height, &got), 1);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(video_decoder_decode(nullptr, o.packet, &format, planes, lines, &width, &height, &got), 1);
    EXPECT_EQ(got, 0);

    // The last picture survives decodes that give nothing, so a paused picture can be
    // converted again (a subtitle switch redraws it).
    std::vector<uint8_t> first(64 * 72), again(64 * 72, 0);
    ASSERT_EQ(video_decoder_convert(o.decoder, first.data(), OUTPUT_YUV420P, 64, 64, 48), 1);
    o.packet->stream_index = 1;
    video_decoder_decode(o.decoder, o.packet, &format, planes, lines, &width, &height, &got);
    video_decoder_drain(o.decoder, &format, planes, lines, &width, &height, &got);
    EXPECT_EQ(got, 0); // one picture per packet: nothing held back
    ASSERT_EQ(video_decoder_convert(o.decoder, again.data(), OUTPUT_YUV420P, 64, 64, 48), 1);
    EXPECT_EQ(first, again);
}

TEST(VideoDecoder, EveryDecoderLayoutConvertsIntoEveryKind)
{
    // The same test picture in five decoder layouts: whatever path each takes (direct copy or
    // scaler), the buffers of one kind must agree closely with the plain 4:2:0 source's.
    const char* files[] = {"dec_raw_yuv420p.nut", "dec_raw_yuyv422.nut", "dec_raw_bgra.nut",
                           "dec_raw_yuv422p.nut", "dec_raw_yuv420p10le.nut"};
    for (int kind : {OUTPUT_RGB32, OUTPUT_YUYV422, OUTPUT_YUV420P}) {
        // Colour edges of the test picture differ by a few levels after chroma upsampling to RGB;
        // a wrong plane or byte order differs by tens.
        const double tolerance = kind == OUTPUT_RGB32 ? 8.0 : 3.0;
        std::vector<uint8_t> reference;
        for (const char* file : files) {
            Opened o(file);
            ASSERT_NE(o.decoder, nullptr) << file;
            ASSERT_TRUE(next_picture(o).got) << file;
            PictureBuffer* buffer = picture_buffer_create(64, 48, picture_kind_for(kind));
            std::memset(buffer->pixels, 0xEE, block_size(buffer));
            ASSERT_EQ(video_decoder_convert(o.decoder, buffer->pixels, kind, buffer->stride, 64, 48), 1)
                << file << " kind " << kind;
            std::vector<uint8_t> pixels(buffer->pixels, buffer->pixels + block_size(buffer));
            if (kind == OUTPUT_RGB32) // the fourth byte is nobody's
                for (size_t i = 3; i < pixels.size(); i += 4)
                    pixels[i] = 0;
            if (reference.empty())
                reference = pixels;
            else
                EXPECT_LT(mean_difference(reference.data(), pixels.data(), pixels.size()), tolerance)
                    << file << " kind " << kind;
            picture_buffer_free(buffer);
        }
    }
}

TEST(VideoDecoder, DirectYuv420CopyPutsVBeforeU)
{
    Opened o("dec_odd.nut"); // 65 x 37: stride 66, chroma rows 19
    ASSERT_NE(o.decoder, nullptr);
    Decoded d = next_picture(o);
    ASSERT_TRUE(d.got);
    ASSERT_EQ(d.width, 65);
    PictureBuffer* buffer = picture_buffer_create(65, 37, PICTURE_YV12);
    ASSERT_EQ(video_decoder_convert(o.decoder, buffer->pixels, OUTPUT_YUV420P, buffer->stride, 65, 37), 1);
    const uint8_t* v = buffer->pixels + picture_buffer_v_offset(buffer);
    const uint8_t* u = buffer->pixels + picture_buffer_u_offset(buffer);
    for (int y = 0; y < 37; y++)
        ASSERT_EQ(std::memcmp(buffer->pixels + y * 66, d.planes[0] + y * d.lines[0], 65), 0) << y;
    for (int y = 0; y < 19; y++) {
        ASSERT_EQ(std::memcmp(v + y * 33, d.planes[2] + y * d.lines[2], 33), 0) << y;
        ASSERT_EQ(std::memcmp(u + y * 33, d.planes[1] + y * d.lines[1], 33), 0) << y;
    }

    // The scaler places the planes at the same offsets: a 4:2:2 source of the same picture.
    Opened s("dec_odd_422.nut");
    ASSERT_TRUE(next_picture(s).got);
    PictureBuffer* scaled = picture_buffer_create(65, 37, PICTURE_YV12);
    ASSERT_EQ(video_decoder_convert(s.decoder, scaled->pixels, OUTPUT_YUV420P, scaled->stride, 65, 37), 1);
    for (int y = 0; y < 37; y++)
        EXPECT_LT(mean_difference(buffer->pixels + y * 66, scaled->pixels + y * 66, 65), 2.0) << y;
    const size_t chroma = 33 * 19;
    EXPECT_LT(mean_difference(v, scaled->pixels + picture_buffer_v_offset(scaled), chroma), 3.0);
    EXPECT_LT(mean_difference(u, scaled->pixels + picture_buffer_u_offset(scaled), chroma), 3.0);
    picture_buffer_free(scaled);
    picture_buffer_free(buffer);
}

TEST(VideoDecoder, OddSizesStayInsideTheirBuffers)
{
    // Every kind from an odd-sized 4:2:0 and 4:2:2 picture, in blocks with a canary behind;
    // the YUYV422 buffer of odd width is the one the scaler would overrun by a pixel pair.
    for (const char* file : {"dec_odd.nut", "dec_odd_422.nut"}) {
        for (int kind : {OUTPUT_RGB32, OUTPUT_YUYV422, OUTPUT_YUV420P}) {
            Opened o(file);
            ASSERT_TRUE(next_picture(o).got);
            PictureBuffer* shape = picture_buffer_create(65, 37, picture_kind_for(kind));
            const size_t size = block_size(shape);
            std::vector<uint8_t> block(size + 64, 0xEE);
            ASSERT_EQ(video_decoder_convert(o.decoder, block.data(), kind, shape->stride, 65, 37), 1);
            for (size_t i = size; i < block.size(); i++)
                ASSERT_EQ(block[i], 0xEE) << file << " kind " << kind << " byte " << i;
            picture_buffer_free(shape);
        }
    }
}

TEST(VideoDecoder, InterlacedPicturesAreDeinterlacedOnlyAtMultiplesOfFour)
{
    {
        Opened o("dec_interlaced_64x48.mkv");
        Decoded d = next_picture(o);
        ASSERT_TRUE(d.got);
        PictureBuffer* buffer = picture_buffer_create(64, 48, PICTURE_YV12);
        ASSERT_EQ(video_decoder_convert(o.decoder, buffer->pixels, OUTPUT_YUV420P, buffer->stride, 64, 48),
                  1);
        std::vector<uint8_t> want(64 * 48);
        picture_deinterlace_plane(want.data(), 64, d.planes[0], d.lines[0], 64, 48);
        EXPECT_EQ(std::memcmp(buffer->pixels, want.data(), want.size()), 0);
        std::vector<uint8_t> want_v(32 * 24);
        picture_deinterlace_plane(want_v.data(), 32, d.planes[2], d.lines[2], 32, 24);
        EXPECT_EQ(std::memcmp(buffer->pixels + picture_buffer_v_offset(buffer), want_v.data(), want_v.size()),
                  0);
        // testsrc has sharp horizontal edges, so the filter changes some odd rows.
        int changed = 0;
        for (int y = 1; y < 48; y += 2)
            changed += std::memcmp(buffer->pixels + y * 64, d.planes[0] + y * d.lines[0], 64) != 0;
        EXPECT_GT(changed, 0);
        picture_buffer_free(buffer);
    }
    {
        Opened o("dec_interlaced_66x46.mkv");
        Decoded d = next_picture(o);
        ASSERT_TRUE(d.got);
        PictureBuffer* buffer = picture_buffer_create(66, 46, PICTURE_YV12);
        ASSERT_EQ(video_decoder_convert(o.decoder, buffer->pixels, OUTPUT_YUV420P, buffer->stride, 66, 46),
                  1);
        for (int y = 0; y < 46; y++)
            ASSERT_LT(mean_difference(buffer->pixels + y * 66, d.planes[0] + y * d.lines[0], 66), 1.0) << y;
        picture_buffer_free(buffer);
    }
}

TEST(VideoDecoder, DrainGivesTheHeldBackPicturesThenNeedsAFlush)
{
    Opened o("dec_h264.mp4");
    ASSERT_NE(o.decoder, nullptr);
    Decoded d;
    int from_packets = 0, packets = 0;
    while (media_source_read(o.source, o.packet)) {
        packets++;
        video_decoder_decode(o.decoder, o.packet, &d.format, d.planes, d.lines, &d.width, &d.height, &d.got);
        from_packets += d.got;
        packet_release(o.packet);
    }
    EXPECT_EQ(packets, 25);
    EXPECT_LT(from_packets, 25); // B-frames hold pictures back
    int drained = 0;
    for (int i = 0; i < 40; i++) {
        video_decoder_drain(o.decoder, &d.format, d.planes, d.lines, &d.width, &d.height, &d.got);
        if (!d.got)
            break;
        drained++;
        EXPECT_EQ(d.width, 160);
    }
    EXPECT_EQ(from_packets + drained, 25);

    // The last picture stays convertible after the drain.
    PictureBuffer* buffer = picture_buffer_create(160, 120, PICTURE_YV12);
    EXPECT_EQ(video_decoder_convert(o.decoder, buffer->pixels, OUTPUT_YUV420P, buffer->stride, 160, 120), 1);

    // After a seek (which flushes the registered decoder) the decoder takes input again.
    ASSERT_EQ(media_source_seek(o.source, -1, 0, 1), 1);
    EXPECT_TRUE(next_picture(o).got);
    // And an explicit flush works the same way after a second drain.
    video_decoder_drain(o.decoder, &d.format, d.planes, d.lines, &d.width, &d.height, &d.got);
    EXPECT_EQ(video_decoder_flush(o.decoder), 1);
    EXPECT_EQ(video_decoder_flush(nullptr), 0);
    ASSERT_EQ(media_source_seek(o.source, -1, 0, 1), 1);
    EXPECT_TRUE(next_picture(o).got);
    picture_buffer_free(buffer);
}

// A hash of a decoded picture's luma rows.
uint64_t luma_hash(const Decoded& d)
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < d.height; y++)
        for (int x = 0; x < d.width; x++)
            h = (h ^ d.planes[0][(size_t)y * d.lines[0] + x]) * 1099511628211ull;
    return h;
}

// Decodes the packets in order, then drains; the hashes of every picture that came out.
std::vector<uint64_t> decode_all(VideoDecoder* decoder, const std::vector<AVPacket*>& packets)
{
    std::vector<uint64_t> hashes;
    Decoded d;
    for (AVPacket* packet : packets) {
        video_decoder_decode(decoder, packet, &d.format, d.planes, d.lines, &d.width, &d.height, &d.got);
        if (d.got)
            hashes.push_back(luma_hash(d));
    }
    for (int i = 0; i < 20; i++) {
        video_decoder_drain(decoder, &d.format, d.planes, d.lines, &d.width, &d.height, &d.got);
        if (!d.got)
            break;
        hashes.push_back(luma_hash(d));
    }
    return hashes;
}

TEST(VideoDecoder, APacketOfSeveralPicturesLosesNoneAndDelaysNoPacketAfterIt)
{
    Opened o("dec_vp9_keys.mkv");
    ASSERT_NE(o.decoder, nullptr);
    std::vector<AVPacket*> single;
    while (media_source_read(o.source, o.packet)) {
        single.push_back(av_packet_clone(o.packet));
        packet_release(o.packet);
    }
    ASSERT_EQ(single.size(), 6u);
    // The first three pictures in one packet: a superframe, its index after the three frames
    // (a marker byte, three sizes of four bytes, the marker again).
    std::vector<uint8_t> joined;
    for (int i = 0; i < 3; i++)
        joined.insert(joined.end(), single[i]->data, single[i]->data + single[i]->size);
    const uint8_t marker = 0xc0 | (3 << 3) | (3 - 1);
    joined.push_back(marker);
    for (int i = 0; i < 3; i++)
        for (int b = 0; b < 4; b++)
            joined.push_back((uint8_t)((uint32_t)single[i]->size >> (8 * b)));
    joined.push_back(marker);
    AVPacket* super = av_packet_alloc();
    ASSERT_EQ(av_new_packet(super, (int)joined.size()), 0);
    std::memcpy(super->data, joined.data(), joined.size());
    av_packet_copy_props(super, single[0]);
    super->stream_index = single[0]->stream_index;

    const std::vector<uint64_t> expected = decode_all(o.decoder, single);
    ASSERT_EQ(expected.size(), 6u);
    ASSERT_EQ(media_source_seek(o.source, -1, 0, 1), 1);
    video_decoder_flush(o.decoder);
    // The decoder gives one picture per call: the packet after the superframe is refused twice
    // while the superframe's pictures come out, and must wait rather than be lost.
    EXPECT_EQ(decode_all(o.decoder, {super, single[3], single[4], single[5]}), expected);
    av_packet_free(&super);
    for (AVPacket* packet : single)
        av_packet_free(&packet);
}

// A decoder that leaves out the pictures no other refers to (to catch up with the clock) gives
// the others, and counts each picture left out; a discard counts the pictures it held, a flush
// for a seek does not.
TEST(VideoDecoder, PicturesLeftOutAreCounted)
{
    Opened o("dec_h264.mp4");
    ASSERT_NE(o.decoder, nullptr);
    std::vector<AVPacket*> packets;
    while (media_source_read(o.source, o.packet)) {
        packets.push_back(av_packet_clone(o.packet));
        packet_release(o.packet);
    }
    ASSERT_EQ(packets.size(), 25u);
    const std::vector<uint64_t> whole = decode_all(o.decoder, packets);
    ASSERT_EQ(whole.size(), 25u);
    EXPECT_EQ(video_decoder_skipped(o.decoder), 0);

    video_decoder_flush(o.decoder);
    EXPECT_EQ(video_decoder_set_skip(o.decoder, VIDEO_SKIP_NONREF), 1);
    const std::vector<uint64_t> some = decode_all(o.decoder, packets);
    EXPECT_LT(some.size(), 25u) << "the B-frames that no picture refers to are left out";
    EXPECT_GE(some.size(), 9u) << "the key and P pictures still come";
    EXPECT_EQ((int64_t)some.size() + video_decoder_skipped(o.decoder), 25);
    for (uint64_t hash : some) {
        EXPECT_NE(std::find(whole.begin(), whole.end(), hash), whole.end()) << "a picture as decoded whole";
    }

    // Back to every picture; a flush forgets what the decoder held, a discard counts it.
    video_decoder_flush(o.decoder);
    EXPECT_EQ(video_decoder_set_skip(o.decoder, VIDEO_SKIP_NONE), 1);
    const int64_t before = video_decoder_skipped(o.decoder);
    EXPECT_EQ(decode_all(o.decoder, packets), whole);
    EXPECT_EQ(video_decoder_skipped(o.decoder), before);
    video_decoder_flush(o.decoder);
    Decoded d;
    int out = 0;
    for (int i = 0; i < 12; i++) {
        video_decoder_decode(o.decoder, packets[i], &d.format, d.planes, d.lines, &d.width, &d.height,
                             &d.got);
        out += d.got;
    }
    EXPECT_LT(out, 12) << "a frame-threaded decoder holds pictures";
    EXPECT_EQ(video_decoder_discard(o.decoder), 1);
    EXPECT_EQ(video_decoder_skipped(o.decoder), before + 12 - out);
    EXPECT_EQ(decode_all(o.decoder, packets), whole) << "decodes from the start again";

    EXPECT_EQ(video_decoder_set_skip(o.decoder, 7), 0);
    EXPECT_EQ(video_decoder_set_skip(nullptr, VIDEO_SKIP_NONE), 0);
    EXPECT_EQ(video_decoder_skipped(nullptr), 0);
    EXPECT_EQ(video_decoder_discard(nullptr), 0);
    for (AVPacket* packet : packets)
        av_packet_free(&packet);
}

TEST(VideoDecoder, PicturesOfAnotherSizeAreScaledIntoTheBuffer)
{
    // 320x240 pictures, then 160x120 ones, into buffers of either size with a canary behind.
    for (int buffer_width : {320, 160}) {
        const int buffer_height = buffer_width * 3 / 4;
        Opened o("dec_size_change.ts");
        ASSERT_NE(o.decoder, nullptr);
        PictureBuffer* shape = picture_buffer_create(buffer_width, buffer_height, PICTURE_YV12);
        const size_t size = block_size(shape);
        std::vector<uint8_t> block(size + 256, 0xEE);
        int sizes_seen = 0, last_width = 0;
        for (;;) {
            Decoded d = next_picture(o);
            if (!d.got)
                break;
            sizes_seen += d.width != last_width;
            last_width = d.width;
            for (int kind : {OUTPUT_YUV420P, OUTPUT_YUYV422, OUTPUT_RGB32}) {
                PictureBuffer* b = picture_buffer_create(buffer_width, buffer_height, picture_kind_for(kind));
                std::vector<uint8_t> any(block_size(b) + 256, 0xEE);
                EXPECT_EQ(video_decoder_convert(o.decoder, any.data(), kind, b->stride, buffer_width,
                                                buffer_height),
                          1);
                for (size_t i = block_size(b); i < any.size(); i++)
                    ASSERT_EQ(any[i], 0xEE) << "kind " << kind << " picture " << d.width;
                picture_buffer_free(b);
            }
        }
        EXPECT_EQ(sizes_seen, 2);
        picture_buffer_free(shape);
    }
}

TEST(VideoDecoder, BrokenInputDecodesWhatItCan)
{
    for (const char* file : {"dec_h264_truncated.mp4", "dec_h264_damaged.mp4"}) {
        Opened o(file);
        if (o.source == nullptr)
            continue; // a container that no longer opens is the source's concern
        ASSERT_NE(o.decoder, nullptr) << file;
        PictureBuffer* buffer = picture_buffer_create(160, 120, PICTURE_YV12);
        int pictures = 0;
        Decoded d;
        while (media_source_read(o.source, o.packet)) {
            video_decoder_decode(o.decoder, o.packet, &d.format, d.planes, d.lines, &d.width, &d.height,
                                 &d.got);
            packet_release(o.packet);
            if (d.got &&
                video_decoder_convert(o.decoder, buffer->pixels, OUTPUT_YUV420P, buffer->stride, 160, 120))
                pictures++;
        }
        for (int i = 0; i < 40; i++) {
            video_decoder_drain(o.decoder, &d.format, d.planes, d.lines, &d.width, &d.height, &d.got);
            if (!d.got)
                break;
            pictures++;
        }
        EXPECT_GT(pictures, 0) << file;
        picture_buffer_free(buffer);
    }
}

TEST(VideoDecoder, ChosenLayoutConvertsForEveryAllowedSet)
{
    struct Case {
        const char* file;
        int pixel_format;
        int both, yuyv_only, yuv420_only; // the kind chosen for each allowed set; (0, 0) is RGB32
    } cases[] = {
        {"dec_raw_yuv420p.nut", AV_PIX_FMT_YUV420P, OUTPUT_YUV420P, OUTPUT_YUYV422, OUTPUT_YUV420P},
        {"dec_raw_yuyv422.nut", AV_PIX_FMT_YUYV422, OUTPUT_YUYV422, OUTPUT_YUYV422, OUTPUT_YUV420P},
        {"dec_raw_yuv422p.nut", AV_PIX_FMT_YUV422P, OUTPUT_YUYV422, OUTPUT_YUYV422, OUTPUT_YUV420P},
        {"dec_raw_bgra.nut", AV_PIX_FMT_BGRA, -1, OUTPUT_YUYV422, OUTPUT_YUV420P},
        {"dec_raw_yuv420p10le.nut", AV_PIX_FMT_YUV420P10LE, -1, OUTPUT_YUYV422, OUTPUT_YUV420P},
    };
    const int sets[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (const Case& c : cases) {
        for (const auto& set : sets) {
            media_libraries_init(set[0], set[1]);
            const int kind = choose_output_pixel_kind(c.pixel_format);
            const int want =
                set[0] && set[1] ? c.both : (set[0] ? c.yuyv_only : (set[1] ? c.yuv420_only : OUTPUT_RGB32));
            if (want > 0) {
                EXPECT_EQ(kind, want) << c.file << " allowed " << set[0] << set[1];
            }
            Opened o(c.file);
            ASSERT_TRUE(next_picture(o).got);
            PictureBuffer* buffer = picture_buffer_create(64, 48, picture_kind_for(kind));
            EXPECT_EQ(video_decoder_convert(o.decoder, buffer->pixels, kind, buffer->stride, 64, 48), 1)
                << c.file << " kind " << kind;
            picture_buffer_free(buffer);
        }
    }
    media_libraries_init(1, 1);
}

// The colour coding of each picture as its stream declares it, or by its size where it declares
// none (BT.709 above standard definition, BT.601 up to it); the YV12 buffer keeps the coded
// values and their range as they are (a full-range red keeps its 255).
TEST(VideoDecoder, ColourCodingFollowsTheStreamOrItsSize)
{
    struct Case {
        const char* file;
        int width, height, matrix, full_range;
        int red_y, red_v; // the red bar's coded Y and V
    } cases[] = {
        {"dec_bars_709.mkv", 320, 240, PICTURE_MATRIX_BT709, 0, 63, 240},
        {"dec_bars_601.mkv", 320, 240, 5, 0, 81, 240}, // declared as BT.470 BG: BT.601
        {"dec_bars_709_full.mkv", 320, 240, PICTURE_MATRIX_BT709, 1, 54, 255},
        {"dec_bars_sd.mkv", 320, 240, PICTURE_MATRIX_BT601, 0, 81, 240},
        {"dec_bars_hd.mkv", 1280, 720, PICTURE_MATRIX_BT709, 0, 63, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Opened o(c.file);
        ASSERT_NE(o.decoder, nullptr);
        int32_t matrix = -1, full_range = -1;
        EXPECT_EQ(video_decoder_colour(o.decoder, &matrix, &full_range), 0) << "nothing decoded yet";
        EXPECT_EQ(matrix, -1);
        ASSERT_TRUE(next_picture(o).got);
        PictureBuffer* buffer = picture_buffer_create(c.width, c.height, PICTURE_YV12);
        ASSERT_EQ(video_decoder_convert(o.decoder, buffer->pixels, OUTPUT_YUV420P, buffer->stride, c.width,
                                        c.height),
                  1);
        ASSERT_EQ(video_decoder_colour(o.decoder, &matrix, &full_range), 1);
        EXPECT_EQ(matrix, c.matrix);
        EXPECT_EQ(full_range, c.full_range);
        const int x = c.width / 8, y = c.height / 2;
        EXPECT_NEAR(buffer->pixels[(size_t)y * buffer->stride + x], c.red_y, 1);
        EXPECT_NEAR(
            buffer->pixels[picture_buffer_v_offset(buffer) + (size_t)(y / 2) * (buffer->stride / 2) + x / 2],
            c.red_v, 1);
        picture_buffer_free(buffer);
    }
    EXPECT_EQ(video_decoder_colour(nullptr, nullptr, nullptr), 0);
}

// A picture of a JPEG-range layout (MJPEG's yuvj420p) converted again and again into a YUV
// buffer of another size keeps its full range every time: the scaler is made once and told
// the range once, never made anew with the library's defaults.
TEST(VideoDecoder, JpegRangePicturesKeepTheirRangeAtEveryConversion)
{
    media_libraries_init(1, 1);
    Opened o("pacing_mjpeg.mkv");
    ASSERT_NE(o.decoder, nullptr);
    Decoded d = next_picture(o);
    ASSERT_EQ(d.got, 1);
    ASSERT_EQ(d.format, AV_PIX_FMT_YUVJ420P);
    const int width = d.width / 2, height = d.height / 2;
    std::vector<uint8_t> block((size_t)width * height * 3 / 2);
    for (int round = 0; round < 6; round++) {
        ASSERT_EQ(video_decoder_convert(o.decoder, block.data(), OUTPUT_YUV420P, width, width, height), 1);
        const uint8_t brightest = *std::max_element(block.begin(), block.begin() + (size_t)width * height);
        const uint8_t darkest = *std::min_element(block.begin(), block.begin() + (size_t)width * height);
        EXPECT_GE(brightest, 250) << "conversion " << round;
        EXPECT_LE(darkest, 5) << "conversion " << round;
    }
}

// Colour bars coded with BT.709, in TV and in full range, converted to RGB32 at one size after
// another (a window resized while playing): every size shows the bars' own colours. Each size
// needs a scaler of its own, which the library may make where the last one lay; one that was
// never told the picture's coding converts with its defaults (BT.601, TV range), 20 levels off.
TEST(VideoDecoder, RgbPicturesKeepTheirColoursAtEverySize)
{
    media_libraries_init(1, 1);
    struct Bar {
        uint8_t r, g, b;
    };
    const Bar bars[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const int sizes[][2] = {{160, 120}, {256, 192}, {320, 240}, {200, 150}, {640, 480}, {160, 120}, {96, 64}};
    for (const char* file : {"dec_bars_709.mkv", "dec_bars_709_full.mkv"}) {
        SCOPED_TRACE(file);
        Opened o(file);
        ASSERT_NE(o.decoder, nullptr);
        ASSERT_TRUE(next_picture(o).got);
        for (const auto& size : sizes) {
            const int width = size[0], height = size[1];
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            std::vector<uint8_t> pixels((size_t)width * height * 4);
            ASSERT_EQ(video_decoder_convert(o.decoder, pixels.data(), OUTPUT_RGB32, width * 4, width, height),
                      1);
            for (int i = 0; i < 4; i++) {
                // BGRA, in the middle of the bar.
                const uint8_t* p =
                    &pixels[((size_t)(height / 2) * width + (size_t)(width * (2 * i + 1) / 8)) * 4];
                EXPECT_NEAR(p[2], bars[i].r, 4) << "bar " << i;
                EXPECT_NEAR(p[1], bars[i].g, 4) << "bar " << i;
                EXPECT_NEAR(p[0], bars[i].b, 4) << "bar " << i;
            }
        }
    }
}

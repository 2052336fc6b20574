/*
 * Drives the subtitle decoder over fixture files. It checks which streams it opens, that DVD and
 * DVB bitmap subtitles come out with palettes already in Y/U/V, and that a decoded subtitle blends
 * into a picture converted by the video decoder. It also covers text subtitles, which are kept but
 * never drawn, and foreign, empty, junk and truncated input. Opened owns a source, a decoder, one
 * reusable packet and one subtitle record, and tears them down in reverse order. Each decode is
 * preceded by subtitle_clear and followed by packet_release, so the record holds only the latest
 * packet's output.
 */
#include "media/media_library.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "media/subtitle_decoder.h"
#include "media/video_decoder.h"
#include "output/picture_buffer.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace
{

struct Opened {
    MediaSource* source = nullptr;
    SubtitleDecoder* decoder = nullptr;
    // The packet and record are made before the source is opened, so the destructor frees them
    // even when the open fails.
    AVPacket* packet = packet_alloc();
    AVSubtitle* subtitle = subtitle_alloc();
    explicit Opened(const std::string& name, int stream_index = 0)
    {
        source = media_source_open(qv_fixture(name).c_str());
        if (source != nullptr)
            decoder = subtitle_decoder_open(source, stream_index);
    }
    // The record is cleared before its memory is freed. The decoder is closed before its source
    // because opening registered it with the source and closing removes it (see
    // media_source_decoder below).
    ~Opened()
    {
        subtitle_clear(subtitle);
        media_free(subtitle);
        packet_free(packet);
        subtitle_decoder_close(decoder);
        media_source_close(source);
    }
    // Decodes packets of the decoder's stream until one gives a result of 1; -1 at the end.
    int next(int stream_index = 0)
    {
        // Packets of other streams give 0 without reaching the decoder; every packet is released
        // whether or not it was decoded.
        while (media_source_read(source, packet)) {
            const bool ours = packet->stream_index == stream_index;
            // Clearing before each decode leaves the record empty when a packet yields nothing.
            subtitle_clear(subtitle);
            const int result = ours ? subtitle_decoder_decode(decoder, packet, subtitle) : 0;
            packet_release(packet);
            if (result)
                return 1;
        }
        // -1 only when the source has no more packets, so a caller can tell the end from a packet
        // that gave nothing.
        return -1;
    }
};

// The generator's bands, as Y/U/V entries after the decode: black, white, red, blue.
const uint32_t BANDS[4] = {0xFF108080u, 0xFFEB8080u, 0xFF515AF0u, 0xFF29F06Eu};

uint32_t entry_at(const AVSubtitleRect* rect, int x, int y)
{
    // The bitmap byte at (x, y) indexes the palette in data[1], read as 32-bit A Y U V entries.
    return ((const uint32_t*)rect->data[1])[rect->data[0][y * rect->linesize[0] + x]];
}

int near(uint32_t a, uint32_t b, int tolerance)
{
    // Compares the four bytes separately: 0xFF108080 against 0xFF118280 passes at tolerance 3,
    // since no byte differs by more than 2.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > tolerance)
            return 0;
    return 1;
}

} // namespace

TEST(SubtitleDecoder, OpenRefusesWhatIsNotAnOpenableSubtitleStream)
{
    EXPECT_EQ(subtitle_decoder_open(nullptr, 0), nullptr);
    MediaSource* source = media_source_open(qv_fixture("dec_video_dvdsub.mkv").c_str());
    ASSERT_NE(source, nullptr);
    // Stream 0 of this file is video and 2 and 50 do not exist, so only stream 1 opens.
    for (int index : {-1, 0, 2, 50})
        EXPECT_EQ(subtitle_decoder_open(source, index), nullptr) << index;
    SubtitleDecoder* decoder = subtitle_decoder_open(source, 1);
    ASSERT_NE(decoder, nullptr);
    // The open registers the codec context on the source under the stream index; the close removes
    // it again.
    EXPECT_NE(media_source_decoder(source, 1), nullptr);
    EXPECT_EQ(subtitle_decoder_close(decoder), 1);
    EXPECT_EQ(media_source_decoder(source, 1), nullptr);
    EXPECT_EQ(subtitle_decoder_close(nullptr), 0);
    EXPECT_EQ(subtitle_clear(nullptr), 0);
    media_source_close(source);
}

TEST(SubtitleDecoder, DvdSubtitlesComeOutWithYuvPalettes)
{
    Opened o("dec_dvdsub.mkv");
    ASSERT_NE(o.decoder, nullptr);
    for (int k = 0; k < 3; k++) {
        ASSERT_EQ(o.next(), 1) << k;
        ASSERT_EQ(o.subtitle->format, 0);
        ASSERT_EQ(o.subtitle->num_rects, 1u);
        const AVSubtitleRect* rect = o.subtitle->rects[0];
        // Each of the three subtitles lies 20 pixels right and 10 down from the one before.
        EXPECT_EQ(rect->x, 40 + 20 * k);
        EXPECT_EQ(rect->y, 160 + 10 * k);
        EXPECT_EQ(rect->w, 64);
        EXPECT_EQ(rect->h, 16);
        // The bands are 16 pixels wide, so column band * 16 + 5 on row 3 lies inside band number
        // band.
        for (int band = 0; band < 4; band++)
            EXPECT_EQ(entry_at(rect, band * 16 + 5, 3), BANDS[band])
                << std::hex << entry_at(rect, band * 16 + 5, 3);
    }
    // After the three subtitles no further packet gives a result.
    EXPECT_EQ(o.next(), -1);
}

TEST(SubtitleDecoder, DvbDisplaySetsAndTheirClearing)
{
    Opened o("dec_dvbsub.ts");
    ASSERT_NE(o.decoder, nullptr);
    // DVB sends each shown set and later one with no rectangles, which takes it off the screen;
    // both kinds are counted.
    int sets = 0, empties = 0;
    while (media_source_read(o.source, o.packet)) {
        subtitle_clear(o.subtitle);
        const int result = subtitle_decoder_decode(o.decoder, o.packet, o.subtitle);
        packet_release(o.packet);
        // A result of 0 means the packet completed nothing to show, such as one segment of a
        // display set.
        if (!result)
            continue;
        if (o.subtitle->num_rects == 0) {
            empties++;
            continue;
        }
        const AVSubtitleRect* rect = o.subtitle->rects[0];
        EXPECT_EQ(rect->x, 40 + 20 * sets);
        EXPECT_EQ(rect->y, 160 + 10 * sets);
        // DVB carries colours as Y/Cb/Cr itself: they come back within a level or two.
        for (int band = 0; band < 4; band++)
            EXPECT_TRUE(near(entry_at(rect, band * 16 + 5, 3), BANDS[band], 3))
                << std::hex << entry_at(rect, band * 16 + 5, 3) << " band " << band;
        sets++;
    }
    EXPECT_EQ(sets, 3);
    EXPECT_EQ(empties, 3);
}

TEST(SubtitleDecoder, DecodedSubtitleBlendsIntoAConvertedPicture)
{
    MediaSource* source = media_source_open(qv_fixture("dec_video_dvdsub.mkv").c_str());
    ASSERT_NE(source, nullptr);
    VideoDecoder* video = video_decoder_open(source, 0);
    SubtitleDecoder* subtitles = subtitle_decoder_open(source, 1);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(subtitles, nullptr);
    AVSubtitle* shown = subtitle_alloc();
    AVPacket* packet = packet_alloc();
    PictureBuffer* buffer = picture_buffer_create(320, 240, PICTURE_YV12);
    int got_subtitle = 0, got_picture = 0;
    // Reads until both a subtitle and a picture came out; the video output arguments are not used,
    // since the decoder keeps the picture for the convert below.
    while ((!got_subtitle || !got_picture) && media_source_read(source, packet)) {
        if (packet->stream_index == 1) {
            subtitle_clear(shown);
            got_subtitle = subtitle_decoder_decode(subtitles, packet, shown);
        } else {
            int format, width, height, got = 0;
            uint8_t* planes[4];
            int lines[4];
            video_decoder_decode(video, packet, &format, planes, lines, &width, &height, &got);
            got_picture |= got;
        }
        packet_release(packet);
    }
    ASSERT_TRUE(got_subtitle && got_picture);
    ASSERT_EQ(video_decoder_convert(video, buffer->pixels, OUTPUT_YUV420P, buffer->stride, 320, 240), 1);
    // 320 * 360 bytes is the whole YV12 block: 320 * 240 luma plus two 160 * 120 chroma planes.
    std::vector<uint8_t> before(buffer->pixels, buffer->pixels + 320 * 360);
    // Another kind leaves the picture alone.
    EXPECT_EQ(subtitle_blend_picture(shown, 320, 240, buffer->pixels, buffer->stride, OUTPUT_YUYV422), 1);
    EXPECT_EQ(std::memcmp(before.data(), buffer->pixels, before.size()), 0);
    EXPECT_EQ(subtitle_blend_picture(shown, 320, 240, buffer->pixels, buffer->stride, OUTPUT_YUV420P), 1);
    const uint8_t* y = buffer->pixels;
    const uint8_t* v = buffer->pixels + picture_buffer_v_offset(buffer);
    const uint8_t* u = buffer->pixels + picture_buffer_u_offset(buffer);
    // The first subtitle sits at (40, 160), so row 164 is row 4 of its bitmap and columns 45, 61
    // and 77 are inside the black, white and red bands.
    EXPECT_EQ(y[164 * 320 + 40 + 5], 16);  // black band
    EXPECT_EQ(y[164 * 320 + 56 + 5], 235); // white band
    EXPECT_EQ(y[164 * 320 + 72 + 5], 81);  // red band
    // Chroma row 82 and column 38 cover luma rows 164 and 165 and columns 76 and 77, all inside
    // the red band, so U and V take red's 90 and 240 unmixed.
    EXPECT_EQ(u[82 * 160 + 36 + 2], 90);   // a whole red 2 x 2 block
    EXPECT_EQ(v[82 * 160 + 36 + 2], 240);
    // Pixel (100, 100) lies outside the rectangle.
    EXPECT_EQ(y[100 * 320 + 100], before[100 * 320 + 100]); // outside the rectangle
    picture_buffer_free(buffer);
    packet_free(packet);
    subtitle_clear(shown);
    media_free(shown);
    subtitle_decoder_close(subtitles);
    video_decoder_close(video);
    media_source_close(source);
}

TEST(SubtitleDecoder, TextEmptyAndForeignPackets)
{
    Opened text("dec_text.mkv");
    ASSERT_NE(text.decoder, nullptr);
    ASSERT_TRUE(media_source_read(text.source, text.packet));
    // A text subtitle gives 0 from the decode but still fills the record.
    EXPECT_EQ(subtitle_decoder_decode(text.decoder, text.packet, text.subtitle), 0);
    EXPECT_NE(text.subtitle->format, 0); // kept in the record, never blended
    EXPECT_GT(text.subtitle->num_rects, 0u);
    std::vector<uint8_t> picture(4 * 4 * 2, 100);
    // The blend returns 1 for a text record while leaving every byte as it was.
    EXPECT_EQ(subtitle_blend_picture(text.subtitle, 4, 4, picture.data(), 4, OUTPUT_YUV420P), 1);
    EXPECT_EQ(picture, std::vector<uint8_t>(picture.size(), 100));
    EXPECT_EQ(subtitle_clear(text.subtitle), 1);
    EXPECT_EQ(text.subtitle->num_rects, 0u);

    Opened o("dec_dvdsub.mkv");
    ASSERT_TRUE(media_source_read(o.source, o.packet));
    // A packet marked with another stream index is refused with 0, as is a null decoder.
    o.packet->stream_index = 5;
    EXPECT_EQ(subtitle_decoder_decode(o.decoder, o.packet, o.subtitle), 0);
    EXPECT_EQ(subtitle_decoder_decode(nullptr, o.packet, o.subtitle), 0);
    // A packet that yields nothing empties the record, so the next picture shows no subtitle.
    o.packet->stream_index = 0;
    ASSERT_EQ(subtitle_decoder_decode(o.decoder, o.packet, o.subtitle), 1);
    ASSERT_EQ(o.subtitle->num_rects, 1u);
    subtitle_clear(o.subtitle);
    // Three zero bytes make a packet that yields no subtitle, so the record cleared above stays
    // empty.
    AVPacket* junk = packet_alloc();
    av_new_packet(junk, 3);
    std::memset(junk->data, 0, 3);
    EXPECT_EQ(subtitle_decoder_decode(o.decoder, junk, o.subtitle), 0);
    EXPECT_EQ(o.subtitle->num_rects, 0u);
    packet_free(junk);
}

TEST(SubtitleDecoder, BrokenStreamsDecodeWhatTheyCan)
{
    Opened o("dec_dvbsub_truncated.ts");
    // The test needs only that nothing crashes; return values of the decode and blend are ignored.
    if (o.source == nullptr)
        return; // too short to open: the source's concern
    ASSERT_NE(o.decoder, nullptr);
    std::vector<uint8_t> picture(320 * 360, 100);
    while (media_source_read(o.source, o.packet)) {
        subtitle_clear(o.subtitle);
        subtitle_decoder_decode(o.decoder, o.packet, o.subtitle);
        // Each record, whole or partial, is blended into a picture the size of a 320 x 240 YV12
        // block.
        subtitle_blend_picture(o.subtitle, 320, 240, picture.data(), 320, OUTPUT_YUV420P);
        packet_release(o.packet);
    }
    // Random bytes into the dvd decoder.
    Opened d("dec_dvdsub.mkv");
    uint32_t seed = 99;
    // Random packets from 1 byte up to 3000, seeded so each run sends the same bytes.
    for (int size : {1, 4, 10, 100, 3000}) {
        AVPacket* junk = packet_alloc();
        av_new_packet(junk, size);
        for (int i = 0; i < size; i++)
            junk->data[i] = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
        subtitle_clear(d.subtitle);
        subtitle_decoder_decode(d.decoder, junk, d.subtitle);
        subtitle_blend_picture(d.subtitle, 320, 240, picture.data(), 320, OUTPUT_YUV420P);
        packet_free(junk);
    }
}

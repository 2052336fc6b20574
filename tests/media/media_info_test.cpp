/*
 * Checks the stream summaries a media source reports. media_source_get_info sorts the container's
 * streams by kind into fixed-size lists, each entry with a three-character language tag. The
 * per-stream video and audio queries report size, rate, pixel format and the name of any attached
 * decoder. Each test opens a fixture with media_source_open, which runs after the suite has
 * started the libraries once. Some tests then edit the demuxer's stream fields or metadata in
 * place to reach edge cases, read the records again, and close the source. Refused queries must
 * zero their output records, and pixel-format display names are pinned against a fixed table.
 */
#include "media/media_info.h"
#include "media/media_library.h"
#include "media/media_source.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

// Resolves a fixture name inside the media_source folder of the test data.
static std::string media(const char* name)
{
    return qv_fixture(std::string("media_source/") + name);
}

static int64_t size_of(const std::string& path)
{
    struct stat status;
    // Gives the size in bytes, or -1 when stat fails, so comparing it with a reported file_size
    // fails for a missing fixture instead of matching 0.
    return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

static std::string tag(const LanguageTag& language)
{
    // A tag holds at most three characters, so the fourth byte must be NUL. strnlen stops at four
    // bytes, so even an unterminated tag is not read past it.
    EXPECT_EQ(language.text[3], '\0');
    return std::string(language.text, strnlen(language.text, 4));
}

class MediaInfoTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // The two flags allow the YUYV422 and YUV420P output layouts. Start-up runs once for the
        // whole suite, not once per test.
        media_libraries_init(1, 1);
    }
};

TEST_F(MediaInfoTest, SeventyAudioStreamsListOnlyTheFirst64)
{
    MediaSource* source = media_source_open(media("many_audio.ts").c_str());
    ASSERT_NE(source, nullptr);
    MediaInfo info;
    ASSERT_EQ(media_source_get_info(source, &info), 1);
    // 71 streams are one video and seventy audio. Only MAX_STREAMS_PER_KIND audio entries fit in
    // the list, and the rest show only in stream_count.
    EXPECT_EQ(info.stream_count, 71);
    EXPECT_EQ(info.video.count, 1);
    EXPECT_EQ(info.audio.count, MAX_STREAMS_PER_KIND);
    EXPECT_EQ(info.subtitles.count, 0);
    int previous = -1;
    // Listed indices must rise strictly, so the list keeps the container's order and repeats no
    // stream.
    for (int i = 0; i < info.audio.count; i++) {
        const int index = info.audio.stream_index[i];
        EXPECT_GT(index, previous); // container order
        previous = index;
        EXPECT_EQ(source->format_context->streams[index]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(tag(info.audio.language[i]), "");
    }
    // The last six audio streams have no track number.
    int unlisted = 0;
    // Counts audio streams past the last listed index: seventy audio streams less 64 listed leaves
    // 6.
    for (int s = 0; s < info.stream_count; s++)
        if (source->format_context->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && s > previous)
            unlisted++;
    EXPECT_EQ(unlisted, 6);
    EXPECT_EQ(info.file_size, size_of(media("many_audio.ts")));
    EXPECT_STREQ(info.container_name, "MPEG-TS (MPEG-2 Transport Stream)");
    media_source_close(source);
}

TEST_F(MediaInfoTest, LanguagesSubtitlesAndAttachments)
{
    MediaSource* source = media_source_open(media("languages.mkv").c_str());
    ASSERT_NE(source, nullptr);
    MediaInfo info;
    ASSERT_EQ(media_source_get_info(source, &info), 1);
    EXPECT_EQ(info.stream_count, 6); // the attachment counts but is listed nowhere
    ASSERT_EQ(info.video.count, 1);
    // Indices are positions in the container's stream table: video at 0, audio at 1 to 3,
    // subtitles at 4, and the unlisted attachment at 5.
    EXPECT_EQ(info.video.stream_index[0], 0);
    ASSERT_EQ(info.audio.count, 3);
    EXPECT_EQ(info.audio.stream_index[0], 1);
    EXPECT_EQ(info.audio.stream_index[2], 3);
    EXPECT_EQ(tag(info.audio.language[0]), "eng");
    EXPECT_EQ(tag(info.audio.language[1]), "fre");
    // An audio stream without language metadata gives an empty tag.
    EXPECT_EQ(tag(info.audio.language[2]), "");
    ASSERT_EQ(info.subtitles.count, 1);
    EXPECT_EQ(info.subtitles.stream_index[0], 4);
    EXPECT_EQ(tag(info.subtitles.language[0]), "ger");
    EXPECT_STREQ(info.container_name, "Matroska / WebM");
    EXPECT_EQ(info.file_size, size_of(media("languages.mkv")));
    // Duration is in milliseconds and is accepted within 100 ms either side of three seconds.
    EXPECT_GE(info.duration_ms, 2900);
    EXPECT_LE(info.duration_ms, 3100);

    // Language values of other lengths: cut to three characters, NUL-padded.
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {{"english", "eng"}, {"fr", "fr"}, {"x", "x"}, {"", ""}, {nullptr, ""}};
    AVStream* audio = source->format_context->streams[1];
    for (const auto& c : cases) {
        // Rewrites the metadata of stream 1, the first listed audio stream. The next get_info call
        // must reflect the new value.
        av_dict_set(&audio->metadata, "language", c.value, 0);
        ASSERT_EQ(media_source_get_info(source, &info), 1);
        EXPECT_EQ(tag(info.audio.language[0]), c.expected);
        // The third byte holds the third character only for values of three or more characters,
        // and 0 otherwise. For "fr" text[2] is 0; for "english" it is 'g'.
        EXPECT_EQ(info.audio.language[0].text[2],
                  c.expected[0] && c.expected[1] && c.expected[2] ? c.expected[2] : 0);
    }
    // Frees the whole dictionary, so the stream has null metadata, which must still read as no
    // language.
    av_dict_free(&audio->metadata);
    ASSERT_EQ(media_source_get_info(source, &info), 1);
    EXPECT_EQ(tag(info.audio.language[0]), "");
    media_source_close(source);
}

TEST_F(MediaInfoTest, DataStreamsAreCountedButNotListed)
{
    MediaSource* source = media_source_open(media("timecode.mov").c_str());
    ASSERT_NE(source, nullptr);
    MediaInfo info;
    ASSERT_EQ(media_source_get_info(source, &info), 1);
    EXPECT_EQ(info.stream_count, 2);
    EXPECT_EQ(info.video.count, 1);
    EXPECT_EQ(info.audio.count, 0);
    EXPECT_EQ(info.subtitles.count, 0);
    EXPECT_STREQ(info.container_name, "QuickTime / MOV");
    media_source_close(source);
}

TEST_F(MediaInfoTest, RefusalsZeroTheRecords)
{
    MediaInfo info;
    // Filling with 0xAB and comparing with a value-initialized record shows that a refusal
    // overwrites every byte.
    std::memset(&info, 0xAB, sizeof(info));
    EXPECT_EQ(media_source_get_info(nullptr, &info), 0);
    const MediaInfo zero_info{};
    EXPECT_EQ(std::memcmp(&info, &zero_info, sizeof(info)), 0);

    MediaSource* source = media_source_open(media("av.mkv").c_str());
    ASSERT_NE(source, nullptr);
    const VideoStreamInfo zero_video{};
    const AudioStreamInfo zero_audio{};
    // In av.mkv, stream 0 is video and stream 1 is audio. The video query refuses the audio
    // stream, negative indices and indices past the two streams.
    for (int index : {1, -1, 2, 1000}) {
        VideoStreamInfo video;
        std::memset(&video, 0xAB, sizeof(video));
        EXPECT_EQ(media_source_get_video_info(source, index, &video), 0) << index;
        EXPECT_EQ(std::memcmp(&video, &zero_video, sizeof(video)), 0);
    }
    // The audio query likewise refuses the video stream 0.
    for (int index : {0, -1, 2}) {
        AudioStreamInfo audio;
        std::memset(&audio, 0xAB, sizeof(audio));
        EXPECT_EQ(media_source_get_audio_info(source, index, &audio), 0) << index;
        EXPECT_EQ(std::memcmp(&audio, &zero_audio, sizeof(audio)), 0);
    }
    VideoStreamInfo video;
    // A null source is refused as well; these records are not checked for zeroing.
    EXPECT_EQ(media_source_get_video_info(nullptr, 0, &video), 0);
    AudioStreamInfo audio;
    EXPECT_EQ(media_source_get_audio_info(nullptr, 1, &audio), 0);
    media_source_close(source);
}

// Opens a decoder on a stream the way the decoders do, and registers it with the source.
static AVCodecContext* open_decoder(MediaSource* source, int stream_index)
{
    // Copies the stream's codec parameters into a fresh context, opens it and registers it, so the
    // info queries can name the decoder. The caller frees the context after closing the source.
    const AVStream* stream = source->format_context->streams[stream_index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    // Gives the decoder the time base its packets are stamped in.
    codec->pkt_timebase = stream->time_base;
    EXPECT_EQ(avcodec_open2(codec, decoder, nullptr), 0);
    EXPECT_EQ(media_source_attach_decoder(source, stream_index, codec), 1);
    return codec;
}

TEST_F(MediaInfoTest, StreamDescriptions)
{
    MediaSource* source = media_source_open(media("av.ts").c_str());
    ASSERT_NE(source, nullptr);
    VideoStreamInfo video;
    ASSERT_EQ(media_source_get_video_info(source, 0, &video), 1);
    EXPECT_EQ(video.stream_id, 0x100); // the transport stream's packet identifier
    EXPECT_EQ(video.width, 160);
    EXPECT_EQ(video.height, 120);
    EXPECT_FLOAT_EQ(video.frame_rate, 25.0f);
    EXPECT_EQ(video.pixel_format, AV_PIX_FMT_YUV420P);
    EXPECT_STREQ(video.pixel_format_name, "YUV420P");
    EXPECT_STREQ(video.decoder_name, "unknown format"); // no decoder open yet
    AudioStreamInfo audio;
    ASSERT_EQ(media_source_get_audio_info(source, 1, &audio), 1);
    EXPECT_EQ(audio.channels, 1);
    // Bit rate is in bits per second.
    EXPECT_EQ(audio.bit_rate, 64000);
    EXPECT_STREQ(audio.decoder_name, "unknown format");

    // Once decoders are attached, decoder_name gives the codec's name in place of the placeholder.
    AVCodecContext* video_codec = open_decoder(source, 0);
    AVCodecContext* audio_codec = open_decoder(source, 1);
    ASSERT_EQ(media_source_get_video_info(source, 0, &video), 1);
    EXPECT_STREQ(video.decoder_name, "mpeg2video");
    ASSERT_EQ(media_source_get_audio_info(source, 1, &audio), 1);
    EXPECT_STREQ(audio.decoder_name, "mp2");

    // After the engine lets a decoder go, the stream reports no decoder again.
    media_source_detach_decoder(source, 1);
    ASSERT_EQ(media_source_get_audio_info(source, 1, &audio), 1);
    EXPECT_STREQ(audio.decoder_name, "unknown format");

    // Missing and unknown pixel formats keep their number and have no name; a zero frame-rate
    // denominator gives a rate that is not finite.
    AVStream* stream = source->format_context->streams[0];
    // -1 is AV_PIX_FMT_NONE and AV_PIX_FMT_NB is one past the last format, so all three values lie
    // outside the named table. The number still passes through unchanged.
    for (int format : {-1, static_cast<int>(AV_PIX_FMT_NB), static_cast<int>(AV_PIX_FMT_NB) + 40}) {
        stream->codecpar->format = format;
        ASSERT_EQ(media_source_get_video_info(source, 0, &video), 1);
        EXPECT_EQ(video.pixel_format, format);
        EXPECT_STREQ(video.pixel_format_name, "unknown format");
    }
    stream->r_frame_rate = AVRational{25, 0};
    ASSERT_EQ(media_source_get_video_info(source, 0, &video), 1);
    EXPECT_FALSE(std::isfinite(video.frame_rate));

    // The source is closed before the contexts are freed, so its registered pointers are dropped
    // before the memory they point to.
    media_source_close(source);
    avcodec_free_context(&video_codec);
    avcodec_free_context(&audio_codec);
}

TEST_F(MediaInfoTest, PixelFormatNamesAreBoundToFormats)
{
    // These display names are not libavutil's own lower-case names, and some use spaces. Each pair
    // is therefore pinned; av_get_pix_fmt_name only labels a failure.
    const struct {
        AVPixelFormat format;
        const char* name;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, "YUV420P"},
        {AV_PIX_FMT_YUYV422, "YUYV422"},
        {AV_PIX_FMT_UYVY422, "UYVY422"},
        {AV_PIX_FMT_BGRA, "BGRA"},
        {AV_PIX_FMT_BGR4_BYTE, "BGR4 BYTE"},
        {AV_PIX_FMT_GRAY8A, "GRAY8A"},
        {AV_PIX_FMT_DXVA2_VLD, "DXVA2_VLD"},
        {AV_PIX_FMT_VAAPI, "VAAPI VLD"},
        {AV_PIX_FMT_YUV422P9LE, "YUV422P9LE"},
        {AV_PIX_FMT_YUV420P10LE, "YUV420P10LE"},
        {AV_PIX_FMT_NV21, "NV21"},
        {AV_PIX_FMT_RGB444BE, "RGB444BE"},
        // Formats the player's table has no name for.
        {AV_PIX_FMT_P010LE, "unknown format"},
        {AV_PIX_FMT_VDPAU, "unknown format"},
        {AV_PIX_FMT_XVMC, "unknown format"},
        {AV_PIX_FMT_NONE, "unknown format"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(pixel_format_display_name(c.format), c.name) << av_get_pix_fmt_name(c.format);

    // 82 names less the eleven whose formats the library has removed.
    int named = 0;
    // Counts every format number below AV_PIX_FMT_NB that has a real name. Adding or losing any
    // name changes the total of 71.
    for (int format = 0; format < AV_PIX_FMT_NB; format++)
        named += std::strcmp(pixel_format_display_name(format), "unknown format") != 0;
    EXPECT_EQ(named, 71);
}

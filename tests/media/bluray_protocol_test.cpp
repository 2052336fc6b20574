// The "bluray" protocol on generated disc folders: title choice, options, handlers, log and
// standard-output lines, and demuxing a title through the custom I/O context.
#include "media/bluray_protocol.h"
#include "tests/common/test_support.h"
#include "tests/media/bluray_test_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libbluray/bluray.h>
}

namespace
{

std::string disc(const char* name)
{
    return "bluray:" + qv_fixture(name);
}

class BlurayProtocol : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        quiet_disc_library();
    }
};

struct IoDeleter {
    void operator()(AVIOContext* io) const
    {
        bluray_io_free(io);
    }
};
using IoPtr = std::unique_ptr<AVIOContext, IoDeleter>;

// The titles libbluray lists (its order follows the folder, not the names), as the protocol's
// per-title lines give them: playlist number and whole seconds.
struct ListedTitle {
    int playlist;
    int seconds;
};

std::vector<ListedTitle> listed_titles(const std::string& folder)
{
    std::vector<ListedTitle> titles;
    BLURAY* bd = bd_open(folder.c_str(), nullptr);
    if (bd == nullptr)
        return titles;
    uint32_t n = bd_get_titles(bd, TITLES_RELEVANT, 180);
    for (uint32_t i = 0; i < n; i++) {
        BLURAY_TITLE_INFO* info = bd_get_title_info(bd, i, 0);
        titles.push_back({static_cast<int>(info->playlist), static_cast<int>(info->duration / 90000)});
        bd_free_title_info(info);
    }
    bd_close(bd);
    return titles;
}

TEST_F(BlurayProtocol, OpensTheOnlyLongTitleAndSaysSo)
{
    LogCapture log;
    StdoutCapture out;
    IoPtr io(bluray_io_create(disc("bluray_main").c_str()));
    out.restore();
    ASSERT_NE(io, nullptr);

    // The 120 s playlist is below the 180 s limit and is not listed.
    EXPECT_TRUE(log.has(AV_LOG_INFO, "bluray", "1 usable playlists:\n"));
    EXPECT_TRUE(log.has(AV_LOG_INFO, "", "playlist 00001.mpls (0:03:12)\n"));
    EXPECT_TRUE(log.has(AV_LOG_INFO, "bluray", "selected 00001.mpls\n"));
    EXPECT_EQ(out.text(), "title=0, angle=0, chapter=1\n");

    BlurayProtocolContext* bd = bluray_io_protocol(io.get());
    ASSERT_NE(bd, nullptr);
    EXPECT_EQ(bd->playlist, 1);
    EXPECT_EQ(bd->title, 0);
    EXPECT_EQ(bd->angle, 0);
    EXPECT_EQ(bd->chapter, 1);
}

// Titles of 5400, 7200 and 7200 s: the first of the two longest is chosen, whatever order the
// folder gives them, and each is reported as h:mm:ss.
TEST_F(BlurayProtocol, ChoosesTheFirstOfTheLongestTitles)
{
    std::vector<ListedTitle> titles = listed_titles(qv_fixture("bluray_lengths"));
    ASSERT_EQ(titles.size(), 3u);
    int expected_title = -1;
    for (int i = 0; i < 3; i++)
        if (titles[i].seconds == 7200 && expected_title < 0)
            expected_title = i;

    LogCapture log;
    StdoutCapture out;
    IoPtr io(bluray_io_create(disc("bluray_lengths").c_str()));
    out.restore();
    ASSERT_NE(io, nullptr);

    EXPECT_TRUE(log.has(AV_LOG_INFO, "bluray", "3 usable playlists:\n"));
    std::vector<std::string> lines = log.texts_of("playlist ");
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; i++) {
        char expected[64];
        snprintf(expected, sizeof expected, "playlist %05d.mpls (%s)\n", titles[i].playlist,
                 titles[i].seconds == 5400 ? "1:30:00" : "2:00:00");
        EXPECT_EQ(lines[i], expected);
    }
    char selected[32];
    snprintf(selected, sizeof selected, "selected %05d.mpls\n", titles[expected_title].playlist);
    EXPECT_TRUE(log.has(AV_LOG_INFO, "bluray", selected));
    EXPECT_EQ(out.text(), "title=" + std::to_string(expected_title) + ", angle=0, chapter=1\n");
    EXPECT_EQ(bluray_io_protocol(io.get())->title, expected_title);
    EXPECT_EQ(bluray_io_protocol(io.get())->playlist, titles[expected_title].playlist);
}

struct RefusedDisc {
    const char* locator; // after "bluray:", a fixture name, or a literal path when it begins with '/'
    int level;
    const char* line;
};

// Every refusal is logged with its own line, gives no I/O context and leaves nothing open
// (the sanitizer build checks the last part).
TEST_F(BlurayProtocol, RefusesWhatItCannotPlay)
{
    const RefusedDisc cases[] = {
        {"bluray_nodisc", AV_LOG_ERROR, "bd_open() failed\n"},
        {"/nonexistent/qv-no-such-folder", AV_LOG_ERROR, "bd_open() failed\n"},
        {"", AV_LOG_ERROR, "bd_open() failed\n"},
        {"bluray_short", AV_LOG_INFO, "0 usable playlists:\n"},
        {"bluray_bad_playlist", AV_LOG_INFO, "0 usable playlists:\n"},
        // Out-of-range references would crash libbluray's title information: refused before.
        {"bluray_bad_clip", AV_LOG_ERROR, "damaged playlist or clip information\n"},
        {"bluray_bad_entry_point", AV_LOG_ERROR, "damaged playlist or clip information\n"},
        {"bluray_bad_mark", AV_LOG_ERROR, "damaged playlist or clip information\n"},
    };
    for (const RefusedDisc& c : cases) {
        SCOPED_TRACE(c.locator);
        std::string locator = "bluray:";
        if (c.locator[0] == '/' || c.locator[0] == '\0')
            locator += c.locator;
        else
            locator += qv_fixture(c.locator);
        LogCapture log;
        StdoutCapture out;
        IoPtr io(bluray_io_create(locator.c_str()));
        out.restore();
        EXPECT_EQ(io, nullptr);
        EXPECT_TRUE(log.has(c.level, "bluray", c.line));
        EXPECT_EQ(out.text(), "");
    }

    EXPECT_EQ(bluray_io_create(nullptr), nullptr);
    bluray_io_free(nullptr);
}

TEST_F(BlurayProtocol, HandlerOpenFailureLeavesNoDisc)
{
    BlurayProtocolContext* bd = bluray_protocol_alloc();
    ASSERT_NE(bd, nullptr);
    LogCapture log;
    EXPECT_EQ(bluray_protocol_open(bd, disc("bluray_short").c_str(), 0), AVERROR(EIO));
    EXPECT_EQ(bd->disc, nullptr);
    // A locator without the prefix is taken whole as the folder.
    EXPECT_EQ(bluray_protocol_open(bd, qv_fixture("bluray_short").c_str(), 0), AVERROR(EIO));
    EXPECT_EQ(bd->disc, nullptr);
    EXPECT_EQ(log.texts_of("0 usable playlists").size(), 2u);

    unsigned char buffer[16];
    EXPECT_EQ(bluray_protocol_read(bd, buffer, sizeof buffer), AVERROR(EFAULT));
    EXPECT_EQ(bluray_protocol_seek(bd, 0, SEEK_SET), AVERROR(EFAULT));
    EXPECT_EQ(bluray_protocol_read(nullptr, buffer, sizeof buffer), AVERROR(EFAULT));
    EXPECT_EQ(bluray_protocol_seek(nullptr, 0, AVSEEK_SIZE), AVERROR(EFAULT));
    EXPECT_EQ(bluray_protocol_close(bd), 0);
    EXPECT_EQ(bluray_protocol_close(nullptr), 0);
    bluray_protocol_free(&bd);
    EXPECT_EQ(bd, nullptr);
    bluray_protocol_free(nullptr);
}

struct OptionCase {
    const char* name;
    int64_t value;
    bool accepted;
};

TEST_F(BlurayProtocol, OptionsHaveTheirDefaultsAndRanges)
{
    BlurayProtocolContext* bd = bluray_protocol_alloc();
    ASSERT_NE(bd, nullptr);
    EXPECT_STREQ(bd->av_class->class_name, "bluray");
    EXPECT_EQ(bd->playlist, -1);
    EXPECT_EQ(bd->angle, 0);
    EXPECT_EQ(bd->chapter, 1);
    EXPECT_EQ(bd->disc, nullptr);
    EXPECT_EQ(bd->title, 0);

    const OptionCase cases[] = {
        {"playlist", -1, true},      {"playlist", 99999, true}, {"playlist", -2, false},
        {"playlist", 100000, false}, {"angle", 0, true},        {"angle", 254, true},
        {"angle", -1, false},        {"angle", 255, false},     {"chapter", 1, true},
        {"chapter", 65534, true},    {"chapter", 0, false},     {"chapter", 65535, false},
    };
    LogCapture log; // the option code reports values out of range
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.value));
        EXPECT_EQ(av_opt_set_int(bd, c.name, c.value, 0) >= 0, c.accepted);
        int64_t now = 0;
        ASSERT_GE(av_opt_get_int(bd, c.name, 0, &now), 0);
        if (c.accepted) {
            EXPECT_EQ(now, c.value);
        }
    }
    EXPECT_LT(av_opt_set_int(bd, "title", 1, 0), 0); // not an option
    bluray_protocol_free(&bd);
}

TEST_F(BlurayProtocol, OptionsGivenByNameReachTheDisc)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "chapter", "3", 0);
    av_dict_set(&options, "angle", "2", 0);
    av_dict_set(&options, "other", "x", 0);
    LogCapture log;
    StdoutCapture out;
    IoPtr io(bluray_io_create_with_options(disc("bluray_main").c_str(), &options));
    out.restore();
    ASSERT_NE(io, nullptr);
    // The disc has one angle: asking for another is not reported and playback goes on.
    EXPECT_EQ(out.text(), "title=0, angle=2, chapter=3\n");
    // The options it knows are taken; the others stay for the caller.
    EXPECT_EQ(av_dict_count(options), 1);
    EXPECT_NE(av_dict_get(options, "other", nullptr, 0), nullptr);
    // "playlist" is never used to choose: it reports the chosen one.
    EXPECT_EQ(bluray_io_protocol(io.get())->playlist, 1);
    av_dict_free(&options);

    // Reading starts at the third chapter: the third clip, whose stream starts near 300 s.
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io.get();
    format->correct_ts_overflow = 0;
    ASSERT_EQ(avformat_open_input(&format, disc("bluray_main").c_str(), nullptr, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    ASSERT_GE(av_read_frame(format, packet), 0);
    AVRational tb = format->streams[packet->stream_index]->time_base;
    double seconds = packet->dts * av_q2d(tb);
    EXPECT_GT(seconds, 300.0);
    EXPECT_LT(seconds, 305.0);
    av_packet_free(&packet);
    avformat_close_input(&format);

    // A value out of range fails the open.
    av_dict_set(&options, "chapter", "0", 0);
    EXPECT_EQ(bluray_io_create_with_options(disc("bluray_main").c_str(), &options), nullptr);
    av_dict_free(&options);
    av_dict_set(&options, "angle", "many", 0);
    EXPECT_EQ(bluray_io_create_with_options(disc("bluray_main").c_str(), &options), nullptr);
    av_dict_free(&options);
}

TEST_F(BlurayProtocol, SeekHandlerModes)
{
    IoPtr io(bluray_io_create(disc("bluray_main").c_str()));
    ASSERT_NE(io, nullptr);
    BlurayProtocolContext* bd = bluray_io_protocol(io.get());
    ASSERT_NE(bd, nullptr);
    const int64_t size = static_cast<int64_t>(bd_get_title_size(bd->disc));
    ASSERT_GT(size, 0);

    LogCapture log;
    StdoutCapture out;
    EXPECT_EQ(bluray_protocol_seek(bd, 0, AVSEEK_SIZE), size);
    EXPECT_EQ(bluray_protocol_seek(bd, 0, SEEK_SET), 0);
    // Every mode takes the position as absolute; libbluray snaps back to an entry point.
    int64_t landed = bluray_protocol_seek(bd, 500000, SEEK_CUR);
    EXPECT_LE(landed, 500000);
    EXPECT_GT(landed, 300000);
    EXPECT_EQ(bluray_protocol_seek(bd, 500000, SEEK_END), landed);
    EXPECT_EQ(bluray_protocol_seek(bd, 0, 3), AVERROR(EINVAL));
    EXPECT_EQ(bluray_protocol_seek(bd, 0, -1), AVERROR(EINVAL));
    out.restore();
    char expected[256];
    snprintf(expected, sizeof expected, "title size = %d\nseek/1000 = 0\nseek/1000 = 500\nseek/1000 = 500\n",
             static_cast<int>(size / 90000));
    EXPECT_EQ(out.text(), expected);
    EXPECT_TRUE(log.has(AV_LOG_ERROR, "bluray", "Unsupported whence operation 3\n"));
    EXPECT_TRUE(log.has(AV_LOG_ERROR, "bluray", "Unsupported whence operation -1\n"));
}

TEST_F(BlurayProtocol, ReadHandlerGivesTheWholeTitleThenZero)
{
    IoPtr io(bluray_io_create(disc("bluray_main").c_str()));
    ASSERT_NE(io, nullptr);
    BlurayProtocolContext* bd = bluray_io_protocol(io.get());
    const int64_t size = static_cast<int64_t>(bd_get_title_size(bd->disc));

    StdoutCapture out;
    std::vector<unsigned char> buffer(6144 * 8);
    int64_t total = 0;
    int result;
    while ((result = bluray_protocol_read(bd, buffer.data(), static_cast<int>(buffer.size()))) > 0)
        total += result;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(total, size);
    // A read of nothing is not a failure.
    EXPECT_EQ(bluray_protocol_read(bd, buffer.data(), 0), 0);
    out.restore();
    EXPECT_EQ(out.text(), "bd_read fail\n");

    // Through the I/O context the end is AVERROR_EOF, which ends the demuxer's input.
    unsigned char byte;
    EXPECT_EQ(avio_read(io.get(), &byte, 1), AVERROR_EOF);
    EXPECT_TRUE(avio_feof(io.get()));
}

struct DemuxCount {
    int video = 0;
    int audio = 0;
    int audio_without_position = 0;
    std::vector<int64_t> video_dts; // stream ticks
    int end = 0;                    // the read result that ended the loop, or one of these:
    static constexpr int OPEN_FAILED = -1000000;
    static constexpr int LOCATOR_CHANGED = -1000001;
};

DemuxCount demux_all(const std::string& locator, AVIOContext* io)
{
    DemuxCount count;
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    format->correct_ts_overflow = 0;
    if (avformat_open_input(&format, locator.c_str(), nullptr, nullptr) < 0) {
        count.end = DemuxCount::OPEN_FAILED;
        return count;
    }
    avformat_find_stream_info(format, nullptr);
    AVPacket* packet = av_packet_alloc();
    while ((count.end = av_read_frame(format, packet)) >= 0) {
        AVMediaType type = format->streams[packet->stream_index]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) {
            count.video++;
            count.video_dts.push_back(packet->dts);
        } else if (type == AVMEDIA_TYPE_AUDIO) {
            count.audio++;
            if (packet->pos < 0)
                count.audio_without_position++;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // The locator stays "bluray:..." in the demuxer context.
    if (std::string(format->url) != locator)
        count.end = DemuxCount::LOCATOR_CHANGED;
    avformat_close_input(&format);
    return count;
}

// The demuxer reads the whole title through the custom I/O: three clips of 128 pictures
// each, with each clip's own timestamps (the title's timeline is the media source's work).
TEST_F(BlurayProtocol, DemuxerReadsTheTitleThroughCustomIo)
{
    StdoutCapture out;
    IoPtr io(bluray_io_create(disc("bluray_main").c_str()));
    ASSERT_NE(io, nullptr);
    DemuxCount count = demux_all(disc("bluray_main"), io.get());
    out.restore();
    EXPECT_EQ(count.end, AVERROR_EOF);
    EXPECT_EQ(count.video, 3 * 128);
    EXPECT_GT(count.audio, 3 * 64 * 20);
    // Sound packets with and without byte positions both reach the reader.
    EXPECT_GT(count.audio_without_position, 0);
    EXPECT_LT(count.audio_without_position, count.audio);
    ASSERT_EQ(count.video_dts.size(), 384u);
    // Clip bases: decoding starts at 90000.9 s, then 1000.9 s, then 300.9 s, at 90 kHz; no
    // 2^33 is added to the later, smaller ones.
    EXPECT_EQ(count.video_dts[0], 8100081000);
    EXPECT_EQ(count.video_dts[128], 90081000);
    EXPECT_EQ(count.video_dts[256], 27081000);
    // The end of the title is reported, once per read the demuxer tries there.
    EXPECT_GE(count_lines(out.text(), "bd_read fail"), 1);
}

// Damaged streams end the input; nothing hangs or crashes.
TEST_F(BlurayProtocol, DamagedStreamsEndTheInput)
{
    for (const char* name : {"bluray_truncated", "bluray_missing_stream"}) {
        SCOPED_TRACE(name);
        StdoutCapture out;
        IoPtr io(bluray_io_create(disc(name).c_str()));
        ASSERT_NE(io, nullptr);
        DemuxCount count = demux_all(disc(name), io.get());
        out.restore();
        EXPECT_LT(count.end, 0);
        EXPECT_NE(count.end, DemuxCount::OPEN_FAILED);
        EXPECT_NE(count.end, DemuxCount::LOCATOR_CHANGED);
        EXPECT_GE(count.video, 128); // the first clip is whole
        EXPECT_LT(count.video, 3 * 128);
    }
}

} // namespace

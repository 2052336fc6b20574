/*
 * Tests opening, reading and closing media sources, and the facts a source derives from its
 * demuxer. media_source_open and its variants accept a file path, a file: or network URL, or a
 * lower-case bluray: locator, and return null on the failures shown here. media_source_read fills
 * packets until the input ends. A source also keeps its start time in start_us, a duration
 * estimate, and a table of decoders indexed like the stream table. Many tests open a fixture and
 * then write the demuxer's context or stream fields directly, so the next query reflects the
 * edited values. Every non-disc fixture leaves the disc fields zero.
 */
#include "media/media_library.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "tests/common/loopback_http_server.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

static std::string media(const char* name)
{
    return qv_fixture(std::string("media_source/") + name);
}

class MediaSourceTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        media_libraries_init(1, 1);
    }
};

// Reads a source to its end; fails the test when the input does not end.
static int read_to_end(MediaSource* source)
{
    AVPacket* packet = packet_alloc();
    int count = 0;
    while (count < 100000 && media_source_read(source, packet)) {
        // Each packet is released before the next read reuses it.
        packet_release(packet);
        count++;
    }
    packet_free(packet);
    EXPECT_LT(count, 100000);
    return count;
}

TEST_F(MediaSourceTest, OpensFilesOfEveryFixtureContainer)
{
    for (const char* name : {"av.mkv", "av.ts", "languages.mkv", "timecode.mov", "many_audio.ts"}) {
        MediaSource* source = media_source_open(media(name).c_str());
        ASSERT_NE(source, nullptr) << name;
        EXPECT_NE(source->format_context, nullptr);
        EXPECT_EQ(source->is_bluray, 0);
        // No fixture is a disc, so every disc field stays zero. start_us is 0 right after opening.
        EXPECT_EQ(source->start_us.load(), 0);
        EXPECT_EQ(source->title_duration_us, 0);
        EXPECT_EQ(source->title_bytes, 0);
        EXPECT_EQ(source->clip_count, 0);
        EXPECT_EQ(source->bluray_io, nullptr);
        // Closing a real source returns 1; closing null also returns 1, as NullSourcesAreRefused
        // checks.
        EXPECT_EQ(media_source_close(source), 1);
    }
}

TEST_F(MediaSourceTest, BadLocatorsFailCleanlyAndPromptly)
{
    // A 1023-character path: five characters of "/tmp/" plus 1018 x's.
    const std::string long_path = "/tmp/" + std::string(1018, 'x');
    ASSERT_EQ(long_path.size(), 1023u);
    std::string long_folders = "/tmp";
    // Appends eight-character folder names while one more still fits. The loop stops at 1020
    // characters, and three y's make 1023.
    while (long_folders.size() + 8 < 1023)
        long_folders += "/abcdefg";
    long_folders.resize(1023, 'y');
    const std::string locators[] = {
        "",
        media("missing.mkv"),
        media("folder.mkv"),
        media("empty.mp4"),
        media("truncated_header.mkv"),
        "nosuchscheme://host/file.mkv",
        "http://127.0.0.1:1/video.mkv",
        "tcp://127.0.0.1:1",
        long_path,
        long_folders,
        // A disc locator on folders the disc library cannot open.
        "bluray:" + media("folder.mkv"),
        "bluray:/nonexistent/disc",
        "bluray:",
        // Not a disc locator: no protocol of that name.
        "BLURAY:" + media("av.mkv"),
    };
    for (const std::string& locator : locators) {
        // Each open is timed, so a locator that hangs fails instead of passing late.
        const auto started = std::chrono::steady_clock::now();
        MediaSource* source = media_source_open(locator.c_str());
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(source, nullptr) << locator.substr(0, 80);
        // media_source_close accepts the null that a failed open returns.
        media_source_close(source);
        // Generous: a loaded machine is slow, a hang is not.
        EXPECT_LT(seconds, 20.0) << locator.substr(0, 80);
    }
    // A null locator is refused rather than dereferenced.
    EXPECT_EQ(media_source_open(nullptr), nullptr);
}

TEST_F(MediaSourceTest, DamagedFilesReadToTheirEnd)
{
    // Each either refuses to open or reads packets until the input ends, never crashing.
    for (const char* name :
         {"truncated.ts", "truncated.mkv", "flipped.ts", "flipped.mkv", "random.mp4", "random.mkv"}) {
        MediaSource* source = media_source_open(media(name).c_str());
        if (source == nullptr)
            continue;
        read_to_end(source);
        TimeMs start = 0;
        media_source_get_start_time(source, &start);
        // Start time and duration are asked of a source already read to its end, only to run them
        // on damaged input; their values are not checked.
        media_source_get_duration(source);
        media_source_close(source);
    }
    // The truncated transport stream and Matroska file still hold readable packets.
    for (const char* name : {"truncated.ts", "truncated.mkv", "flipped.ts"}) {
        MediaSource* source = media_source_open(media(name).c_str());
        ASSERT_NE(source, nullptr) << name;
        // More than ten packets shows that reading went on past the damage instead of stopping at
        // once.
        EXPECT_GT(read_to_end(source), 10) << name;
        media_source_close(source);
    }
}

TEST_F(MediaSourceTest, OnlyTheExactLowerCasePrefixMakesADisc)
{
    // "bluray" without the colon is an ordinary relative path.
    const std::string dir = qv_make_temp_dir("prefix");
    ASSERT_FALSE(dir.empty());
    const std::string link = dir + "/bluray-av.mkv";
    // A symlink whose name starts like a disc locator but has no colon points at a real fixture.
    ASSERT_EQ(symlink(media("av.mkv").c_str(), link.c_str()), 0);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    // A relative name needs the temporary folder as the working directory. The previous directory
    // is restored before any assertion can end the test early.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    MediaSource* source = media_source_open("bluray-av.mkv");
    EXPECT_EQ(chdir(previous), 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->is_bluray, 0);
    media_source_close(source);
    qv_remove_tree(dir);
}

// Whether a read may wait on its input: only then is the player's reader parked inside one.
TEST_F(MediaSourceTest, AReadCanWaitOnANetworkOrAPipeButNotOnARegularFile)
{
    const std::string file = media("av.mkv");
    struct Case {
        std::string name;
        int32_t kind;
        int expected;
    };
    LoopbackHttpServer server;
    server.add_file_from_disk("/av.mkv", file);
    // Local paths, file: URLs and the disc fixture cannot make a read wait; only the HTTP source
    // can.
    const Case cases[] = {
        {file, MEDIA_OPEN_LOCATOR, 0},
        {"file:" + file, MEDIA_OPEN_LOCATOR, 0},
        {file, MEDIA_OPEN_LOCAL_FILE, 0},
        {"bluray:" + qv_fixture("bluray_main"), MEDIA_OPEN_LOCATOR, 0},
        {server.url("/av.mkv"), MEDIA_OPEN_LOCATOR, 1},
    };
    for (const Case& c : cases) {
        MediaSource* source = media_source_open_as(c.name.c_str(), c.kind, nullptr, nullptr);
        ASSERT_NE(source, nullptr) << c.name;
        EXPECT_EQ(media_source_reads_can_wait(source), c.expected) << c.name;
        media_source_close(source);
    }

    // A named pipe, fed the same file by another thread. A writer whose reader went early gets
    // an error, not the signal that would end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string folder = qv_make_temp_dir("pipe");
    const std::string pipe = folder + "/av.mkv";
    // The writer's open of the pipe for writing blocks until the source opens it for reading.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
        FILE* in = std::fopen(file.c_str(), "rb");
        const int out = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        char chunk[65536];
        size_t n = 0;
        // Copies in 64 KiB chunks and stops at end of file, on a short or failed write, or when
        // either end failed to open.
        while (in != nullptr && out >= 0 && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0 &&
               write(out, chunk, n) == (ssize_t)n) {
        }
        if (in != nullptr)
            std::fclose(in);
        if (out >= 0)
            close(out);
    });
    MediaSource* source = media_source_open_as(pipe.c_str(), MEDIA_OPEN_LOCAL_FILE, nullptr, nullptr);
    EXPECT_NE(source, nullptr);
    // A pipe opened as a local file still counts as able to wait, unlike a regular file.
    EXPECT_EQ(media_source_reads_can_wait(source), 1);
    if (source != nullptr) {
        read_to_end(source);
    } else {
        // A writer still waiting for a reader is let through.
        const int release = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (release >= 0)
            close(release);
    }
    media_source_close(source);
    // Joined only after close, so the writer sees its reader leave and finishes.
    writer.join();
    qv_remove_tree(folder);
    EXPECT_EQ(media_source_reads_can_wait(nullptr), 0);
}

TEST_F(MediaSourceTest, NullSourcesAreRefused)
{
    TimeMs start = 99;
    EXPECT_EQ(media_source_get_start_time(nullptr, &start), 0);
    // A refused start-time query still writes 0 to its output.
    EXPECT_EQ(start, 0);
    EXPECT_EQ(media_source_compute_duration(nullptr), 0);
    EXPECT_EQ(media_source_get_duration(nullptr), 0);
    EXPECT_EQ(media_source_close(nullptr), 1);
    media_free(nullptr);
}

struct StartCase {
    // Start times are in units of their stream's time base; expected is in milliseconds.
    int64_t video_start;
    AVRational video_base;
    int64_t audio_start;
    AVRational audio_base;
    TimeMs expected;
};

TEST_F(MediaSourceTest, StartTimeIsTheEarliestAudioOrVideoStart)
{
    MediaSource* source = media_source_open(media("av.ts").c_str());
    ASSERT_NE(source, nullptr);
    TimeMs start = 0;
    ASSERT_EQ(media_source_get_start_time(source, &start), 1);
    // The transport stream muxer starts its clock at 1.4 s.
    EXPECT_GE(start, 1000);
    EXPECT_LE(start, 2000);
    // start_us holds the same start in microseconds.
    EXPECT_EQ(source->start_us.load(), start * 1000);

    AVStream* video = source->format_context->streams[0];
    AVStream* audio = source->format_context->streams[1];
    ASSERT_EQ(video->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
    ASSERT_EQ(audio->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
    // Worked values: 90000 at 1/90000 is 1000 ms and 450000 is 5000 ms, so 1000 wins. 900 at
    // 1/1000 is 900 ms and 44100 at 1/44100 is 1000 ms, so 900 wins. -90 at 1/90000 gives -1 ms.
    const StartCase cases[] = {
        {90000, {1, 90000}, AV_NOPTS_VALUE, {1, 90000}, 0}, // a missing start counts as 0
        {90000, {1, 90000}, 450000, {1, 90000}, 1000},
        {900, {1, 1000}, 44100, {1, 44100}, 900},
        {90000, {0, 1}, 450000, {1, 90000}, 0}, // a zero time base gives 0
        {90000, {1, 0}, 450000, {1, 90000}, 0},
        {-90, {1, 90000}, 450000, {1, 90000}, -1},
        // Beyond what 32 bits of milliseconds hold: saturates, never wraps.
        {INT64_C(1) << 50, {1, 1000}, INT64_C(1) << 50, {1, 1000}, INT32_MAX},
    };
    for (const StartCase& c : cases) {
        video->start_time = c.video_start;
        video->time_base = c.video_base;
        audio->start_time = c.audio_start;
        audio->time_base = c.audio_base;
        // Seeding 77 shows that each call writes its result rather than leaving the old value.
        start = 77;
        ASSERT_EQ(media_source_get_start_time(source, &start), 1);
        EXPECT_EQ(start, c.expected) << c.video_start << " " << c.audio_start;
        EXPECT_EQ(source->start_us.load(), c.expected * 1000);
    }

    // Streams of other kinds are passed over; without audio and video the result is the
    // largest value and the remembered start stays as it was.
    video->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    audio->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    const TimeUs remembered = source->start_us.load();
    ASSERT_EQ(media_source_get_start_time(source, &start), 1);
    EXPECT_EQ(start, INT64_MAX);
    EXPECT_EQ(source->start_us.load(), remembered);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    media_source_close(source);
}

static void set_url(AVFormatContext* context, const std::string& url)
{
    // Replaces the demuxer's URL and frees the old string, because the duration fallback looks up
    // the file size through this URL.
    av_free(context->url);
    context->url = av_strdup(url.c_str());
}

TEST_F(MediaSourceTest, DurationFallsBackToEstimates)
{
    MediaSource* source = media_source_open(media("av.mkv").c_str());
    ASSERT_NE(source, nullptr);
    AVFormatContext* context = source->format_context;
    // av.mkv lasts about four seconds, and durations are in microseconds.
    EXPECT_GT(media_source_get_duration(source), 3900000);
    EXPECT_LT(media_source_get_duration(source), 4100000);

    // A local file of exactly 1,000,000 bytes.
    const std::string dir = qv_make_temp_dir("duration");
    const std::string sized = dir + "/sized.bin";
    const int fd = open(sized.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate gives the file its size without writing data.
    ASSERT_EQ(ftruncate(fd, 1000000), 0);
    close(fd);

    // Without a container duration, a positive sum of bit rates gives file bits divided by the
    // sum: 1,000,000 × 8 / 800,000 = 10 s = 10,000,000 µs. The result is 0 when the size cannot be
    // read, and 5,000,000 µs whenever the sum is 0 or less, whatever the URL.
    const struct {
        int64_t duration;
        int64_t video_rate, audio_rate;
        std::string url;
        TimeUs expected;
    } cases[] = {
        {0, 500000, 300000, sized, 0}, // a container duration of 0 stays 0
        {12345, 0, 0, sized, 12345},
        {AV_NOPTS_VALUE, 500000, 300000, sized, 10000000},               // 1,000,000 bytes at 800,000 b/s
        {AV_NOPTS_VALUE, 500000, 300000, "http://example.com/a.mkv", 0}, // no file status for URLs
        {AV_NOPTS_VALUE, 500000, 300000, dir + "/gone.mkv", 0},
        {AV_NOPTS_VALUE, 0, 0, "http://example.com/a.mkv", 5000000}, // nothing to estimate from
        {AV_NOPTS_VALUE, 0, 0, sized, 5000000},
        {AV_NOPTS_VALUE, 500000, -600000, sized, 5000000}, // a sum of 0 or less
    };
    for (const auto& c : cases) {
        context->duration = c.duration;
        context->streams[0]->codecpar->bit_rate = c.video_rate;
        context->streams[1]->codecpar->bit_rate = c.audio_rate;
        set_url(context, c.url);
        // Both queries must agree after each edit, so get_duration gives no stale value.
        EXPECT_EQ(media_source_compute_duration(source), c.expected) << c.duration << " " << c.url;
        EXPECT_EQ(media_source_get_duration(source), c.expected);
    }
    media_source_close(source);
    qv_remove_tree(dir);
}

TEST_F(MediaSourceTest, DecoderTableFollowsTheStreamTable)
{
    MediaSource* source = media_source_open(media("av.mkv").c_str());
    ASSERT_NE(source, nullptr);
    // An unopened context is enough for registering; it never decodes anything here.
    AVCodecContext* codec = avcodec_alloc_context3(nullptr);
    ASSERT_NE(codec, nullptr);

    EXPECT_EQ(media_source_decoder(source, 0), nullptr);
    // Attach returns 0 for a negative or out-of-range index, a null codec and a null source.
    EXPECT_EQ(media_source_attach_decoder(source, -1, codec), 0);
    EXPECT_EQ(media_source_attach_decoder(source, 2, codec), 0); // two streams
    EXPECT_EQ(media_source_attach_decoder(source, 0, nullptr), 0);
    EXPECT_EQ(media_source_attach_decoder(nullptr, 0, codec), 0);
    ASSERT_EQ(media_source_attach_decoder(source, 1, codec), 1);
    EXPECT_EQ(media_source_decoder(source, 1), codec);
    EXPECT_EQ(media_source_decoder(source, 0), nullptr);
    EXPECT_EQ(media_source_decoder(source, 2), nullptr);
    EXPECT_EQ(media_source_decoder(source, -1), nullptr);

    // A stream that appears while reading can take a decoder too.
    AVStream* added = avformat_new_stream(source->format_context, nullptr);
    ASSERT_NE(added, nullptr);
    // The new stream's index is 2, which was refused above, so the decoder table must grow with
    // the stream table.
    ASSERT_EQ(media_source_attach_decoder(source, added->index, codec), 1);
    EXPECT_EQ(media_source_decoder(source, added->index), codec);
    // Growing the table keeps the entry already registered for stream 1.
    EXPECT_EQ(media_source_decoder(source, 1), codec);

    media_source_detach_decoder(source, 1);
    // Detaching an index past the table, or from a null source, does nothing.
    media_source_detach_decoder(source, 99);
    media_source_detach_decoder(nullptr, 0);
    EXPECT_EQ(media_source_decoder(source, 1), nullptr);
    EXPECT_EQ(media_source_decoder(nullptr, 0), nullptr);
    media_source_close(source);
    // The source is closed before the codec it held is freed.
    avcodec_free_context(&codec);
}

// The interrupt callback governs a disc as it governs any other source: it is asked while the
// disc is probed.
static int count_and_answer(void* opaque)
{
    // calls[0] counts invocations; calls[1] is the answer returned, and 0 lets the operation go
    // on.
    int* calls = static_cast<int*>(opaque);
    calls[0]++;
    return calls[1];
}

TEST_F(MediaSourceTest, ADiscAsksTheInterruptCallback)
{
    const std::string disc = "bluray:" + qv_fixture("bluray_main");
    int go_on[2] = {0, 0};
    MediaSource* source = media_source_open_interruptible(disc.c_str(), count_and_answer, go_on);
    ASSERT_NE(source, nullptr);
    // A count above zero shows that the callback was asked during the disc probe.
    EXPECT_GT(go_on[0], 0);
    media_source_close(source);
}

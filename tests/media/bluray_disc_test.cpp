// Disc playback end to end on generated discs, through media_source_open, media_source_read
// and media_source_seek: the title scan and the protocol choose the same title, packets come
// out on the title's timeline across clip boundaries, and the byte seek corrects itself once.
#include "media/bluray_protocol.h"
#include "media/media_seek.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "tests/common/loopback_http_server.h"
#include "tests/common/test_support.h"
#include "tests/media/bluray_test_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/inotify.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libbluray/bluray.h>
}

namespace
{

std::string disc(const char* name)
{
    return "bluray:" + qv_fixture(name);
}

struct SourceCloser {
    void operator()(MediaSource* source) const
    {
        media_source_close(source);
    }
};
using SourcePtr = std::unique_ptr<MediaSource, SourceCloser>;

struct PacketFreer {
    void operator()(AVPacket* packet) const
    {
        packet_free(packet);
    }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

class BlurayDisc : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        quiet_disc_library();
    }

    // Opens a disc with the protocol's standard-output lines kept out of the test's output.
    static SourcePtr open(const char* name)
    {
        StdoutCapture out;
        return SourcePtr(media_source_open(disc(name).c_str()));
    }
};

struct ReadPacket {
    int32_t kind;
    int32_t key;
    TimeMs time;
    int64_t dts; // stream ticks, as mapped
    int64_t pos;
};

// Reads up to limit packets (all when limit is 0).
std::vector<ReadPacket> read_packets(MediaSource* source, size_t limit = 0)
{
    std::vector<ReadPacket> packets;
    PacketPtr packet(packet_alloc());
    StdoutCapture out; // "bd_read fail" and "read packet err" at the end
    while ((limit == 0 || packets.size() < limit) && media_source_read(source, packet.get())) {
        ReadPacket p{};
        int32_t index = 0;
        packet_get_info(source, packet.get(), &index, &p.kind, &p.key, &p.time);
        p.dts = packet->dts;
        p.pos = packet->pos;
        EXPECT_EQ(packet->pts, packet->dts);
        packets.push_back(p);
        packet_release(packet.get());
    }
    return packets;
}

// The size of the title the protocol plays, from its own disc handle.
int64_t protocol_title_bytes(MediaSource* source)
{
    BlurayProtocolContext* bd = bluray_io_protocol(source->bluray_io);
    return bd != nullptr && bd->disc != nullptr ? static_cast<int64_t>(bd_get_title_size(bd->disc)) : -1;
}

TEST_F(BlurayDisc, OpensTheTitleWithItsClipsDurationAndStart)
{
    SourcePtr source = open("bluray_main");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->is_bluray, 1);
    EXPECT_EQ(std::string(source->format_context->url), disc("bluray_main"));
    // Clips restart their timestamps: no 2^33 wrap correction.
    EXPECT_EQ(source->format_context->correct_ts_overflow, 0);
    EXPECT_EQ(source->title_duration_us, 192000000);
    EXPECT_EQ(media_source_get_duration(source.get()), 192000000);
    ASSERT_EQ(source->clip_count, 3);
    EXPECT_EQ(source->clips[0].start_us, 0);
    EXPECT_EQ(source->clips[1].start_us, 64000000);
    EXPECT_EQ(source->clips[2].start_us, 128000000);
    EXPECT_EQ(source->title_bytes, protocol_title_bytes(source.get()));

    // The start is the earliest start of the streams: the first clip's sound at 90001.39 s.
    TimeMs start = 0;
    ASSERT_EQ(media_source_get_start_time(source.get(), &start), 1);
    EXPECT_GE(start, 90001350);
    EXPECT_LE(start, 90001400);
    EXPECT_EQ(source->start_us.load(), start * 1000);
}

// Titles of 5400, 7200 and 7200 s: the scan and the protocol both take the first of the two
// longest, so the clip table describes the title that is read.
TEST_F(BlurayDisc, ScanAndProtocolChooseTheSameTitle)
{
    SourcePtr source = open("bluray_lengths");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->title_duration_us, 7200000000LL);
    EXPECT_EQ(media_source_get_duration(source.get()), 7200000000LL);
    EXPECT_EQ(source->clip_count, 1);

    BlurayProtocolContext* bd = bluray_io_protocol(source->bluray_io);
    ASSERT_NE(bd, nullptr);
    BLURAY_TITLE_INFO* chosen = bd_get_title_info(bd->disc, static_cast<uint32_t>(bd->title), 0);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->duration, 7200u * 90000);
    EXPECT_EQ(static_cast<int>(chosen->playlist), bd->playlist);
    // The two longest titles' clips differ in size, so the bytes tell which one the scan took.
    EXPECT_EQ(source->title_bytes, static_cast<int64_t>(chosen->clips[0].pkt_count) * 192);
    // No earlier title is as long.
    for (int i = 0; i < bd->title; i++) {
        BLURAY_TITLE_INFO* earlier = bd_get_title_info(bd->disc, static_cast<uint32_t>(i), 0);
        ASSERT_NE(earlier, nullptr);
        EXPECT_LT(earlier->duration, chosen->duration);
        bd_free_title_info(earlier);
    }
    bd_free_title_info(chosen);
}

// A title of 130 clips keeps the starts of its first 128 in the table, while its byte count
// covers all 130, as its duration does, so packets are placed right up to the last clip kept.
TEST_F(BlurayDisc, KeepsTheFirst128Clips)
{
    SourcePtr source = open("bluray_many");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->title_duration_us, 260000000);
    ASSERT_EQ(source->clip_count, 128);
    for (int k = 0; k < 128; k++)
        EXPECT_EQ(source->clips[k].start_us, k * 2000000LL) << k;
    const int64_t all_bytes = protocol_title_bytes(source.get());
    EXPECT_EQ(source->title_bytes, all_bytes);

    // Clips of identical streams are told apart by byte position alone: the first clips'
    // pictures come out 0.5 s apart across the clip boundaries.
    TimeMs start = 0;
    media_source_get_start_time(source.get(), &start);
    std::vector<ReadPacket> packets = read_packets(source.get(), 1000000);
    std::vector<int64_t> video;
    for (const ReadPacket& p : packets)
        if (p.kind == STREAM_VIDEO)
            video.push_back(p.dts);
    ASSERT_GT(video.size(), 4u * 128);
    for (size_t n = 0; n < 4 * 128; n++)
        EXPECT_EQ(video[n], 126000 + static_cast<int64_t>(n) * 45000) << n;
}

// The packets of a title as the demuxer gives them, before any mapping, read through the
// protocol the way the media source reads them.
struct RawPacket {
    AVMediaType type;
    int64_t dts;
};

std::vector<RawPacket> raw_packets(const std::string& locator)
{
    std::vector<RawPacket> packets;
    StdoutCapture out;
    AVIOContext* io = bluray_io_create(locator.c_str());
    if (io == nullptr)
        return packets;
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    format->correct_ts_overflow = 0;
    if (avformat_open_input(&format, locator.c_str(), nullptr, nullptr) == 0) {
        avformat_find_stream_info(format, nullptr);
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            packets.push_back({format->streams[packet->stream_index]->codecpar->codec_type, packet->dts});
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
    }
    bluray_io_free(io);
    return packets;
}

// Checks every packet of one kind against its place on the title's timeline: its own time in
// its clip, plus the clip's start on the title, less the clip's own base (its IN time)
// measured from the first clip's. A stream's packets move to the next clip where its own
// times jump by more than 30 s. Returns the number of packets checked.
size_t expect_title_timeline(const char* name, StreamKind kind)
{
    const std::string locator = disc(name);
    const std::vector<RawPacket> raw = raw_packets(locator);
    SourcePtr source;
    {
        StdoutCapture out;
        source.reset(media_source_open(locator.c_str()));
    }
    EXPECT_NE(source, nullptr);
    if (source == nullptr)
        return 0;
    BlurayProtocolContext* bd = bluray_io_protocol(source->bluray_io);
    BLURAY_TITLE_INFO* title = bd_get_title_info(bd->disc, static_cast<uint32_t>(bd->title), 0);
    std::vector<int64_t> offsets; // 90 kHz
    for (uint32_t k = 0; k < title->clip_count; k++)
        offsets.push_back(static_cast<int64_t>(title->clips[k].start_time + title->clips[0].in_time) -
                          static_cast<int64_t>(title->clips[k].in_time));
    bd_free_title_info(title);

    TimeMs start = 0;
    media_source_get_start_time(source.get(), &start);
    const std::vector<ReadPacket> mapped = read_packets(source.get());
    EXPECT_EQ(mapped.size(), raw.size());
    const AVMediaType type = kind == STREAM_VIDEO ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    size_t clip = 0;
    int64_t previous = NO_TIME;
    size_t checked = 0;
    int mismatches = 0;
    for (size_t i = 0; i < raw.size() && i < mapped.size(); i++) {
        if (raw[i].type != type || raw[i].dts == NO_TIME)
            continue;
        if (previous != NO_TIME && std::llabs(raw[i].dts - previous) > 30 * 90000)
            clip++;
        previous = raw[i].dts;
        if (clip >= offsets.size())
            break;
        checked++;
        const int64_t want = raw[i].dts + offsets[clip];
        if (mapped[i].dts != want && mismatches++ < 5)
            ADD_FAILURE() << name << ": packet " << i << " of clip " << clip << " at byte " << mapped[i].pos
                          << " maps to " << mapped[i].dts << ", not " << want;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(clip + 1, offsets.size()); // every clip was seen
    return checked;
}

// Clips that share one timestamp base: every picture lands on the title's timeline, the
// clip being found from its byte position, across both clip boundaries.
TEST_F(BlurayDisc, PicturesFollowTheTitleTimelineAcrossClips)
{
    EXPECT_EQ(expect_title_timeline("bluray_seek", STREAM_VIDEO), 384u);
}

// Most sound packets come without a byte position; each keeps the clip last chosen instead of
// falling back to the first clip.
TEST_F(BlurayDisc, SoundWithoutPositionsStaysInItsClip)
{
    EXPECT_GT(expect_title_timeline("bluray_seek", STREAM_AUDIO), 5000u);
}

// Clips whose own timestamps start at 90000.9 s, 1000.9 s and 300.9 s share one timeline once
// each clip's base is removed; the middle clip's sound carries positions, the others' not.
TEST_F(BlurayDisc, ClipsWithDifferentBasesShareTheTimeline)
{
    EXPECT_EQ(expect_title_timeline("bluray_main", STREAM_VIDEO), 384u);
    EXPECT_GT(expect_title_timeline("bluray_main", STREAM_AUDIO), 5000u);
}

// The first picture read from where the source is now, in ms on the timeline.
TimeMs first_picture_after(MediaSource* source)
{
    for (const ReadPacket& p : read_packets(source, 400))
        if (p.kind == STREAM_VIDEO)
            return p.time;
    return NO_TIME;
}

// Seeks the source and counts its byte seeks: the media library asks the protocol for the
// title's size at each one ("title size = ..."), and at nothing else while reading.
int seek_and_count_byte_seeks(MediaSource* source, TimeUs position)
{
    StdoutCapture out;
    EXPECT_EQ(media_source_seek(source, 0, position, 1), 1);
    out.restore();
    return count_lines(out.text(), "title size = ");
}

class BlurayDiscSeek : public BlurayDisc
{
  protected:
    void SetUp() override
    {
        BlurayDisc::SetUp();
        source = open("bluray_seek");
        ASSERT_NE(source, nullptr);
        media_source_get_start_time(source.get(), &start);
    }

    // Where an uncorrected byte seek to position lands: the first picture after it.
    TimeMs estimate_lands_at(TimeUs position)
    {
        SourcePtr other = open("bluray_seek");
        other->start_us.store(source->start_us.load());
        const int64_t target =
            static_cast<int64_t>(static_cast<__int128>(other->title_bytes) *
                                 (position - other->start_us.load()) / other->title_duration_us);
        StdoutCapture out;
        av_seek_frame(other->format_context, -1, target, AVSEEK_FLAG_BYTE);
        out.restore();
        return first_picture_after(other.get());
    }

    SourcePtr source;
    TimeMs start = 0;
};

// The middle clip holds two and a half times the bytes a second of the first, so an even
// spread of bytes over time puts 32 s into the title near the end of the first clip. The
// probe packet shows it, and one corrected byte seek follows, toward the target: nearer, yet
// not within a second, as one correction cannot be on an uneven title.
TEST_F(BlurayDiscSeek, CorrectsTheByteEstimateOnce)
{
    const TimeUs position = (start + 32000) * 1000;
    const TimeMs wanted = position / 1000;
    const TimeMs uncorrected = estimate_lands_at(position);
    ASSERT_NE(uncorrected, NO_TIME);
    EXPECT_GT(uncorrected - wanted, 10000);

    EXPECT_EQ(seek_and_count_byte_seeks(source.get(), position), 2);
    const TimeMs landed = first_picture_after(source.get());
    ASSERT_NE(landed, NO_TIME);
    EXPECT_LT(std::llabs(landed - wanted), uncorrected - wanted);
    EXPECT_GT(std::llabs(landed - wanted), 1000);
}

// Where the estimate lands within a second there is no second seek. On this title an even
// spread of bytes meets the real one inside the middle clip.
TEST_F(BlurayDiscSeek, LandingNearTheTargetIsNotCorrected)
{
    // Bytes a second over the whole title, and in the first two clips.
    const double even = source->title_bytes / 192.0;
    BlurayProtocolContext* bd = bluray_io_protocol(source->bluray_io);
    BLURAY_TITLE_INFO* title = bd_get_title_info(bd->disc, static_cast<uint32_t>(bd->title), 0);
    const double first = title->clips[0].pkt_count * 192.0;
    const double middle = title->clips[1].pkt_count * 192.0 / 64.0;
    bd_free_title_info(title);
    const double meet = (first - 64.0 * middle) / (even - middle); // seconds into the title
    ASSERT_GT(meet, 70.0);
    ASSERT_LT(meet, 125.0);

    const TimeUs position = start * 1000 + static_cast<TimeUs>(meet * 1000000);
    EXPECT_EQ(seek_and_count_byte_seeks(source.get(), position), 1);
    const TimeMs landed = first_picture_after(source.get());
    EXPECT_LT(std::llabs(landed - position / 1000), 2500);
}

// A seek whose probe hits the end of the title still succeeds, and reading then ends.
TEST_F(BlurayDiscSeek, SeekToTheEndSucceedsAndReadingEnds)
{
    StdoutCapture out;
    EXPECT_EQ(media_source_seek(source.get(), 0, (start + 191900) * 1000, 1), 1);
    out.restore();
    EXPECT_LT(read_packets(source.get()).size(), 200u);
}

// A copy of a disc folder (its files linked) in `folder`, with every stream file replaced by
// `text` padded with blank lines to a whole aligned unit, as the disc library reads them.
bool copy_disc_with_streams(const char* name, const std::string& folder, std::string text)
{
    namespace fs = std::filesystem;
    const fs::path seed = qv_fixture(name);
    text.resize((text.size() / 6144 + 1) * 6144, '\n');
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(seed, ec)) {
        const fs::path target = fs::path(folder) / fs::relative(entry.path(), seed, ec);
        if (entry.is_directory()) {
            fs::create_directories(target, ec);
        } else if (entry.path().extension() != ".m2ts") {
            fs::create_hard_link(entry.path(), target, ec);
        } else {
            std::ofstream out(target, std::ios::binary);
            out << text;
            if (!out)
                return false;
        }
        if (ec)
            return false;
    }
    return true;
}

// A copied disc folder can hold anything in its stream files: here a DASH manifest, which the
// disc library passes as a transport stream (its first bytes look like one to the library's
// check) and which, probed, would name the media to open. The disc is read as the transport
// stream it must be, so the manifest opens nothing it names, neither a server (one of our own,
// on 127.0.0.1) nor a local file (watched for opens).
TEST_F(BlurayDisc, AStreamFileThatIsAManifestOpensNothingItNames)
{
    LoopbackHttpServer server;
    server.add_file_from_disk("/segment.ts", qv_fixture("media_source/av.ts"));
    const std::string folder = qv_make_temp_dir("disc-manifest");
    ASSERT_FALSE(folder.empty());
    const std::string local = folder + "/segment.ts";
    std::filesystem::copy_file(qv_fixture("media_source/av.ts"), local);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, local.c_str(), IN_OPEN), 0);

    // The comment puts the transport stream's sync byte where the disc library looks for it.
    auto manifest = [](const std::string& media) {
        return "<!--G-->\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
               "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" mediaPresentationDuration=\"PT4S\" "
               "minBufferTime=\"PT1S\"><Period><AdaptationSet mimeType=\"video/mp2t\"><Representation "
               "id=\"1\" bandwidth=\"100000\"><BaseURL>" +
               media + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    };
    const struct {
        const char* names;
        std::string text;
    } cases[] = {
        {"a server", manifest(server.url("/segment.ts"))},
        {"a local file", manifest("file:" + local)},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(cases[i].names);
        // Every stream replaced: whichever title is chosen plays the manifest alone.
        const std::string disc_folder = folder + "/disc" + std::to_string(i);
        ASSERT_TRUE(copy_disc_with_streams("bluray_lengths", disc_folder, cases[i].text));
        const int connections = server.connections();
        StdoutCapture out;
        MediaSource* source = media_source_open(("bluray:" + disc_folder).c_str());
        // Opened or refused: when opened, it is a transport stream.
        if (source != nullptr) {
            EXPECT_STREQ(source->format_context->iformat->name, "mpegts");
            read_packets(source, 50);
        }
        media_source_close(source);
        out.restore();
        EXPECT_EQ(server.connections(), connections) << "the disc reached the server";
        char events[4096];
        EXPECT_LE(read(watch, events, sizeof events), 0) << "the disc opened a local file";
    }
    close(watch);
    qv_remove_tree(folder);
}

// Bad discs fail to open cleanly; damaged streams end the input. Nothing hangs or crashes,
// and nothing stays allocated (the sanitizer build checks that).
TEST_F(BlurayDisc, BadDiscsFailCleanly)
{
    LogCapture log;
    // The last one opens as a disc, but the demuxer finds no stream in its title.
    // bluray_bad_entry_point and bluray_bad_mark crash libbluray's title information unless
    // their out-of-range references are caught first.
    for (const char* name : {"bluray_nodisc", "bluray_short", "bluray_bad_playlist", "bluray_bad_clip",
                             "bluray_garbage", "bluray_bad_entry_point", "bluray_bad_mark"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open(name), nullptr);
    }
    StdoutCapture out;
    EXPECT_EQ(media_source_open("bluray:/nonexistent/qv-no-such-disc"), nullptr);
    EXPECT_EQ(media_source_open("bluray:"), nullptr);
    out.restore();
    EXPECT_EQ(out.text(), "");

    for (const char* name : {"bluray_truncated", "bluray_missing_stream"}) {
        SCOPED_TRACE(name);
        SourcePtr source = open(name);
        ASSERT_NE(source, nullptr);
        std::vector<ReadPacket> packets = read_packets(source.get());
        size_t pictures = 0;
        for (const ReadPacket& p : packets)
            pictures += p.kind == STREAM_VIDEO;
        EXPECT_GE(pictures, 128u);
        EXPECT_LT(pictures, 384u);
    }
}

} // namespace

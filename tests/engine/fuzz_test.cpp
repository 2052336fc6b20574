// Damaged input, mutated from the generated clips and discs: bit flips, cut and repeated
// blocks, truncations and splices, each run through the media layer (open, read, decode,
// convert, blend, seek) and through the engine's reader and video passes. Nothing may crash,
// hang, leak or overflow (the sanitizer build checks the last three).
//
// Two modes:
// - deterministic (always): a few hundred inputs from fixed seeds, in-process, in seconds;
// - long (QV_FUZZ_SECONDS=N): inputs from fresh seeds for N seconds, each in a child process,
//   so that a crash, a sanitizer report, a leak or a hang is caught and its input kept:
//     QV_FUZZ_SECONDS=600 [QV_FUZZ_SEED=S] [QV_FUZZ_SAVE=folder] engine_fuzz_test
//   Failing inputs go to QV_FUZZ_SAVE (default: qv-fuzz-failures under the temporary folder),
//   each as the mutated file (a disc as its folder) with a .txt that says how it was made.
//   A saved input is replayed with QV_FUZZ_REPLAY=path (a file or a disc folder).
#include "engine/player_record.h"
#include "engine/subtitle_stream.h"
#include "engine/video_stream.h"
#include "media/audio_decoder.h"
#include "media/media_info.h"
#include "media/media_library.h"
#include "media/media_seek.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "media/subtitle_decoder.h"
#include "media/video_decoder.h"
#include "output/picture_buffer.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libbluray/log_control.h>
}

namespace fs = std::filesystem;

namespace
{

// Clips of tests/fixtures/fuzz.sh, a few of the decoder fixtures (bitmap subtitles, odd sizes,
// interlacing, a size change) and the engine's clips with times at the ends of 64 bits.
const char* const SEED_CLIPS[] = {
    "fuzz_h264_aac.mp4",
    "fuzz_mpeg4_srt.mkv",
    "fuzz_mpeg2_mp2.ts",
    "fuzz_mjpeg.avi",
    "fuzz_yuyv_flac.nut",
    "fuzz_bgra.nut",
    "fuzz_theora_vorbis.ogv",
    "dec_dvbsub.ts",
    "dec_odd.nut",
    "dec_size_change.ts",
    "dec_interlaced_64x48.mkv",
    "dec_video_dvdsub.mkv",
    "engine_huge_time_base.avi",
    "engine_huge_cluster_time.mkv",
};

// The disc whose navigation files and first stream are mutated; its other files are linked.
const char* const SEED_DISC = "bluray_main";
const char* const DISC_FILES[] = {
    "BDMV/PLAYLIST/00001.mpls", "BDMV/PLAYLIST/00002.mpls", "BDMV/CLIPINF/00001.clpi",
    "BDMV/CLIPINF/00002.clpi",  "BDMV/CLIPINF/00003.clpi",  "BDMV/STREAM/00001.m2ts",
};

// What the inputs reached, to tell a run that exercises the code from one that only fails early.
struct Reach {
    int opened;
    int64_t packets;
    int64_t pictures;
    int players;
};
Reach g_reach;

// Packets read per pass, so that a damaged file that reads forever still ends.
constexpr int READ_LIMIT = 400;

struct Random {
    uint64_t state;
    uint64_t next()
    {
        // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n)
    {
        return n == 0 ? 0 : static_cast<size_t>(next() % n);
    }
};

std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A position, most often among the headers at the start, where damage does the most.
size_t position(Random* rng, size_t size)
{
    if (size == 0)
        return 0;
    if (rng->below(2) == 0)
        return rng->below(size < 4096 ? size : 4096);
    return rng->below(size);
}

// One mutation of `bytes`; `other` is a second seed for splices. Returns its description.
std::string mutate(Random* rng, std::vector<uint8_t>* bytes, const std::vector<uint8_t>& other)
{
    const size_t size = bytes->size();
    char text[160];
    switch (rng->below(6)) {
    case 0: { // bit flips
        const size_t flips = 1 + rng->below(16);
        for (size_t i = 0; i < flips && size > 0; i++)
            (*bytes)[position(rng, size)] ^= static_cast<uint8_t>(1u << rng->below(8));
        snprintf(text, sizeof text, "%zu bit flips", flips);
        return text;
    }
    case 1: { // bytes set to values that parsers trip over
        static const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
        const size_t count = 1 + rng->below(8);
        for (size_t i = 0; i < count && size > 0; i++) {
            const size_t at = position(rng, size);
            const size_t run = 1 + rng->below(4);
            for (size_t k = 0; k < run && at + k < size; k++)
                (*bytes)[at + k] = values[rng->below(sizeof values)];
        }
        snprintf(text, sizeof text, "%zu runs of extreme bytes", count);
        return text;
    }
    case 2: { // a block cut out
        const size_t at = position(rng, size);
        const size_t length = rng->below((size - at) / 4 + 1) + 1;
        bytes->erase(bytes->begin() + static_cast<long>(at),
                     bytes->begin() + static_cast<long>(std::min(size, at + length)));
        snprintf(text, sizeof text, "cut %zu bytes at %zu", length, at);
        return text;
    }
    case 3: { // a block repeated
        const size_t at = position(rng, size);
        const size_t length = std::min(size - at, rng->below(4096) + 1);
        const size_t times = 1 + rng->below(4);
        std::vector<uint8_t> block(bytes->begin() + static_cast<long>(at),
                                   bytes->begin() + static_cast<long>(at + length));
        for (size_t t = 0; t < times; t++)
            bytes->insert(bytes->begin() + static_cast<long>(at), block.begin(), block.end());
        snprintf(text, sizeof text, "%zu bytes at %zu repeated %zu times", length, at, times);
        return text;
    }
    case 4: { // truncated
        const size_t keep = rng->below(2) == 0 ? rng->below(size < 512 ? size : 512) : rng->below(size);
        bytes->resize(keep);
        snprintf(text, sizeof text, "truncated to %zu bytes", keep);
        return text;
    }
    default: { // the start of this one spliced onto the rest of another
        const size_t head = rng->below(size + 1);
        const size_t from = rng->below(other.size() + 1);
        bytes->resize(head);
        bytes->insert(bytes->end(), other.begin() + static_cast<long>(from), other.end());
        snprintf(text, sizeof text, "first %zu bytes, then another seed from %zu", head, from);
        return text;
    }
    }
}

PictureKind picture_kind_of(int output_kind)
{
    switch (output_kind) {
    case OUTPUT_YUYV422:
        return PICTURE_YUY2;
    case OUTPUT_YUV420P:
        return PICTURE_YV12;
    default:
        return PICTURE_RGB32;
    }
}

// The media layer alone: every listed stream decoded, the first video stream's pictures
// converted (into its own layout, or into RGB32) with the shown subtitle blended in, then
// seeks to the middle and back to the start.
void run_media(const std::string& locator, Random* rng)
{
    MediaSource* source = media_source_open(locator.c_str());
    if (source == nullptr)
        return;
    g_reach.opened++;
    MediaInfo info{};
    media_source_get_info(source, &info);
    TimeMs start = 0;
    media_source_get_start_time(source, &start);
    const TimeUs duration = media_source_get_duration(source);

    VideoDecoder* video = nullptr;
    int32_t video_index = -1;
    VideoStreamInfo video_info{};
    PictureBuffer* picture = nullptr;
    int output_kind = OUTPUT_RGB32;
    if (info.video.count > 0) {
        video_index = info.video.stream_index[0];
        video = video_decoder_open(source, video_index);
        if (video != nullptr && media_source_get_video_info(source, video_index, &video_info) &&
            video_info.width > 0 && video_info.height > 0 && video_info.width <= 4096 &&
            video_info.height <= 4096) {
            output_kind =
                rng->below(3) == 0 ? OUTPUT_RGB32 : choose_output_pixel_kind(video_info.pixel_format);
            picture =
                picture_buffer_create(video_info.width, video_info.height, picture_kind_of(output_kind));
        }
    }
    AudioDecoder* audio = nullptr;
    if (info.audio.count > 0)
        audio = audio_decoder_open(source, info.audio.stream_index[0]);
    SubtitleDecoder* subtitles = nullptr;
    int32_t subtitle_index = -1;
    if (info.subtitles.count > 0) {
        subtitle_index = info.subtitles.stream_index[0];
        subtitles = subtitle_decoder_open(source, subtitle_index);
    }
    AVSubtitle* shown = subtitle_alloc();

    AVPacket* packet = packet_alloc();
    auto read_some = [&](int limit) {
        for (int n = 0; n < limit && media_source_read(source, packet); n++) {
            int32_t index = -1, kind = 0, key = 0;
            TimeMs time = 0;
            packet_get_info(source, packet, &index, &kind, &key, &time);
            g_reach.packets++;
            if (kind == STREAM_VIDEO && index == video_index && video != nullptr) {
                int format = 0, width = 0, height = 0, got = 0;
                uint8_t* planes[4] = {};
                int line_sizes[4] = {};
                video_decoder_decode(video, packet, &format, planes, line_sizes, &width, &height, &got);
                g_reach.pictures += got;
                if (got && picture != nullptr &&
                    video_decoder_convert(video, picture->pixels, output_kind, picture->stride,
                                          picture->width, picture->height))
                    subtitle_blend_picture(shown, picture->width, picture->height, picture->pixels,
                                           picture->stride, output_kind);
            } else if (kind == STREAM_AUDIO && audio != nullptr) {
                uint8_t* pcm = nullptr;
                int bytes = 0;
                audio_decoder_decode(audio, packet, &pcm, &bytes);
            } else if (kind == STREAM_SUBTITLE && index == subtitle_index && subtitles != nullptr) {
                AVSubtitle* fresh = subtitle_alloc();
                if (fresh != nullptr && subtitle_decoder_decode(subtitles, packet, fresh)) {
                    subtitle_clear(shown);
                    std::swap(shown, fresh);
                }
                if (fresh != nullptr) {
                    subtitle_clear(fresh);
                    media_free(fresh);
                }
            }
            packet_release(packet);
        }
    };
    read_some(READ_LIMIT);
    if (video != nullptr) {
        int format = 0, width = 0, height = 0, got = 1;
        uint8_t* planes[4] = {};
        int line_sizes[4] = {};
        for (int n = 0; n < 16 && got; n++)
            video_decoder_drain(video, &format, planes, line_sizes, &width, &height, &got);
    }
    const TimeUs middle = time_add(time_mul(start, 1000), duration > 0 ? duration / 2 : 500000);
    const int seek_stream = video_index >= 0 ? video_index : -1;
    if (media_source_seek(source, seek_stream, middle, 1)) {
        if (video != nullptr)
            video_decoder_flush(video);
        read_some(READ_LIMIT / 4);
    }
    if (media_source_seek(source, seek_stream, time_mul(start, 1000), 1)) {
        if (video != nullptr)
            video_decoder_flush(video);
        read_some(READ_LIMIT / 8);
    }

    packet_free(packet);
    subtitle_clear(shown);
    media_free(shown);
    subtitle_decoder_close(subtitles);
    audio_decoder_close(audio);
    video_decoder_close(video);
    picture_buffer_free(picture);
    media_source_close(source);
}

// The video pass's work on one stream without its pacing: decode the head packet (or, after
// the end, a held-back picture), convert it and blend the shown subtitle.
void video_pass(Player* player, VideoStream* stream)
{
    if (stream == nullptr || !stream->enabled)
        return;
    for (;;) {
        int ring_empty = 1, ready = 0;
        TimeMs time = NO_TIME;
        video_stream_dequeue_decode(stream, &ring_empty, &time, &ready);
        if (ring_empty) {
            if (!player->input_ended.load() || !video_stream_drain_one(stream, &time))
                return;
            ready = 1;
        }
        subtitle_stream_decode_due(player, player->subtitle_index.load(), time == NO_TIME ? 0 : time);
        PictureBuffer* picture = stream->picture;
        if (ready && picture != nullptr &&
            video_decoder_convert(stream->decoder, picture->pixels, stream->output_kind, picture->stride,
                                  picture->width, picture->height)) {
            const AVSubtitle* subtitle = subtitle_stream_find(player, player->subtitle_index.load());
            if (subtitle != nullptr)
                subtitle_blend_picture(subtitle, stream->width, stream->height, picture->pixels,
                                       picture->stride, stream->output_kind);
        }
    }
}

// The engine: a Player built on the input, its reader pass run on this thread with the video
// pass's work between passes (no threads, no pacing), then a seek and the passes again.
void run_engine(const std::string& locator)
{
    Player* player = player_create(locator.c_str());
    if (player == nullptr)
        return;
    g_reach.players++;
    // What player_start does for the picture, without the threads.
    if (player->video_a != nullptr && video_stream_create_picture(player->video_a))
        player->video_a->enabled = 1;
    player_reset(player);
    auto passes = [&](int limit) {
        for (int n = 0; n < limit && !player->input_ended.load(); n++) {
            player_reader_pass(player);
            video_pass(player, player->video_a);
            video_pass(player, player->video_b);
        }
        video_pass(player, player->video_a);
        video_pass(player, player->video_b);
    };
    passes(READ_LIMIT);
    int32_t start = 0, duration = 0, position = 0;
    player_get_times(player, &start, &duration, &position);
    const int64_t middle = (int64_t)start + duration / 2;
    player_seek(player, (int32_t)std::clamp<int64_t>(middle, INT32_MIN, INT32_MAX), 1, 0);
    passes(READ_LIMIT / 4);
    player_destroy(player);
}

// One input: a seed, a mutation and where it was written. A disc input is a folder holding
// the seed disc's files, linked, with one of them replaced by its mutation.
struct Input {
    std::string locator;
    std::string path; // the file or folder to keep when it fails
    std::string description;
};

bool make_disc(const std::string& folder, const std::string& mutated, const std::vector<uint8_t>& bytes)
{
    const fs::path seed = qv_fixture(SEED_DISC);
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(seed, ec)) {
        const fs::path relative = fs::relative(entry.path(), seed, ec);
        const fs::path target = fs::path(folder) / relative;
        if (entry.is_directory())
            fs::create_directories(target, ec);
        else if (relative.string() != mutated)
            fs::create_hard_link(entry.path(), target, ec);
        if (ec)
            return false;
    }
    return write_bytes((fs::path(folder) / mutated).string(), bytes);
}

// Writes input number `index` of the seed `seed` under `folder`.
Input make_input(uint64_t seed, const std::string& folder)
{
    Random rng{seed};
    Input input;
    const size_t clips = sizeof SEED_CLIPS / sizeof SEED_CLIPS[0];
    const std::string other_name = SEED_CLIPS[rng.below(clips)];
    const std::vector<uint8_t> other = read_bytes(qv_fixture(other_name));
    char head[96];
    // One input in eight is a disc.
    if (rng.below(8) == 0) {
        const std::string file = DISC_FILES[rng.below(sizeof DISC_FILES / sizeof DISC_FILES[0])];
        std::vector<uint8_t> bytes = read_bytes(qv_fixture(std::string(SEED_DISC) + "/" + file));
        // Navigation files are spliced with each other, not with clips.
        const std::vector<uint8_t> partner =
            read_bytes(qv_fixture(std::string(SEED_DISC) + "/" +
                                  DISC_FILES[rng.below(sizeof DISC_FILES / sizeof DISC_FILES[0] - 1)]));
        const std::string how = mutate(&rng, &bytes, partner);
        input.path = folder + "/disc";
        if (!make_disc(input.path, file, bytes))
            return Input{};
        input.locator = "bluray:" + input.path;
        snprintf(head, sizeof head, "seed %llu: %s/%s, ", static_cast<unsigned long long>(seed), SEED_DISC,
                 file.c_str());
        input.description = head + how;
        return input;
    }
    const std::string name = SEED_CLIPS[rng.below(clips)];
    std::vector<uint8_t> bytes = read_bytes(qv_fixture(name));
    std::string how = mutate(&rng, &bytes, other);
    // Now and then a second mutation on top of the first.
    if (rng.below(4) == 0)
        how += "; " + mutate(&rng, &bytes, other);
    input.path = folder + "/" + name;
    if (!write_bytes(input.path, bytes))
        return Input{};
    input.locator = input.path;
    snprintf(head, sizeof head, "seed %llu: %s (other seed %s), ", static_cast<unsigned long long>(seed),
             name.c_str(), other_name.c_str());
    input.description = head + how;
    return input;
}

void run_input(const Input& input, uint64_t seed)
{
    Random rng{seed ^ 0xC0FFEEull};
    run_media(input.locator, &rng);
    run_engine(input.locator);
}

class DamagedInput : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        media_libraries_init(1, 1);
        av_log_set_level(AV_LOG_QUIET);
        bd_set_debug_mask(0);
    }
    void SetUp() override
    {
        folder = qv_make_temp_dir("fuzz");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        qv_remove_tree(folder);
    }
    // Empties the folder between inputs.
    void clear()
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            fs::remove_all(entry.path(), ec);
    }

    std::string folder;
};

// Output of the media library and of the protocol is kept off the test's output.
struct QuietStdout {
    int saved = dup(STDOUT_FILENO);
    QuietStdout()
    {
        fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

TEST_F(DamagedInput, FixedSeedsRunCleanly)
{
    const char* count_text = std::getenv("QV_FUZZ_INPUTS");
    const int count = count_text != nullptr ? std::atoi(count_text) : 300;
    const auto begin = std::chrono::steady_clock::now();
    QuietStdout quiet;
    for (int i = 0; i < count; i++) {
        const uint64_t seed = 0x51ED0000ull + static_cast<uint64_t>(i);
        clear();
        const Input input = make_input(seed, folder);
        ASSERT_FALSE(input.locator.empty()) << seed;
        // Said before the run, so that a crash names its input.
        fprintf(stderr, "input %d, %s\n", i, input.description.c_str());
        run_input(input, seed);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    fprintf(stderr,
            "damaged input: %d inputs in %.1f s; %d opened, %lld packets, %lld pictures, %d players\n", count,
            seconds, g_reach.opened, static_cast<long long>(g_reach.packets),
            static_cast<long long>(g_reach.pictures), g_reach.players);
}

// Replays a saved input: QV_FUZZ_REPLAY=path [QV_FUZZ_SEED=seed of its conversions].
TEST_F(DamagedInput, Replay)
{
    const char* path = std::getenv("QV_FUZZ_REPLAY");
    if (path == nullptr)
        GTEST_SKIP() << "QV_FUZZ_REPLAY not set";
    const char* seed_text = std::getenv("QV_FUZZ_SEED");
    const uint64_t seed = seed_text != nullptr ? std::strtoull(seed_text, nullptr, 0) : 0;
    Input input;
    input.locator = fs::is_directory(path) ? std::string("bluray:") + path : std::string(path);
    run_input(input, seed);
}

// Copies a failing input and its description into the save folder.
void keep_failure(const Input& input, const std::string& save, uint64_t seed, const std::string& why)
{
    std::error_code ec;
    fs::create_directories(save, ec);
    const std::string base = save + "/" + std::to_string(seed);
    const fs::path from = input.path;
    const std::string target = base + "-" + from.filename().string();
    if (fs::is_directory(from))
        fs::copy(from, target, fs::copy_options::recursive, ec);
    else
        fs::copy_file(from, target, fs::copy_options::overwrite_existing, ec);
    std::ofstream text(base + ".txt");
    text << input.description << "\n"
         << why << "\nreplay: QV_FUZZ_REPLAY=" << target << " QV_FUZZ_SEED=" << seed
         << " engine_fuzz_test --gtest_filter=DamagedInput.Replay\n";
}

TEST_F(DamagedInput, LongRunKeepsWhatFails)
{
    const char* seconds_text = std::getenv("QV_FUZZ_SECONDS");
    if (seconds_text == nullptr)
        GTEST_SKIP() << "QV_FUZZ_SECONDS not set";
    const double limit = std::atof(seconds_text);
    const char* seed_text = std::getenv("QV_FUZZ_SEED");
    uint64_t seed = seed_text != nullptr
                        ? std::strtoull(seed_text, nullptr, 0)
                        : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const char* save_text = std::getenv("QV_FUZZ_SAVE");
    const std::string save =
        save_text != nullptr ? save_text : (fs::temp_directory_path() / "qv-fuzz-failures").string();
    // A child that runs longer than this is taken for hung.
    constexpr int HANG_SECONDS = 60;

    const auto begin = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    int runs = 0, failures = 0;
    fprintf(stderr, "damaged input: long run from seed %llu for %.0f s, failures to %s\n",
            static_cast<unsigned long long>(seed), limit, save.c_str());
    while (elapsed() < limit) {
        clear();
        const Input input = make_input(seed, folder);
        if (input.locator.empty()) {
            seed++;
            continue;
        }
        fflush(stdout);
        fflush(stderr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            alarm(HANG_SECONDS);
            run_input(input, seed);
            // exit, not _exit: the leak check runs at exit.
            exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        runs++;
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            failures++;
            const std::string why = WIFSIGNALED(status)
                                        ? "signal " + std::to_string(WTERMSIG(status))
                                        : "exit status " + std::to_string(WEXITSTATUS(status));
            fprintf(stderr, "damaged input: FAILED (%s): %s\n", why.c_str(), input.description.c_str());
            keep_failure(input, save, seed, why);
        }
        seed++;
    }
    fprintf(stderr, "damaged input: %d inputs in %.0f s, %d failed\n", runs, elapsed(), failures);
    EXPECT_EQ(failures, 0) << "failing inputs are in " << save;
}

} // namespace

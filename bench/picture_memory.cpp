// Picture memory from one file to the next. Memory: what a 1080p play holds resident 10 s in
// (250 pictures decoded and converted, its decoder still open) alone, and after a play of huge
// pictures (16254 x 16254, MJPEG) closed in the same process: goal at most twice as much. Speed:
// a 1080p stream's decoder opened again and again (a player made again for the file, one test
// after another), to its first pictures, with the cache of given-back blocks and without it;
// run it in an AddressSanitizer build too, where a new block costs the most.
//   bench_picture_memory [--speed-only] [DIR]   (clips made with ffmpeg in DIR, kept between runs)
//   bench_picture_memory --play PICTURES FILE...   (a child: plays each file, prints its VmRSS)
#include "bench/bench_clips.h"
#include "media/media_info.h"
#include "media/media_library.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "media/video_decoder.h"
#include "output/picture_buffer.h"
#include "platform/system/page_block.h"
#include "tests/common/test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace
{

long resident_kb()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

// Decodes up to `pictures` pictures of the file's first video stream, each converted into a
// picture buffer of its size as the player's video thread does. `at_end` runs before anything
// is closed. The pictures decoded.
template <typename AtEnd> int play(const std::string& file, int pictures, AtEnd at_end)
{
    MediaSource* source = media_source_open(file.c_str());
    if (source == nullptr)
        return 0;
    MediaInfo info;
    media_source_get_info(source, &info);
    VideoStreamInfo video;
    const int stream = info.video.count > 0 ? info.video.stream_index[0] : -1;
    VideoDecoder* decoder = nullptr;
    PictureBuffer* buffer = nullptr;
    int decoded = 0;
    if (stream >= 0 && media_source_get_video_info(source, stream, &video) &&
        (decoder = video_decoder_open(source, stream)) != nullptr &&
        (buffer = picture_buffer_create(video.width, video.height, PICTURE_YV12)) != nullptr) {
        AVPacket* packet = packet_alloc();
        int format = 0, got = 0, width = 0, height = 0;
        uint8_t* planes[4] = {};
        int lines[4] = {};
        auto convert = [&] {
            video_decoder_convert(decoder, buffer->pixels, OUTPUT_YUV420P, buffer->stride, video.width,
                                  video.height);
            decoded++;
        };
        while (decoded < pictures && media_source_read(source, packet)) {
            if (packet->stream_index == stream &&
                video_decoder_decode(decoder, packet, &format, planes, lines, &width, &height, &got) && got)
                convert();
            packet_release(packet);
        }
        while (decoded < pictures &&
               video_decoder_drain(decoder, &format, planes, lines, &width, &height, &got) && got)
            convert();
        packet_free(packet);
        at_end();
    }
    picture_buffer_free(buffer);
    video_decoder_close(decoder);
    media_source_close(source);
    return decoded;
}

int child_play(int argc, char** argv)
{
    media_libraries_init(1, 1);
    const int pictures = std::atoi(argv[2]);
    for (int i = 3; i < argc; i++) {
        long kb = -1;
        const int decoded = play(argv[i], pictures, [&] { kb = resident_kb(); });
        PageBlockCacheState cache{};
        page_block_cache_state(&cache);
        std::printf("  %-44s %4d pictures, resident %6.0f MB; then the cache keeps %zu blocks, %.0f MB\n",
                    argv[i], decoded, kb / 1024.0, cache.blocks, cache.bytes / 1048576.0);
    }
    return 0;
}

// Runs this program as a child that plays the files; its exit status.
int spawn_play(const std::vector<std::string>& files)
{
    std::vector<std::string> args = {"/proc/self/exe", "--play", "250"};
    args.insert(args.end(), files.begin(), files.end());
    std::fflush(stdout);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct RoundTimes {
    std::vector<double> wall, cpu;
};

// One round: the clip's decoder opened, its first pictures decoded and converted, all closed.
void time_round(const std::string& clip, RoundTimes* times)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_ms();
    play(clip, 8, [] {});
    times->cpu.push_back(cpu_ms() - cpu_start);
    times->wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && std::string(argv[1]) == "--play")
        return child_play(argc, argv);
    int arg = 1;
    const bool speed_only = argc > arg && std::string(argv[arg]) == "--speed-only";
    if (speed_only)
        arg++;
    const std::string dir = argc > arg ? argv[arg] : qv_make_temp_dir("picture-memory");
    const BenchClip hd_clip = {"memory-1080p25", 1920, 1080, 25, 0, 12, "veryfast", 0, 0};
    const std::string hd = bench_make_clip(hd_clip, dir);
    if (hd.empty()) {
        std::printf("could not make the clips with ffmpeg\n");
        return 1;
    }
    if (!speed_only) {
        const std::string huge = dir + "/memory-16254.mkv";
        if (!bench_file_exists(huge)) {
            std::printf("making %s ...\n", huge.c_str());
            std::fflush(stdout);
            if (bench_run_program({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f",
                                   "lavfi", "-i", "testsrc2=size=16254x16254:rate=1", "-frames:v", "3",
                                   "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "10", huge}) != 0) {
                std::printf("could not make the huge clip with ffmpeg\n");
                return 1;
            }
        }
        std::printf("resident memory 10 s into a 1080p play (each line a process of its own):\n");
        spawn_play({hd});
        spawn_play({huge, hd});
    }
    media_libraries_init(1, 1);
    // Rounds with the cache and without it in turn, so that the machine's load falls on both.
    const int rounds = 60;
    RoundTimes cached, uncached, warm_up;
    time_round(hd, &warm_up); // the file in the system's cache, the libraries loaded
    for (int i = 0; i < rounds; i++) {
        const int with_cache = i % 2 == 0;
        page_block_cache_set_limits(with_cache ? PAGE_BLOCK_CACHE_BLOCKS : 0, PAGE_BLOCK_CACHE_BYTES);
        if (with_cache)
            time_round(hd, &warm_up); // fills the cache for the round timed
        time_round(hd, with_cache ? &cached : &uncached);
    }
    std::printf("a 1080p decoder opened again, to its 8th picture, median of %d rounds: with the cache "
                "%.1f ms (CPU %.1f ms), without %.1f ms (CPU %.1f ms)\n",
                rounds / 2, median(cached.wall), median(cached.cpu), median(uncached.wall),
                median(uncached.cpu));
    return 0;
}

// The playback benchmarks' clips and how a presented picture tells its index.
//
// The clips are made with the ffmpeg tool and kept between runs. They carry their picture index
// in blocks across the top third of the picture (8 columns by 3 rows: two rows of index bits and
// a row of alternating marker blocks); the rest is a moving test pattern, so decoding costs what
// a real picture costs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "tests/common/picture_index_reader.h"

extern char** environ;

struct BenchClip {
    const char* name;
    int width;
    int height;
    int fps;
    int with_audio;
    int seconds;
    const char* preset; // the encoder's
    int kbps;           // the video's bit rate; 0: the encoder's default quality
    int noise;          // grain over the picture: a demanding clip, as a camera gives
    const char* codec = "libx264"; // libx264, libx265 (10-bit), libsvtav1 or libvpx-vp9
    int side_by_side = 0; // 1: played only when named (--only): the players' comparison, 4K
};

// The comparison's clips are what cameras and phones give: grain over the picture (so every
// picture costs what a real one costs), the encoders' normal presets, the sound in AAC.
inline const BenchClip BENCH_CLIPS[] = {
    {"1080p30", 1920, 1080, 30, 1, 20, "veryfast", 0, 0},
    {"720p60", 1280, 720, 60, 0, 20, "veryfast", 0, 0},
    {"1080p30-busy", 1920, 1080, 30, 1, 20, "medium", 8000, 1},
    // More than many machines decode, convert and show in time: pictures are dropped to keep
    // them in step with the sound.
    {"2160p30", 3840, 2160, 30, 1, 4, "veryfast", 0, 0, "libx264", 1},
    {"real-1080p30", 1920, 1080, 30, 1, 20, "medium", 8000, 1, "libx264", 1},
    {"real-720p60", 1280, 720, 60, 1, 20, "medium", 5000, 1, "libx264", 1},
    {"real-2160p30", 3840, 2160, 30, 1, 20, "medium", 25000, 1, "libx264", 1},
    {"real-2160p60", 3840, 2160, 60, 1, 10, "medium", 40000, 1, "libx264", 1},
    {"real-2160p60-hevc10", 3840, 2160, 60, 1, 10, "medium", 30000, 1, "libx265", 1},
    {"real-1080p30-av1", 1920, 1080, 30, 1, 20, "8", 4000, 1, "libsvtav1", 1},
    {"real-1080p30-vp9", 1920, 1080, 30, 1, 20, "4", 4000, 1, "libvpx-vp9", 1},
};

// 1 when a benchmark run with `only` (empty: no choice) plays `clip`.
inline int bench_clip_chosen(const BenchClip& clip, const std::string& only)
{
    return only.empty() ? !clip.side_by_side : only == clip.name;
}

// Runs a program found in PATH and waits for it; its exit code, or -1.
inline int bench_run_program(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool bench_file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The clip's path in dir, made first when it is not there yet; "" when it cannot be made.
inline std::string bench_make_clip(const BenchClip& clip, const std::string& dir)
{
    const std::string path = dir + "/" + clip.name + (clip.with_audio ? ".mp4" : ".mkv");
    if (bench_file_exists(path))
        return path;
    std::string filter = clip.noise ? "noise=alls=24:allf=t+u," : "";
    filter += "drawbox=x=0:y=0:w=iw:h=ih/3:color=black:t=fill";
    for (int bit = 0; bit < 16; bit++) {
        char box[256];
        std::snprintf(box, sizeof box,
                      ",drawbox=x=%d*iw/8:y=%d*ih/9:w=iw/8:h=ih/9:color=white:t=fill:enable='bitand(n\\,%d)'",
                      bit % 8, bit / 8, 1 << bit);
        filter += box;
    }
    for (int column = 0; column < 8; column += 2) {
        char box[160];
        std::snprintf(box, sizeof box, ",drawbox=x=%d*iw/8:y=2*ih/9:w=iw/8:h=ih/9:color=white:t=fill",
                      column);
        filter += box;
    }
    char source[128];
    std::snprintf(source, sizeof source, "testsrc2=size=%dx%d:rate=%d", clip.width, clip.height, clip.fps);
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                     "-y",     "-f",           "lavfi",     "-i",    source};
    if (clip.with_audio) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"});
    }
    const std::string codec = clip.codec;
    args.insert(args.end(), {"-t", std::to_string(clip.seconds), "-vf", filter, "-c:v", codec, "-g",
                             std::to_string(clip.fps * 2)});
    if (codec == "libx264")
        args.insert(args.end(), {"-preset", clip.preset, "-bf", "2", "-pix_fmt", "yuv420p"});
    else if (codec == "libx265")
        args.insert(args.end(), {"-preset", clip.preset, "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1",
                                 "-x265-params", "log-level=error"});
    else if (codec == "libsvtav1")
        args.insert(args.end(), {"-preset", clip.preset, "-pix_fmt", "yuv420p"});
    else if (codec == "libvpx-vp9")
        args.insert(args.end(),
                    {"-deadline", "good", "-cpu-used", clip.preset, "-row-mt", "1", "-pix_fmt", "yuv420p"});
    if (clip.kbps > 0) {
        const std::string rate = std::to_string(clip.kbps) + "k";
        args.insert(args.end(), {"-b:v", rate});
        if (codec != "libsvtav1") // SVT-AV1 takes a mean rate only
            args.insert(args.end(), {"-maxrate", rate, "-bufsize", std::to_string(clip.kbps * 2) + "k"});
    }
    if (clip.with_audio)
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k", "-ac", "2"});
    const std::string part = path + ".part" + (clip.with_audio ? ".mp4" : ".mkv");
    args.push_back(part);
    std::printf("making %s ...\n", path.c_str());
    std::fflush(stdout);
    if (bench_run_program(args) != 0)
        return "";
    std::rename(part.c_str(), path.c_str());
    return path;
}

// The benchmark clips put their index blocks in the top rows of a picture of 9 block rows.
constexpr int BENCH_INDEX_HEIGHT_DIVISIONS = 18;

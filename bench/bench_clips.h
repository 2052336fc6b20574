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
    const char* preset; // x264's
    int kbps;           // the video's bit rate; 0: x264's default quality
    int noise;          // grain over the picture: a demanding clip, as a camera gives
    int on_request;     // played only when asked for by name (--only)
};

inline const BenchClip BENCH_CLIPS[] = {
    {"1080p30", 1920, 1080, 30, 1, 20, "veryfast", 0, 0, 0},
    {"720p60", 1280, 720, 60, 0, 20, "veryfast", 0, 0, 0},
    {"1080p30-busy", 1920, 1080, 30, 1, 20, "medium", 8000, 1, 0},
    // More than many machines decode, convert and show in time: pictures are dropped to keep
    // them in step with the sound.
    {"2160p30", 3840, 2160, 30, 1, 4, "veryfast", 0, 0, 1},
};

// 1 when the clip is played by a run that asked for `only` ("" for all).
inline bool bench_clip_wanted(const BenchClip& clip, const std::string& only)
{
    return only.empty() ? !clip.on_request : only == clip.name;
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
    args.insert(args.end(),
                {"-t", std::to_string(clip.seconds), "-vf", filter, "-c:v", "libx264", "-preset", clip.preset,
                 "-g", std::to_string(clip.fps * 2), "-bf", "2", "-pix_fmt", "yuv420p"});
    if (clip.kbps > 0) {
        const std::string rate = std::to_string(clip.kbps) + "k";
        args.insert(args.end(),
                    {"-b:v", rate, "-maxrate", rate, "-bufsize", std::to_string(clip.kbps * 2) + "k"});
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

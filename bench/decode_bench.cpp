// Where the time of one picture goes between the demuxer and the renderer: decoding a 1080p
// H.264 clip, converting each picture into each buffer layout, deinterlacing, and blending a
// bitmap subtitle. Prints the mean time per picture of each step and the share of conversion
// plus blending against decoding (goal: under 15%), the rate of decoding alone, and how long a
// seek takes to its first picture.
//   bench_decode_bench [CLIP]   (without CLIP, a 1080p clip is made with ffmpeg in a temp folder)
#include "media/media_info.h"
#include "media/media_library.h"
#include "media/media_seek.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "media/picture_convert.h"
#include "media/subtitle_decoder.h"
#include "media/video_decoder.h"
#include "output/picture_buffer.h"
#include "tests/common/test_support.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Passed to posix_spawnp so the ffmpeg child runs with this process's environment.
extern char** environ;

using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point start)
{
    // Returns elapsed time as fractional milliseconds. It uses the steady clock, so changes to the
    // system time cannot shift the figures.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns 1 only when ffmpeg both started and exited with status 0. A failed spawn, a non-zero
// exit or a death by signal gives 0. The clip is 5 seconds at 30 pictures a second of a synthetic
// pattern, which makes about 150 pictures for the timing loops.
static int make_clip(const std::string& path)
{
    const char* argv[] = {
        "ffmpeg",     "-nostdin", "-hide_banner", "-loglevel", "error",
        "-y",         "-f",       "lavfi",        "-i",        "testsrc2=size=1920x1080:rate=30",
        "-t",         "5",        "-pix_fmt",     "yuv420p",   "-c:v",
        "libx264",    "-preset",  "veryfast",     "-crf",      "20",
        path.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, (char* const*)argv, environ) != 0)
        return 0;
    int status = 0;
    // Blocks until ffmpeg ends, so the clip is complete before media_source_open reads it.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A two-line subtitle of the usual kind near the bottom: 1400 x 140 pixels, four colours
// (transparent, white text, black outline, half-transparent box), strokes over a third of it.
struct BenchSubtitle {
    std::vector<uint8_t> bitmap;
    uint32_t palette[4];
    AVSubtitleRect rect{};
    // rect.data, rects and subtitle.rects point into this object's own members, so a copy would
    // still point at the original's palette and rect. The object must stay where it was built.
    AVSubtitleRect* rects[1];
    AVSubtitle subtitle{};
    // width and height are the picture's size and only place the box. It is centred across the
    // picture, with its bottom edge 60 pixels above the picture's bottom. For 1920x1080 that gives
    // x = (1920 - 1400) / 2 = 260 and y = 1080 - 140 - 60 = 880.
    BenchSubtitle(int width, int height)
    {
        const int w = 1400, h = 140;
        bitmap.resize(w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Diagonal bands of 7x9-pixel cells cycle through six values. Values 0 and 1 take
                // palette index 1 (text), which is two of six, so a third of the box. Value 2
                // takes index 2 (outline). The rest take index 3 in the top 10 rows and index 0
                // (transparent) below them.
                const int cell = (x / 7 + y / 9) % 6;
                bitmap[y * w + x] = (uint8_t)(cell < 2 ? 1 : (cell == 2 ? 2 : (y < 10 ? 3 : 0)));
            }
        const uint32_t argb[4] = {0x00000000u, 0xFFFFFFFFu, 0xFF000000u, 0x80202020u};
        // The palette is stored already converted, and blending reads it by bitmap index through
        // rect.data[1].
        for (int i = 0; i < 4; i++)
            palette[i] = subtitle_palette_entry_to_yuv(argb[i]);
        rect.type = SUBTITLE_BITMAP;
        rect.x = (width - w) / 2;
        rect.y = height - h - 60;
        rect.w = w;
        rect.h = h;
        rect.nb_colors = 4;
        rect.data[0] = bitmap.data();
        rect.linesize[0] = w;
        // nb_colors of 4 covers every index 0..3 that the bitmap loop writes.
        rect.data[1] = (uint8_t*)palette;
        rects[0] = &rect;
        subtitle.num_rects = 1;
        subtitle.rects = rects;
    }
};

int main(int argc, char** argv)
{
    std::string clip;
    std::string temp;
    // With a clip given, temp stays empty, so the cleanup at the end removes nothing of the
    // caller's.
    if (argc > 1) {
        clip = argv[1];
    } else {
        temp = qv_make_temp_dir("decode-bench");
        clip = temp + "/clip-1080p.mp4";
        printf("making %s ...\n", clip.c_str());
        if (!make_clip(clip)) {
            printf("could not make the clip with ffmpeg\n");
            return 1;
        }
    }
    media_libraries_init(1, 1);
    MediaSource* source = media_source_open(clip.c_str());
    if (source == nullptr) {
        printf("cannot open %s\n", clip.c_str());
        return 1;
    }
    MediaInfo info;
    media_source_get_info(source, &info);
    VideoStreamInfo video;
    // Only the first video stream is measured. With none, the value is -1 and the program stops.
    const int stream = info.video.count > 0 ? info.video.stream_index[0] : -1;
    if (stream < 0 || !media_source_get_video_info(source, stream, &video)) {
        printf("no video stream\n");
        return 1;
    }
    VideoDecoder* decoder = video_decoder_open(source, stream);
    if (decoder == nullptr) {
        printf("no video decoder\n");
        return 1;
    }

    // Read everything first, so that the figures hold no file reading.
    std::vector<AVPacket*> packets;
    // The whole file is read into memory before any timing. Packets of other streams are freed at
    // once. When media_source_read fails at the end, the packet allocated for that last read is
    // freed unused.
    for (;;) {
        AVPacket* packet = packet_alloc();
        if (!media_source_read(source, packet)) {
            packet_free(packet);
            break;
        }
        if (packet->stream_index == stream)
            packets.push_back(packet);
        else
            packet_free(packet);
    }

    const int width = video.width, height = video.height;
    // There is one full-size buffer per output layout, made once and reused for every picture, so
    // allocation never enters the per-picture figures.
    PictureBuffer* yv12 = picture_buffer_create(width, height, PICTURE_YV12);
    PictureBuffer* yuy2 = picture_buffer_create(width, height, PICTURE_YUY2);
    PictureBuffer* rgb32 = picture_buffer_create(width, height, PICTURE_RGB32);
    BenchSubtitle subtitle(width, height);

    double decode_ms = 0, yuv420_ms = 0, yuyv_ms = 0, rgb_ms = 0, deinterlace_ms = 0, blend_ms = 0;
    int pictures = 0, failures = 0;
    // Runs once per decoded picture, with the decoder's current plane pointers and line sizes. It
    // converts into each of the three layouts, adding 1 to failures for each false result. It then
    // writes the deinterlaced copy over yv12's YUV420P result and blends the subtitle onto that
    // copy. Each step adds to its own running total.
    auto convert_all = [&](uint8_t* planes[4], int lines[4]) {
        auto t = Clock::now();
        failures +=
            !video_decoder_convert(decoder, yv12->pixels, OUTPUT_YUV420P, yv12->stride, width, height);
        yuv420_ms += ms_since(t);
        t = Clock::now();
        failures +=
            !video_decoder_convert(decoder, yuy2->pixels, OUTPUT_YUYV422, yuy2->stride, width, height);
        yuyv_ms += ms_since(t);
        t = Clock::now();
        failures +=
            !video_decoder_convert(decoder, rgb32->pixels, OUTPUT_RGB32, rgb32->stride, width, height);
        rgb_ms += ms_since(t);
        t = Clock::now();
        // The size is rounded down to a multiple of 4, for example 1082 becomes 1080, while
        // 1920x1080 itself is unchanged.
        picture_copy_deinterlaced(yv12->pixels, yv12->stride, planes, lines, width & ~3, height & ~3);
        deinterlace_ms += ms_since(t);
        t = Clock::now();
        subtitle_blend_picture(&subtitle.subtitle, width, height, yv12->pixels, yv12->stride, OUTPUT_YUV420P);
        blend_ms += ms_since(t);
        pictures++;
    };

    int format, w, h, got;
    uint8_t* planes[4];
    int lines[4];
    // The wall figure spans decoding and all conversions, and is printed as the "in all" time.
    const auto wall = Clock::now();
    for (AVPacket* packet : packets) {
        const auto t = Clock::now();
        // A packet may yield no picture (got is 0) while the decoder holds pictures back. Those
        // are collected by the drain loop below.
        video_decoder_decode(decoder, packet, &format, planes, lines, &w, &h, &got);
        decode_ms += ms_since(t);
        if (got)
            convert_all(planes, lines);
    }
    // Drains until the decoder reports no picture left. Each drained picture's time counts as
    // decoding, and the picture is converted like the others.
    for (;;) {
        const auto t = Clock::now();
        video_decoder_drain(decoder, &format, planes, lines, &w, &h, &got);
        decode_ms += ms_since(t);
        if (!got)
            break;
        convert_all(planes, lines);
    }
    const double wall_ms = ms_since(wall);

    // Falls back to 1 so the per-picture averages do not divide by zero when nothing was decoded.
    const double n = pictures > 0 ? pictures : 1;
    printf("clip %s: %dx%d, %zu packets, %d pictures, %d failed conversions, %.0f ms in all\n", clip.c_str(),
           width, height, packets.size(), pictures, failures, wall_ms);
    printf("per picture (ms):\n");
    printf("  decode (frame + slice threads)  %7.3f\n", decode_ms / n);
    printf("  convert to YUV420P (YV12 copy)  %7.3f\n", yuv420_ms / n);
    printf("  convert to YUYV422 (scaler)     %7.3f\n", yuyv_ms / n);
    printf("  convert to RGB32 (scaler)       %7.3f\n", rgb_ms / n);
    printf("  deinterlaced YV12 copy          %7.3f\n", deinterlace_ms / n);
    printf("  blend a 1400x140 subtitle       %7.3f\n", blend_ms / n);
    printf("convert + blend as share of decode (goal < 15%%):\n");
    // Each share is the step's total against decoding's total. For example, decode 8 ms, YUV420P
    // 0.5 ms and blend 0.3 ms give 100 * 0.8 / 8 = 10.0%.
    printf("  YUV420P + blend                 %6.1f%%\n", 100.0 * (yuv420_ms + blend_ms) / decode_ms);
    printf("  YUV420P deinterlaced + blend    %6.1f%%\n", 100.0 * (deinterlace_ms + blend_ms) / decode_ms);
    printf("  YUYV422 (no subtitles)          %6.1f%%\n", 100.0 * yuyv_ms / decode_ms);
    printf("  RGB32 (no subtitles)            %6.1f%%\n", 100.0 * rgb_ms / decode_ms);

    // Decoding alone, every picture taken out: the rate the machine decodes this clip at.
    video_decoder_flush(decoder);
    // The flush above resets the decoder after the first pass, so the same packets decode again
    // from the start. This pass does no conversion, so only decoding is timed.
    int decoded = 0;
    const auto decode_start = Clock::now();
    for (AVPacket* packet : packets) {
        video_decoder_decode(decoder, packet, &format, planes, lines, &w, &h, &got);
        decoded += got;
    }
    // got starts at 1 only to enter the loop, which ends on the first drain that yields no
    // picture.
    for (got = 1; got;) {
        video_decoder_drain(decoder, &format, planes, lines, &w, &h, &got);
        decoded += got;
    }
    // Includes the drain, so the rate counts every picture the clip gives.
    const double decode_only_ms = ms_since(decode_start);
    printf("decoding alone: %d pictures in %.0f ms, %.1f pictures a second\n", decoded, decode_only_ms,
           decoded * 1000.0 / decode_only_ms);

    // A seek's first picture: from the move of the source (to the key frame before each of ten
    // positions) to the first picture decoded there, reading the file as the player does.
    const TimeUs duration = media_source_get_duration(source);
    // Holds one time per seek that reached a picture.
    std::vector<double> seek_ms;
    // Skipped entirely when the duration is unknown or zero.
    for (int i = 0; i < 10 && duration > 0; i++) {
        // i * 7 % 10 visits 0,7,4,1,8,5,2,9,6,3, so each tenth of the clip is used once, in a
        // scattered order. (2k + 1) / 20 is the middle of tenth k. For example, with a 5,000,000
        // us clip and i = 1, k = 7 gives 5,000,000 * 15 / 20 = 3,750,000 us.
        const TimeUs position = duration * (2 * (i * 7 % 10) + 1) / 20;
        const auto t = Clock::now();
        media_source_seek(source, stream, position, 1);
        // The flush follows the seek so no picture from before the seek is counted as its first.
        video_decoder_flush(decoder);
        // A single packet serves every read of this seek. It is released after each read and freed
        // once after the loop.
        AVPacket* packet = packet_alloc();
        got = 0;
        while (!got && media_source_read(source, packet)) {
            if (packet->stream_index == stream)
                video_decoder_decode(decoder, packet, &format, planes, lines, &w, &h, &got);
            packet_release(packet);
        }
        // If the file ended before a picture came out, the decoder may still hold one.
        if (!got)
            video_decoder_drain(decoder, &format, planes, lines, &w, &h, &got);
        packet_free(packet);
        // Seeks that never produced a picture are left out of both mean and max. The printed count
        // shows how many of the ten succeeded.
        if (got)
            seek_ms.push_back(ms_since(t));
    }
    double seek_sum = 0, seek_max = 0;
    // The max starts at 0, which is safe because elapsed times are never negative.
    for (double v : seek_ms) {
        seek_sum += v;
        seek_max = seek_max > v ? seek_max : v;
    }
    printf("seek to first picture: mean %.1f ms, max %.1f ms (%zu of 10)\n",
           seek_ms.empty() ? 0 : seek_sum / seek_ms.size(), seek_max, seek_ms.size());

    // The packets kept from the first read are freed only here, since both decode passes reused
    // them.
    for (AVPacket* packet : packets)
        packet_free(packet);
    picture_buffer_free(yv12);
    picture_buffer_free(yuy2);
    picture_buffer_free(rgb32);
    video_decoder_close(decoder);
    media_source_close(source);
    // Removes only the folder this program made for the generated clip.
    if (!temp.empty())
        qv_remove_tree(temp);
    return 0;
}

// Disc playback costs on the generated test disc: opening (the title scan and the protocol
// each open the disc), reading the whole title with the time mapping, and byte-estimate seeks.
//   bench_bluray_read [DISC_FOLDER]
#include "media/media_seek.h"
#include "media/media_source.h"
#include "media/packet.h"
#include "tests/common/test_support.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libbluray/log_control.h>
}

namespace
{

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The protocol writes its diagnostics to standard output; the figures go to standard error.
struct QuietStdout {
    // The original standard output, duplicated so the destructor can put it back.
    int saved;
    QuietStdout()
    {
        // Flushing first sends anything already buffered to the real standard output, not to
        // /dev/null.
        fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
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

} // namespace

int main(int argc, char** argv)
{
    const std::string locator = "bluray:" + (argc > 1 ? std::string(argv[1]) : qv_fixture("bluray_main"));
    bd_set_debug_mask(0);
    av_log_set_level(AV_LOG_ERROR);
    // Standard output stays silenced for all of main; the figures go to standard error and are
    // unaffected.
    QuietStdout quiet;

    // The open time is the mean over 20 opens and closes; one failed open ends the run with exit
    // code 1.
    const int opens = 20;
    auto t = Clock::now();
    for (int i = 0; i < opens; i++) {
        MediaSource* source = media_source_open(locator.c_str());
        if (source == nullptr) {
            fprintf(stderr, "cannot open %s\n", locator.c_str());
            return 1;
        }
        media_source_close(source);
    }
    const double open_ms = ms_since(t) / opens;

    MediaSource* source = media_source_open(locator.c_str());
    TimeMs start = 0;
    media_source_get_start_time(source, &start);
    AVPacket* packet = packet_alloc();
    int64_t packets = 0;
    int64_t bytes = 0;
    t = Clock::now();
    // Reads to the end of the title, counting packets and payload bytes; each packet is released
    // before the next read reuses it.
    while (media_source_read(source, packet)) {
        packets++;
        bytes += packet->size;
        packet_release(packet);
    }
    const double read_ms = ms_since(t);

    const int seeks = 40;
    t = Clock::now();
    for (int i = 0; i < seeks; i++) {
        // The step 7919 mod 180 scatters the targets over the first 180 s after the start: i=1
        // gives 179 s and i=2 gives 178 s. Milliseconds become microseconds, so start + 179000 ms
        // becomes (start + 179000) * 1000 µs.
        const TimeUs position = (start + (i * 7919 % 180) * 1000LL) * 1000;
        media_source_seek(source, 0, position, 1);
        // Each seek's time includes reading the first packet after it.
        if (media_source_read(source, packet))
            packet_release(packet);
    }
    const double seek_ms = ms_since(t) / seeks;
    packet_free(packet);
    // This is read before the source is closed. The MB/s figure divides this title size, not the
    // payload bytes counted, by the read time.
    const double title_mb = source->title_bytes / 1e6;
    media_source_close(source);

    fprintf(stderr, "disc: %s (%.1f MB title)\n", locator.c_str(), title_mb);
    fprintf(stderr, "open (scan + protocol + probe): %.2f ms\n", open_ms);
    fprintf(stderr,
            "read with mapping: %lld packets, %.1f MB of payload in %.1f ms: %.0f packets/s, %.0f MB/s\n",
            static_cast<long long>(packets), bytes / 1e6, read_ms, packets / (read_ms / 1000),
            title_mb / (read_ms / 1000));
    fprintf(stderr, "seek (estimate, probe, correction, first packet): %.3f ms each\n", seek_ms);
    return 0;
}

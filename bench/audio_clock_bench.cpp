// How closely the playback clock follows the sound. An AudioOutput on the virtual sink is fed
// as the player feeds it (AAC-sized packets of 1024 frames with millisecond times truncated
// from the sample position, the reader backing off above 500 ms queued, a video thread
// pumping every 40 ms), while a third thread compares the clock with the sink's exact play
// position every 2 ms.
//
//   bench_audio_clock_bench [seconds per scenario, default 30]
//
// Prints, per scenario, the error (clock minus true media time at the play cursor): mean,
// mean of the absolute value, 50th and 99th percentile and maximum of the absolute value.
// Target: 99th percentile below 2 ms.
#include "output/audio_output.h"
#include "output/sound_device.h"
#include "platform/test_hooks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

struct Scenario {
    const char* name;
    int channels;
    int rate;
    int packet_frames;
};

struct Figures {
    size_t samples;
    double mean, mean_abs, p50, p99, max;
    int underruns;
};

Figures run(IDirectSound* device, const Scenario& s, double seconds)
{
    using namespace std::chrono;
    AudioOutput* output = audio_output_create(device, s.channels, s.rate, AUDIO_BUFFER_MS);
    if (output == nullptr || output->sound_buffer == nullptr) {
        std::printf("no sound buffer for %s\n", s.name);
        std::exit(1);
    }
    const TimeMs start_time = 600000; // media time of the first frame
    std::atomic<bool> done{false};
    std::atomic<int> underruns{0};
    std::vector<double> errors;
    std::vector<uint8_t> packet(size_t(s.packet_frames) * size_t(2 * s.channels));
    for (size_t i = 0; i < packet.size(); i++)
        packet[i] = uint8_t(i * 7);

    std::thread reader([&] {
        int64_t fed = 0;
        auto end = steady_clock::now() + duration<double>(seconds);
        while (steady_clock::now() < end) {
            int queued = 0;
            audio_output_get_queued_ms(output, &queued);
            if (queued > 500) {
                std::this_thread::sleep_for(milliseconds(30));
                audio_output_feed(output, nullptr, 0, 0);
                continue;
            }
            TimeMs time = start_time + fed * 1000 / s.rate;
            audio_output_feed(output, packet.data(), int(packet.size()), time);
            audio_output_set_playing(output, 1, 1);
            fed += s.packet_frames;
        }
        done = true;
    });
    std::thread video([&] {
        while (!done) {
            audio_output_feed(output, nullptr, 0, 0);
            std::this_thread::sleep_for(milliseconds(40));
        }
    });
    std::thread meter([&] {
        // Let the first feed start the sound before measuring.
        std::this_thread::sleep_for(milliseconds(200));
        while (!done) {
            TimeMs clock = 0;
            audio_clock_get(output, &clock);
            double frames = qv_test_sound_played_frames(output->sound_buffer);
            double truth = double(start_time) + frames * 1000.0 / s.rate;
            errors.push_back(double(clock) - truth);
            int queued = 0;
            audio_output_get_queued_ms(output, &queued);
            if (queued < 0)
                underruns++;
            std::this_thread::sleep_for(milliseconds(2));
        }
    });
    reader.join();
    video.join();
    meter.join();
    audio_output_destroy(output);

    Figures f = {};
    f.samples = errors.size();
    f.underruns = underruns.load();
    if (errors.empty())
        return f;
    std::vector<double> magnitude;
    for (double e : errors) {
        f.mean += e;
        f.mean_abs += std::fabs(e);
        magnitude.push_back(std::fabs(e));
    }
    f.mean /= double(errors.size());
    f.mean_abs /= double(errors.size());
    std::sort(magnitude.begin(), magnitude.end());
    f.p50 = magnitude[magnitude.size() / 2];
    f.p99 = magnitude[std::min(magnitude.size() - 1, magnitude.size() * 99 / 100)];
    f.max = magnitude.back();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    if (seconds <= 0)
        seconds = 30.0;
    qv_test_sound_set_sink("virtual");
    IDirectSound* device = nullptr;
    if (!sound_device_create(nullptr, &device)) {
        std::printf("no sound device\n");
        return 1;
    }
    const Scenario scenarios[] = {
        {"stereo 48 kHz, 1024-frame packets", 2, 48000, 1024},
        {"5.1 44.1 kHz, 1024-frame packets", 6, 44100, 1024},
    };
    std::printf("clock error against the virtual sink's play position, %.0f s per scenario\n", seconds);
    bool met = true;
    for (const Scenario& s : scenarios) {
        Figures f = run(device, s, seconds);
        std::printf(
            "%-36s samples %zu  mean %+.3f ms  mean |e| %.3f ms  p50 %.3f ms  p99 %.3f ms  max %.3f ms"
            "  underruns %d\n",
            s.name, f.samples, f.mean, f.mean_abs, f.p50, f.p99, f.max, f.underruns);
        met = met && f.p99 < 2.0;
    }
    std::printf("target p99 < 2 ms: %s\n", met ? "met" : "MISSED");
    device->Release();
    return 0;
}

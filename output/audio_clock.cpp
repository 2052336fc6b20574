// The playback clock and the play state of an AudioOutput.
#include "output/audio_output.h"
#include "platform/system/mmsystem.h"

namespace
{

// Timer difference modulo 2^32 read as signed, so a wrap between the two readings is harmless.
int64_t since(uint32_t now, uint32_t stamp)
{
    // The difference wraps before it is read as signed: now 5 and stamp 0xFFFFFFFE give 7 ms, not
    // a huge negative gap.
    return int64_t(int32_t(now - stamp));
}

} // namespace

uint32_t audio_clock_now(void)
{
    // The 1 ms timer period is requested only around the read, so timeGetTime is precise there and
    // the period is released at once.
    timeBeginPeriod(1);
    uint32_t now = timeGetTime();
    timeEndPeriod(1);
    return now;
}

int audio_clock_get(AudioOutput* output, TimeMs* time)
{
    if (output == nullptr) {
        if (time != nullptr)
            *time = 0;
        return 0;
    }
    std::lock_guard<std::mutex> guard(output->lock);
    TimeMs value = output->frozen_clock;
    // A frozen clock holds its captured value; a running one is its base plus the ms since its
    // stamp.
    if (!output->clock_frozen)
        value = time_add(output->clock_base, since(audio_clock_now(), output->clock_stamp));
    if (time != nullptr)
        *time = value;
    return 1;
}

int audio_clock_set(AudioOutput* output, TimeMs time)
{
    if (output == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(output->lock);
    // While the buffer plays, audio_output_feed anchors the clock, so a set here is refused.
    if (output->sound_buffer != nullptr && output->playing)
        return 0;
    output->clock_base = time;
    if (output->clock_frozen)
        output->frozen_clock = time;
    output->clock_stamp = audio_clock_now();
    return 1;
}

int audio_clock_set_paused(AudioOutput* output, int frozen)
{
    if (output == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(output->lock);
    int want = frozen ? 1 : 0;
    if (want == output->clock_frozen)
        return 1;
    uint32_t now = audio_clock_now();
    if (want) {
        // Freezing captures the running value. Unfreezing rebases on that value with a fresh
        // stamp, so the clock resumes without a jump.
        output->frozen_clock = time_add(output->clock_base, since(now, output->clock_stamp));
        output->clock_frozen = 1;
    } else {
        output->clock_base = output->frozen_clock;
        output->clock_stamp = now;
        output->clock_frozen = 0;
    }
    return 1;
}

int audio_output_set_playing(AudioOutput* output, int playing, int loop)
{
    if (output == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(output->lock);
    int want = playing ? 1 : 0;
    if (want == output->playing)
        return 1;
    uint32_t now = audio_clock_now();
    // While playing, queued sound drains with time: stopping subtracts the ms played since start
    // from latency.
    if (want)
        output->latency_stamp = now;
    else
        output->latency -= since(now, output->latency_stamp);
    output->playing = want;
    // The play state is recorded even without a sound buffer, but 0 is returned.
    if (output->sound_buffer == nullptr)
        return 0;
    if (want)
        output->sound_buffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
    else
        output->sound_buffer->Stop();
    return 1;
}

int audio_output_get_queued_ms(AudioOutput* output, int* ms)
{
    if (ms != nullptr)
        *ms = 0;
    if (output == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(output->lock);
    if (output->sound_buffer == nullptr)
        return 0;
    int queued = int(output->latency);
    if (output->playing)
        queued = int(uint32_t(output->latency_stamp) + uint32_t(output->latency) - audio_clock_now());
    if (ms != nullptr)
        *ms = queued;
    return 1;
}

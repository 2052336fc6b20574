/*
 * Converts 90 kHz disc values to microseconds and places packets on a title's timeline by
 * choosing, for each packet, the clip offset whose time best matches the packet's byte position.
 * It also estimates seek bytes from times under the same even-spread assumption. Every mixed
 * product goes through __int128 and is saturated to 64 bits by clamp_to_int64. bluray_map_dts
 * records the chosen clip in last_clip, and later packets without a position reuse it.
 */
#include "media/bluray_timeline.h"

#include "media/media_time.h"

#include <climits>

extern "C" {
#include <libavformat/avformat.h>
}

// Results that would overflow saturate at INT64_MAX or INT64_MIN instead of wrapping.
static int64_t clamp_to_int64(__int128 value)
{
    if (value > INT64_MAX)
        return INT64_MAX;
    if (value < INT64_MIN)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

TimeUs bluray_ticks_to_us(uint64_t ticks)
{
    // For example, 90,000 ticks give 1,000,000 µs. Even the largest uint64 value multiplied by 100
    // fits in 128 bits.
    return clamp_to_int64(static_cast<__int128>(ticks) * 100 / 9);
}

static TimeUs clip_offset_us(const MediaSource* source, int32_t k)
{
    // For example, with a clip start of 600,000,000, a clip 0 IN of 10,000,000 and this clip's IN
    // of 3,000,000, the offset is 607,000,000 µs.
    return source->clips[k].start_us + source->clips[0].in_us - source->clips[k].in_us;
}

int bluray_map_dts(MediaSource* source, int64_t dts, int64_t pos, int num, int den, int64_t* time)
{
    *time = dts;
    if (dts == AV_NOPTS_VALUE)
        return 1;
    if (num == 0 || den == 0)
        return 0;
    // Without a title there is nothing to spread the bytes over.
    if (source->clip_count <= 0 || source->title_duration_us <= 0)
        return 1;

    // The clip table holds at most MAX_CLIPS entries.
    const int32_t clip_count = source->clip_count < MAX_CLIPS ? source->clip_count : MAX_CLIPS;
    if (pos < 0) {
        int32_t k = source->last_clip;
        if (k < 0 || k >= clip_count)
            k = 0;
        *time = clamp_to_int64(static_cast<__int128>(dts) + us_to_ticks(clip_offset_us(source, k), num, den));
        return 1;
    }

    // start_us is read once, so every candidate is measured against the same start.
    const TimeUs start_us = source->start_us.load();
    int64_t smallest_error = INT64_MAX;
    // The candidate whose predicted byte is closest to pos wins, and the strict < keeps the lowest
    // k on ties. For example, with 1e9 bytes over 1e9 µs, a candidate 500,000,000 µs after start
    // predicts byte 500,000,000.
    for (int32_t k = 0; k < clip_count; k++) {
        const int64_t offset = us_to_ticks(clip_offset_us(source, k), num, den);
        const int64_t candidate = clamp_to_int64(static_cast<__int128>(dts) + offset);
        const TimeUs candidate_us = ticks_to_us(candidate, num, den);
        // The byte at which the title would hold that time if bytes were spread evenly.
        const int64_t predicted = clamp_to_int64((static_cast<__int128>(candidate_us) - start_us) *
                                                 source->title_bytes / source->title_duration_us);
        const __int128 difference = static_cast<__int128>(predicted) - pos;
        const int64_t error = clamp_to_int64(difference < 0 ? -difference : difference);
        if (error < smallest_error) {
            smallest_error = error;
            *time = candidate;
            source->last_clip = k;
        }
    }
    return 1;
}

int bluray_remap_timestamp(MediaSource* source, const AVPacket* packet, int64_t* time)
{
    *time = packet->dts;
    // The stream index is range-checked before the stream table is used. On failure the result is
    // 0 and dts is left unchanged.
    const AVFormatContext* context = source->format_context;
    if (context == nullptr || packet->stream_index < 0 ||
        static_cast<unsigned>(packet->stream_index) >= context->nb_streams)
        return 0;
    const AVRational time_base = context->streams[packet->stream_index]->time_base;
    return bluray_map_dts(source, packet->dts, packet->pos, time_base.num, time_base.den, time);
}

int bluray_seek_target_byte(const MediaSource* source, TimeUs position, int64_t* byte)
{
    *byte = 0;
    // Without a duration the result is 0 with byte 0. For example, 1e9 bytes, 1e9 µs and
    // 250,000,000 µs after start give byte 250,000,000. The result is not limited to the title's
    // range.
    if (source->title_duration_us <= 0)
        return 0;
    *byte = clamp_to_int64(static_cast<__int128>(source->title_bytes) *
                           (static_cast<__int128>(position) - source->start_us.load()) /
                           source->title_duration_us);
    return 1;
}

int bluray_seek_corrected_byte(const MediaSource* source, int64_t target, TimeUs landed_us,
                               TimeUs position_us, int64_t* corrected)
{
    *corrected = target;
    if (source->title_duration_us <= 0)
        return 0;
    const __int128 difference = static_cast<__int128>(landed_us) - position_us;
    // A landing within one second either way, inclusive, needs no second seek.
    if (difference >= -1000000 && difference <= 1000000)
        return 0;
    // For example, a landing 2,000,000 µs late from target 500,000,000 with 1e9 bytes over 1e9 µs
    // gives 498,000,000.
    const __int128 byte =
        target - static_cast<__int128>(source->title_bytes) * difference / source->title_duration_us;
    // Only a byte in [0, title_bytes) is accepted; otherwise corrected stays at target.
    if (byte < 0 || byte >= source->title_bytes)
        return 0;
    *corrected = static_cast<int64_t>(byte);
    return 1;
}

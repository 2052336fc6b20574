#include "engine/video_stream.h"

#include <cmath>
#include <new>

#include "engine/player_record.h"
#include "media/media_info.h"
#include "media/media_library.h"
#include "media/packet.h"
#include "media/video_decoder.h"

int32_t video_stream_nominal_step(double frame_rate)
{
    if (!(frame_rate >= 1.0 && frame_rate <= 300.0))
        return VIDEO_DEFAULT_STEP_MS;
    return (int32_t)std::lround(1000.0 / frame_rate);
}

static void video_stream_free_parts(VideoStream* stream)
{
    if (stream->decoder != nullptr)
        video_decoder_close(stream->decoder);
    for (AVPacket*& packet : stream->packets) {
        if (packet != nullptr)
            packet_free(packet);
        packet = nullptr;
    }
    picture_buffer_free(stream->picture);
    delete stream;
}

VideoStream* video_stream_create(MediaSource* source, int32_t stream_index)
{
    VideoStream* stream = new (std::nothrow) VideoStream();
    if (stream == nullptr)
        return nullptr;
    stream->decoder = video_decoder_open(source, stream_index);
    VideoStreamInfo info{};
    if (stream->decoder == nullptr || !media_source_get_video_info(source, stream_index, &info)) {
        video_stream_free_parts(stream);
        return nullptr;
    }
    stream->nominal_step = video_stream_nominal_step(info.frame_rate);
    stream->width = info.width;
    stream->height = info.height;
    stream->output_kind = choose_output_pixel_kind(info.pixel_format);
    for (AVPacket*& packet : stream->packets) {
        packet = packet_alloc();
        if (packet == nullptr) {
            video_stream_free_parts(stream);
            return nullptr;
        }
    }
    stream->count = 0;
    stream->read_pos = 0;
    stream->write_pos = 0;
    stream->step = stream->nominal_step;
    stream->stream_index = stream_index;
    stream->shown_by_seek = NO_TIME;
    return stream;
}

int video_stream_destroy(VideoStream* stream)
{
    if (stream == nullptr)
        return 0;
    video_stream_flush(stream);
    video_stream_free_parts(stream);
    return 1;
}

int video_stream_create_picture(VideoStream* stream)
{
    if (stream == nullptr)
        return 0;
    PictureKind kind = PICTURE_RGB32;
    switch (stream->output_kind) {
    case OUTPUT_RGB32:
        kind = PICTURE_RGB32;
        break;
    case OUTPUT_YUYV422:
        kind = PICTURE_YUY2;
        break;
    case OUTPUT_YUV420P:
        kind = PICTURE_YV12;
        break;
    default:
        break;
    }
    if (stream->picture == nullptr)
        stream->picture = picture_buffer_create(stream->width, stream->height, kind);
    return stream->picture != nullptr ? 1 : 0;
}

void video_stream_restart_smoothing(VideoStream* stream, int full)
{
    stream->since_reset = 0;
    stream->last_deviation = 0;
    stream->last_time = 0;
    if (full)
        stream->step = stream->nominal_step;
}

TimeMs video_stream_smooth_time(VideoStream* stream, TimeMs ts)
{
    // Packets' own times jitter by a few ms (container rounding); pictures are paced on an
    // evenly spaced timeline that follows them by at most 1 ms of step change per packet. A
    // packet further from the predicted time than jitter explains (a change of pace, as in
    // variable frame rate recordings, or a gap) is taken at its own time, as is one after a
    // gap of more than a second.
    const TimeMs last = stream->last_time;
    if (stream->since_reset == 0 || ts == NO_TIME || last == NO_TIME || time_sub(ts, last) > 1000 ||
        time_sub(last, ts) > 1000) {
        stream->last_deviation = 0;
        stream->last_time = ts;
        return ts;
    }
    const TimeMs d = time_sub(time_add(last, stream->step), ts);
    const TimeMs off = d < 0 ? time_sub(0, d) : d;
    if (off > VIDEO_JITTER_MS && off > stream->step / 2) {
        stream->last_deviation = 0;
        stream->last_time = ts;
        return ts;
    }
    if (d > 100)
        stream->step -= 1;
    else if (d > 2 && d > stream->last_deviation)
        stream->step -= 1;
    else if (d < -100)
        stream->step += 1;
    else if (d < -2 && d < stream->last_deviation)
        stream->step += 1;
    stream->last_deviation = d;
    stream->last_time = time_add(last, stream->step);
    return stream->last_time;
}

int video_stream_enqueue(Player* player, AVPacket* packet)
{
    int32_t index = -1, kind = 0, key = 0;
    TimeMs ts = NO_TIME;
    packet_get_info(player->source, packet, &index, &kind, &key, &ts);
    VideoStream* target = nullptr;
    if (player->video_a != nullptr && player->video_a->stream_index == index)
        target = player->video_a;
    else if (player->video_b != nullptr && player->video_b->stream_index == index)
        target = player->video_b;
    if (target == nullptr || !target->enabled)
        return 0;
    // Only this thread increases count, so a ring seen not full stays not full.
    if (video_stream_count(target) >= VIDEO_RING_SIZE)
        return 0;
    std::lock_guard<std::mutex> guard(target->lock);
    const int32_t pos = target->write_pos;
    packet_move(target->packets[pos], packet);
    target->times[pos] = ts;
    target->keys[pos] = key ? 1 : 0;
    target->count += 1;
    target->write_pos = (pos + 1) % VIDEO_RING_SIZE;
    return 1;
}

int32_t video_stream_count(VideoStream* stream)
{
    if (stream == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(stream->lock);
    return stream->count;
}

int video_stream_peek_time(VideoStream* stream, TimeMs* time)
{
    if (stream == nullptr || !stream->enabled)
        return 0;
    std::lock_guard<std::mutex> guard(stream->lock);
    if (stream->count == 0)
        return 0;
    *time = stream->times[stream->read_pos];
    return 1;
}

// The time a picture is shown at: its own presentation time, smoothed. Pictures come out of the
// decoder in the order they are shown, so the smoothing follows their own spacing.
static TimeMs picture_time(VideoStream* stream, TimeMs own)
{
    const TimeMs time = video_stream_smooth_time(stream, own);
    stream->since_reset += 1;
    stream->pictures_decoded += 1;
    return time;
}

// 1 when the picture just taken is the one the seek showed already (the first one after it).
static int shown_by_seek(VideoStream* stream, TimeMs own)
{
    const TimeMs shown = stream->shown_by_seek;
    stream->shown_by_seek = NO_TIME;
    return shown != NO_TIME && own == shown;
}

// Takes the head packet out of the ring (the decoder took it or is done with it).
static void video_stream_pop(VideoStream* stream)
{
    packet_release(stream->packets[stream->read_pos]);
    std::lock_guard<std::mutex> guard(stream->lock);
    stream->count -= 1;
    stream->read_pos = (stream->read_pos + 1) % VIDEO_RING_SIZE;
}

int video_stream_dequeue_decode(VideoStream* stream, int* ring_empty, TimeMs* time, int* picture_ready)
{
    *ring_empty = 1;
    *picture_ready = 0;
    if (stream == nullptr || !stream->enabled)
        return 0;
    // A picture the decoder has ready comes first: a frame-threaded decoder, or one that hands
    // pictures back in bursts (AV1), gives several after one packet, and each is shown.
    TimeMs own = NO_TIME;
    if (video_decoder_receive(stream->decoder, &own)) {
        *ring_empty = 0;
        if (shown_by_seek(stream, own))
            return 1;
        *picture_ready = 1;
        *time = picture_time(stream, own);
        return 1;
    }
    TimeMs packet_time = NO_TIME;
    if (!video_stream_peek_time(stream, &packet_time))
        return 0;
    *ring_empty = 0;
    *time = packet_time;
    // The producer writes only at write_pos and refuses a full ring, so the head packet is
    // ours until the count drops. It leaves the ring only once the decoder took it: a decoder
    // that wants its pictures taken first gets it again on the next call.
    if (video_decoder_send(stream->decoder, stream->packets[stream->read_pos]) ||
        !video_decoder_receive(stream->decoder, &own)) {
        // Taken; or refused by a decoder that then gave no picture in all the time it may take
        // for one, which no retry would change: the packet is done either way.
        video_stream_pop(stream);
        if (!video_decoder_receive(stream->decoder, &own))
            return 1;
    }
    if (shown_by_seek(stream, own))
        return 1;
    *picture_ready = 1;
    *time = picture_time(stream, own);
    return 1;
}

int video_stream_skip_to_key(VideoStream* stream, TimeMs clock)
{
    if (stream == nullptr || !stream->enabled || !stream->skip_to_key)
        return 0;
    int32_t drop = 0, found = 0;
    {
        std::lock_guard<std::mutex> guard(stream->lock);
        drop = stream->count;
        for (int32_t i = 0; i < stream->count; i++) {
            const int32_t pos = (stream->read_pos + i) % VIDEO_RING_SIZE;
            if (stream->keys[pos] && stream->times[pos] != NO_TIME &&
                time_sub(clock, stream->times[pos]) < PICTURE_LATE_MAX_MS) {
                drop = i;
                found = 1;
                break;
            }
        }
    }
    // Packets are taken out only by this thread, so the ones counted are still there.
    for (int32_t i = 0; i < drop; i++)
        video_stream_pop(stream);
    stream->pictures_skipped += drop;
    if (found) {
        // The pictures still inside the decoder are late ones, and the pictures after the key
        // packet must not refer to what was left out.
        video_decoder_discard(stream->decoder);
        stream->skip_to_key = 0;
        stream->skip_landed = 1;
    }
    return drop;
}

int64_t video_stream_take_skipped(VideoStream* stream)
{
    if (stream == nullptr)
        return 0;
    const int64_t total = stream->pictures_skipped + video_decoder_skipped(stream->decoder);
    const int64_t fresh = total - stream->skipped_counted;
    stream->skipped_counted = total;
    return fresh;
}

int video_stream_drain_one(VideoStream* stream, TimeMs* time)
{
    if (stream == nullptr || !stream->enabled || stream->drained)
        return 0;
    int got = 0, format = 0, width = 0, height = 0;
    uint8_t* planes[4] = {};
    int line_sizes[4] = {};
    video_decoder_drain(stream->decoder, &format, planes, line_sizes, &width, &height, &got);
    if (!got) {
        stream->drained = 1;
        return 0;
    }
    TimeMs own = NO_TIME;
    video_decoder_picture_time(stream->decoder, &own);
    *time = picture_time(stream, own);
    return 1;
}

int video_stream_flush(VideoStream* stream)
{
    if (stream == nullptr)
        return 0;
    for (int32_t i = 0; i < stream->count; i++) {
        packet_release(stream->packets[stream->read_pos]);
        stream->read_pos = (stream->read_pos + 1) % VIDEO_RING_SIZE;
    }
    stream->count = 0;
    stream->write_pos = stream->read_pos;
    stream->drained = 0;
    stream->shown_by_seek = NO_TIME;
    // A move of the source ends a catch up: the pictures after it are decoded whole.
    stream->skip_to_key = 0;
    stream->skip_landed = 0;
    video_decoder_set_skip(stream->decoder, VIDEO_SKIP_NONE);
    return 1;
}

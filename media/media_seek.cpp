#include "media/media_seek.h"

#include "media/bluray_timeline.h"
#include "media/media_time.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

static constexpr TimeUs MICROSECONDS_PER_SECOND = 1000000;

// time_request's `backward` for a seek to the first key frame at or after the position.
static constexpr int SEEK_KEY_AFTER = 2;

// Flushes the open decoders of the source, of every kind or of video streams only.
static void flush_decoders(MediaSource* source, int video_only)
{
    const AVFormatContext* context = source->format_context;
    for (unsigned i = 0; i < context->nb_streams; i++) {
        AVCodecContext* codec = media_source_decoder(source, static_cast<int>(i));
        if (codec == nullptr || !avcodec_is_open(codec))
            continue;
        if (video_only && context->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        avcodec_flush_buffers(codec);
    }
}

// Where a byte seek on the disc landed, read from one probe packet that never reaches the
// engine. Returns 0 when the probe cannot be read or has no usable time.
static int probe_landing(MediaSource* source, TimeUs* landed)
{
    AVPacket* probe = av_packet_alloc();
    if (probe == nullptr)
        return 0;
    int found = 0;
    if (av_read_frame(source->format_context, probe) >= 0) {
        int64_t mapped = AV_NOPTS_VALUE;
        if (bluray_remap_timestamp(source, probe, &mapped) && mapped != AV_NOPTS_VALUE) {
            const AVRational time_base = source->format_context->streams[probe->stream_index]->time_base;
            *landed = ticks_to_us(mapped, time_base.num, time_base.den);
            found = 1;
        }
    }
    av_packet_free(&probe);
    return found;
}

// A disc is moved by byte position: an estimate from the title's size and duration, then at
// most one correction from where a probe packet landed. It cannot fail.
static int media_source_seek_disc(MediaSource* source, TimeUs position)
{
    int64_t target = 0;
    // A title without a duration gives no estimate to seek to.
    if (bluray_seek_target_byte(source, position, &target)) {
        av_seek_frame(source->format_context, -1, target, AVSEEK_FLAG_BYTE);
        TimeUs landed = 0;
        int64_t corrected = 0;
        if (probe_landing(source, &landed) &&
            bluray_seek_corrected_byte(source, target, landed, position, &corrected))
            av_seek_frame(source->format_context, -1, corrected, AVSEEK_FLAG_BYTE);
    }
    flush_decoders(source, 0);
    media_source_clear_read_error(source);
    return 1;
}

// The seek by time in the units of a stream of the table; 0 when its time base has a zero part.
static int time_request(const MediaSource* source, int stream_index, TimeUs position, int backward,
                        SeekRequest* request)
{
    const AVFormatContext* context = source->format_context;
    if (stream_index < 0 || static_cast<unsigned>(stream_index) >= context->nb_streams)
        return 0;
    const AVStream* stream = context->streams[stream_index];
    int flags = 0;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && backward != SEEK_KEY_AFTER)
        flags = backward ? AVSEEK_FLAG_BACKWARD : AVSEEK_FLAG_ANY;
    const AVRational time_base = stream->time_base;
    if (time_base.num == 0 || time_base.den == 0)
        return 0;
    const __int128 timestamp =
        static_cast<__int128>(position) * time_base.den / time_base.num / MICROSECONDS_PER_SECOND;
    *request = {stream_index, static_cast<int64_t>(timestamp), flags};
    return 1;
}

int media_source_seek_key(MediaSource* source, int stream_index, TimeUs position)
{
    if (source == nullptr || source->format_context == nullptr)
        return 0;
    // A disc, or a container without times to look a key frame up by, moves as a forward seek
    // to any frame; the first key frame after it is then found by reading.
    SeekRequest request;
    if (source->is_bluray || source->format_context->duration <= 0 ||
        !time_request(source, stream_index, position, SEEK_KEY_AFTER, &request) ||
        av_seek_frame(source->format_context, request.stream_index, request.timestamp, request.flags) < 0)
        return media_source_seek(source, stream_index, position, 0);
    // Moved: what failed before the jump (a network that went) says nothing of the reads from
    // here, and a kept error would tell the normal end as a failure.
    media_source_clear_read_error(source);
    flush_decoders(source, 1);
    return 1;
}

int media_source_seek(MediaSource* source, int stream_index, TimeUs position, int backward)
{
    if (source == nullptr || source->format_context == nullptr)
        return 0;
    if (source->is_bluray)
        return media_source_seek_disc(source, position);

    AVFormatContext* context = source->format_context;
    SeekRequest request;
    media_seek_request(source, stream_index, position, backward, &request);
    int result = -1;
    // Without a duration the request is a byte estimate. A container whose packets carry times
    // is moved more exactly by time: an estimate below the first packet lands in the headers,
    // from which a demuxer such as Matroska's finds its way back only a second or more later.
    SeekRequest by_time;
    if ((request.flags & AVSEEK_FLAG_BYTE) &&
        time_request(source, stream_index, position, backward, &by_time)) {
        result = av_seek_frame(context, by_time.stream_index, by_time.timestamp, by_time.flags);
        if (result >= 0)
            request = by_time;
    }
    if (result < 0)
        result = av_seek_frame(context, request.stream_index, request.timestamp, request.flags);
    // No key frame at or before the position (a file whose first picture comes a little after
    // its start): the first one after it, so that a seek to the start always lands.
    if (result < 0 && (request.flags & AVSEEK_FLAG_BACKWARD))
        result = av_seek_frame(context, request.stream_index, request.timestamp,
                               request.flags & ~AVSEEK_FLAG_BACKWARD);
    if (result < 0)
        return 0;
    media_source_clear_read_error(source);
    // A seek by stream flushes the video decoders. The restart (no stream) flushes every open
    // decoder: pictures and sound held in them from before the seek would come out first.
    flush_decoders(source, request.stream_index >= 0);
    return 1;
}

void media_seek_request(const MediaSource* source, int stream_index, TimeUs position, int backward,
                        SeekRequest* request)
{
    const AVFormatContext* context = source->format_context;
    if (stream_index < 0 || static_cast<unsigned>(stream_index) >= context->nb_streams) {
        // A time in microseconds, the library's default unit.
        *request = {-1, position, 0};
        return;
    }
    if (context->duration > 0 && time_request(source, stream_index, position, backward, request))
        return;
    // No usable duration: estimate the byte from the streams' bit rates.
    int64_t bit_rate_sum = 0;
    for (unsigned i = 0; i < context->nb_streams; i++)
        bit_rate_sum += context->streams[i]->codecpar->bit_rate;
    const __int128 byte = static_cast<__int128>(position) * bit_rate_sum / 8000000;
    *request = {stream_index, static_cast<int64_t>(byte), AVSEEK_FLAG_BYTE};
}

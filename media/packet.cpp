#include "media/packet.h"

#include "media/bluray_timeline.h"
#include "media/media_time.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

AVPacket* packet_alloc()
{
    return av_packet_alloc();
}

int packet_release(AVPacket* packet)
{
    if (packet != nullptr)
        av_packet_unref(packet);
    return 1;
}

void packet_free(AVPacket* packet)
{
    av_packet_free(&packet);
}

int packet_move(AVPacket* slot, AVPacket* packet)
{
    if (slot == nullptr || packet == nullptr)
        return 0;
    // A packet whose data still belongs to the demuxer gets a copy that the slot owns.
    if (av_packet_make_refcounted(packet) < 0)
        return 0;
    av_packet_unref(slot);
    av_packet_move_ref(slot, packet);
    return 1;
}

int media_source_read(MediaSource* source, AVPacket* packet)
{
    if (source == nullptr || source->format_context == nullptr || packet == nullptr)
        return 0;
    const int result = av_read_frame(source->format_context, packet);
    if (result < 0) {
        // A read our own interrupt callback gave up (a seek or a close moving the source from
        // under it) was no failed read of a packet.
        if (result != AVERROR_EXIT)
            printf("read packet err\n");
        // An input that failed under the demuxer (a network that went, a read that timed out or
        // was given up, a file that cannot be read) is no end of it. Demuxers often report such
        // a failure as the end; the I/O context keeps the error. Damaged data (the demuxers'
        // own error codes) ends the input as its end does.
        const AVIOContext* io = source->format_context->pb;
        const int system_error = result < 0 && result > -4096 && result != AVERROR(EAGAIN);
        source->read_failed =
            (io != nullptr && io->error < 0) || result == AVERROR_EXIT || system_error ? 1 : 0;
        return 0;
    }
    source->read_failed = 0;
    if (source->is_bluray) {
        // Every time of a disc packet is its decoding time on the title's timeline; when the
        // stream's time base cannot be used the mapping gives back the packet's own dts.
        int64_t time = packet->dts;
        bluray_remap_timestamp(source, packet, &time);
        packet->pts = time;
        packet->dts = time;
    }
    return 1;
}

static const AVStream* packet_stream(const MediaSource* source, const AVPacket* packet)
{
    const AVFormatContext* context = source->format_context;
    if (packet->stream_index < 0 || static_cast<unsigned>(packet->stream_index) >= context->nb_streams)
        return nullptr;
    return context->streams[packet->stream_index];
}

int packet_get_info(MediaSource* source, const AVPacket* packet, int32_t* stream_index, int32_t* kind,
                    int32_t* key, TimeMs* time)
{
    *time = 0;
    if (source == nullptr || source->format_context == nullptr || packet == nullptr)
        return 0;
    const AVStream* stream = packet_stream(source, packet);
    if (stream == nullptr)
        return 0;
    *key = (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
    *stream_index = packet->stream_index;
    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        *kind = STREAM_VIDEO;
        break;
    case AVMEDIA_TYPE_AUDIO:
        *kind = STREAM_AUDIO;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        *kind = STREAM_SUBTITLE;
        break;
    default:
        *kind = STREAM_OTHER;
        break;
    }
    *time = ticks_to_ms(packet->dts, stream->time_base.num, stream->time_base.den);
    return 1;
}

int packet_get_time_ms(MediaSource* source, const AVPacket* packet, TimeMs* time)
{
    *time = 0;
    if (source == nullptr || source->format_context == nullptr || packet == nullptr)
        return 0;
    const AVStream* stream = packet_stream(source, packet);
    if (stream == nullptr)
        return 0;
    *time = ticks_to_ms(packet->dts, stream->time_base.num, stream->time_base.den);
    return 1;
}

int packet_get_presentation_ms(MediaSource* source, const AVPacket* packet, TimeMs* time)
{
    *time = NO_TIME;
    if (source == nullptr || source->format_context == nullptr || packet == nullptr)
        return 0;
    const AVStream* stream = packet_stream(source, packet);
    if (stream == nullptr)
        return 0;
    // Decoded only for the pictures after it (before the start of an MP4's edit list): never shown.
    if (packet->flags & AV_PKT_FLAG_DISCARD)
        return 1;
    const int64_t ticks = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    *time = ticks_to_ms(ticks, stream->time_base.num, stream->time_base.den);
    return 1;
}

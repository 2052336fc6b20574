#include "media/decoder_context.h"

#include "media/frame_pool.h"
#include "media/media_source.h"

#include <algorithm>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

AVCodecContext* decoder_context_open(MediaSource* source, int stream_index, int media_type, int video_threads)
{
    if (source == nullptr || source->format_context == nullptr || stream_index < 0 ||
        (unsigned)stream_index >= source->format_context->nb_streams)
        return nullptr;
    const AVStream* stream = source->format_context->streams[stream_index];
    if (stream == nullptr || stream->codecpar == nullptr || stream->codecpar->codec_type != media_type)
        return nullptr;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr)
        return nullptr;
    if (avcodec_parameters_to_context(context, stream->codecpar) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    context->pkt_timebase = stream->time_base;
    if (video_threads) {
        // Ordinary files carry one slice per picture, so only frame threads (a picture per
        // thread, each handed back that many packets later) spread their decoding over the
        // cores; slice threads serve the files that have several. More threads than 16 add
        // delay and memory for little gain.
        context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        context->thread_count = (int)std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    }
    if (media_type == AVMEDIA_TYPE_VIDEO)
        frame_pool_attach(context);
    if (avcodec_open2(context, codec, nullptr) < 0 ||
        !media_source_attach_decoder(source, stream_index, context)) {
        void* pool = frame_pool_of(context);
        avcodec_free_context(&context);
        frame_pool_release(pool);
        return nullptr;
    }
    return context;
}

void decoder_context_close(MediaSource* source, int stream_index, AVCodecContext* codec)
{
    if (codec == nullptr)
        return;
    if (media_source_decoder(source, stream_index) == codec)
        media_source_detach_decoder(source, stream_index);
    void* pool = frame_pool_of(codec);
    avcodec_free_context(&codec);
    frame_pool_release(pool);
}

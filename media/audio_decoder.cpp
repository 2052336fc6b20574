#include "media/audio_decoder.h"

#include "media/decoder_context.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

// One converted frame never takes more than the whole block: 980,000 samples of 2 bytes.
static constexpr int MAX_SAMPLES_PER_FRAME = AUDIO_PCM_BLOCK_BYTES / 2;

struct AudioDecoder {
    MediaSource* source;
    AVCodecContext* codec;
    AVFrame* frame;
    int stream_index;
    uint8_t* pcm; // AUDIO_PCM_BLOCK_BYTES

    // The converter to packed 16-bit and the input it was built for; rebuilt when a frame
    // arrives in another format or channel layout.
    SwrContext* converter;
    int converter_format;
    AVChannelLayout converter_layout;

    // What the last frame was: the PCM's rate and channel count (the stream's before any frame).
    int sample_rate;
    int channels;
};

AudioDecoder* audio_decoder_open(MediaSource* source, int stream_index)
{
    AudioDecoder* decoder = (AudioDecoder*)av_mallocz(sizeof(AudioDecoder));
    if (decoder == nullptr)
        return nullptr;
    decoder->converter_format = AV_SAMPLE_FMT_NONE;
    decoder->pcm = (uint8_t*)av_malloc(AUDIO_PCM_BLOCK_BYTES);
    decoder->frame = av_frame_alloc();
    if (decoder->pcm != nullptr && decoder->frame != nullptr)
        decoder->codec = decoder_context_open(source, stream_index, AVMEDIA_TYPE_AUDIO, 0);
    if (decoder->codec == nullptr) {
        // close takes a partly built record: every field is null or zero until set.
        audio_decoder_close(decoder);
        return nullptr;
    }
    decoder->source = source;
    decoder->stream_index = stream_index;
    decoder->sample_rate = decoder->codec->sample_rate;
    decoder->channels = decoder->codec->ch_layout.nb_channels;
    return decoder;
}

int audio_decoder_close(AudioDecoder* decoder)
{
    if (decoder == nullptr)
        return 0;
    swr_free(&decoder->converter);
    av_channel_layout_uninit(&decoder->converter_layout);
    decoder_context_close(decoder->source, decoder->stream_index, decoder->codec);
    av_frame_free(&decoder->frame);
    av_free(decoder->pcm);
    av_free(decoder);
    return 1;
}

int audio_decoder_get_format(AudioDecoder* decoder, int* sample_rate, int* channels)
{
    if (decoder == nullptr)
        return 0;
    if (sample_rate != nullptr)
        *sample_rate = decoder->sample_rate;
    if (channels != nullptr)
        *channels = decoder->channels;
    return 1;
}

// The converter for this frame's format and layout: same layout and rate on both sides, so it
// only changes the sample format and interleaves the planes. Null when it cannot be made.
static SwrContext* audio_decoder_converter(AudioDecoder* decoder, const AVFrame* frame)
{
    AVChannelLayout layout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0)
        return nullptr;
    if (decoder->converter != nullptr && decoder->converter_format == frame->format &&
        av_channel_layout_compare(&decoder->converter_layout, &layout) == 0) {
        av_channel_layout_uninit(&layout);
        return decoder->converter;
    }
    swr_free(&decoder->converter);
    av_channel_layout_uninit(&decoder->converter_layout);
    decoder->converter_format = AV_SAMPLE_FMT_NONE;
    // The rate is the same on both sides, so any valid value serves when the frame has none.
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : 48000;
    SwrContext* converter = nullptr;
    if (swr_alloc_set_opts2(&converter, &layout, AV_SAMPLE_FMT_S16, rate, &layout,
                            (AVSampleFormat)frame->format, rate, 0, nullptr) < 0 ||
        swr_init(converter) < 0) {
        swr_free(&converter);
        av_channel_layout_uninit(&layout);
        return nullptr;
    }
    decoder->converter = converter;
    decoder->converter_format = frame->format;
    decoder->converter_layout = layout;
    return converter;
}

int audio_decoder_frame_bytes(int sample_format, int channels, int samples)
{
    if (channels <= 0 || samples <= 0)
        return 0;
    if (sample_format != AV_SAMPLE_FMT_S16)
        samples = std::min(MAX_SAMPLES_PER_FRAME / channels, samples);
    const int64_t bytes = (int64_t)samples * channels * 2;
    return bytes > INT32_MAX ? INT32_MAX : (int)bytes;
}

// Appends one decoded frame to the block at *total. 0 when it does not fit (the caller drops
// it and the rest of the packet), 1 otherwise.
static int audio_decoder_append(AudioDecoder* decoder, const AVFrame* frame, int* total)
{
    const int channels = frame->ch_layout.nb_channels;
    decoder->channels = channels;
    if (frame->sample_rate > 0)
        decoder->sample_rate = frame->sample_rate;
    const int64_t length = audio_decoder_frame_bytes(frame->format, channels, frame->nb_samples);
    if (length == 0)
        return 1; // nothing to count
    const int samples = (int)(length / channels / 2);
    if (*total + length > AUDIO_PCM_BLOCK_BYTES)
        return 0;
    uint8_t* out = decoder->pcm + *total;
    if (frame->format == AV_SAMPLE_FMT_S16) {
        std::memcpy(out, frame->extended_data[0], (size_t)length);
    } else {
        SwrContext* converter = audio_decoder_converter(decoder, frame);
        const int converted =
            converter != nullptr
                ? swr_convert(converter, &out, samples, (const uint8_t**)frame->extended_data, samples)
                : -1;
        if (converted < 0) {
            printf("av_audio_convert() failed\n");
            std::memset(out, 0, (size_t)length); // its length still counts: silence
        } else if (converted < samples) {
            std::memset(out + (size_t)converted * channels * 2, 0,
                        (size_t)(samples - converted) * channels * 2);
        }
    }
    *total += (int)length;
    return 1;
}

// Receives every frame the decoder has ready. Returns 0 on a decode error; frames that no
// longer fit are received and thrown away (*full set).
static int audio_decoder_receive_all(AudioDecoder* decoder, int* total, int* full)
{
    for (;;) {
        const int result = avcodec_receive_frame(decoder->codec, decoder->frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return 1;
        if (result < 0)
            return 0;
        if (!*full && !audio_decoder_append(decoder, decoder->frame, total))
            *full = 1;
        av_frame_unref(decoder->frame);
    }
}

int audio_decoder_decode(AudioDecoder* decoder, const AVPacket* packet, uint8_t** pcm, int* bytes)
{
    if (bytes != nullptr)
        *bytes = 0;
    if (decoder == nullptr || decoder->codec == nullptr || decoder->frame == nullptr || packet == nullptr ||
        packet->stream_index != decoder->stream_index)
        return 0;
    if (pcm != nullptr)
        *pcm = decoder->pcm;
    // An empty packet would start draining; it carries nothing, so nothing is sent.
    if (packet->size <= 0 || packet->data == nullptr)
        return 1;

    int total = 0;
    int full = 0;
    int sent = avcodec_send_packet(decoder->codec, packet);
    if (sent == AVERROR(EAGAIN)) {
        if (!audio_decoder_receive_all(decoder, &total, &full))
            return 0;
        sent = avcodec_send_packet(decoder->codec, packet);
    }
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        // Frames of earlier packets may still wait; take them out so the decoder moves on.
        audio_decoder_receive_all(decoder, &total, &full);
        return 0;
    }
    if (!audio_decoder_receive_all(decoder, &total, &full))
        return 0;
    if (bytes != nullptr)
        *bytes = total;
    return 1;
}

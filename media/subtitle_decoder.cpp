/*
 * Wraps one subtitle stream's codec context. Open builds the context through decoder_context_open,
 * decode feeds one packet and rewrites each bitmap rectangle's palette in place from ARGB to AYUV,
 * and close hands the context back and frees the record. The source and stream index stored at
 * open are what decode checks packets against and what close passes back. AVSubtitle records are
 * allocated zeroed here and emptied with subtitle_clear between decodes.
 */
#include "media/subtitle_decoder.h"

#include "media/decoder_context.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

struct SubtitleDecoder {
    MediaSource* source;
    AVCodecContext* codec;
    int stream_index;
};

SubtitleDecoder* subtitle_decoder_open(MediaSource* source, int stream_index)
{
    // Zero-filled, so a record that fails halfway has null codec and source and index 0.
    SubtitleDecoder* decoder = (SubtitleDecoder*)av_mallocz(sizeof(SubtitleDecoder));
    if (decoder == nullptr)
        return nullptr;
    decoder->codec = decoder_context_open(source, stream_index, AVMEDIA_TYPE_SUBTITLE, 0);
    if (decoder->codec == nullptr) {
        // close takes a partly built record: every field is null or zero until set.
        subtitle_decoder_close(decoder);
        return nullptr;
    }
    decoder->source = source;
    decoder->stream_index = stream_index;
    return decoder;
}

int subtitle_decoder_close(SubtitleDecoder* decoder)
{
    if (decoder == nullptr)
        return 0;
    decoder_context_close(decoder->source, decoder->stream_index, decoder->codec);
    av_free(decoder);
    return 1;
}

int subtitle_decoder_decode(SubtitleDecoder* decoder, const AVPacket* packet, AVSubtitle* subtitle)
{
    if (decoder == nullptr || decoder->codec == nullptr || packet == nullptr || subtitle == nullptr ||
        packet->stream_index != decoder->stream_index)
        return 0;
    int got = 0;
    // The library resets the record first; a packet that yields nothing leaves it empty.
    avcodec_decode_subtitle2(decoder->codec, subtitle, &got, (AVPacket*)packet);
    // A nonzero format is a text subtitle, which stays in the record but reports 0.
    if (!got || subtitle->format != 0)
        return 0;
    for (unsigned i = 0; i < subtitle->num_rects; i++) {
        // A null rects array skips every rectangle instead of being read.
        AVSubtitleRect* rect = subtitle->rects != nullptr ? subtitle->rects[i] : nullptr;
        if (rect == nullptr || rect->type != SUBTITLE_BITMAP || rect->data[1] == nullptr)
            continue;
        uint32_t* palette = (uint32_t*)rect->data[1];
        // The palette is converted in place, so each decoded subtitle must pass through here
        // exactly once; the blend expects Y/U/V entries. The loop stops at 256 entries, the most
        // the blend reads.
        for (int k = 0; k < rect->nb_colors && k < 256; k++)
            palette[k] = subtitle_palette_entry_to_yuv(palette[k]);
    }
    return 1;
}

AVSubtitle* subtitle_alloc()
{
    return (AVSubtitle*)av_mallocz(sizeof(AVSubtitle));
}

int subtitle_clear(AVSubtitle* subtitle)
{
    if (subtitle == nullptr)
        return 0;
    avsubtitle_free(subtitle); // frees every rectangle's planes and texts, then zeroes the record
    return 1;
}

/*
 * Fills the description records from the demuxer context of a MediaSource. media_source_get_info
 * walks the stream table once and sorts each stream's index and language into the list for its
 * kind through stream_list_add. It then adds the container name, file size and duration. The
 * per-stream calls find one stream through stream_of_kind and copy its codec parameters. Every
 * text goes through copy_name, so each field is bounded and terminated, and missing text becomes
 * UNKNOWN_FORMAT.
 */
#include "media/media_info.h"

#include "media/media_source.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/pixfmt.h>
}

// The fallback for every missing name: a pixel format without a row, a null demuxer long name, or
// a stream whose decoder context gives no codec.
static const char UNKNOWN_FORMAT[] = "unknown format";

struct PixelFormatName {
    AVPixelFormat format;
    const char* name;
};

// The player's display names of pixel formats. Names are bound to the library's constants,
// never to numbers, which change between library versions. Formats the library has since
// removed (XvMC, codec-specific VDPAU, VA-API MoCo/IDCT, VDA) have no row and show as
// "unknown format".
static const PixelFormatName PIXEL_FORMAT_NAMES[] = {
    {AV_PIX_FMT_YUV420P, "YUV420P"},
    {AV_PIX_FMT_YUYV422, "YUYV422"},
    {AV_PIX_FMT_RGB24, "RGB24"},
    {AV_PIX_FMT_BGR24, "BGR24"},
    {AV_PIX_FMT_YUV422P, "YUV422P"},
    {AV_PIX_FMT_YUV444P, "YUV444P"},
    {AV_PIX_FMT_YUV410P, "YUV410P"},
    {AV_PIX_FMT_YUV411P, "YUV411P"},
    {AV_PIX_FMT_GRAY8, "GRAY8"},
    {AV_PIX_FMT_MONOWHITE, "MONOWHITE"},
    {AV_PIX_FMT_MONOBLACK, "MONOBLACK"},
    {AV_PIX_FMT_PAL8, "PAL8"},
    {AV_PIX_FMT_YUVJ420P, "YUVJ420P"},
    {AV_PIX_FMT_YUVJ422P, "YUVJ422P"},
    {AV_PIX_FMT_YUVJ444P, "YUVJ444P"},
    {AV_PIX_FMT_UYVY422, "UYVY422"},
    {AV_PIX_FMT_UYYVYY411, "UYYVYY411"},
    {AV_PIX_FMT_BGR8, "BGR8"},
    {AV_PIX_FMT_BGR4, "BGR4"},
    {AV_PIX_FMT_BGR4_BYTE, "BGR4 BYTE"},
    {AV_PIX_FMT_RGB8, "RGB8"},
    {AV_PIX_FMT_RGB4, "RGB4"},
    {AV_PIX_FMT_RGB4_BYTE, "RGB4 BYTE"},
    {AV_PIX_FMT_NV12, "NV12"},
    {AV_PIX_FMT_NV21, "NV21"},
    {AV_PIX_FMT_ARGB, "ARGB"},
    {AV_PIX_FMT_RGBA, "RGBA"},
    {AV_PIX_FMT_ABGR, "ABGR"},
    {AV_PIX_FMT_BGRA, "BGRA"},
    {AV_PIX_FMT_GRAY16BE, "GRAY16BE"},
    {AV_PIX_FMT_GRAY16LE, "GRAY16LE"},
    {AV_PIX_FMT_YUV440P, "YUV440P"},
    {AV_PIX_FMT_YUVJ440P, "YUVJ440P"},
    {AV_PIX_FMT_YUVA420P, "YUVA420P"},
    {AV_PIX_FMT_RGB48BE, "RGB48BE"},
    {AV_PIX_FMT_RGB48LE, "RGB48LE"},
    {AV_PIX_FMT_RGB565BE, "RGB565BE"},
    {AV_PIX_FMT_RGB565LE, "RGB565LE"},
    {AV_PIX_FMT_RGB555BE, "RGB555BE"},
    {AV_PIX_FMT_RGB555LE, "RGB555LE"},
    {AV_PIX_FMT_BGR565BE, "BGR565BE"},
    {AV_PIX_FMT_BGR565LE, "BGR565LE"},
    {AV_PIX_FMT_BGR555BE, "BGR555BE"},
    {AV_PIX_FMT_BGR555LE, "BGR555LE"},
    {AV_PIX_FMT_VAAPI, "VAAPI VLD"},
    {AV_PIX_FMT_YUV420P16LE, "YUV420P16LE"},
    {AV_PIX_FMT_YUV420P16BE, "YUV420P16BE"},
    {AV_PIX_FMT_YUV422P16LE, "YUV422P16LE"},
    {AV_PIX_FMT_YUV422P16BE, "YUV422P16BE"},
    {AV_PIX_FMT_YUV444P16LE, "YUV444P16LE"},
    {AV_PIX_FMT_YUV444P16BE, "YUV444P16BE"},
    {AV_PIX_FMT_DXVA2_VLD, "DXVA2_VLD"},
    {AV_PIX_FMT_RGB444LE, "RGB444LE"},
    {AV_PIX_FMT_RGB444BE, "RGB444BE"},
    {AV_PIX_FMT_BGR444LE, "BGR444LE"},
    {AV_PIX_FMT_BGR444BE, "BGR444BE"},
    {AV_PIX_FMT_GRAY8A, "GRAY8A"},
    {AV_PIX_FMT_BGR48BE, "BGR48BE"},
    {AV_PIX_FMT_BGR48LE, "BGR48LE"},
    {AV_PIX_FMT_YUV420P9BE, "YUV420P9BE"},
    {AV_PIX_FMT_YUV420P9LE, "YUV420P9LE"},
    {AV_PIX_FMT_YUV420P10BE, "YUV420P10BE"},
    {AV_PIX_FMT_YUV420P10LE, "YUV420P10LE"},
    {AV_PIX_FMT_YUV422P10BE, "YUV422P10BE"},
    {AV_PIX_FMT_YUV422P10LE, "YUV422P10LE"},
    {AV_PIX_FMT_YUV444P9BE, "YUV444P9BE"},
    {AV_PIX_FMT_YUV444P9LE, "YUV444P9LE"},
    {AV_PIX_FMT_YUV444P10BE, "YUV444P10BE"},
    {AV_PIX_FMT_YUV444P10LE, "YUV444P10LE"},
    {AV_PIX_FMT_YUV422P9BE, "YUV422P9BE"},
    {AV_PIX_FMT_YUV422P9LE, "YUV422P9LE"},
};

// A linear scan in which the first row whose constant equals the value wins, so -1 (no format) and
// any constant without a row both give UNKNOWN_FORMAT.
const char* pixel_format_display_name(int32_t pixel_format)
{
    for (const PixelFormatName& row : PIXEL_FORMAT_NAMES)
        if (row.format == pixel_format)
            return row.name;
    return UNKNOWN_FORMAT;
}

// Copies text into a fixed field, cut to its size and always terminated.
static void copy_name(char* field, size_t size, const char* text)
{
    // snprintf writes at most size-1 characters plus a NUL, so a 200-character long name in a
    // 128-byte field keeps its first 127. Null text is replaced before formatting.
    snprintf(field, size, "%s", text != nullptr ? text : UNKNOWN_FORMAT);
}

static void copy_decoder_name(char* field, size_t size, const MediaSource* source, int stream_index)
{
    // The name is read from the codec of the context that media_source_decoder returns for the
    // stream. With no context, or a context without a codec, name stays null and copy_name writes
    // UNKNOWN_FORMAT.
    const AVCodecContext* codec = media_source_decoder(source, stream_index);
    const char* name = nullptr;
    if (codec != nullptr && codec->codec != nullptr)
        name = codec->codec->name;
    copy_name(field, size, name);
}

static int64_t file_size_of(const char* path)
{
    struct stat status;
    // A null path or a failed stat gives 0 rather than an error, so media_source_get_info still
    // returns 1.
    if (path == nullptr || stat(path, &status) != 0)
        return 0;
    return status.st_size;
}

static void stream_list_add(StreamList* list, int32_t stream_index, const AVDictionaryEntry* language)
{
    // Once MAX_STREAMS_PER_KIND tracks are listed, further streams of that kind are dropped
    // without notice, but stream_count still counts them.
    if (list->count >= MAX_STREAMS_PER_KIND)
        return;
    list->stream_index[list->count] = stream_index;
    LanguageTag& tag = list->language[list->count];
    // Clearing the whole tag first keeps text[3] NUL. strncpy copies at most three characters and
    // adds no terminator when the value is longer, so "english" becomes "eng".
    std::memset(tag.text, 0, sizeof(tag.text));
    if (language != nullptr && language->value != nullptr)
        std::strncpy(tag.text, language->value, 3);
    list->count++;
}

int media_source_get_info(MediaSource* source, MediaInfo* info)
{
    // The record is zeroed before the null checks, so info itself must not be null, and a failed
    // call leaves zero counts and empty fields.
    std::memset(info, 0, sizeof(*info));
    if (source == nullptr || source->format_context == nullptr)
        return 0;
    const AVFormatContext* context = source->format_context;
    info->stream_count = static_cast<int32_t>(context->nb_streams);
    // Each stream lands in at most one list, in container order, so track number n of a kind is
    // the n-th stream of that kind. Data and attachment streams fall to the default case.
    for (unsigned i = 0; i < context->nb_streams; i++) {
        const AVStream* stream = context->streams[i];
        const AVDictionaryEntry* language =
            stream->metadata != nullptr ? av_dict_get(stream->metadata, "language", nullptr, 0) : nullptr;
        switch (stream->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            stream_list_add(&info->video, static_cast<int32_t>(i), language);
            break;
        case AVMEDIA_TYPE_AUDIO:
            stream_list_add(&info->audio, static_cast<int32_t>(i), language);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            stream_list_add(&info->subtitles, static_cast<int32_t>(i), language);
            break;
        default:
            break;
        }
    }
    copy_name(info->container_name, sizeof(info->container_name),
              context->iformat != nullptr ? context->iformat->long_name : nullptr);
    info->file_size = file_size_of(media_local_file_name(context->url));
    // Integer division truncates, so 1,500,999 becomes 1500.
    info->duration_ms = media_source_compute_duration(source) / 1000;
    return 1;
}

static const AVStream* stream_of_kind(const MediaSource* source, int stream_index, AVMediaType type)
{
    // The bounds are checked before streams[] is read. A stream of another kind also yields null,
    // so asking for video info on an audio index returns 0 with the record zeroed.
    if (source == nullptr || source->format_context == nullptr || stream_index < 0 ||
        static_cast<unsigned>(stream_index) >= source->format_context->nb_streams)
        return nullptr;
    const AVStream* stream = source->format_context->streams[stream_index];
    return stream->codecpar->codec_type == type ? stream : nullptr;
}

int media_source_get_video_info(MediaSource* source, int stream_index, VideoStreamInfo* info)
{
    std::memset(info, 0, sizeof(*info));
    const AVStream* stream = stream_of_kind(source, stream_index, AVMEDIA_TYPE_VIDEO);
    if (stream == nullptr)
        return 0;
    const AVCodecParameters* parameters = stream->codecpar;
    info->stream_id = stream->id;
    info->bit_rate = static_cast<int32_t>(parameters->bit_rate);
    info->width = parameters->width;
    info->height = parameters->height;
    // r_frame_rate is a rational, and dividing it as floats turns 30000/1001 into about 29.97.
    info->frame_rate =
        static_cast<float>(stream->r_frame_rate.num) / static_cast<float>(stream->r_frame_rate.den);
    info->pixel_format = parameters->format;
    copy_name(info->pixel_format_name, sizeof(info->pixel_format_name),
              pixel_format_display_name(parameters->format));
    copy_decoder_name(info->decoder_name, sizeof(info->decoder_name), source, stream_index);
    return 1;
}

int media_source_get_audio_info(MediaSource* source, int stream_index, AudioStreamInfo* info)
{
    std::memset(info, 0, sizeof(*info));
    const AVStream* stream = stream_of_kind(source, stream_index, AVMEDIA_TYPE_AUDIO);
    if (stream == nullptr)
        return 0;
    info->bit_rate = static_cast<int32_t>(stream->codecpar->bit_rate);
    info->channels = stream->codecpar->ch_layout.nb_channels;
    copy_decoder_name(info->decoder_name, sizeof(info->decoder_name), source, stream_index);
    return 1;
}

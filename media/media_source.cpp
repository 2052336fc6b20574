#include "media/media_source.h"

#include "media/bluray_protocol.h"
#include "media/bluray_title_scan.h"
#include "media/media_time.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

// The media library's analyse duration when nothing changed it (the field itself stays 0).
static constexpr int64_t DEFAULT_ANALYZE_DURATION = 5000000;

static const char BLURAY_PREFIX[] = "bluray:";
static constexpr size_t BLURAY_PREFIX_LENGTH = sizeof(BLURAY_PREFIX) - 1;
static const char FILE_PREFIX[] = "file:";
static constexpr size_t FILE_PREFIX_LENGTH = sizeof(FILE_PREFIX) - 1;

// What a network URL, and everything a playlist format nests in it, may use: the web
// protocols with their transports and proxies, the streaming protocols, and the decryption and
// inline-data layers of segmented streams. Local files are left out: a remote playlist must
// never make the player read one.
static const char NETWORK_PROTOCOLS[] = "http,https,tls,tcp,httpproxy,hls,crypto,data,udp,udplite,rtp,srtp,"
                                        "rtmp,rtmps,rtmpt,rtmpts,ffrtmphttp,mmsh,mmst,srt,rist";
// What any other name may use: local files, with the layers a local playlist may nest.
static const char LOCAL_PROTOCOLS[] = "file,crypto,data";

// 1 when the name begins with "scheme://" (a scheme being a letter, then letters, digits, '+',
// '-' or '.'), with the scheme written into `scheme` (lower case, cut to its size).
static int url_scheme(const char* name, char* scheme, size_t size)
{
    if (!std::isalpha((unsigned char)name[0]))
        return 0;
    size_t n = 0;
    while (std::isalnum((unsigned char)name[n]) || name[n] == '+' || name[n] == '-' || name[n] == '.')
        n++;
    if (std::strncmp(name + n, "://", 3) != 0)
        return 0;
    for (size_t i = 0; i < size; i++)
        scheme[i] = i < n && i + 1 < size ? (char)std::tolower((unsigned char)name[i]) : 0;
    return 1;
}

const char* media_local_file_name(const char* url)
{
    if (url == nullptr)
        return nullptr;
    if (std::strncmp(url, FILE_PREFIX, FILE_PREFIX_LENGTH) == 0)
        return url + FILE_PREFIX_LENGTH;
    char scheme[16];
    if (url_scheme(url, scheme, sizeof scheme))
        return nullptr;
    return url;
}

// Options that let the demuxer, and every input it opens itself (a playlist's entries), use
// the protocols listed and no other. 1, or 0 when they cannot be set: the open must then fail,
// never go on with every protocol allowed.
static int protocol_options(AVDictionary** options, const char* allowed)
{
    return av_dict_set(options, "protocol_whitelist", allowed, 0) >= 0 ? 1 : 0;
}

static void media_source_free_record(MediaSource* source)
{
    av_free(source->decoders);
    source->~MediaSource();
    av_free(source);
}

// The demuxer reads a disc through the protocol's I/O context: the media library's own
// "bluray" protocol would otherwise answer a "bluray:" locator. A disc's title is a transport
// stream and is read as one: a stream file of a copied folder can hold anything, and probed, a
// playlist or manifest would make the demuxer open whatever it names. The demuxer may open local
// files only, as for any other local input.
static int media_source_open_disc_input(MediaSource* source, const char* locator, int (*interrupt)(void*),
                                        void* opaque)
{
    const AVInputFormat* transport_stream = av_find_input_format("mpegts");
    AVDictionary* options = nullptr;
    if (transport_stream == nullptr || !protocol_options(&options, LOCAL_PROTOCOLS)) {
        av_dict_free(&options);
        return 0;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        av_dict_free(&options);
        return 0;
    }
    // The same interrupt callback as any other source: it governs the probe and the demuxer's
    // own checks between packets.
    context->interrupt_callback.callback = interrupt;
    context->interrupt_callback.opaque = opaque;
    AVIOContext* io = bluray_io_create(locator);
    if (io == nullptr) {
        avformat_free_context(context);
        av_dict_free(&options);
        return 0;
    }
    context->pb = io;
    // Each clip restarts its timestamps; wrap correction would push later clips 2^33 ahead.
    context->correct_ts_overflow = 0;
    const int opened = avformat_open_input(&context, locator, transport_stream, &options) >= 0;
    av_dict_free(&options);
    if (!opened) {
        // The library freed the context but never frees a caller's I/O context.
        bluray_io_free(io);
        return 0;
    }
    source->format_context = context;
    source->bluray_io = io;
    return 1;
}

MediaSource* media_source_open(const char* locator)
{
    return media_source_open_interruptible(locator, nullptr, nullptr);
}

MediaSource* media_source_open_interruptible(const char* locator, int (*interrupt)(void*), void* opaque)
{
    return media_source_open_as(locator, MEDIA_OPEN_LOCATOR, interrupt, opaque);
}

// Opens the demuxer on a name that is not a disc, with the protocols its kind allows.
static int media_source_open_input(MediaSource* source, const char* name, int32_t kind,
                                   int (*interrupt)(void*), void* opaque)
{
    std::string url = name;
    const char* allowed = LOCAL_PROTOCOLS;
    char scheme[16] = {};
    if (kind == MEDIA_OPEN_LOCAL_FILE) {
        // The file protocol takes everything after its prefix as the path.
        url = std::string(FILE_PREFIX) + name;
    } else if (url_scheme(name, scheme, sizeof scheme) && std::strcmp(scheme, "file") != 0) {
        allowed = NETWORK_PROTOCOLS;
    }
    AVDictionary* options = nullptr;
    if (!protocol_options(&options, allowed)) {
        av_dict_free(&options);
        return 0;
    }
    if (allowed == NETWORK_PROTOCOLS) {
        // A connection that drops is opened again at the byte where it stopped (also for a
        // stream without a known length, and after a network error), so that a short outage
        // loses nothing; the waits between attempts are bounded.
        av_dict_set(&options, "reconnect", "1", 0);
        av_dict_set(&options, "reconnect_streamed", "1", 0);
        av_dict_set(&options, "reconnect_on_network_error", "1", 0);
        av_dict_set_int(&options, "reconnect_delay_max", MEDIA_RECONNECT_DELAY_MAX_S, 0);
    }
    // The callback must be in the context before the open: the I/O layer takes its copy when it
    // opens the protocol.
    AVFormatContext* context = avformat_alloc_context();
    int opened = 0;
    if (context != nullptr) {
        context->interrupt_callback.callback = interrupt;
        context->interrupt_callback.opaque = opaque;
        opened = avformat_open_input(&context, url.c_str(), nullptr, &options) >= 0;
    }
    av_dict_free(&options);
    if (!opened)
        return 0;
    // A server that cannot send a part of a file of known length starts again from its first
    // byte: resumed that way, the demuxer would take the start of the file for the bytes after
    // the drop. Only a stream without a length (a live one, where the server sends what is new)
    // is resumed without a byte range.
    AVIOContext* io = context->pb;
    if (allowed == NETWORK_PROTOCOLS && io != nullptr && !(io->seekable & AVIO_SEEKABLE_NORMAL) &&
        avio_size(io) > 0)
        av_opt_set_int(io, "reconnect_streamed", 0, AV_OPT_SEARCH_CHILDREN);
    // A format that opens its own inputs (a playlist) has no I/O context to look at here.
    source->reads_can_wait =
        allowed == NETWORK_PROTOCOLS || io == nullptr || !(io->seekable & AVIO_SEEKABLE_NORMAL) ? 1 : 0;
    source->format_context = context;
    return 1;
}

MediaSource* media_source_open_as(const char* locator, int32_t kind, int (*interrupt)(void*), void* opaque)
{
    if (locator == nullptr)
        return nullptr;
    void* block = av_mallocz(sizeof(MediaSource));
    if (block == nullptr)
        return nullptr;
    MediaSource* source = new (block) MediaSource{};

    if (kind != MEDIA_OPEN_LOCAL_FILE && std::strncmp(locator, BLURAY_PREFIX, BLURAY_PREFIX_LENGTH) == 0) {
        source->is_bluray = 1;
        if (!bluray_title_scan(source, locator + BLURAY_PREFIX_LENGTH) ||
            !media_source_open_disc_input(source, locator, interrupt, opaque)) {
            media_source_free_record(source);
            return nullptr;
        }
    } else if (!media_source_open_input(source, locator, kind, interrupt, opaque)) {
        media_source_free_record(source);
        return nullptr;
    }

    if (avformat_find_stream_info(source->format_context, nullptr) < 0) {
        avformat_close_input(&source->format_context);
        bluray_io_free(source->bluray_io);
        media_source_free_record(source);
        return nullptr;
    }
    // Every later reader of the duration sees the chosen title's length.
    if (source->is_bluray)
        source->format_context->duration = source->title_duration_us;
    return source;
}

int media_source_read_failed(const MediaSource* source)
{
    return source != nullptr && source->read_failed ? 1 : 0;
}

int media_source_reads_can_wait(const MediaSource* source)
{
    return source != nullptr && source->reads_can_wait ? 1 : 0;
}

void media_source_clear_read_error(MediaSource* source)
{
    if (source == nullptr)
        return;
    source->read_failed = 0;
    if (source->format_context != nullptr && source->format_context->pb != nullptr)
        source->format_context->pb->error = 0;
}

int media_source_close(MediaSource* source)
{
    if (source == nullptr)
        return 1;
    if (source->format_context != nullptr)
        avformat_close_input(&source->format_context);
    // Only after the demuxer is gone: it reads through this context until then.
    bluray_io_free(source->bluray_io);
    source->bluray_io = nullptr;
    media_source_free_record(source);
    return 1;
}

int media_source_get_start_time(MediaSource* source, TimeMs* start)
{
    *start = 0;
    if (source == nullptr || source->format_context == nullptr)
        return 0;
    const AVFormatContext* context = source->format_context;
    TimeMs minimum = INT64_MAX;
    for (unsigned i = 0; i < context->nb_streams; i++) {
        const AVStream* stream = context->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        const int64_t ticks = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        int32_t ms = 0;
        if (stream->time_base.num != 0 && stream->time_base.den != 0)
            ms = scale_truncate_to_int32(ticks, static_cast<int64_t>(stream->time_base.num) * 1000,
                                         stream->time_base.den);
        if (ms < minimum)
            minimum = ms;
    }
    *start = minimum;
    // Without audio and video there is no start to remember in microseconds.
    if (minimum != INT64_MAX)
        source->start_us.store(minimum * 1000);
    return 1;
}

TimeUs media_source_get_duration(MediaSource* source)
{
    return media_source_compute_duration(source);
}

TimeUs media_source_compute_duration(MediaSource* source)
{
    if (source == nullptr || source->format_context == nullptr)
        return 0;
    const AVFormatContext* context = source->format_context;
    if (context->duration >= 0)
        return context->duration;

    int64_t bit_rate_sum = 0;
    for (unsigned i = 0; i < context->nb_streams; i++)
        bit_rate_sum += context->streams[i]->codecpar->bit_rate;
    if (bit_rate_sum > 0) {
        struct stat status;
        const char* file = media_local_file_name(context->url);
        if (file == nullptr || stat(file, &status) != 0)
            return 0;
        return static_cast<TimeUs>(static_cast<__int128>(status.st_size) * 8000000 / bit_rate_sum);
    }
    return context->max_analyze_duration > 0 ? context->max_analyze_duration : DEFAULT_ANALYZE_DURATION;
}

void media_free(void* block)
{
    av_free(block);
}

int media_source_attach_decoder(MediaSource* source, int stream_index, AVCodecContext* codec)
{
    if (source == nullptr || codec == nullptr || source->format_context == nullptr || stream_index < 0 ||
        static_cast<unsigned>(stream_index) >= source->format_context->nb_streams)
        return 0;
    if (stream_index >= source->decoder_capacity) {
        // Grow to the whole current stream table, so that one growth covers the streams that
        // appeared together.
        const int capacity = static_cast<int>(source->format_context->nb_streams);
        void* grown = av_realloc_array(source->decoders, capacity, sizeof(AVCodecContext*));
        if (grown == nullptr)
            return 0;
        source->decoders = static_cast<AVCodecContext**>(grown);
        for (int i = source->decoder_capacity; i < capacity; i++)
            source->decoders[i] = nullptr;
        source->decoder_capacity = capacity;
    }
    source->decoders[stream_index] = codec;
    return 1;
}

void media_source_detach_decoder(MediaSource* source, int stream_index)
{
    if (source != nullptr && stream_index >= 0 && stream_index < source->decoder_capacity)
        source->decoders[stream_index] = nullptr;
}

AVCodecContext* media_source_decoder(const MediaSource* source, int stream_index)
{
    if (source == nullptr || stream_index < 0 || stream_index >= source->decoder_capacity)
        return nullptr;
    return source->decoders[stream_index];
}

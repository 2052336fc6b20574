#include "media/video_decoder.h"

#include "media/decoder_context.h"
#include "media/frame_pool.h"
#include "media/media_library.h"
#include "media/media_time.h"
#include "media/picture_convert.h"
#include "output/picture_buffer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// The packets whose pictures are awaited, at most: far more than a decoder holds at a time
// (a picture per frame thread, and its reordering delay).
#define VIDEO_DECODER_PENDING_MAX 64

struct ScalerSetting {
    int source_width, source_height, source_format;
    int width, height, format;
    int matrix, full_range;
    bool operator==(const ScalerSetting&) const = default;
};

struct VideoDecoder {
    MediaSource* source;
    AVCodecContext* codec;
    AVFrame* scratch; // receives each picture; a failed receive leaves `picture` intact
    AVFrame* picture; // the last good picture, converted (again) by video_decoder_convert
    int stream_index;
    SwsContext* scaler; // made by the first conversion that needs it
    // What the scaler was made for and the colour coding it was told (a YUV result keeps the
    // picture's range, an RGB one is converted with the picture's matrix and range): a scaler
    // made anew, for other sizes or layouts, may lie where the last one lay, so it is known as
    // new by what it converts rather than by its address. All zeros while none was told.
    ScalerSetting scaler_told;
    // Rows for a YUYV422 picture of odd width: the scaler writes whole pixel pairs, two bytes
    // more per row than the buffer holds, so it writes here and the rows are copied across.
    uint8_t* pair_rows;
    size_t pair_rows_size;
    // video_decoder_decode only: packets the decoder refused (it held pictures it wanted to give
    // first), oldest first. They are sent again, in order and before any newer one, once it has
    // given pictures back. The list grows as needed: a packet dropped here is a picture lost.
    AVPacket** waiting;
    int waiting_count;
    int waiting_capacity;
    // 1 after the decoder refused a packet: it owes a picture, which a decoder with threads of
    // its own (libdav1d) may still be working on.
    int refused;
    // The presentation times of the packets taken whose picture has not come out yet, oldest
    // first, each marked when it was sent under a skip level: pictures come out in the order of
    // their times, so one that comes settles every packet due before it.
    int64_t pending_pts[VIDEO_DECODER_PENDING_MAX];
    uint8_t pending_skip[VIDEO_DECODER_PENDING_MAX];
    int pending_count;
    int64_t skipped; // video_decoder_skipped
};

// How long a decoder that refused a packet may take to finish the picture it owes.
#define VIDEO_DECODER_OWED_WAIT_MS 1000

static void drop_waiting(VideoDecoder* decoder)
{
    for (int i = 0; i < decoder->waiting_count; i++)
        av_packet_free(&decoder->waiting[i]);
    decoder->waiting_count = 0;
}

// Keeps a reference to a refused packet at the end of the waiting list. 0 when memory ran out.
static int keep_waiting(VideoDecoder* decoder, const AVPacket* packet)
{
    if (decoder->waiting_count == decoder->waiting_capacity) {
        const int capacity = decoder->waiting_capacity > 0 ? 2 * decoder->waiting_capacity : 16;
        AVPacket** grown = (AVPacket**)av_realloc_array(decoder->waiting, capacity, sizeof(AVPacket*));
        if (grown == nullptr)
            return 0;
        decoder->waiting = grown;
        decoder->waiting_capacity = capacity;
    }
    AVPacket* copy = av_packet_clone(packet);
    if (copy == nullptr)
        return 0;
    decoder->waiting[decoder->waiting_count++] = copy;
    return 1;
}

static std::atomic<int> g_slow_decoding_ms{0};
static std::mutex g_slow_decoding_lock;

void video_decoder_test_slow_decoding(int ms)
{
    g_slow_decoding_ms = ms;
}

// The buffer of every picture decoded is asked for once, from the thread that decodes it: the
// test hook's delay goes there, taken in turn.
static int slow_get_buffer(AVCodecContext* codec, AVFrame* frame, int flags)
{
    {
        std::lock_guard<std::mutex> guard(g_slow_decoding_lock);
        std::this_thread::sleep_for(std::chrono::milliseconds(g_slow_decoding_ms.load()));
    }
    return frame_pool_get_buffer(codec, frame, flags);
}

VideoDecoder* video_decoder_open(MediaSource* source, int stream_index)
{
    VideoDecoder* decoder = (VideoDecoder*)av_mallocz(sizeof(VideoDecoder));
    if (decoder == nullptr)
        return nullptr;
    decoder->scratch = av_frame_alloc();
    decoder->picture = av_frame_alloc();
    if (decoder->scratch != nullptr && decoder->picture != nullptr)
        decoder->codec = decoder_context_open(source, stream_index, AVMEDIA_TYPE_VIDEO, 1);
    if (decoder->codec == nullptr) {
        // close takes a partly built record: every field is null or zero until set.
        video_decoder_close(decoder);
        return nullptr;
    }
    if (g_slow_decoding_ms.load() > 0)
        decoder->codec->get_buffer2 = slow_get_buffer;
    decoder->source = source;
    decoder->stream_index = stream_index;
    return decoder;
}

int video_decoder_close(VideoDecoder* decoder)
{
    if (decoder == nullptr)
        return 0;
    drop_waiting(decoder);
    av_freep(&decoder->waiting);
    sws_freeContext(decoder->scaler);
    av_free(decoder->pair_rows);
    decoder_context_close(decoder->source, decoder->stream_index, decoder->codec);
    av_frame_free(&decoder->scratch);
    av_frame_free(&decoder->picture);
    av_free(decoder);
    return 1;
}

// Forgets the oldest awaited packet, counted as skipped when it was sent under a skip level
// (or `count_all`).
static void pending_drop_first(VideoDecoder* decoder, int count_all)
{
    if (decoder->pending_skip[0] || count_all)
        decoder->skipped++;
    decoder->pending_count--;
    for (int i = 0; i < decoder->pending_count; i++) {
        decoder->pending_pts[i] = decoder->pending_pts[i + 1];
        decoder->pending_skip[i] = decoder->pending_skip[i + 1];
    }
}

static void pending_drop_all(VideoDecoder* decoder, int count_all)
{
    while (decoder->pending_count > 0)
        pending_drop_first(decoder, count_all);
}

// Notes a packet the decoder took.
static void pending_add(VideoDecoder* decoder, const AVPacket* packet)
{
    if (packet->pts == AV_NOPTS_VALUE)
        return;
    if (decoder->pending_count == VIDEO_DECODER_PENDING_MAX)
        pending_drop_first(decoder, 0);
    decoder->pending_pts[decoder->pending_count] = packet->pts;
    decoder->pending_skip[decoder->pending_count] = decoder->codec->skip_frame != AVDISCARD_DEFAULT;
    decoder->pending_count++;
}

// Settles the awaited packets once the picture of `pts` came out: its own packet, and those due
// before it, whose pictures will not come.
static void pending_came(VideoDecoder* decoder, int64_t pts)
{
    if (pts == AV_NOPTS_VALUE)
        return;
    int kept = 0;
    for (int i = 0; i < decoder->pending_count; i++) {
        const int64_t own = decoder->pending_pts[i];
        if (own < pts && decoder->pending_skip[i])
            decoder->skipped++;
        if (own > pts) {
            decoder->pending_pts[kept] = own;
            decoder->pending_skip[kept] = decoder->pending_skip[i];
            kept++;
        }
    }
    decoder->pending_count = kept;
}

// Sends one packet (null: the end of the input) and notes a refusal.
static int send_one(VideoDecoder* decoder, const AVPacket* packet)
{
    const int sent = avcodec_send_packet(decoder->codec, packet);
    decoder->refused = sent == AVERROR(EAGAIN);
    if (sent >= 0 && packet != nullptr)
        pending_add(decoder, packet);
    return sent;
}

// One receive; 1 when a picture came out into `scratch`.
static int receive_one(VideoDecoder* decoder)
{
    if (avcodec_receive_frame(decoder->codec, decoder->scratch) >= 0)
        return 1;
    if (!decoder->refused)
        return 0;
    // A decoder that refused a packet has a picture to give, but one with threads of its own
    // may refuse while that picture is still being decoded: it is waited for, as a decode call
    // would. Dropping the packet instead would lose a picture.
    for (int waited = 0; waited < VIDEO_DECODER_OWED_WAIT_MS; waited++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (avcodec_receive_frame(decoder->codec, decoder->scratch) >= 0)
            return 1;
    }
    decoder->refused = 0;
    return 0;
}

// Takes one picture out of the decoder into `picture`. 1 when one came out.
static int take_picture(VideoDecoder* decoder)
{
    if (!receive_one(decoder))
        return 0;
    decoder->refused = 0;
    if (decoder->scratch->data[0] == nullptr || decoder->scratch->width <= 0 ||
        decoder->scratch->height <= 0) {
        av_frame_unref(decoder->scratch);
        return 0;
    }
    pending_came(decoder, decoder->scratch->pts);
    av_frame_unref(decoder->picture);
    av_frame_move_ref(decoder->picture, decoder->scratch);
    return 1;
}

static void video_decoder_report(const VideoDecoder* decoder, int* pixel_format, uint8_t* planes[4],
                                 int line_sizes[4], int* width, int* height)
{
    const AVFrame* frame = decoder->picture;
    if (pixel_format != nullptr)
        *pixel_format = frame->format;
    if (width != nullptr)
        *width = frame->width;
    if (height != nullptr)
        *height = frame->height;
    for (int i = 0; i < 4; i++) {
        if (planes != nullptr)
            planes[i] = frame->data[i];
        if (line_sizes != nullptr)
            line_sizes[i] = frame->linesize[i];
    }
}

// Sends the waiting packets in order. A decoder that refuses one holds pictures it wants to
// give first: one is taken (into `picture`) and the packets are offered once more; what it still
// refuses waits for the next call. 1 when a picture was taken.
static int video_decoder_send_waiting(VideoDecoder* decoder)
{
    int got = 0;
    for (int round = 0; round < 2 && decoder->waiting_count > 0; round++) {
        while (decoder->waiting_count > 0) {
            if (send_one(decoder, decoder->waiting[0]) == AVERROR(EAGAIN))
                break;
            // Taken, or refused for good (a damaged packet): either way it is done.
            av_packet_free(&decoder->waiting[0]);
            decoder->waiting_count--;
            for (int i = 0; i < decoder->waiting_count; i++)
                decoder->waiting[i] = decoder->waiting[i + 1];
        }
        if (decoder->waiting_count == 0 || got)
            break;
        got = take_picture(decoder);
        if (!got)
            break;
    }
    return got;
}

int video_decoder_decode(VideoDecoder* decoder, const AVPacket* packet, int* pixel_format, uint8_t* planes[4],
                         int line_sizes[4], int* width, int* height, int* got_picture)
{
    if (got_picture != nullptr)
        *got_picture = 0;
    if (decoder == nullptr || decoder->codec == nullptr || packet == nullptr ||
        packet->stream_index != decoder->stream_index)
        return 1;
    int got = 0;
    // An empty packet would start draining; it carries nothing, so nothing is sent.
    if (packet->size > 0 && packet->data != nullptr) {
        int sent = AVERROR(EAGAIN);
        if (decoder->waiting_count == 0) {
            sent = send_one(decoder, packet);
            if (sent == AVERROR(EAGAIN)) {
                // The decoder holds pictures it wants to give first: take one, then the packet
                // usually fits.
                got = take_picture(decoder);
                sent = send_one(decoder, packet);
            }
        }
        // Refused twice (a packet before it carried several pictures), or behind packets that
        // wait already: it waits too, and is sent once the decoder gave its pictures back.
        if (sent == AVERROR(EAGAIN))
            keep_waiting(decoder, packet);
        if (!got && decoder->waiting_count > 0)
            got = video_decoder_send_waiting(decoder);
    }
    if (!got)
        got = take_picture(decoder);
    if (!got)
        return 1;
    video_decoder_report(decoder, pixel_format, planes, line_sizes, width, height);
    if (got_picture != nullptr)
        *got_picture = 1;
    return 1;
}

int video_decoder_drain(VideoDecoder* decoder, int* pixel_format, uint8_t* planes[4], int line_sizes[4],
                        int* width, int* height, int* got_picture)
{
    if (got_picture != nullptr)
        *got_picture = 0;
    if (decoder == nullptr || decoder->codec == nullptr)
        return 1;
    // Packets still waiting come before the end, and so does every picture the decoder can give
    // without it: the end, once signalled, drops a packet the decoder took but has not decoded
    // yet. Repeated calls send the end again, which the decoder answers with AVERROR_EOF.
    int got = video_decoder_send_waiting(decoder);
    if (!got && decoder->waiting_count == 0) {
        got = take_picture(decoder);
        if (!got) {
            send_one(decoder, nullptr);
            got = take_picture(decoder);
            // Drained: a packet sent under a skip level whose picture never came was left out.
            if (!got)
                pending_drop_all(decoder, 0);
        }
    }
    if (!got)
        return 1;
    video_decoder_report(decoder, pixel_format, planes, line_sizes, width, height);
    if (got_picture != nullptr)
        *got_picture = 1;
    return 1;
}

int video_decoder_send(VideoDecoder* decoder, const AVPacket* packet)
{
    if (decoder == nullptr || decoder->codec == nullptr || packet == nullptr ||
        packet->stream_index != decoder->stream_index || packet->size <= 0 || packet->data == nullptr)
        return 1;
    // Packets kept by video_decoder_decode come first.
    if (decoder->waiting_count > 0) {
        while (decoder->waiting_count > 0) {
            if (send_one(decoder, decoder->waiting[0]) == AVERROR(EAGAIN))
                return 0;
            av_packet_free(&decoder->waiting[0]);
            decoder->waiting_count--;
            for (int i = 0; i < decoder->waiting_count; i++)
                decoder->waiting[i] = decoder->waiting[i + 1];
        }
    }
    // Any other refusal is for good (a damaged packet): the packet is done, as a decode error.
    return send_one(decoder, packet) == AVERROR(EAGAIN) ? 0 : 1;
}

int video_decoder_receive(VideoDecoder* decoder, TimeMs* time)
{
    if (time != nullptr)
        *time = NO_TIME;
    if (decoder == nullptr || decoder->codec == nullptr || !take_picture(decoder))
        return 0;
    video_decoder_picture_time(decoder, time);
    return 1;
}

int video_decoder_picture_time(VideoDecoder* decoder, TimeMs* time)
{
    if (time != nullptr)
        *time = NO_TIME;
    if (decoder == nullptr || decoder->codec == nullptr || decoder->picture->data[0] == nullptr)
        return 0;
    const AVRational base = decoder->codec->pkt_timebase;
    const int64_t ticks = decoder->picture->best_effort_timestamp;
    if (time != nullptr && ticks != AV_NOPTS_VALUE)
        *time = ticks_to_ms(ticks, base.num, base.den);
    return 1;
}

int video_decoder_flush(VideoDecoder* decoder)
{
    if (decoder == nullptr || decoder->codec == nullptr)
        return 0;
    drop_waiting(decoder);
    decoder->refused = 0;
    decoder->pending_count = 0;
    avcodec_flush_buffers(decoder->codec);
    return 1;
}

int video_decoder_discard(VideoDecoder* decoder)
{
    if (decoder == nullptr || decoder->codec == nullptr)
        return 0;
    pending_drop_all(decoder, 1);
    decoder->skipped += decoder->waiting_count;
    return video_decoder_flush(decoder);
}

int video_decoder_set_skip(VideoDecoder* decoder, int level)
{
    if (decoder == nullptr || decoder->codec == nullptr)
        return 0;
    switch (level) {
    case VIDEO_SKIP_NONE:
        decoder->codec->skip_frame = AVDISCARD_DEFAULT;
        return 1;
    case VIDEO_SKIP_NONREF:
        decoder->codec->skip_frame = AVDISCARD_NONREF;
        return 1;
    default:
        return 0;
    }
}

int64_t video_decoder_skipped(const VideoDecoder* decoder)
{
    return decoder != nullptr ? decoder->skipped : 0;
}

// The matrix of `frame` as its stream declares it, or by its size where it declares none (or a
// number that names no YUV matrix): BT.709 above standard definition, BT.601 up to it.
static int picture_matrix(const AVFrame* frame)
{
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return frame->colorspace;
    default:
        return frame->width > 1024 || frame->height > 576 ? PICTURE_MATRIX_BT709 : PICTURE_MATRIX_BT601;
    }
}

static AVPixelFormat scaler_input_format(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

static int picture_full_range(const AVFrame* frame)
{
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return 1;
    default:
        return frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    }
}

int video_decoder_colour(const VideoDecoder* decoder, int32_t* matrix, int32_t* full_range)
{
    const AVFrame* frame = decoder != nullptr ? decoder->picture : nullptr;
    if (frame == nullptr || frame->data[0] == nullptr)
        return 0;
    if (matrix != nullptr)
        *matrix = picture_matrix(frame);
    if (full_range != nullptr)
        *full_range = picture_full_range(frame);
    return 1;
}

static AVPixelFormat target_format(int kind)
{
    switch (kind) {
    case OUTPUT_RGB32:
        return AV_PIX_FMT_BGRA;
    case OUTPUT_YUYV422:
        return AV_PIX_FMT_YUYV422;
    case OUTPUT_YUV420P:
        return AV_PIX_FMT_YUV420P;
    default:
        return AV_PIX_FMT_NONE;
    }
}

int video_decoder_convert(VideoDecoder* decoder, uint8_t* pixels, int kind, int stride, int width, int height)
{
    if (decoder == nullptr || decoder->codec == nullptr || pixels == nullptr)
        return 0;
    const AVFrame* frame = decoder->picture;
    if (frame == nullptr || frame->data[0] == nullptr || frame->width <= 0 || frame->height <= 0)
        return 0; // nothing decoded yet
    const AVPixelFormat target = target_format(kind);
    if (target == AV_PIX_FMT_NONE || width <= 0 || height <= 0)
        return 0;
    // The YV12 chroma rows hold (width + 1) / 2 samples in stride / 2 bytes: the stride must
    // be the width rounded up to even, at least.
    const int64_t row_bytes = kind == OUTPUT_RGB32     ? 4 * (int64_t)width
                              : kind == OUTPUT_YUYV422 ? 2 * (int64_t)width
                                                       : ((int64_t)width + 1) / 2 * 2;
    if (stride < row_bytes)
        return 0;

    // Direct copies write the picture's own size, so they are taken only when it is the buffer's.
    if (frame->width == width && frame->height == height &&
        picture_copy_direct(pixels, stride, kind, frame->data, frame->linesize, frame->format, width, height,
                            frame->interlaced_frame))
        return 1;

    // The JPEG-range layouts go to the scaler as their plain twins, with the range told below:
    // the scaler rewrites a JPEG-range layout it was made for, so its cache would never match
    // one and it would be made anew, with its default ranges, for every picture.
    const AVPixelFormat source = scaler_input_format((AVPixelFormat)frame->format);
    if (!sws_isSupportedInput(source) || !sws_isSupportedOutput(target))
        return 0;
    decoder->scaler = sws_getCachedContext(decoder->scaler, frame->width, frame->height, source, width,
                                           height, target, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (decoder->scaler == nullptr) {
        decoder->scaler_told = ScalerSetting{};
        return 0;
    }
    // A YUV result keeps the picture's range (the buffer says which it is); an RGB one is full
    // range, converted with the picture's matrix.
    const int matrix = picture_matrix(frame), full_range = picture_full_range(frame);
    const ScalerSetting setting = {frame->width, frame->height, source, width,
                                   height,       target,        matrix, full_range};
    if (decoder->scaler_told != setting) {
        const int* table = sws_getCoefficients(matrix);
        sws_setColorspaceDetails(decoder->scaler, table, full_range, table,
                                 kind == OUTPUT_RGB32 ? 1 : full_range, 0, 1 << 16, 1 << 16);
        decoder->scaler_told = setting;
    }

    uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
    int line_sizes[4] = {stride, 0, 0, 0};
    const bool odd_pairs = kind == OUTPUT_YUYV422 && (width & 1) != 0;
    if (odd_pairs) {
        const int pair_stride = 2 * width + 2;
        const size_t size = (size_t)pair_stride * height;
        if (decoder->pair_rows_size < size) {
            av_free(decoder->pair_rows);
            decoder->pair_rows_size = 0;
            decoder->pair_rows = (uint8_t*)av_malloc(size);
            if (decoder->pair_rows == nullptr)
                return 0;
            decoder->pair_rows_size = size;
        }
        planes[0] = decoder->pair_rows;
        line_sizes[0] = pair_stride;
    }
    if (kind == OUTPUT_YUV420P) {
        const YuvPlanes yv12 = picture_yv12_planes(pixels, stride, height);
        for (int i = 0; i < 3; i++) {
            planes[i] = yv12.data[i];
            line_sizes[i] = yv12.line_size[i];
        }
    }
    const int rows =
        sws_scale(decoder->scaler, frame->data, frame->linesize, 0, frame->height, planes, line_sizes);
    if (rows <= 0)
        return 0;
    if (odd_pairs)
        picture_copy_packed(pixels, stride, planes[0], line_sizes[0], height);
    return 1;
}

#include "media/frame_pool.h"

#include <cstdint>
#include <mutex>
#include <new>

#include "platform/system/page_block.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

// Bytes after each plane that decoders may read past its end, as the library's own allocator
// leaves, and the alignment of each plane's start (the widest vector loads).
static const size_t PLANE_PADDING = 16 + 64 - 1;
static const size_t PLANE_ALIGN = 64;

struct FramePool {
    std::mutex lock;
    AVBufferPool* pool = nullptr;
    // The pictures the pool is laid out for, and where each plane of a block starts.
    int format = -1;
    int width = 0;
    int height = 0;
    int planes = 0;
    int linesize[4] = {};
    size_t offset[4] = {};
};

[[maybe_unused]] static void frame_pool_block_free(void* opaque, uint8_t* data)
{
    page_block_give(data, (size_t)(uintptr_t)opaque);
}

static AVBufferRef* frame_pool_block(size_t size)
{
#if defined(__SANITIZE_THREAD__)
    // A decoder's threads hand their pictures over to ours through atomics inside the
    // uninstrumented library, which ThreadSanitizer cannot see: a block allocated here, in our
    // code, would look written by the decoder's thread without an order to our reading it.
    // Allocated by the library, as its own pictures are, it is passed over with them.
    return av_buffer_alloc(size);
#else
    // A block given back by the last decoder of the stream, or by this one before its size
    // changed, serves with its pages in memory, cleared: what a decoder leaves unwritten of its
    // first pictures shows as in a new block, never as a picture of the decoder before.
    void* block = page_block_take(size);
    if (block == nullptr)
        return nullptr;
    AVBufferRef* ref =
        av_buffer_create((uint8_t*)block, size, &frame_pool_block_free, (void*)(uintptr_t)size, 0);
    if (ref == nullptr)
        page_block_give(block, size);
    return ref;
#endif
}

// Lays a picture of `frame`'s format and size out as the library's allocator does: the size
// rounded up to what the decoder writes past the picture's edges, and line sizes widened
// together until each is a multiple of its alignment (decoders rely on the planes' line sizes
// keeping their ratios). Sets the pool's layout and returns the block's size, or 0.
static size_t frame_pool_layout(FramePool* fp, AVCodecContext* context, const AVFrame* frame)
{
    const AVPixelFormat format = (AVPixelFormat)frame->format;
    int w = frame->width, h = frame->height;
    int align[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(context, &w, &h, align);
    int linesize[4] = {};
    for (int tries = 0;; tries++) {
        if (tries > 16 || av_image_fill_linesizes(linesize, format, w) < 0)
            return 0;
        int unaligned = 0;
        for (int i = 0; i < 4; i++)
            unaligned |= align[i] > 0 ? linesize[i] % align[i] : 0;
        if (!unaligned)
            break;
        w += w & ~(w - 1);
    }
    ptrdiff_t pitches[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
    size_t sizes[4] = {};
    if (av_image_fill_plane_sizes(sizes, format, h, pitches) < 0)
        return 0;
    const int planes = av_pix_fmt_count_planes(format);
    if (planes < 1 || planes > 4)
        return 0;
    size_t total = 0;
    for (int i = 0; i < planes; i++) {
        fp->offset[i] = total;
        fp->linesize[i] = linesize[i];
        const size_t span = sizes[i] + PLANE_PADDING;
        total += (span + PLANE_ALIGN - 1) / PLANE_ALIGN * PLANE_ALIGN;
    }
    fp->planes = planes;
    fp->format = frame->format;
    fp->width = frame->width;
    fp->height = frame->height;
    return total;
}

static int frame_pool_usable(const AVCodecContext* context, const AVFrame* frame)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get((AVPixelFormat)frame->format);
    return context->codec != nullptr && (context->codec->capabilities & AV_CODEC_CAP_DR1) != 0 &&
           context->hw_frames_ctx == nullptr && desc != nullptr &&
           (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) == 0 &&
           frame->width > 0 && frame->height > 0;
}

int frame_pool_get_buffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    FramePool* fp = (FramePool*)context->opaque;
    if (fp == nullptr || !frame_pool_usable(context, frame))
        return avcodec_default_get_buffer2(context, frame, flags);
    AVBufferRef* block = nullptr;
    int planes = 0;
    int linesize[4] = {};
    size_t offset[4] = {};
    {
        std::lock_guard<std::mutex> guard(fp->lock);
        if (fp->pool == nullptr || fp->format != frame->format || fp->width != frame->width ||
            fp->height != frame->height) {
            // A new size or format: blocks of the old one go as their pictures are released.
            av_buffer_pool_uninit(&fp->pool);
            fp->format = -1;
            const size_t size = frame_pool_layout(fp, context, frame);
            if (size == 0)
                return avcodec_default_get_buffer2(context, frame, flags);
            fp->pool = av_buffer_pool_init(size, &frame_pool_block);
            if (fp->pool == nullptr) {
                fp->format = -1;
                return AVERROR(ENOMEM);
            }
        }
        block = av_buffer_pool_get(fp->pool);
        planes = fp->planes;
        for (int i = 0; i < planes; i++) {
            linesize[i] = fp->linesize[i];
            offset[i] = fp->offset[i];
        }
    }
    if (block == nullptr)
        return AVERROR(ENOMEM);
    frame->buf[0] = block;
    for (int i = 0; i < planes; i++) {
        frame->data[i] = block->data + offset[i];
        frame->linesize[i] = linesize[i];
    }
    frame->extended_data = frame->data;
    return 0;
}

int frame_pool_attach(AVCodecContext* context)
{
    if (context == nullptr)
        return 0;
    FramePool* fp = new (std::nothrow) FramePool();
    if (fp == nullptr)
        return 0;
    context->opaque = fp;
    context->get_buffer2 = &frame_pool_get_buffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // The pool takes its lock, so decoder threads may ask for pictures: said in the field that
    // libraries of this age still read (without it they warn, and decode the same).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    return 1;
}

void* frame_pool_of(const AVCodecContext* context)
{
    return context != nullptr && context->codec_type == AVMEDIA_TYPE_VIDEO ? context->opaque : nullptr;
}

void frame_pool_release(void* opaque)
{
    FramePool* fp = (FramePool*)opaque;
    if (fp == nullptr)
        return;
    av_buffer_pool_uninit(&fp->pool);
    delete fp;
}

// Picture memory for video decoders. Every decoded picture of a stream is written into one block
// of a pool for its format and size: a block of that size given back lately (by the decoder the
// stream had before, or by this one before its size changed), else one mapped from the system on
// large pages where it has them (page_block_take), rather than the library's own blocks, which
// it clears byte by byte on first use: at 4K the first pictures of a stream otherwise spend most
// of their time faulting in and clearing their memory, one decoder thread after another. A
// block comes to the pool all zeros, as the library's own do, whoever held it before; then it
// goes round the pool's pictures with the last picture of the stream in it, as theirs do.
#pragma once

struct AVCodecContext;
struct AVFrame;

// Before avcodec_open2: the context takes its picture memory from a pool of its own. Its
// get_buffer2 is frame_pool_get_buffer, and its opaque holds the pool (nothing else may use it).
// Decoders that write into memory of their own, and formats with a palette, keep the library's
// allocator. 1, or 0 with the context unchanged when there is no memory. Pictures are asked for
// from the decoder's threads, one at a time.
int frame_pool_attach(AVCodecContext* context);

// The get_buffer2 of a context with a pool, for callbacks that wrap it.
int frame_pool_get_buffer(AVCodecContext* context, AVFrame* frame, int flags);

// The pool record of a context that frame_pool_attach set up (even if its get_buffer2 was
// wrapped since), or null: to release once the context is freed.
void* frame_pool_of(const AVCodecContext* context);

// After the context was freed, with frame_pool_of it: releases the pool. Pictures still held
// keep their blocks until they are released. Accepts null.
void frame_pool_release(void* opaque);

// VideoDecoder: decodes the packets of one video stream of a MediaSource and converts the last
// decoded picture into a PictureBuffer's pixels in the stream's OutputPixelKind.
//
// Threads: no lock. The engine uses a decoder from one thread at a time: decode, drain and
// convert on the video thread, or on the window thread while both player threads are parked;
// open and close on the window thread while no player thread uses it.
//
// Ownership: the decoder owns its codec context, its frames and its scaler. The codec context
// is registered with the source while the decoder is open (so the source can name it and
// flush it on a seek), so a decoder must be closed before its source.
#pragma once

#include <cstdint>

#include "output/times.h"

struct AVPacket;
struct MediaSource;
struct VideoDecoder;

// Opens the decoder of container stream `stream_index` with frame and slice threads: a picture
// may come out several packets after its own, and pictures may come in bursts, so every picture
// is timed by its own presentation time (video_decoder_picture_time), never by the packet just
// sent.
// Null when the source or index is bad, the stream is not video, or no decoder opens; nothing
// stays allocated then.
VideoDecoder* video_decoder_open(MediaSource* source, int stream_index);

// Returns 1, or 0 for a null decoder.
int video_decoder_close(VideoDecoder* decoder);

// Feeds `packet` (read, not consumed) and takes at most one picture out. Always returns 1;
// `got_picture` is 1 when a picture came out, and then the other outputs describe it: the
// AVPixelFormat, four plane pointers and line sizes (valid until the next decode, drain or
// close), and its size. A packet of another stream, a null or empty packet, or a decode error
// gives got_picture 0. A decoder with delay gives its first picture only after several packets.
// A packet that the decoder refuses because it holds pictures to give first (one packet before it
// carried several) is kept (a reference) and sent again, before newer ones, once the decoder gave
// pictures back; a drain sends it too, and a flush or close drops it. Nothing is dropped: a caller
// that sends faster than it takes pictures keeps more packets waiting. The engine uses
// video_decoder_send and video_decoder_receive instead, which keep no packet.
int video_decoder_decode(VideoDecoder* decoder, const AVPacket* packet, int* pixel_format, uint8_t* planes[4],
                         int line_sizes[4], int* width, int* height, int* got_picture);

// At the end of the input: signals the end and takes out one held-back picture per call, with
// the outputs of video_decoder_decode. got_picture 0 means nothing is left. Once drained, the
// decoder takes no new input until it is flushed (a seek flushes it through the source, or
// video_decoder_flush). Always returns 1.
int video_decoder_drain(VideoDecoder* decoder, int* pixel_format, uint8_t* planes[4], int line_sizes[4],
                        int* width, int* height, int* got_picture);

// Sends `packet` (read, not consumed) without taking a picture. 1 when the decoder took it, or
// refused it for good (a damaged packet, a packet of another stream, an empty one: done as a
// decode error is); 0 when it holds pictures that must be taken first with
// video_decoder_receive: the caller keeps the packet and sends it again after.
int video_decoder_send(VideoDecoder* decoder, const AVPacket* packet);

// Takes one picture that the decoder has ready, sending nothing. 1 with the picture (convertible
// with video_decoder_convert) and `time` its presentation time in ms; 0 when none is ready (the
// decoder wants more packets, or it is drained). `time` may be null.
int video_decoder_receive(VideoDecoder* decoder, TimeMs* time);

// The presentation time in ms of the last picture taken: the decoder's best-effort timestamp
// (the picture's own time where the container gives one, else a guess from the decoding times),
// NO_TIME when it has none. 1 when a picture was taken yet, else 0 (time NO_TIME).
int video_decoder_picture_time(VideoDecoder* decoder, TimeMs* time);

// Drops everything held inside the decoder; the last picture stays convertible. Returns 1, or 0
// for a null decoder.
int video_decoder_flush(VideoDecoder* decoder);

// Which coded pictures the decoder leaves out, for a caller that cannot show them all in time.
enum VideoSkip : int32_t {
    VIDEO_SKIP_NONE = 0,
    // Pictures that no other picture refers to: left out, the rest decodes as before.
    VIDEO_SKIP_NONREF = 1,
};

// Sets the skip level (a VideoSkip) for the packets sent from now on; packets sent before keep
// the level they were sent with, even on a frame-threaded decoder. A flush or a drain keeps it.
// Returns 1, or 0 for a null decoder or an unknown level.
int video_decoder_set_skip(VideoDecoder* decoder, int level);

// Pictures left out since the decoder opened: a packet sent under a skip level whose picture
// never came (known once a picture due after it came, the decoder was drained, or it was
// discarded), and every picture dropped by video_decoder_discard. Packets without a
// presentation time are not counted. 0 for a null decoder.
int64_t video_decoder_skipped(const VideoDecoder* decoder);

// As video_decoder_flush, for a caller that leaves pictures out to catch up: the pictures the
// decoder held count as skipped. (A flush for a seek forgets them instead.) Returns 1, or 0 for
// a null decoder.
int video_decoder_discard(VideoDecoder* decoder);

// Test hook: every picture decoded by a video decoder opened while the hook is on takes ms
// longer, one such picture at a time across all decoders and their threads, so decoding runs no
// faster than 1000 / ms pictures a second however many cores the machine has (a machine too
// slow for the stream). Pictures left out by a skip level cost nothing. 0 turns it off.
void video_decoder_test_slow_decoding(int ms);

// Converts the last decoded picture into a PictureBuffer's pixels: `kind` is the stream's
// OutputPixelKind, `stride`, `width` and `height` the buffer's. When the picture already has
// the target layout and the buffer's size it is copied (deinterlaced when marked interlaced and
// both sizes are multiples of 4); otherwise libswscale converts it into the buffer's own size,
// so a picture of another size never writes past the buffer. Returns 1 when the pixels were
// written; 0 (buffer untouched) when no picture was decoded yet, the kind is not one of the
// three, the size is not positive, or the scaler cannot be had or fails.
int video_decoder_convert(VideoDecoder* decoder, uint8_t* pixels, int kind, int stride, int width,
                          int height);

// How the YUV values that video_decoder_convert writes for the last decoded picture code its
// colours, for the PictureBuffer's `matrix` and `full_range`: the matrix the stream declares
// (an H.273 number), or where it declares none BT.709 for pictures wider than 1024 or taller
// than 576 and BT.601 for standard definition; full_range 1 for full-range pictures (0-255),
// 0 for limited range. 1, or 0 (outputs untouched) when no picture was decoded yet.
int video_decoder_colour(const VideoDecoder* decoder, int32_t* matrix, int32_t* full_range);

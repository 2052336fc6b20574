// SubtitleDecoder: decodes the packets of one subtitle stream of a MediaSource into an
// AVSubtitle, converting the palettes of bitmap subtitles from RGB to studio-range Y, U (Cb),
// V (Cr) once per decode, so the subtitle can be blended into every OUTPUT_YUV420P picture
// that shows it without further colour work. Text subtitles are decoded but never shown.
//
// Threads: no lock. Decode and blend run on the video thread (decode under the subtitle
// stream's lock), or on the window thread while both player threads are parked. Open runs on
// the window or reader thread, close on the window thread (or the reader thread when the
// stream's record cannot be built).
//
// Ownership: the decoder owns its codec context (registered with the source while open, so it
// must be closed before the source). AVSubtitle records come from subtitle_alloc and are freed
// with media_free after subtitle_clear.
#pragma once

#include <cstdint>

#include "media/picture_convert.h"

struct AVPacket;
struct AVSubtitle;
struct AVSubtitleRect;
struct MediaSource;
struct SubtitleDecoder;

// Null when the source or index is bad, the stream is not a subtitle stream, or no decoder
// opens; nothing stays allocated then.
SubtitleDecoder* subtitle_decoder_open(MediaSource* source, int stream_index);

// Returns 1, or 0 for a null decoder.
int subtitle_decoder_close(SubtitleDecoder* decoder);

// Decodes `packet` (read, not consumed) into `subtitle`, which must be empty (subtitle_clear).
// Returns 1 when a bitmap subtitle came out (palettes now Y/U/V; an empty display set counts),
// 0 for a null decoder, a packet of another stream, a packet that yields nothing, or a text
// subtitle (left in the record, never blended).
int subtitle_decoder_decode(SubtitleDecoder* decoder, const AVPacket* packet, AVSubtitle* subtitle);

// A new zero-filled AVSubtitle from the media library's allocator, or null.
AVSubtitle* subtitle_alloc();

// Releases the subtitle's rectangles and zeroes the record, keeping the record. 1, or 0 for null.
int subtitle_clear(AVSubtitle* subtitle);

// Blends a bitmap subtitle into a PictureBuffer's pixels when `kind` is OUTPUT_YUV420P; any
// other kind, a text or empty subtitle changes nothing. `width`, `height`, `pixels` and
// `stride` are the buffer's. Returns 0 for a null subtitle, else 1.
int subtitle_blend_picture(const AVSubtitle* subtitle, int width, int height, uint8_t* pixels, int stride,
                           int kind);

// One palette entry, A R G B -> A Y U V (ITU-R BT.601, studio range, 10-bit fixed point).
uint32_t subtitle_palette_entry_to_yuv(uint32_t argb);

// Blends one rectangle (palette already Y/U/V) into planes of a `width` x `height` picture. A
// rectangle sticking out is moved inside, one larger than the picture cut to it; a rectangle
// without bitmap or palette is skipped; bitmap indexes at or past nb_colors are transparent.
void subtitle_blend_rect(const YuvPlanes* picture, const AVSubtitleRect* rect, int width, int height);

// Moving a MediaSource to a position on its own timeline.
//
// Runs on the window thread while the engine's reader and video threads are parked: nothing
// else may use the source or its decoders meanwhile.
#pragma once

#include "media/media_source.h"
#include "output/times.h"

#include <cstdint>

// Moves the source to position (us on the source's timeline) and flushes the decoders, so
// that the next packets read and decoded come from there.
// - A disc is moved by byte position, estimated from the title's size and duration and
//   corrected once by a probe packet; it always returns 1 and flushes every open decoder.
// - Another source with a valid stream_index is moved by time in that stream's units (by a
//   bit-rate byte estimate when the container has no duration); video streams seek to the
//   key frame before the position when backward is set, to any frame otherwise; open video
//   decoders are flushed.
// - stream_index -1 (the engine's restart) seeks by time in microseconds and flushes every
//   open decoder.
// Returns 1 when the source was moved, 0 when it was not (decoders then untouched) or for a
// null source or one without a demuxer context. A source that was moved forgets the error of
// its last read (media_source_clear_read_error): its reads start afresh from there.
int media_source_seek(MediaSource* source, int stream_index, TimeUs position, int backward);

// Moves the source to the first key frame of video stream `stream_index` at or after position,
// by the container's index of key frames, and flushes the video decoders: a forward jump that
// wants a key frame lands on it however far it lies. A disc, a container without a duration or
// one whose demuxer cannot look the key frame up is moved as media_source_seek with backward 0
// (the key frame is then found by reading on). Returns as media_source_seek.
int media_source_seek_key(MediaSource* source, int stream_index, TimeUs position);

// The arguments of the library seek that media_source_seek makes on a source that is not a
// disc (it flushes afterwards, when the seek succeeded).
struct SeekRequest {
    int stream_index;  // -1: timestamp is in microseconds
    int64_t timestamp; // stream ticks, microseconds or a byte (flags has AVSEEK_FLAG_BYTE)
    int flags;         // AVSEEK_FLAG_BACKWARD, AVSEEK_FLAG_BYTE, AVSEEK_FLAG_ANY or 0
};
void media_seek_request(const MediaSource* source, int stream_index, TimeUs position, int backward,
                        SeekRequest* request);

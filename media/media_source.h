// A MediaSource is one opened input: a local file, a URL of any protocol the media library
// offers, or a Blu-ray disc given as "bluray:" followed by the root folder of a disc or of a
// copy of one. It wraps the demuxer context; for a disc it also keeps what the title scan
// learned about the title that will be played, which the packet reading uses to put packet
// times on the title's timeline and the seek uses to seek by byte position.
//
// Threads: a MediaSource has no lock and must not be used from two threads at once. A read
// can add streams to the demuxer's stream table, so nothing that walks that table (start
// time, duration, stream descriptions, packet queries, the decoder table) may overlap a read
// or a seek; the owner serializes them. start_us alone is written by the start-time query
// and read by the disc time mapping on another thread, so it is an atomic 64-bit value.
//
// Memory: every block of the media layer comes from the media library's allocator and goes
// back there (media_free, packet_free, media_source_close).
#pragma once

#include "output/times.h"

#include <atomic>
#include <cstdint>

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;

// One clip of the chosen disc title.
struct ClipEntry {
    TimeUs start_us; // the clip's start on the title's timeline
    TimeUs in_us;    // the clip's own IN time: where its timestamps start
};

// A title with more clips is described by its first MAX_CLIPS only (title_bytes too).
constexpr int32_t MAX_CLIPS = 128;

struct MediaSource {
    int32_t is_bluray;               // 1 when the locator begins with "bluray:"
    std::atomic<TimeUs> start_us;    // 1000 x the start that the start-time query computed last; 0 before
    TimeUs title_duration_us;        // the chosen disc title's duration; 0 for other sources
    int64_t title_bytes;             // sum of packet count x 192 over the clips below
    int32_t clip_count;              // rows of clips in use, 0 to MAX_CLIPS
    ClipEntry clips[MAX_CLIPS];      // the chosen title's clips in playlist order
    AVFormatContext* format_context; // owned; never null in a source that media_source_open returned

    // The disc's custom I/O context (see media/bluray_protocol.h); null for other sources.
    AVIOContext* bluray_io;
    // Stream index -> the open decoder's context, registered by the decoders; not owned.
    AVCodecContext** decoders;
    int32_t decoder_capacity;
    // The clip that the disc time mapping chose last; a packet without a byte position (most
    // split audio packets) belongs to the same clip as the packets read just before it.
    int32_t last_clip;
};

// Opens and probes a path, URL or "bluray:" locator. Returns a new source, or null when the
// input cannot be opened and probed (nothing stays allocated then). Prints nothing.
MediaSource* media_source_open(const char* locator);

// Closes the demuxer context and frees the record. Accepts null. Returns 1. The decoders
// registered in the table are not freed: their owners free them before closing the source.
int media_source_close(MediaSource* source);

// The earliest start of the audio and video streams, in ms on the media's own timeline
// (a stream without a start counts as 0). Stores 1000 x that value into start_us.
// Returns 1, or 0 with *start = 0 for a null source or one without a demuxer context.
// Without audio and video streams the result is INT64_MAX.
int media_source_get_start_time(MediaSource* source, TimeMs* start);

// The duration in microseconds: the container's (the chosen title's for a disc), else an
// estimate from the file size and the streams' bit rates, else 5 s. 0 for a null source.
TimeUs media_source_get_duration(MediaSource* source);
TimeUs media_source_compute_duration(MediaSource* source);

// Returns a block of the media library's allocator (av_free). Accepts null. Packets go
// back through packet_free instead.
void media_free(void* block);

// The decoder table. The decoders register the AVCodecContext they opened on a stream so
// that the stream descriptions can name it and a seek can flush every open decoder. The
// table grows as streams appear while reading. The source never frees a registered context.
// attach returns 1, or 0 for a null source or codec, an index outside the stream table or
// a failed allocation.
int media_source_attach_decoder(MediaSource* source, int stream_index, AVCodecContext* codec); // 1/0
void media_source_detach_decoder(MediaSource* source, int stream_index);
AVCodecContext* media_source_decoder(const MediaSource* source, int stream_index); // null when none

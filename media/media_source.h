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
    // 1 when the last read failed on an error of the input (a network that went, a file that
    // cannot be read) rather than at its end; cleared by the next read that gives a packet and
    // by a seek that moved the source.
    int32_t read_failed;
    // 1 when a read may wait on its input (a network source, a pipe, a device): the interrupt
    // callback is then asked while the read waits. 0 for a regular file, whose reads never wait
    // on anything but the disk.
    int32_t reads_can_wait;
};

// Opens and probes a path, URL or "bluray:" locator. Returns a new source, or null when the
// input cannot be opened and probed (nothing stays allocated then). Prints nothing.
MediaSource* media_source_open(const char* locator);

// As media_source_open, with the media library's interrupt callback installed before anything
// is opened, so that it governs every blocking step of the input (connect, probe, reads) for
// the source's whole life: interrupt(opaque) returning non-zero ends the step as an error. A
// null interrupt is media_source_open. The callback runs on whichever thread is in the step.
MediaSource* media_source_open_interruptible(const char* locator, int (*interrupt)(void*), void* opaque);

// How a name given to media_source_open_as is taken.
enum MediaOpenKind : int32_t {
    // A locator meant as one: "bluray:" and a folder, a "scheme://" URL, or anything the user
    // typed as a locator. A URL may use the network protocols a player needs (http, https and
    // their transports, the streaming protocols), and so may what a playlist format nests in it,
    // never a local file; any other name may reach local files only. A dropped network
    // connection is resumed where it was, a few times with growing delays.
    MEDIA_OPEN_LOCATOR = 0,
    // A path that came from the file system: always a local file, whatever its characters (a
    // name such as "http:host?x.mp4" is the file of that name, never a URL).
    MEDIA_OPEN_LOCAL_FILE = 1,
};

// The longest delay between two attempts to resume a dropped connection, in seconds; the
// attempts wait 0, 1 and 3 s, then the read fails.
#define MEDIA_RECONNECT_DELAY_MAX_S 4

// As media_source_open_interruptible, with the name taken as `kind` says.
MediaSource* media_source_open_as(const char* name, int32_t kind, int (*interrupt)(void*), void* opaque);

// The local file a source reads, for a name that media_source_open_as took as a local file or
// any locator without a protocol: the name without a leading "file:". Null for other names.
const char* media_local_file_name(const char* url);

// 1 when the last media_source_read failed on an error of the input rather than at its end.
int media_source_read_failed(const MediaSource* source);
// Forgets a read error after the source was moved: the I/O context reads again from there.
void media_source_clear_read_error(MediaSource* source);

// 1 when a read of the source may wait on its input (reads_can_wait); 0 for a regular file, a
// disc folder or a null source.
int media_source_reads_can_wait(const MediaSource* source);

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

// What a MediaSource contains: its streams listed by kind with their languages, and the
// descriptions of single video and audio streams. The operations only read the demuxer
// context; like every walk of the stream table they must not overlap a read or a seek on
// the same source (see media_source.h). The caller owns the records, filled in place.
#pragma once

#include "media/media_source.h"
#include "output/times.h"

#include <cstdint>

constexpr int32_t MAX_STREAMS_PER_KIND = 64;

// The first three characters of a stream's "language" metadata, NUL-padded; all NUL when
// the stream has none.
struct LanguageTag {
    char text[4];
};

// A track number is a position in a StreamList; -1 means no track (for subtitles: off).
struct StreamList {
    int32_t count;                              // 0 to MAX_STREAMS_PER_KIND
    int32_t stream_index[MAX_STREAMS_PER_KIND]; // container stream index per track number
    LanguageTag language[MAX_STREAMS_PER_KIND]; // language per track number
};

struct MediaInfo {
    int64_t file_size;        // bytes, from the locator's file status; 0 for URLs and discs
    TimeMs duration_ms;       // media_source_compute_duration / 1000
    char container_name[128]; // the demuxer's long name, or "unknown format"
    int32_t stream_count;     // every stream of the container, data and attachments included
    StreamList video;
    StreamList audio;
    StreamList subtitles;
};

struct VideoStreamInfo {
    int32_t stream_id; // the container's identifier (e.g. the transport-stream PID)
    int32_t bit_rate;  // bits per second, 0 when unknown
    int32_t width;
    int32_t height;
    float frame_rate;            // r_frame_rate; not finite when its denominator is 0
    int32_t pixel_format;        // AVPixelFormat value, -1 when missing
    char pixel_format_name[128]; // display name of pixel_format, or "unknown format"
    char decoder_name[128];      // name of the stream's open decoder, or "unknown format"
};

struct AudioStreamInfo {
    int32_t bit_rate;
    int32_t channels;
    char decoder_name[128]; // name of the stream's open decoder, or "unknown format"
};

// Fills info (zeroed first in every case). Returns 1, or 0 for a null source or one
// without a demuxer context.
int media_source_get_info(MediaSource* source, MediaInfo* info);

// Describe one stream by container index. Return 1 when filled; 0 (record zeroed) for a
// null source, an index outside the stream table or a stream of another kind.
int media_source_get_video_info(MediaSource* source, int stream_index, VideoStreamInfo* info);
int media_source_get_audio_info(MediaSource* source, int stream_index, AudioStreamInfo* info);

// The display name of a pixel format ("YUV420P", "BGRA", ...), or "unknown format" for a
// format outside the player's table of 82 names. Never null.
const char* pixel_format_display_name(int32_t pixel_format);

// Packets, reading and packet queries.
//
// Packets are the media library's AVPacket records: packet_alloc makes them, packet_free
// frees them. The engine queues them in its rings (packet_move) and releases their data
// with packet_release on any of its threads; those operations touch only the packet.
// media_source_read and the packet queries use the source's stream table and must not
// overlap another read, a seek or a stream description on the same source.
#pragma once

#include "media/media_source.h"
#include "output/times.h"

#include <cstdint>

struct AVPacket;

enum StreamKind : int32_t {
    STREAM_OTHER = 0, // data, attachments, anything else
    STREAM_VIDEO = 1,
    STREAM_AUDIO = 2,
    STREAM_SUBTITLE = 3,
};

// A new empty packet (no data, both times NO_TIME, position -1), or null.
AVPacket* packet_alloc();

// Frees the packet's data; the record stays and can be read into again. Accepts null. Returns 1.
int packet_release(AVPacket* packet);

// Frees the packet's data and the record. Accepts null.
void packet_free(AVPacket* packet);

// Moves packet into slot, which must be empty (new or released): slot then owns the data (a
// copy is made when the data still belonged to the demuxer) and packet holds nothing, so
// releasing it does nothing. Returns 1, or 0 (nothing moved) for a null argument or when the
// copy cannot be allocated.
int packet_move(AVPacket* slot, AVPacket* packet);

// Reads the next packet into packet, which must be empty. For a disc, both times become the
// packet's decoding time on the title's timeline. Returns 1 with a packet; 0 at the end of
// the input or on a read error (printing "read packet err"), and 0 for a null argument or a
// source without a demuxer context.
int media_source_read(MediaSource* source, AVPacket* packet);

// The packet's stream index, kind, key flag (1/0) and decoding time in ms (NO_TIME without
// one, 0 when the stream's time base has a zero part). Returns 1; 0 for a null source or one
// without a demuxer context (only *time is written then, with 0). The packet's stream_index
// must name a stream of the source.
int packet_get_info(MediaSource* source, const AVPacket* packet, int32_t* stream_index, int32_t* kind,
                    int32_t* key, TimeMs* time);

// The packet's decoding time in ms, as packet_get_info computes it. Returns 1, or 0 with
// *time = 0 for a null source or one without a demuxer context.
int packet_get_time_ms(MediaSource* source, const AVPacket* packet, TimeMs* time);

// When the packet is to be presented, in ms: its presentation time, else its decoding time
// (NO_TIME without either, and for a packet that is decoded but never shown: one the demuxer
// marks to be discarded, before the start of an MP4's edit list). A video packet's decoding time
// runs ahead of it where pictures are reordered (B-frames): the first picture of such a file is
// decoded before its time, in MP4 before the start. Returns 1; 0 with *time = NO_TIME for a null
// or unreadable source or packet.
int packet_get_presentation_ms(MediaSource* source, const AVPacket* packet, TimeMs* time);

// SubtitleStream: the engine's record for one subtitle stream: its decoder, a ring of
// SUBTITLE_RING_SIZE queued packets (the latest ones; a full ring drops its oldest) with each
// packet's time, and the subtitle shown for the stream.
//
// Threads: the reader thread queues (the packet's time is taken there, where the source may be
// read); the video thread decodes due packets and reads `shown`; the window thread does both
// only while the video thread is parked, and flushes only while both threads are parked.
// `lock` guards count, read_pos, write_pos, times and the packets. Records are found by stream
// index under the Player's info_lock, which is released before a ring's lock is taken; a record
// is destroyed only with its Player, so a record found stays valid.
#pragma once

#include <cstdint>
#include <mutex>

#include "output/times.h"

struct AVPacket;
struct AVSubtitle;
struct MediaSource;
struct Player;
struct SubtitleDecoder;

#define SUBTITLE_RING_SIZE 64

struct SubtitleStream {
    int32_t stream_index;
    SubtitleDecoder* decoder;
    AVSubtitle* shown;
    AVPacket* packets[SUBTITLE_RING_SIZE];
    TimeMs times[SUBTITLE_RING_SIZE];
    int32_t count;
    int32_t read_pos;
    int32_t write_pos;
    std::mutex lock;
};

// Window thread at load, reader thread at discovery. Null when the decoder does not open or
// memory runs out (nothing stays allocated).
SubtitleStream* subtitle_stream_create(MediaSource* source, int32_t stream_index);
int subtitle_stream_destroy(SubtitleStream* stream);

// Threads parked or not running. Empties the ring and the shown subtitle. 0 for null.
int subtitle_stream_flush(SubtitleStream* stream);

// Reader thread. Queues the packet (moved; the caller's packet is left empty) with its time
// into the record of its stream index, dropping the oldest when the ring is full; test, drop
// and insert happen under one lock. 0 (packet not queued) when no record has the index.
int subtitle_stream_enqueue(Player* player, AVPacket* packet, int32_t stream_index, TimeMs time);

// The record's shown subtitle, or null when no record has the index (also for -1).
AVSubtitle* subtitle_stream_find(Player* player, int32_t stream_index);

// Decodes, in order, the queued packets of the stream whose time is not after `clock` (a
// packet without a time is always due); the last one decoded is shown. 1 when the record
// exists and had queued packets; 0 otherwise.
int subtitle_stream_decode_due(Player* player, int32_t stream_index, TimeMs clock);

// Number of queued packets, under the lock.
int32_t subtitle_stream_count(SubtitleStream* stream);

// VideoStream: the engine's record for one video stream of a source. It owns the stream's
// decoder, a ring of VIDEO_RING_SIZE queued packets, each with its own presentation time, and
// the PictureBuffer its pictures are converted into. Each picture is shown at its own
// presentation time, smoothed.
//
// Threads: one producer (the reader thread: video_stream_enqueue) and one consumer (the video
// thread: peek, dequeue, drain). `lock` guards count, read_pos, write_pos, times and the packet
// moved in; the producer reads `count` for its full test without the lock (only it increases
// it). The smoothing fields belong to the consumer. create, destroy, create_picture, flush and
// the smoothing reset run on the window thread only while the player threads are parked or not
// running. `enabled`, `picture`, `width`, `height` and `output_kind` are set before the threads
// start and only read afterwards.
#pragma once

#include <cstdint>
#include <mutex>

#include "media/media_info.h"
#include "media/media_library.h"
#include "media/media_source.h"
#include "output/picture_buffer.h"
#include "output/times.h"

struct AVPacket;
struct Player;
struct VideoDecoder;

#define VIDEO_RING_SIZE 128

// The smoothing's starting step when the frame rate is unknown or outside 1 to 300.
#define VIDEO_DEFAULT_STEP_MS 40
// The most a packet's own time jitters around an even pace (container rounding). A packet
// further than this and than half a step from the predicted time is taken at its own time.
#define VIDEO_JITTER_MS 5

struct VideoStream {
    int32_t enabled;
    VideoDecoder* decoder;
    int32_t stream_index;
    OutputPixelKind output_kind;
    int32_t width;
    int32_t height;
    AVPacket* packets[VIDEO_RING_SIZE];
    TimeMs times[VIDEO_RING_SIZE];
    int32_t keys[VIDEO_RING_SIZE]; // 1 for a key packet
    int32_t count;
    int32_t read_pos;
    int32_t write_pos;
    // Timestamp smoothing of the pictures' presentation times (consumer side).
    int32_t since_reset;
    int32_t nominal_step;
    int32_t step;
    TimeMs last_deviation;
    TimeMs last_time;
    PictureBuffer* picture;
    std::mutex lock;
    // End-of-input drain of the decoder's delayed pictures (consumer side): set once the
    // decoder gave its last picture after the input ended; cleared by a flush.
    int32_t drained;
    // The time of the picture a seek showed from its key packet decoded alone (NO_TIME when
    // none): that packet is decoded again from the ring, and its picture, already on screen, is
    // not shown twice. Set with the threads parked; cleared by the first picture after it.
    TimeMs shown_by_seek;
    // Counters for the figures of the playback benchmark (consumer side).
    int64_t pictures_decoded;
    // Catching up with the clock (consumer side): 1 while queued packets are dropped up to a
    // key packet (video_stream_skip_to_key); the pictures left out so far (packets dropped, and
    // pictures the decoder skipped) and how many of them the player has counted.
    int32_t skip_to_key;
    int32_t skip_landed; // 1 from the skip to a key packet to the first picture after it
    int64_t pictures_skipped;
    int64_t skipped_counted;
};

// Window thread, threads not running. Opens the decoder and the ring; null when the decoder
// does not open, the stream cannot be described or memory runs out (nothing stays allocated).
VideoStream* video_stream_create(MediaSource* source, int32_t stream_index);
int video_stream_destroy(VideoStream* stream);

// Creates the picture buffer of the stream's output kind. 1 when it exists; 0 otherwise.
int video_stream_create_picture(VideoStream* stream);

// Reader thread. Moves the packet into the ring of the Player's VideoStream that has its
// stream index, with its own time (the caller's packet is left empty). 0 and nothing
// changed when no VideoStream has the index, the stream is disabled or the ring is full.
int video_stream_enqueue(Player* player, AVPacket* packet);

// Video thread. The head packet's own time; 0 when null, disabled or empty.
int video_stream_peek_time(VideoStream* stream, TimeMs* time);

// Video thread. Gives the decoder's next picture: one it has ready, else after sending it the
// head packet (decoded outside the lock). The packet leaves the ring once the decoder took it.
// *ring_empty = 1 and return 0 when the decoder had no picture and the ring no packet;
// otherwise *picture_ready says whether a picture came out, and *time is its smoothed
// presentation time (the head packet's own time when none came out).
int video_stream_dequeue_decode(VideoStream* stream, int* ring_empty, TimeMs* time, int* picture_ready);

// Video thread, after the input ended and the ring ran empty: asks the decoder for one of the
// pictures it still holds. 1 with *time (its smoothed presentation time) when a picture came
// out; 0 once the decoder is empty, which marks the stream drained.
int video_stream_drain_one(VideoStream* stream, TimeMs* time);

// Video thread, while the pictures are so far behind the clock that decoding every packet would
// never catch up (skip_to_key set): drops queued packets up to a key packet rather than decode
// them, and discards what the decoder holds before that packet goes in, as a seek would (so
// that no picture refers to one left out). The key packet is the first queued one due less than
// PICTURE_LATE_MAX_MS before `clock` (its picture is then in step with the sound); until one is
// queued, every queued packet goes, and so do those that come later. skip_to_key is cleared,
// and skip_landed set, once the decoder was discarded with that key packet at the head of the
// ring. The packets dropped count in pictures_skipped. Returns the number of packets dropped.
int video_stream_skip_to_key(VideoStream* stream, TimeMs clock);

// Video thread: the pictures left out since the last call (packets dropped to catch up, and the
// pictures the decoder skipped), for the player's count of dropped pictures.
int64_t video_stream_take_skipped(VideoStream* stream);

// Empties the ring without the lock (threads parked or not running) and forgets the drain.
int video_stream_flush(VideoStream* stream);

// The smoothing's restart: the next picture is shown at its own time; the step returns to
// the nominal one when `full` is set (a reset), and keeps what it learned otherwise (a seek).
void video_stream_restart_smoothing(VideoStream* stream, int full);

// The smoothed time of a picture whose own time is `ts`, advancing the smoothing state: its own
// time after a reset, a picture without a time, a jump of more than a second, or when it lies
// more than VIDEO_JITTER_MS and more than half a step from the predicted time; otherwise the
// predicted time. Consumer side (the video thread); exposed for tests.
TimeMs video_stream_smooth_time(VideoStream* stream, TimeMs ts);

// The starting step for a frame rate: 1000 / rate rounded, VIDEO_DEFAULT_STEP_MS when the
// rate is unknown or outside 1 to 300.
int32_t video_stream_nominal_step(double frame_rate);

// Number of queued packets, under the lock (any thread).
int32_t video_stream_count(VideoStream* stream);

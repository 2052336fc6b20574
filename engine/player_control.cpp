// Playback control on the window thread: the park-and-resume handshake, seek with the first
// picture at the new position, pause, resume and restart.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/player_record.h"
#include "media/media_seek.h"
#include "media/packet.h"
#include "media/video_decoder.h"
#include "output/video_renderer.h"

void player_thread_park(Player* player, std::atomic<uint32_t>* parked_serial, ManualEvent* parked,
                        ManualEvent* resume)
{
    parked_serial->store(player->park_serial.load());
    manual_event_set(parked);
    manual_event_wait(resume, INFINITE);
    manual_event_reset(resume);
}

// Waits for a park that answers request `serial` or a later one. A parked event left set by an
// earlier park (one nobody waited for) is reset and not taken. For the reader, a network read's
// blocked wait is woken, again every READ_WAKE_INTERVAL_MS, since a wake that comes just before
// the wait begins is missed; the read's interrupt callback then parks the reader at once.
static void wait_parked(Player* player, ManualEvent* parked, const std::atomic<uint32_t>* parked_serial,
                        uint32_t serial, int wake_reader)
{
    for (;;) {
        if (wake_reader) {
            player_wake_reader(player);
            while (!manual_event_wait(parked, READ_WAKE_INTERVAL_MS))
                player_wake_reader(player);
        } else {
            manual_event_wait(parked, INFINITE);
        }
        manual_event_reset(parked);
        // Checked after the reset: a park reported between the wait and the reset is seen here.
        if ((int32_t)(parked_serial->load() - serial) >= 0)
            return;
    }
}

void player_park(Player* player, int32_t bit)
{
    const uint32_t serial = player->park_serial.fetch_add(1) + 1;
    player->flags.fetch_or(bit);
    // Only threads that exist report; a Player whose threads could not be made has none.
    if (player->reader_handle.joinable())
        wait_parked(player, player->reader_parked, &player->reader_parked_serial, serial, 1);
    if (player->video_handle.joinable())
        wait_parked(player, player->video_parked, &player->video_parked_serial, serial, 0);
}

void player_take_source(Player* player)
{
    if (!player->reader_handle.joinable() || !player->reader_parked_in_read.load())
        return;
    const uint32_t serial = player->park_serial.fetch_add(1) + 1;
    player->abandon_read = 1;
    manual_event_set(player->resume_reader);
    wait_parked(player, player->reader_parked, &player->reader_parked_serial, serial, 1);
}

void player_unpark(Player* player, int32_t bit)
{
    player->flags.fetch_and(~bit);
    manual_event_set(player->resume_reader);
    manual_event_set(player->resume_video);
}

static void flush_decoder_of(Player* player, int32_t stream_index)
{
    if (stream_index < 0)
        return;
    AVCodecContext* codec = media_source_decoder(player->source, stream_index);
    if (codec != nullptr)
        avcodec_flush_buffers(codec);
}

void player_flush_after_source_move(Player* player)
{
    if (player->pending_video) {
        packet_release(player->read_packet);
        player->pending_video = 0;
    }
    // Every open decoder, not only the video ones: an audio or subtitle decoder that kept data
    // from before the move would give it out after it.
    for (VideoStream* stream : {player->video_a, player->video_b}) {
        if (stream == nullptr)
            continue;
        video_decoder_flush(stream->decoder);
        video_stream_flush(stream);
        // The times after a move are unrelated to those before it.
        video_stream_restart_smoothing(stream, 0);
    }
    if (player->audio_decoder != nullptr)
        flush_decoder_of(player, player->audio_index.load());
    const int32_t n = std::min(player->info.subtitles.count, MAX_STREAMS_PER_KIND);
    for (int32_t i = 0; i < n; i++) {
        SubtitleStream* stream = player->subtitle_streams[i];
        if (stream == nullptr)
            continue;
        flush_decoder_of(player, stream->stream_index);
        subtitle_stream_flush(stream);
    }
    player->audio_next_us = NO_TIME;
}

static TimeMs clock_now(Player* player)
{
    TimeMs clock = 0;
    audio_clock_get(player->audio_output, &clock);
    return clock;
}

static void stop_sound_and_freeze(Player* player)
{
    audio_output_set_playing(player->audio_output, 0, 1);
    audio_clock_set_paused(player->audio_output, 1);
}

// Converts the stream's last decoded picture and asks for it to be shown. 1 when it was.
static int show_picture(Player* player, VideoStream* stream)
{
    PictureBuffer* picture = stream->picture;
    if (picture == nullptr || !video_decoder_convert(stream->decoder, picture->pixels, stream->output_kind,
                                                     picture->stride, picture->width, picture->height))
        return 0;
    video_decoder_colour(stream->decoder, &picture->matrix, &picture->full_range);
    const RECT source = {0, 0, stream->width, stream->height};
    renderer_draw_picture(player->renderer, nullptr, picture, &source);
    renderer_request_present(player->renderer);
    return 1;
}

// A frame-threaded decoder gives its first picture only once it holds a packet per thread, and
// those pictures are decoded at once, side by side with the one wanted. The key packet is sent
// alone and the decoder drained at once, so the first picture costs the decoding of one picture;
// the decoder is then flushed, and the packet queued first in the ring for the video thread,
// which decodes it anew (the same picture again, at its time) and goes on from there. 1 when the
// picture was shown (read_packet is then empty); 0 with the decoder flushed and read_packet
// untouched, to be decoded as any other packet.
static int show_key_picture(Player* player, VideoStream* stream, TimeMs* landed)
{
    if (!video_decoder_send(stream->decoder, player->read_packet))
        return 0;
    int got = 0, format = 0, width = 0, height = 0;
    uint8_t* planes[4] = {};
    int line_sizes[4] = {};
    video_decoder_drain(stream->decoder, &format, planes, line_sizes, &width, &height, &got);
    TimeMs own = NO_TIME;
    video_decoder_picture_time(stream->decoder, &own);
    const int shown = got && show_picture(player, stream);
    video_decoder_flush(stream->decoder);
    if (!shown)
        return 0;
    if (own != NO_TIME)
        *landed = own;
    if (video_stream_enqueue(player, player->read_packet))
        stream->shown_by_seek = own;
    else
        packet_release(player->read_packet);
    return 1;
}

int player_show_first_picture(Player* player, int key_only, TimeMs* landed)
{
    *landed = NO_TIME;
    VideoStream* streams[2] = {player->video_a, player->video_b};
    if (!(streams[0] != nullptr && streams[0]->enabled) && !(streams[1] != nullptr && streams[1]->enabled))
        return 0;
    // A stream that never gives a picture must not hold the window thread: the search ends
    // after FIRST_PICTURE_MAX_PACKETS packets or FIRST_PICTURE_MAX_SPAN_MS of media.
    TimeMs first_time = NO_TIME;
    int key_seen = 0;
    VideoStream* fed = nullptr;
    for (int read = 0; read < FIRST_PICTURE_MAX_PACKETS; read++) {
        if (!player_read(player)) {
            // The input ends within the pictures the decoder holds back (a seek near the end,
            // a clip shorter than the decoder's delay): they are given up now, and the rest
            // follow in the video thread's drain.
            TimeMs own = NO_TIME;
            int got = 0, format = 0, width = 0, height = 0;
            uint8_t* planes[4] = {};
            int line_sizes[4] = {};
            if (fed == nullptr)
                return 0;
            video_decoder_drain(fed->decoder, &format, planes, line_sizes, &width, &height, &got);
            if (!got || !show_picture(player, fed))
                return 0;
            video_decoder_picture_time(fed->decoder, &own);
            if (own != NO_TIME)
                *landed = own;
            return 1;
        }
        int32_t index = -1, kind = 0, key = 0;
        TimeMs time = NO_TIME;
        packet_get_info(player->source, player->read_packet, &index, &kind, &key, &time);
        if (time != NO_TIME) {
            if (first_time == NO_TIME)
                first_time = time;
            else if (time_sub(time, first_time) > FIRST_PICTURE_MAX_SPAN_MS) {
                packet_release(player->read_packet);
                return 0;
            }
        }
        VideoStream* stream = nullptr;
        for (VideoStream* s : streams) {
            if (s != nullptr && s->enabled && s->stream_index == index)
                stream = s;
        }
        // Key-only skips what comes before the first key packet; after it, a decoder that holds
        // pictures back needs the packets that follow to give the key picture out.
        if (kind == STREAM_VIDEO && stream != nullptr && (!key_only || key || key_seen)) {
            key_seen = 1;
            if (*landed == NO_TIME)
                packet_get_presentation_ms(player->source, player->read_packet, landed);
            if (fed == nullptr && key && show_key_picture(player, stream, landed))
                return 1;
            fed = stream;
            // The first picture the decoder gives after the move is the one shown, whichever
            // packet it came from; one that wants its pictures taken before it takes this packet
            // keeps the packet for the reader, which queues it first.
            const int taken = video_decoder_send(stream->decoder, player->read_packet);
            TimeMs own = NO_TIME;
            if (video_decoder_receive(stream->decoder, &own)) {
                const int shown = show_picture(player, stream);
                if (shown && own != NO_TIME)
                    *landed = own;
                if (!taken) {
                    player->pending_video = 1;
                    return shown;
                }
                if (shown) {
                    packet_release(player->read_packet);
                    return 1;
                }
            }
        }
        packet_release(player->read_packet);
    }
    return 0;
}

// The part of a seek that moves the source, both threads parked or not running, PLAYER_SEEKING
// set by the caller. Run by the controller of the moment (the window thread, or the thread of
// player_read_again). 1 moved; 0 when the source could not be moved, nothing else changed.
static int move_parked(Player* player, TimeMs position, int backward, int key_only)
{
    // A target before the start is the start.
    TimeMs target = position;
    {
        std::lock_guard<std::mutex> guard(player->info_lock);
        if (target < player->start_ms)
            target = player->start_ms;
    }
    const TimeUs position_us = time_mul(target, 1000);
    int32_t seek_stream = 0;
    if (player->video_a != nullptr)
        seek_stream = player->video_a->stream_index;
    else if (player->video_b != nullptr)
        seek_stream = player->video_b->stream_index;

    // A read the reader was parked in cannot go on once the source moves.
    player_take_source(player);
    // A source that cannot be moved (a stream that cannot seek, a read error) keeps playing
    // where it was, with its picture and its sound: nothing has been flushed yet.
    // A forward jump that wants a key frame goes to the first one after the target, however
    // far: the demuxer finds it in its index, where reading would stop short of it.
    const int how = key_only && !backward ? PLAYER_SEEK_KEY_AFTER : backward;
    if (!player_seek_source(player, seek_stream, position_us, how)) {
        std::printf("seek failed\n");
        std::fflush(stdout);
        return 0;
    }
    // Cleared only now that both threads are parked: a thread in mid-pass could otherwise set
    // them again and end the playback right after the seek.
    player->end_reported = 0;
    player->input_ended = 0;
    player->read_failed = 0;
    stop_sound_and_freeze(player);
    audio_output_flush(player->audio_output);
    player_flush_after_source_move(player);
    // The position is where the source landed: the time of the first picture after the move,
    // else of the first video packet read. That is the clock's start, so the reader does not
    // set it again from a later packet; the sound is fed from there on, and what lies before
    // it is dropped (audio_catch_up). Without a video packet the clock starts at the target
    // and the reader sets it from the first one it reads.
    TimeMs landed = NO_TIME;
    player_show_first_picture(player, key_only, &landed);
    player->clock_started = landed != NO_TIME ? 1 : 0;
    audio_clock_set(player->audio_output, landed != NO_TIME ? landed : target);
    player->clock_known = 1;
    player->audio_catch_up = 1;
    player_await_first_picture(player);
    return 1;
}

int player_seek(Player* player, int32_t position_ms, int backward, int key_only)
{
    if (player == nullptr)
        return 0;
    const int paused = (player->flags.load() & PLAYER_PAUSED) != 0;
    if (paused)
        player->flags.fetch_or(PLAYER_SEEKING);
    else
        player_park(player, PLAYER_SEEKING);
    const int moved = move_parked(player, position_ms, backward, key_only);
    if (moved)
        engine_drop_queued_end(player);
    player->flags.fetch_and(~PLAYER_SEEKING);
    if (paused)
        return moved;
    manual_event_set(player->resume_reader);
    manual_event_set(player->resume_video);
    if (moved)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return moved;
}

// Moves the source to its beginning and returns the Player to the start of playback.
static void player_rewind(Player* player)
{
    player_take_source(player);
    player_seek_source(player, -1, 0, 1);
    player_flush_after_source_move(player);
    player_reset(player);
}

// A paused Player whose playback ended because its input failed.
static int stands_on_failed_input(const Player* player)
{
    return (player->flags.load() & PLAYER_PAUSED) != 0 && player->end_reported.load() &&
           player->read_failed.load();
}

// Reads the source again where the paused playback stood (its whole 64-bit clock, so that a
// media whose times lie beyond 32 bits goes on where it was, not elsewhere). When the source
// still cannot be moved, the Player stays there, paused and ended on a failed input, and the
// failure is told again. Threads parked; the controller's thread.
static int read_again_where_it_stood(Player* player)
{
    player->flags.fetch_or(PLAYER_SEEKING);
    const int moved = move_parked(player, player->paused_clock, 1, 0);
    player->flags.fetch_and(~PLAYER_SEEKING);
    if (!moved)
        engine_post_end(player);
    return moved;
}

int player_input_failed(Player* player)
{
    return player != nullptr && stands_on_failed_input(player) ? 1 : 0;
}

int player_read_again(Player* player, const std::atomic<int32_t>* cancel)
{
    if (player == nullptr)
        return 0;
    if (!stands_on_failed_input(player))
        return 1;
    player->cancel = cancel;
    const int moved = read_again_where_it_stood(player);
    player->cancel = nullptr;
    return moved;
}

int player_set_paused(Player* player, int paused)
{
    if (player == nullptr)
        return 0;
    if (paused) {
        if (player->flags.load() & PLAYER_PAUSED)
            return 1;
        player_park(player, PLAYER_PAUSED);
        player->paused_clock = clock_now(player);
        stop_sound_and_freeze(player);
        return 1;
    }
    if (!(player->flags.load() & PLAYER_PAUSED))
        return 0;
    // The sound and the clock go on once the video thread has its next picture ready. A playback
    // that ended because its input failed goes on reading where it stood; while the input stays
    // away it stays there, paused, never rewound.
    if (stands_on_failed_input(player) && !read_again_where_it_stood(player))
        return 0;
    if (player->end_reported.load())
        player_rewind(player);
    // Sound that could not be had when the file opened (no device yet, a busy one) is asked
    // for again: Play is where a user who has just plugged a device in expects it.
    if (player->audio_decoder != nullptr)
        audio_output_retry_sound(g_engine.sound_device, player->audio_output);
    player_await_first_picture(player);
    player->end_reported = 0;
    engine_drop_queued_end(player);
    player_unpark(player, PLAYER_PAUSED);
    return 1;
}

int player_restart(Player* player)
{
    if (player == nullptr)
        return 0;
    if (!(player->flags.load() & PLAYER_PAUSED)) {
        player_park(player, PLAYER_PAUSED);
        player->paused_clock = clock_now(player);
        stop_sound_and_freeze(player);
    }
    player_rewind(player);
    player->end_reported = 0;
    engine_drop_queued_end(player);
    player_unpark(player, PLAYER_PAUSED);
    return 1;
}

int player_is_paused(Player* player, int* paused)
{
    *paused = 0;
    if (player == nullptr)
        return 0;
    *paused = (player->flags.load() & PLAYER_PAUSED) != 0 ? 1 : 0;
    return 1;
}

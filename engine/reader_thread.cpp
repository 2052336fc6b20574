// Starting a Player, its reader thread and the discovery of streams that the source announces
// while it is read.
#include <algorithm>
#include <chrono>
#include <memory>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "engine/player_record.h"
#include "media/packet.h"
#include "output/sound_device.h"

static std::atomic<int> g_fail_thread_creation{0};

void engine_test_fail_thread_creation(int which)
{
    g_fail_thread_creation = which;
}

static void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

static int has_flag_bit(const Player* player)
{
    return (player->flags.load() & (PLAYER_SEEKING | PLAYER_PAUSED)) != 0 ? 1 : 0;
}

static void pump(Player* player)
{
    audio_output_feed(player->audio_output, nullptr, 0, 0);
}

// Starts one player thread; 0 when it cannot be made (the handle stays empty).
static int start_thread(std::thread* handle, int (*body)(Player*), Player* player, int which)
{
    if (g_fail_thread_creation.load() == which) {
        g_fail_thread_creation = 0;
        return 0;
    }
    try {
        *handle = std::thread(body, player);
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

int player_start(Player* player, VideoRenderer* renderer, HWND video_window)
{
    if (player == nullptr)
        return 0;
    if (player->started)
        return 1;
    player->renderer = renderer;
    if (video_window != nullptr && player->video_a != nullptr && video_stream_create_picture(player->video_a))
        player->video_a->enabled = 1;
    player->started = 1;
    player_reset(player);
    player_prepare_read_wake();
    if (!start_thread(&player->reader_handle, reader_thread, player, 1))
        return 0;
    player->reader_native = player->reader_handle.native_handle();
    if (!start_thread(&player->video_handle, video_thread, player, 2)) {
        // Without its video thread a Player could never end its playback: stop the reader
        // too, so that the Player is left idle with no thread to wait for.
        player->reader_stop = 1;
        manual_event_set(player->resume_reader);
        player->reader_handle.join();
        audio_output_set_playing(player->audio_output, 0, 1);
        audio_clock_set_paused(player->audio_output, 1);
        return 0;
    }
    return 1;
}

int player_reader_should_back_off(int32_t queued_audio_ms, const VideoStream* a, int32_t a_count,
                                  const VideoStream* b, int32_t b_count)
{
    if (queued_audio_ms <= READER_AHEAD_AUDIO_MS)
        return 0;
    if (a != nullptr && a->enabled && a_count <= READER_AHEAD_VIDEO_PACKETS)
        return 0;
    if (b != nullptr && b->enabled && b_count <= READER_AHEAD_VIDEO_PACKETS)
        return 0;
    return 1;
}

static int stream_in_list(const StreamList* list, int32_t index)
{
    const int32_t n = std::min(list->count, MAX_STREAMS_PER_KIND);
    for (int32_t i = 0; i < n; i++) {
        if (list->stream_index[i] == index)
            return 1;
    }
    return 0;
}

int player_check_new_stream(Player* player, AVPacket* packet)
{
    int32_t index = -1, kind = STREAM_OTHER, key = 0;
    TimeMs time = 0;
    packet_get_info(player->source, packet, &index, &kind, &key, &time);
    // This thread is the only writer of the lists, so it reads them without the lock.
    const MediaInfo* info = &player->info;
    if (stream_in_list(&info->video, index) || stream_in_list(&info->audio, index) ||
        stream_in_list(&info->subtitles, index))
        return 1;
    if (kind == STREAM_OTHER || index < 0)
        return 1;
    // A stream that no list can hold (past the per-kind limit) is discovered once, not at
    // every one of its packets.
    const uint8_t mark = (uint8_t)(kind + 1);
    if ((size_t)index < player->unlisted_kinds.size() && player->unlisted_kinds[index] == mark)
        return 1;
    if ((size_t)index >= player->unlisted_kinds.size())
        player->unlisted_kinds.resize((size_t)index + 1, 0);
    player->unlisted_kinds[index] = mark;

    auto fresh = std::make_unique<MediaInfo>();
    media_source_get_info(player->source, fresh.get());
    SubtitleStream* made[MAX_STREAMS_PER_KIND] = {};
    const int32_t n = std::min(fresh->subtitles.count, MAX_STREAMS_PER_KIND);
    for (int32_t i = 0; i < n; i++) {
        if (player->subtitle_streams[i] == nullptr)
            made[i] = subtitle_stream_create(player->source, fresh->subtitles.stream_index[i]);
    }
    player_take_descriptions(player, fresh.get(), made);
    engine_post(g_engine.stream_change_message, player);
    return 1;
}

// Queues the video packet held in read_packet, retrying while the ring is full. 1 when queued;
// 0 when a stop or a control bit ended the retry, the packet still in read_packet.
static int reader_queue_video(Player* player)
{
    while (!video_stream_enqueue(player, player->read_packet)) {
        if (player->reader_stop.load() || has_flag_bit(player))
            return 0;
        sleep_ms(50);
        pump(player);
    }
    return 1;
}

// Milliseconds of sound read ahead of the clock. Without a sound buffer (no device yet, a busy
// one) the sound read is dropped, yet the reader keeps the lead it would keep with one: when
// Play brings the device back, the sound read next lies near the clock (a short hole that the
// output fills with silence), not a whole video ring ahead of it.
static int32_t queued_audio_ms(Player* player)
{
    int ms = 0;
    if (audio_output_get_queued_ms(player->audio_output, &ms) || player->audio_next_us == NO_TIME)
        return ms;
    TimeMs clock = 0;
    audio_clock_get(player->audio_output, &clock);
    const TimeMs ahead = time_sub(player->audio_next_us / 1000, clock);
    return (int32_t)std::clamp<TimeMs>(ahead, INT32_MIN, INT32_MAX);
}

// The steps after a packet was handed on: release, and let a full ring drain a little. The
// sound plays on when it runs low: a buffer that runs dry plays silence and takes the next
// sound at once, and the clock runs on meanwhile, so a sound that ends before the pictures
// (or has a hole) is heard to its last sample and the pictures keep their pace.
static void reader_after_packet(Player* player, int32_t index)
{
    packet_release(player->read_packet);
    for (VideoStream* stream : {player->video_a, player->video_b}) {
        if (stream != nullptr && stream->stream_index == index &&
            video_stream_count(stream) >= VIDEO_RING_SIZE)
            sleep_ms(1);
    }
}

static int is_enabled_video(const Player* player, int32_t index)
{
    for (const VideoStream* stream : {player->video_a, player->video_b}) {
        if (stream != nullptr && stream->enabled && stream->stream_index == index)
            return 1;
    }
    return 0;
}

// The first video packet with a presentation time places the clock, frozen, until the first
// picture or the sound sets where playback starts: sound that begins after a hole is placed from
// there. The packets' times do not say where the pictures start (a reordering decoder shows a
// later packet's picture first, a decoder leaves out pictures, a time may be damaged), so only
// the first one is taken. 1 when the packet placed the clock.
static int reader_place_clock(Player* player)
{
    if (player->clock_started.load())
        return 0;
    TimeMs time = NO_TIME;
    packet_get_presentation_ms(player->source, player->read_packet, &time);
    if (time == NO_TIME)
        return 0;
    audio_clock_set(player->audio_output, time);
    player->clock_started = 1;
    return 1;
}

void player_reader_pass(Player* player)
{
    if (player->pending_video) {
        // A pause or an audio switch parked the reader during a full-ring retry; its packet is
        // queued now rather than dropped, since a lost video packet corrupts the pictures up
        // to the next key frame. Operations that move the source drop it instead.
        int32_t index = -1, kind = 0, key = 0;
        TimeMs time = 0;
        packet_get_info(player->source, player->read_packet, &index, &kind, &key, &time);
        if (!reader_queue_video(player))
            return;
        player->pending_video = 0;
        reader_after_packet(player, index);
        return;
    }
    // Idle, the reader still pumps: the video thread may be busy with one picture for longer
    // than the sound buffer lasts, and only a pump moves the queued sound on and silences what
    // the buffer has played, which it would otherwise play again.
    if (player->input_ended.load()) {
        pump(player);
        sleep_ms(30);
        return;
    }
    if (player_reader_should_back_off(queued_audio_ms(player), player->video_a,
                                      video_stream_count(player->video_a), player->video_b,
                                      video_stream_count(player->video_b))) {
        pump(player);
        sleep_ms(30);
        return;
    }
    const int got = player_reader_read(player);
    if (got < 0)
        return; // abandoned for a move of the source: the pass ends and the reader parks
    if (got == 0) {
        // A failed input is told apart from its end: the playback ends the same way, and the
        // window code says that the file could not be played on.
        player->read_failed = media_source_read_failed(player->source);
        player->input_ended = 1;
        sleep_ms(30);
        return;
    }
    player_check_new_stream(player, player->read_packet);
    int32_t index = -1, kind = STREAM_OTHER, key = 0;
    TimeMs time = NO_TIME;
    packet_get_info(player->source, player->read_packet, &index, &kind, &key, &time);

    if (is_enabled_video(player, index)) {
        if (!reader_place_clock(player))
            pump(player);
        if (!reader_queue_video(player)) {
            if (player->reader_stop.load()) {
                packet_release(player->read_packet);
                return;
            }
            player->pending_video = 1;
            return;
        }
    } else if (kind == STREAM_AUDIO) {
        player_handle_audio_packet(player, player->read_packet);
    } else if (kind == STREAM_SUBTITLE) {
        // The time is taken here, where the source may be walked; the video thread only
        // compares it with the clock.
        subtitle_stream_enqueue(player, player->read_packet, index, time);
        pump(player);
    } else {
        pump(player);
    }
    reader_after_packet(player, index);
}

int reader_thread(Player* player)
{
    pthread_setname_np(pthread_self(), "qv-reader");
    // A new format's sound buffer is not waited for once the player is going away.
    sound_device_watch_cancel(&player->reader_stop);
    while (!player->reader_stop.load()) {
        if (has_flag_bit(player)) {
            player_thread_park(player, &player->reader_parked_serial, player->reader_parked,
                               player->resume_reader);
            // A Player being destroyed wakes its threads only to let them leave.
            if (player->reader_stop.load())
                break;
            if (has_flag_bit(player))
                continue;
        }
        player_reader_pass(player);
    }
    return 0;
}

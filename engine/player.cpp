// The Player record: engine start-up, construction for a path or URL, return to the start of
// playback, destruction, and the copy of the source's descriptions that the queries read.
#include "engine/player_record.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/audio_decoder.h"
#include "media/media_library.h"
#include "media/media_seek.h"
#include "media/packet.h"
#include "output/sound_device.h"
#include "output/video_renderer.h"
#include "platform/window/winuser.h"

EngineState g_engine;

int engine_init(HWND window, UINT stream_change_message, UINT end_message)
{
    media_libraries_init(1, 1);
    if (g_engine.sound_device == nullptr) {
        IDirectSound* device = nullptr;
        if (sound_device_create(window, &device))
            g_engine.sound_device = device;
    }
    g_engine.notify_window = window;
    g_engine.stream_change_message = stream_change_message;
    g_engine.end_message = end_message;
    return 1;
}

int64_t player_steady_ns(void)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The Player whose reader is in a read on this thread, if any: only the reader thread's own read
// parks inside the read; the window thread's reads (a seek's first-picture search, with a park
// bit set) never do.
static thread_local Player* t_reader_read = nullptr;

static int park_bit_set(const Player* player)
{
    return (player->flags.load() & (PLAYER_SEEKING | PLAYER_PAUSED)) != 0 ? 1 : 0;
}

static int read_must_end(const Player* player)
{
    return player->closing.load() || player->reader_stop.load() || player->abandon_read.load();
}

// The reader answers a park from inside its read and stays there until the resume, or until
// the read must end.
static void park_in_read(Player* player)
{
    player->reader_parked_in_read = 1;
    while (park_bit_set(player) && !read_must_end(player))
        player_thread_park(player, &player->reader_parked_serial, player->reader_parked,
                           player->resume_reader);
    player->reader_parked_in_read = 0;
}

static std::atomic<int> g_hold_reads{0};
static std::atomic<int> g_reads_held{0};

void engine_test_hold_reads(int hold)
{
    g_hold_reads = hold;
}

int engine_test_reads_held(void)
{
    return g_reads_held.load();
}

// While the test hook is on, the reader's read waits here until a park is asked for.
static void hold_read_for_test(const Player* player)
{
    if (!g_hold_reads.load() || park_bit_set(player))
        return;
    g_reads_held++;
    while (g_hold_reads.load() && !park_bit_set(player) && !read_must_end(player))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The media library asks this during every blocking step of the source. It ends a step once the
// Player is being destroyed (closing the player or the program never waits on a dead server),
// once the cancel flag of an open or a read again is set, or when a read blocked too long; a
// park requested during the reader's read is answered here.
static int player_interrupt_callback(void* opaque)
{
    Player* player = static_cast<Player*>(opaque);
    if (player->closing.load() != 0)
        return 1;
    const std::atomic<int32_t>* cancel = player->cancel.load();
    if (cancel != nullptr && cancel->load() != 0)
        return 1;
    if (t_reader_read == player) {
        if (player->abandon_read.load())
            return 1;
        hold_read_for_test(player);
        // Only a read that can wait on its input is parked inside. A regular file's read ends
        // at once and the reader parks after it: a seek that then cannot move the source finds
        // no read to give up, and playback goes on with nothing lost.
        if (park_bit_set(player) && media_source_reads_can_wait(player->source)) {
            park_in_read(player);
            if (read_must_end(player))
                return 1;
            // The time spent parked does not count against the read.
            player->read_deadline_ns = player_steady_ns() + (int64_t)player->read_timeout_ms * 1000000;
            return 0;
        }
    }
    const int64_t deadline = player->read_deadline_ns.load();
    if (deadline == 0 || (deadline != READ_DEADLINE_CUT && player_steady_ns() <= deadline))
        return 0;
    player->read_deadline_ns = READ_DEADLINE_CUT;
    return 1;
}

int player_read(Player* player)
{
    player->read_deadline_ns = player_steady_ns() + (int64_t)player->read_timeout_ms * 1000000;
    const int got = media_source_read(player->source, player->read_packet);
    player->read_deadline_ns = 0;
    return got;
}

int player_reader_read(Player* player)
{
    player->reader_reading = 1;
    t_reader_read = player;
    const int got = player_read(player);
    t_reader_read = nullptr;
    player->reader_reading = 0;
    if (player->abandon_read.exchange(0) && !got)
        return -1;
    return got;
}

// A signal that interrupts the reader's wait for network data (the wait ends early, and the
// media library asks the interrupt callback before it waits again). Its default action is to
// be ignored, so a stray one does no harm either.
#define READ_WAKE_SIGNAL SIGURG

static void read_wake_handler(int) {}

void player_prepare_read_wake(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {
        };
        if (sigaction(READ_WAKE_SIGNAL, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return; // someone else's handler stays
        struct sigaction action {
        };
        action.sa_handler = read_wake_handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no restart: the wait must end
        sigaction(READ_WAKE_SIGNAL, &action, nullptr);
    });
}

void player_wake_reader(Player* player)
{
    if (player->reader_handle.joinable() && player->reader_reading.load())
        pthread_kill(player->reader_native, READ_WAKE_SIGNAL);
}

static std::atomic<int> g_fail_source_seek{0};

void engine_test_fail_source_seek(int count)
{
    g_fail_source_seek = count;
}

static std::atomic<int> g_slow_source_seek_ms{0};

void engine_test_slow_source_seek(int ms)
{
    g_slow_source_seek_ms = ms;
}

int player_seek_source(Player* player, int32_t stream_index, TimeUs position, int backward)
{
    if (g_fail_source_seek.load() > 0) {
        g_fail_source_seek--;
        return 0;
    }
    player->read_deadline_ns = player_steady_ns() + (int64_t)player->read_timeout_ms * 1000000;
    const int moved = backward == PLAYER_SEEK_KEY_AFTER
                          ? media_source_seek_key(player->source, stream_index, position)
                          : media_source_seek(player->source, stream_index, position, backward);
    if (moved && g_slow_source_seek_ms.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_slow_source_seek_ms.load()));
    // A seek whose reads the time-out cut off (a server that stopped answering) did not get
    // where it was asked, whatever the demuxer says; the read after it would only wait again.
    // One that merely finished after the deadline moved the source (and the media layer has
    // forgotten the read error and flushed the decoders): it is finished as any seek is.
    const int cut = player->read_deadline_ns.exchange(0) == READ_DEADLINE_CUT;
    return moved && !cut ? 1 : 0;
}

static void player_release_parts(Player* player)
{
    video_stream_destroy(player->video_a);
    video_stream_destroy(player->video_b);
    audio_decoder_close(player->audio_decoder);
    for (SubtitleStream*& stream : player->subtitle_streams) {
        subtitle_stream_destroy(stream);
        stream = nullptr;
    }
    audio_output_destroy(player->audio_output);
    packet_free(player->read_packet);
    media_source_close(player->source);
    player->video_a = nullptr;
    player->video_b = nullptr;
    player->audio_decoder = nullptr;
    player->audio_output = nullptr;
    player->read_packet = nullptr;
    player->source = nullptr;
}

void player_take_descriptions(Player* player, const MediaInfo* fresh, SubtitleStream* const* made)
{
    MediaSource* source = player->source;
    std::vector<VideoStreamInfo> video(MAX_STREAMS_PER_KIND);
    std::vector<AudioStreamInfo> audio(MAX_STREAMS_PER_KIND);
    for (int32_t i = 0; i < fresh->video.count && i < MAX_STREAMS_PER_KIND; i++)
        media_source_get_video_info(source, fresh->video.stream_index[i], &video[i]);
    for (int32_t i = 0; i < fresh->audio.count && i < MAX_STREAMS_PER_KIND; i++)
        media_source_get_audio_info(source, fresh->audio.stream_index[i], &audio[i]);
    TimeMs start = 0;
    media_source_get_start_time(source, &start);
    const TimeUs duration = media_source_get_duration(source);

    std::lock_guard<std::mutex> guard(player->info_lock);
    MediaInfo* info = &player->info;
    // Only entries beyond those held are written: a language tag handed out stays untouched.
    auto take_list = [](StreamList* held, const StreamList* got) {
        const int32_t count = got->count < MAX_STREAMS_PER_KIND ? got->count : MAX_STREAMS_PER_KIND;
        for (int32_t i = held->count; i < count; i++) {
            held->stream_index[i] = got->stream_index[i];
            held->language[i] = got->language[i];
        }
        if (count > held->count)
            held->count = count;
    };
    take_list(&info->video, &fresh->video);
    take_list(&info->audio, &fresh->audio);
    take_list(&info->subtitles, &fresh->subtitles);
    info->file_size = fresh->file_size;
    info->duration_ms = fresh->duration_ms;
    if (std::strcmp(info->container_name, fresh->container_name) != 0)
        std::memcpy(info->container_name, fresh->container_name, sizeof(info->container_name));
    info->stream_count = fresh->stream_count;
    std::copy(video.begin(), video.end(), player->video_infos);
    std::copy(audio.begin(), audio.end(), player->audio_infos);
    player->start_ms = start;
    player->duration_us = duration;
    if (made != nullptr) {
        for (int32_t i = 0; i < info->subtitles.count; i++) {
            if (player->subtitle_streams[i] == nullptr)
                player->subtitle_streams[i] = made[i];
        }
    }
}

void player_refresh_descriptions(Player* player)
{
    auto fresh = std::make_unique<MediaInfo>();
    media_source_get_info(player->source, fresh.get());
    player_take_descriptions(player, fresh.get(), nullptr);
}

int player_load(Player* player, const char* locator, int32_t kind)
{
    player->read_timeout_ms = NETWORK_READ_TIMEOUT_MS;
    // Opening a network source is bounded like a read: a dead server gives a failed open.
    player->read_deadline_ns = player_steady_ns() + (int64_t)NETWORK_OPEN_TIMEOUT_MS * 1000000;
    player->source = media_source_open_as(locator, kind, player_interrupt_callback, player);
    player->read_deadline_ns = 0;
    if (player->source == nullptr)
        return 0;
    player->read_packet = packet_alloc();
    if (player->read_packet == nullptr) {
        player_release_parts(player);
        return 0;
    }
    auto fresh = std::make_unique<MediaInfo>();
    media_source_get_info(player->source, fresh.get());
    player->info = *fresh;

    player->video_track = -1;
    if (player->info.video.count >= 1) {
        player->video_track = 0;
        player->video_a = video_stream_create(player->source, player->info.video.stream_index[0]);
    }
    if (player->info.video.count >= 2)
        player->video_b = video_stream_create(player->source, player->info.video.stream_index[1]);
    if (player->video_a == nullptr && player->video_b == nullptr) {
        player_release_parts(player);
        return 0;
    }

    player->audio_track = -1;
    player->audio_index = -1;
    int channels = 0, rate = 0;
    if (player->info.audio.count >= 1) {
        player->audio_decoder = audio_decoder_open(player->source, player->info.audio.stream_index[0]);
        if (player->audio_decoder != nullptr) {
            player->audio_index = player->info.audio.stream_index[0];
            player->audio_track = 0;
            audio_decoder_get_format(player->audio_decoder, &rate, &channels);
        }
    }
    if (player->audio_decoder != nullptr && g_engine.sound_device != nullptr) {
        // A sound system that is slow to come up is not waited for past a cancelled open.
        sound_device_watch_cancel(player->cancel.load());
        player->audio_output = audio_output_create(g_engine.sound_device, channels, rate, AUDIO_BUFFER_MS);
        sound_device_watch_cancel(nullptr);
    } else
        player->audio_output = audio_output_create(nullptr, 0, 0, 0);
    if (player->audio_output == nullptr) {
        player_release_parts(player);
        return 0;
    }

    player->subtitle_track = -1;
    player->subtitle_index = -1;
    if (player->info.subtitles.count >= 1) {
        player->subtitle_track = 0;
        player->subtitle_index = player->info.subtitles.stream_index[0];
        const int32_t n = std::min(player->info.subtitles.count, MAX_STREAMS_PER_KIND);
        for (int32_t i = 0; i < n; i++)
            player->subtitle_streams[i] =
                subtitle_stream_create(player->source, player->info.subtitles.stream_index[i]);
    }
    // The descriptions name the decoders, so they are taken once every decoder is open.
    std::memset(&player->info, 0, sizeof(player->info));
    player_take_descriptions(player, fresh.get(), nullptr);
    player->audio_next_us = NO_TIME;
    return 1;
}

static void player_free_events(Player* player)
{
    for (ManualEvent** event :
         {&player->video_parked, &player->reader_parked, &player->resume_video, &player->resume_reader}) {
        manual_event_destroy(*event);
        *event = nullptr;
    }
}

Player* player_alloc(const char* locator, int32_t kind, const std::atomic<int32_t>* cancel)
{
    if (locator == nullptr)
        return nullptr;
    Player* player = new (std::nothrow) Player();
    if (player == nullptr)
        return nullptr;
    player->cancel = cancel;
    const int loaded = player_load(player, locator, kind);
    // The flag belongs to the creator and may be gone once the creation has returned.
    player->cancel = nullptr;
    if (!loaded) {
        delete player;
        return nullptr;
    }
    player->video_parked = manual_event_create(0);
    player->reader_parked = manual_event_create(0);
    player->resume_video = manual_event_create(0);
    player->resume_reader = manual_event_create(0);
    if (player->video_parked == nullptr || player->reader_parked == nullptr ||
        player->resume_video == nullptr || player->resume_reader == nullptr) {
        player_free_events(player);
        player_release_parts(player);
        delete player;
        return nullptr;
    }
    return player;
}

Player* player_create(const char* locator)
{
    return player_alloc(locator, MEDIA_OPEN_LOCATOR, nullptr);
}

Player* player_create_as(const char* name, int32_t kind, const std::atomic<int32_t>* cancel)
{
    return player_alloc(name, kind, cancel);
}

void player_await_first_picture(Player* player)
{
    player->packets_without_picture = 0;
    player->first_shown_ns = 0;
    player->clock_held = 0;
    player->awaiting_picture = 1;
    audio_output_set_playing(player->audio_output, 0, 1);
    audio_clock_set_paused(player->audio_output, 1);
}

int player_reset(Player* player)
{
    player_await_first_picture(player);
    player->clock_started = 0;
    player->clock_known = 0;
    player->starting = 1;
    player->input_ended = 0;
    player->read_failed = 0;
    player->end_reported = 0;
    player->audio_next_us = NO_TIME;
    for (VideoStream* stream : {player->video_a, player->video_b}) {
        if (stream != nullptr)
            video_stream_restart_smoothing(stream, 1);
    }
    audio_output_flush(player->audio_output);
    video_stream_flush(player->video_a);
    video_stream_flush(player->video_b);
    const int32_t n = std::min(player->info.subtitles.count, MAX_STREAMS_PER_KIND);
    for (int32_t i = 0; i < n; i++)
        subtitle_stream_flush(player->subtitle_streams[i]);
    return 1;
}

int player_destroy(Player* player)
{
    player->closing = 1;
    player->reader_stop = 1;
    player->video_stop = 1;
    manual_event_set(player->resume_reader);
    manual_event_set(player->resume_video);
    // A reader blocked in a network read ends it at once, not at the read's next poll.
    player_wake_reader(player);
    if (player->reader_handle.joinable())
        player->reader_handle.join();
    if (player->video_handle.joinable())
        player->video_handle.join();
    VideoRenderer* renderer = player->renderer;
    player_release_parts(player);
    player_free_events(player);
    renderer_clear(renderer, nullptr, 0);
    delete player;
    return 1;
}

void engine_post(UINT message, Player* player)
{
    PostMessageA(g_engine.notify_window, message, 0, (LPARAM)player);
}

void engine_post_end(Player* player)
{
    PostMessageA(g_engine.notify_window, g_engine.end_message, player->read_failed.load() ? 1 : 0,
                 (LPARAM)player);
}

void engine_drop_queued_end(Player* player)
{
    if (g_engine.notify_window == nullptr || g_engine.end_message == 0)
        return;
    std::vector<MSG> others;
    MSG message;
    while (PeekMessageA(&message, g_engine.notify_window, g_engine.end_message, g_engine.end_message,
                        PM_REMOVE)) {
        if ((Player*)message.lParam != player)
            others.push_back(message);
    }
    for (const MSG& other : others)
        PostMessageA(other.hwnd, other.message, other.wParam, other.lParam);
}

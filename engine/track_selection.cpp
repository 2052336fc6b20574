// Track selection and the queries of the window code. The queries answer from the Player's
// copy of the source's descriptions under info_lock, never from the source itself, which the
// reader thread may be reading meanwhile.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/player_record.h"
#include "media/audio_decoder.h"
#include "media/subtitle_decoder.h"
#include "media/video_decoder.h"
#include "output/video_renderer.h"

int player_get_media_info(Player* player, MediaInfo* info)
{
    // The caller's record is zeroed before the null test, so a null player leaves an all-zero
    // MediaInfo behind along with the 0.
    std::memset(info, 0, sizeof(*info));
    if (player == nullptr)
        return 0;
    // The whole record is copied under info_lock, so the caller gets one consistent snapshot and
    // never a half-updated one.
    std::lock_guard<std::mutex> guard(player->info_lock);
    *info = player->info;
    return 1;
}

int player_get_video_info(Player* player, int32_t video_track, VideoStreamInfo* info)
{
    if (player == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(player->info_lock);
    // The bound is the smaller of the count and MAX_STREAMS_PER_KIND because video_infos holds no
    // more than that many entries. A track at or past MAX_STREAMS_PER_KIND gives 0 even when the
    // source counts more streams.
    if (video_track < 0 || video_track >= std::min(player->info.video.count, MAX_STREAMS_PER_KIND))
        return 0;
    *info = player->video_infos[video_track];
    return 1;
}

int player_get_audio_info(Player* player, int32_t audio_track, AudioStreamInfo* info)
{
    if (player == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(player->info_lock);
    if (audio_track < 0 || audio_track >= std::min(player->info.audio.count, MAX_STREAMS_PER_KIND))
        return 0;
    *info = player->audio_infos[audio_track];
    return 1;
}

int32_t player_get_video_track(Player* player)
{
    return player != nullptr ? player->video_track : -1;
}

int32_t player_get_audio_track(Player* player)
{
    // Null gives -1, the same value as no audio track selected.
    return player != nullptr ? player->audio_track.load() : -1;
}

int32_t player_get_subtitle_track(Player* player)
{
    return player != nullptr ? player->subtitle_track.load() : -1;
}

int32_t player_get_audio_count(Player* player)
{
    if (player == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(player->info_lock);
    // The raw count may exceed MAX_STREAMS_PER_KIND, while the language queries answer only below
    // that bound.
    return player->info.audio.count;
}

int32_t player_get_subtitle_count(Player* player)
{
    if (player == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(player->info_lock);
    return player->info.subtitles.count;
}

const LanguageTag* player_get_audio_language(Player* player, int32_t audio_track)
{
    if (player == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(player->info_lock);
    if (audio_track < 0 || audio_track >= std::min(player->info.audio.count, MAX_STREAMS_PER_KIND))
        return nullptr;
    // The result points into the Player's own description record rather than a copy of the tag.
    return &player->info.audio.language[audio_track];
}

const LanguageTag* player_get_subtitle_language(Player* player, int32_t subtitle_track)
{
    if (player == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(player->info_lock);
    if (subtitle_track < 0 || subtitle_track >= std::min(player->info.subtitles.count, MAX_STREAMS_PER_KIND))
        return nullptr;
    return &player->info.subtitles.language[subtitle_track];
}

// The stream index at a track position of a list, under info_lock; -1 when out of range.
static int32_t track_stream_index(Player* player, const StreamList* list, int32_t track)
{
    // The lock is taken here, so a caller must not already hold info_lock.
    std::lock_guard<std::mutex> guard(player->info_lock);
    if (track < 0 || track >= std::min(list->count, MAX_STREAMS_PER_KIND))
        return -1;
    return list->stream_index[track];
}

int player_select_audio(Player* player, int32_t audio_track)
{
    if (player == nullptr)
        return 0;
    // The track is checked before anything changes, so a bad track returns 0 with the playing
    // stream untouched.
    const int32_t index = track_stream_index(player, &player->info.audio, audio_track);
    if (index < 0)
        return 0;
    // Choosing the current track again returns 1 without reopening its decoder.
    if (audio_track == player->audio_track.load())
        return 1;
    // The threads are parked unless they already are, so no thread uses the decoder or the output
    // while they are replaced. They are unparked only when this call parked them.
    const int was_paused = (player->flags.load() & PLAYER_PAUSED) != 0;
    if (!was_paused)
        player_park(player, PLAYER_PAUSED);

    // Track and index are cleared first, so they stay -1 when the new decoder fails to open.
    player->audio_track = -1;
    player->audio_index = -1;
    audio_decoder_close(player->audio_decoder);
    player->audio_decoder = audio_decoder_open(player->source, index);
    if (player->audio_decoder != nullptr) {
        player->audio_track = audio_track;
        player->audio_index = index;
        // The output is reshaped to the new decoder's rate and channels only when a sound device
        // exists.
        if (g_engine.sound_device != nullptr) {
            int rate = 0, channels = 0;
            audio_decoder_get_format(player->audio_decoder, &rate, &channels);
            audio_output_reformat(g_engine.sound_device, player->audio_output, channels, rate,
                                  AUDIO_BUFFER_MS);
        }
        player_refresh_descriptions(player);
    } else {
        // The clock-only output carries on from where the old clock stood, frozen or not, and
        // the next timed video packet anchors it, since no sound will.
        TimeMs clock = 0;
        audio_clock_get(player->audio_output, &clock);
        int frozen = 0;
        {
            std::lock_guard<std::mutex> guard(player->audio_output->lock);
            frozen = player->audio_output->clock_frozen;
        }
        // This output is created without a device, so it keeps the clock but plays no sound.
        AudioOutput* replacement = audio_output_create(nullptr, 0, 0, 0);
        if (replacement != nullptr) {
            audio_output_destroy(player->audio_output);
            player->audio_output = replacement;
            audio_clock_set(replacement, clock);
            audio_clock_set_paused(replacement, frozen);
        } else {
            // If no replacement can be made, the old output is kept, stopped and emptied.
            audio_output_set_playing(player->audio_output, 0, 1);
            audio_output_flush(player->audio_output);
        }
        if (player->clock_started.load())
            player->clock_known = 1; // the new clock carries the old one's time
        // With clock_started cleared, the clock counts as not yet started until something anchors
        // it again.
        player->clock_started = 0;
    }
    player->audio_next_us = NO_TIME;
    if (!was_paused)
        player_unpark(player, PLAYER_PAUSED);
    return 1;
}

int player_select_subtitle(Player* player, int32_t subtitle_track)
{
    if (player == nullptr)
        return 0;
    // Asking again for the current track returns 1 and changes nothing.
    if (subtitle_track == player->subtitle_track.load())
        return 1;
    int32_t index = -1;
    // A negative track turns subtitles off and keeps index at -1 without a lookup.
    if (subtitle_track >= 0) {
        index = track_stream_index(player, &player->info.subtitles, subtitle_track);
        if (index < 0)
            return 0;
    }
    // Any negative request is stored as -1.
    player->subtitle_track = subtitle_track < 0 ? -1 : subtitle_track;
    player->subtitle_index = index;
    // While playing, the video thread reads subtitle_index on its next pass, so nothing more is
    // needed here.
    if (!(player->flags.load() & PLAYER_PAUSED))
        return 1;
    // Paused: the threads are parked, so the picture on screen is redrawn here.
    subtitle_stream_decode_due(player, index, player->paused_clock);
    for (VideoStream* stream : {player->video_a, player->video_b}) {
        if (stream == nullptr || !stream->enabled || stream->picture == nullptr)
            continue;
        PictureBuffer* picture = stream->picture;
        // The decoder's last picture is converted again so the previous subtitle does not stay
        // blended into it. A stream whose conversion fails is left as it was.
        if (!video_decoder_convert(stream->decoder, picture->pixels, stream->output_kind, picture->stride,
                                   picture->width, picture->height))
            continue;
        const AVSubtitle* subtitle = subtitle_stream_find(player, index);
        if (subtitle != nullptr)
            subtitle_blend_picture(subtitle, stream->width, stream->height, picture->pixels, picture->stride,
                                   stream->output_kind);
        const RECT source = {0, 0, stream->width, stream->height};
        renderer_draw_picture(player->renderer, nullptr, picture, &source);
    }
    // A single present request follows the drawing of both streams.
    renderer_request_present(player->renderer);
    return 1;
}

// A time for the window interface's 32 bits: one beyond them stops at their end.
static int32_t time_to_32(TimeMs time)
{
    // A value above the range is clamped rather than wrapped. For example, 3,000,000,000 ms gives
    // INT32_MAX, about 24.8 days.
    if (time > INT32_MAX)
        return INT32_MAX;
    if (time < INT32_MIN)
        return INT32_MIN;
    return (int32_t)time;
}

int player_get_times(Player* player, int32_t* start, int32_t* duration, int32_t* position)
{
    *duration = 0;
    *position = 0;
    // On a null player, duration and position read 0 and start is left unwritten.
    if (player == nullptr)
        return 0;
    TimeUs duration_us = 0;
    {
        std::lock_guard<std::mutex> guard(player->info_lock);
        *start = time_to_32(player->start_ms);
        duration_us = player->duration_us;
    }
    // A negative duration is treated as 1,000,000,000 µs, which reports 1,000,000 ms.
    if (duration_us < 0)
        duration_us = 1000000000;
    *duration = time_to_32(duration_us / 1000);
    // Before the clock is first set it runs on the raw timer, which is no media time; and at a
    // start it is anchored anew by each of the first packets until the playback starts.
    TimeMs clock = 0;
    // The audio clock is read only once it is known, or once it has started and is past its start.
    // Until then the position reads as the start time.
    if (player->clock_known.load() || (player->clock_started.load() && !player->starting.load()))
        audio_clock_get(player->audio_output, &clock);
    else
        clock = *start;
    *position = time_to_32(clock);
    return 1;
}

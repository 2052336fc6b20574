// The audio packet path: audio is not queued in the engine; each packet of the current audio
// stream is decoded at once on the reader thread and fed, with its time, to the AudioOutput,
// whose feeds anchor the playback clock.
#include <algorithm>

#include "engine/player_record.h"
#include "media/audio_decoder.h"
#include "media/packet.h"

static void pump(Player* player)
{
    audio_output_feed(player->audio_output, nullptr, 0, 0);
}

// The leading bytes of `bytes` of sound at `time` that lie before the running clock, once it
// holds a media time: an MPEG-TS may carry its pictures well ahead of their sound, so the first
// sound can be read after the pictures started the clock. Fed from its own time it would move
// the clock back; it is heard from the clock on instead, at its place. start_lock held.
static int bytes_before_clock(Player* player, TimeMs time, int rate, int channels, int bytes)
{
    if (player->awaiting_picture.load() || !player->clock_started.load() || rate <= 0 || channels <= 0)
        return 0;
    TimeMs clock = 0;
    audio_clock_get(player->audio_output, &clock);
    const TimeMs behind = time_sub(clock, time);
    if (behind <= 0)
        return 0;
    // Whole frames, rounded up, so that the sound left starts at the clock or just after it.
    const int64_t frames = ((int64_t)behind * rate + 999) / 1000;
    return (int)std::min<int64_t>(bytes, frames * 2 * channels);
}

int player_handle_audio_packet(Player* player, AVPacket* packet)
{
    int32_t index = -1, kind = 0, key = 0;
    TimeMs time = NO_TIME;
    packet_get_info(player->source, packet, &index, &kind, &key, &time);

    if (player->audio_decoder == nullptr) {
        player->audio_decoder = audio_decoder_open(player->source, index);
        if (player->audio_decoder == nullptr)
            return 1;
        player->audio_index = index;
        if (g_engine.sound_device != nullptr) {
            int rate = 0, channels = 0;
            audio_decoder_get_format(player->audio_decoder, &rate, &channels);
            audio_output_reformat(g_engine.sound_device, player->audio_output, channels, rate,
                                  AUDIO_BUFFER_MS);
        }
        // The audio descriptions now name the decoder.
        player_refresh_descriptions(player);
        player->audio_next_us = NO_TIME;
        return 1;
    }

    TimeMs clock = 0;
    audio_clock_get(player->audio_output, &clock);
    if (player->audio_catch_up.load()) {
        if (time == NO_TIME || time < time_sub(clock, AUDIO_CATCH_UP_MS)) {
            audio_clock_set_paused(player->audio_output, 1);
            pump(player);
            return 1;
        }
        player->audio_catch_up = 0;
        if (!player->awaiting_picture.load())
            audio_clock_set_paused(player->audio_output, 0);
    }
    if (index != player->audio_index.load()) {
        pump(player);
        return 1;
    }
    uint8_t* pcm = nullptr;
    int bytes = 0;
    if (!audio_decoder_decode(player->audio_decoder, packet, &pcm, &bytes) || bytes <= 0) {
        pump(player);
        return 1;
    }
    int rate = 0, channels = 0;
    audio_decoder_get_format(player->audio_decoder, &rate, &channels);
    if (g_engine.sound_device != nullptr)
        audio_output_reformat(g_engine.sound_device, player->audio_output, channels, rate, AUDIO_BUFFER_MS);

    // A packet without a time continues where the previous chunk ended (or at the clock):
    // a chunk fed at NO_TIME would throw the clock to the far past.
    TimeMs feed_time = time;
    if (feed_time == NO_TIME)
        feed_time = player->audio_next_us != NO_TIME ? player->audio_next_us / 1000 : clock;
    int ok = 0;
    {
        std::lock_guard<std::mutex> guard(player->start_lock);
        const int skip = bytes_before_clock(player, feed_time, rate, channels, bytes);
        const TimeMs from =
            skip > 0 ? time_add(feed_time, (TimeMs)(skip / (2 * channels)) * 1000 / rate) : feed_time;
        if (skip < bytes)
            ok = audio_output_feed(player->audio_output, pcm + skip, bytes - skip, from);
    }
    if (rate > 0 && channels > 0) {
        const TimeUs start_us = (time == NO_TIME && player->audio_next_us != NO_TIME)
                                    ? player->audio_next_us
                                    : time_mul(feed_time, 1000);
        player->audio_next_us = time_add(start_us, (TimeUs)bytes / (2 * channels) * 1000000 / rate);
    }
    // Before the first picture is ready the sound waits; the video thread starts it.
    if (!player->awaiting_picture.load())
        audio_output_set_playing(player->audio_output, 1, 1);
    if (ok) {
        // The sound anchors the clock from now on: no video packet moves it.
        player->clock_started = 1;
    }
    return 1;
}

// The video thread: paces the pictures against the playback clock, one picture per pass, and
// detects the end of playback.
#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <thread>

#include "engine/player_record.h"
#include "media/subtitle_decoder.h"
#include "media/video_decoder.h"
#include "output/video_renderer.h"

static void sleep_ms(int64_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

static int stream_enabled(const VideoStream* stream)
{
    return stream != nullptr && stream->enabled ? 1 : 0;
}

// The picture after the first one of a start is shown early (halfway between the first and
// the next) only where the two are at most this far apart: a slower pace has room.
static const TimeMs SECOND_PICTURE_GAP_MAX_MS = 200;

static std::atomic<int> g_slow_pictures_ms{0};

void engine_test_slow_pictures(int ms)
{
    g_slow_pictures_ms = ms;
}

int64_t player_get_dropped_pictures(Player* player)
{
    return player != nullptr ? player->pictures_dropped.load() : 0;
}

// Sets the skip level of every enabled stream's decoder, and ends the skipping to a key packet
// when the level goes back to none.
static void video_thread_set_skip(Player* player, int level)
{
    for (VideoStream* stream : {player->video_a, player->video_b}) {
        if (!stream_enabled(stream))
            continue;
        video_decoder_set_skip(stream->decoder, level);
        if (level == VIDEO_SKIP_NONE)
            stream->skip_to_key = 0;
    }
}

// Ends a catch up and forgets that decoding was found slow: every picture is decoded,
// converted and shown again.
static void video_thread_end_catch_up(Player* player)
{
    video_thread_set_skip(player, VIDEO_SKIP_NONE);
    player->catching_up = 0;
    player->decoding_slow = 0;
    player->skipping = 0;
}

// 1 when the decoded picture of `time` (of `stream`) is to be dropped rather than converted and
// shown. While the sound sets the pace, a machine that cannot keep up would let the pictures
// fall behind it without bound; so a picture due more than PICTURE_LATE_MAX_MS before the clock
// starts a catch up, in which pictures are decoded (the next ones need them) but neither
// converted nor shown until one is due at or after the clock. One picture per
// PICTURE_CATCH_UP_SHOW_MS is still shown, so the screen does not stand still meanwhile.
// Where even decoding is slower than the clock (the pictures fall PICTURE_DECODE_SLOW_MS
// further behind while catching up), the decoders leave out the pictures that no other refers
// to whenever a picture comes more than PICTURE_SKIP_BEHIND_MS late, until one comes at or
// after its time: the pictures they do decode are then in time to be shown. A picture still
// PICTURE_SKIP_TO_KEY_MS behind has its stream skip to a key packet; the key's picture is
// shown, as after a seek, and ends the catch up. Without sound there is nothing to keep in step
// with: every picture is decoded and shown, late. The first picture after a start, seek or
// resume is always shown.
static int video_thread_drop_late(Player* player, VideoStream* stream, TimeMs time)
{
    const int landed = stream->skip_landed;
    stream->skip_landed = 0;
    if (player->awaiting_picture.load()) {
        video_thread_end_catch_up(player);
        return 0;
    }
    // Pictures are dropped to stay in step with sound that is heard: without a sound buffer, or
    // once the queued sound has run out (its end, or a network that holds the reader), the late
    // pictures still come, the last held inside a decoder among them.
    int queued_ms = 0;
    if (time == NO_TIME || !audio_output_get_queued_ms(player->audio_output, &queued_ms) || queued_ms <= 0) {
        if (player->decoding_slow)
            video_thread_end_catch_up(player);
        return 0;
    }
    TimeMs clock = 0;
    audio_clock_get(player->audio_output, &clock);
    const TimeMs behind = time_sub(clock, time);
    if (player->decoding_slow) {
        const int skip = behind > PICTURE_SKIP_BEHIND_MS ? 1 : behind <= 0 ? 0 : player->skipping;
        if (skip != player->skipping) {
            player->skipping = skip;
            video_thread_set_skip(player, skip ? VIDEO_SKIP_NONREF : VIDEO_SKIP_NONE);
        }
    }
    if (behind <= 0 || landed) {
        player->catching_up = 0;
        return 0;
    }
    if (!player->catching_up) {
        if (behind <= PICTURE_LATE_MAX_MS)
            return 0;
        player->catching_up = 1;
        player->catch_up_shown_clock = clock;
        player->catch_up_behind = behind;
    }
    if (!player->decoding_slow && time_sub(behind, player->catch_up_behind) > PICTURE_DECODE_SLOW_MS) {
        player->decoding_slow = 1;
        player->skipping = 1;
        video_thread_set_skip(player, VIDEO_SKIP_NONREF);
    }
    if (player->decoding_slow && behind > PICTURE_SKIP_TO_KEY_MS)
        stream->skip_to_key = 1;
    if (time_sub(clock, player->catch_up_shown_clock) >= PICTURE_CATCH_UP_SHOW_MS) {
        player->catch_up_shown_clock = clock;
        return 0;
    }
    player->pictures_dropped++;
    return 1;
}

int player_is_drained(Player* player)
{
    if (!player->input_ended.load())
        return 0;
    for (VideoStream* stream : {player->video_a, player->video_b}) {
        if (!stream_enabled(stream))
            continue;
        // The decoder's held-back pictures belong to the playback as much as the queued packets.
        if (video_stream_count(stream) > 0 || !stream->drained)
            return 0;
    }
    return 1;
}

void player_start_playback(Player* player)
{
    if (!player->awaiting_picture.load())
        return;
    // Once the clock runs, the sound fed after it never moves it back (the audio path).
    std::lock_guard<std::mutex> guard(player->start_lock);
    if (!player->awaiting_picture.exchange(0))
        return;
    audio_output_set_playing(player->audio_output, 1, 1);
    audio_clock_set_paused(player->audio_output, 0);
    player->starting = 0;
}

void player_clock_at_first_picture(Player* player, TimeMs time)
{
    if (time == NO_TIME || !player->starting.load())
        return;
    // A feed of sound between the look at the queue and the setting would be overruled.
    std::lock_guard<std::mutex> guard(player->start_lock);
    int queued_ms = 0;
    audio_output_get_queued_ms(player->audio_output, &queued_ms);
    if (player->awaiting_picture.load() && queued_ms <= 0)
        audio_clock_set(player->audio_output, time);
}

// A stall of the input (a network that holds the reader, a reconnection) is a wait, not time
// passing: once the sound read before it has been heard and no packet is left to decode, the
// clock stops where that sound ended, so that the position stays with the last picture shown and
// the pictures read after the stall come at their pace, none of them late. The clock runs on as
// soon as the input gives again (a packet, or sound, which re-anchors it) or ends. Before the
// first picture of a start the clock is held anyway.
static void video_thread_hold_clock(Player* player, int hold)
{
    if (hold == player->clock_held || (hold && player->awaiting_picture.load()))
        return;
    audio_clock_set_paused(player->audio_output, hold);
    player->clock_held = hold;
}

// Converts the stream's last decoded picture and blends the subtitle of `subtitle_index` into it.
// 0 when it cannot be converted.
static int video_thread_prepare(Player* player, VideoStream* stream, int32_t subtitle_index)
{
    PictureBuffer* picture = stream->picture;
    if (picture == nullptr || !video_decoder_convert(stream->decoder, picture->pixels, stream->output_kind,
                                                     picture->stride, picture->width, picture->height))
        return 0;
    video_decoder_colour(stream->decoder, &picture->matrix, &picture->full_range);
    const AVSubtitle* subtitle = subtitle_stream_find(player, subtitle_index);
    if (subtitle != nullptr)
        subtitle_blend_picture(subtitle, stream->width, stream->height, picture->pixels, picture->stride,
                               stream->output_kind);
    return 1;
}

static int park_or_stop_asked(const Player* player)
{
    return player->video_stop.load() || (player->flags.load() & (PLAYER_SEEKING | PLAYER_PAUSED)) != 0;
}

// Waits until the renderer has shown every picture composed so far, so that the next one does
// not replace a picture that a starved render thread has not shown yet: late pictures come late,
// never not at all. Repaints the window asks for meanwhile are not waited for. A stop or a seek
// ends it (0), and a pause too unless `through_pause`; a render thread that serves nothing for
// PRESENT_WAIT_MAX_MS does not hold playback longer. *began_ns, when not null, gets when the
// present that showed them began (0 when unknown).
static int video_thread_wait_presented(Player* player, int through_pause, int64_t* began_ns = nullptr)
{
    RendererMark mark = {};
    renderer_mark(player->renderer, &mark);
    if (renderer_wait_shown(player->renderer, &mark, 0, began_ns))
        return 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PRESENT_WAIT_MAX_MS);
    for (;;) {
        if (player->video_stop.load() || (player->flags.load() & PLAYER_SEEKING) != 0 ||
            (!through_pause && park_or_stop_asked(player)))
            return 0;
        if (renderer_wait_shown(player->renderer, &mark, PRESENT_WAIT_SLICE_MS, began_ns))
            return 1;
        if (std::chrono::steady_clock::now() >= end)
            return 1;
    }
}

// Puts the prepared picture of each of `shown` streams into the renderer.
static void video_thread_draw(Player* player, VideoStream* const* streams, int shown)
{
    for (int i = 0; i < shown; i++) {
        VideoStream* stream = streams[i];
        const RECT source = {0, 0, stream->width, stream->height};
        renderer_draw_picture(player->renderer, nullptr, stream->picture, &source);
    }
}

static void video_thread_pass(Player* player)
{
    if (player->end_reported.load()) {
        sleep_ms(30);
        return;
    }
    AudioOutput* output = player->audio_output;
    audio_output_feed(output, nullptr, 0, 0);

    // No picture will come: the sound that is left plays.
    if (player_is_drained(player))
        player_start_playback(player);
    // The end comes once the last picture was shown and the last sample heard.
    int played_out = 1;
    audio_output_get_played_out(output, &played_out);
    if (played_out && player_is_drained(player)) {
        // The end comes with the last picture on the screen.
        if (!video_thread_wait_presented(player, 0))
            return;
        audio_output_set_playing(output, 0, 1);
        audio_clock_set_paused(output, 1);
        player->end_reported = 1;
        engine_post_end(player);
        sleep_ms(30);
        return;
    }
    VideoStream* streams[2] = {player->video_a, player->video_b};
    int any_enabled = 0, awaiting_input = 0;
    for (VideoStream* stream : streams) {
        if (!stream_enabled(stream))
            continue;
        any_enabled = 1;
        if (video_stream_count(stream) == 0 && !player->input_ended.load())
            awaiting_input = 1;
    }
    video_thread_hold_clock(player, awaiting_input && played_out);
    if (awaiting_input) {
        sleep_ms(1);
        return;
    }
    if (!any_enabled) {
        // Nothing to decode: only the sound is pumped and the end watched, at a calm pace.
        player_start_playback(player);
        sleep_ms(10);
        return;
    }

    TimeMs clock = 0;
    audio_clock_get(output, &clock);
    // Read once: a switch between two reads would blend the new stream's old subtitle.
    const int32_t subtitle_index = player->subtitle_index.load();
    subtitle_stream_decode_due(player, subtitle_index, clock);

    // A start, seek or resume ends a catch up before the first packet after it goes in.
    if (player->awaiting_picture.load() && (player->catching_up || player->decoding_slow))
        video_thread_end_catch_up(player);

    // Each stream's next picture is decoded first. The picture before must be on the screen
    // before one goes into the renderer (drawn earlier, it could replace a picture that a
    // starved render thread has not shown yet), but that wait comes only after the decoding, so
    // that the decoder works on the next picture while the renderer presents the last one: at
    // the start of a 4K stream, decoding a picture and waiting for the display's blank one after
    // the other would show one picture every second blank, and leave the pictures behind the
    // sound for good. Whether a late picture is dropped is judged after the wait, on the clock of
    // its present. A pause waits for that present too, and then shows the picture, the
    // decoder's last, which a redraw while paused converts again; a seek or a stop drops it.
    int ready[2] = {}, found_empty = 0, taken = 0;
    TimeMs times[2] = {NO_TIME, NO_TIME};
    for (int i = 0; i < 2; i++) {
        VideoStream* stream = streams[i];
        if (!stream_enabled(stream))
            continue;
        int ring_empty = 1;
        if (stream->skip_to_key)
            video_stream_skip_to_key(stream, clock);
        video_stream_dequeue_decode(stream, &ring_empty, &times[i], &ready[i]);
        taken += !ring_empty;
        if (ring_empty) {
            found_empty = 1;
            // After the end of input the decoder gives up the pictures it still holds.
            if (player->input_ended.load())
                ready[i] = video_stream_drain_one(stream, &times[i]);
        }
        if (ready[i] && g_slow_pictures_ms.load() > 0)
            sleep_ms(g_slow_pictures_ms.load());
    }
    if ((ready[0] || ready[1]) && !video_thread_wait_presented(player, 1))
        return;
    VideoStream* ready_streams[2] = {};
    int shown = 0;
    TimeMs target = NO_TIME;
    for (int i = 0; i < 2; i++) {
        VideoStream* stream = streams[i];
        if (!stream_enabled(stream))
            continue;
        if (ready[i] && video_thread_drop_late(player, stream, times[i]))
            ready[i] = 0;
        player->pictures_dropped += video_stream_take_skipped(stream);
        if (ready[i] && video_thread_prepare(player, stream, subtitle_index)) {
            ready_streams[shown++] = stream;
            target = times[i];
        }
    }
    if (!shown) {
        if (player->awaiting_picture.load()) {
            player->packets_without_picture += taken;
            if (player->packets_without_picture >= FIRST_PICTURE_MAX_WAIT_PACKETS)
                player_start_playback(player);
        }
        if (found_empty)
            sleep_ms(5);
        return;
    }
    const TimeMs lead = player->draw_lead_ms16 / 16;
    // Where the pictures alone start the clock, the first one the decoder gives is its start:
    // the packets' times cannot tell which pictures a decoder never shows (the leading pictures
    // of an open GOP cut from their references) nor which time is damaged.
    if (player->awaiting_picture.load())
        player_clock_at_first_picture(player, target);
    audio_clock_get(output, &clock);
    // The first picture after a start, seek or resume that is due now is shown before the sound
    // and the clock start, from where they stood: the time its upload takes (the first touch of
    // a 4K picture's memory is the slowest) does not leave it behind them. They start as its
    // present ends, on the display's blank, so that the pictures after it, whole frame intervals
    // later, fall on blanks too, rather than a part of a blank late each (and, at a frame rate
    // equal to the display's, for good). Its present is drawn just before a blank, so that it
    // ends soon after the picture went up rather than up to a whole blank later, which the two
    // intervals after it would share. A park ends that wait early.
    if (player->awaiting_picture.load() &&
        (target == NO_TIME || time_sub(time_sub(target, lead), clock) <= 0)) {
        video_thread_draw(player, ready_streams, shown);
        int64_t shown_ns = player_steady_ns(), began_ns = 0;
        renderer_request_first_present(player->renderer);
        // A render thread busy with another present (a repaint) starts this one later.
        if (video_thread_wait_presented(player, 0, &began_ns))
            shown_ns = std::max(shown_ns, began_ns);
        player_start_playback(player);
        player->first_shown_ns = target != NO_TIME ? shown_ns : 0;
        player->first_shown_time = target;
        return;
    }
    // The first picture is ready: the sound and the clock start now, from where they stood.
    player_start_playback(player);
    // The upload starts early by what uploads have been taking, so the picture is ready at its
    // time rather than an upload later. An early picture waits for its time in slices, the
    // sound pumped between them, so a picture that comes after a stretch of sound alone (or
    // after a hole in the pictures) is shown at its time; a park request ends the wait, and a
    // picture further ahead than PICTURE_EARLY_MAX_MS follows a jump of the timestamps and
    // waits one slice only.
    // The picture after the first one of a start comes halfway between the first one and the
    // picture after it, when that is before its own time: the clock started when the first
    // one's present ended, a part of a blank (or, on a busy machine, longer) after that picture
    // was put up, and the two waits around the second picture share what that added.
    int64_t first_ns = 0;
    TimeMs gap = 0;
    if (player->first_shown_ns != 0 && target != NO_TIME) {
        gap = time_sub(target, player->first_shown_time);
        if (gap > 0 && gap <= SECOND_PICTURE_GAP_MAX_MS)
            first_ns = player->first_shown_ns;
    }
    player->first_shown_ns = 0;
    while (target != NO_TIME && !player->video_stop.load() &&
           (player->flags.load() & (PLAYER_SEEKING | PLAYER_PAUSED)) == 0) {
        audio_clock_get(output, &clock);
        TimeMs wait = time_sub(time_sub(target, lead), clock);
        if (first_ns != 0 && wait > 0 && wait <= PICTURE_EARLY_MAX_MS) {
            // From now to the middle of the first picture's present and the next one's (whose
            // upload starts `lead` before its time, as this one's does).
            const TimeMs since_first = (TimeMs)((player_steady_ns() - first_ns) / 1000000);
            wait = std::min<TimeMs>(wait, (wait + gap - since_first - lead) / 2);
        }
        if (wait <= 0)
            break;
        sleep_ms(wait > PICTURE_WAIT_MAX_MS ? PICTURE_WAIT_MAX_MS : wait);
        audio_output_feed(output, nullptr, 0, 0);
        if (wait > PICTURE_EARLY_MAX_MS)
            break;
    }
    // The picture goes into the renderer only now, at its time.
    TimeMs before = 0, after = 0;
    audio_clock_get(output, &before);
    video_thread_draw(player, ready_streams, shown);
    audio_clock_get(output, &after);
    // Measured on the playback clock, the timeline the pictures are paced on; a clock that
    // jumped during the upload gives nothing useful and is left out.
    const TimeMs took = time_sub(after, before);
    if (took >= 0 && took <= PICTURE_WAIT_MAX_MS)
        player->draw_lead_ms16 += (int32_t)(took * 16 - player->draw_lead_ms16) / 8;
    renderer_request_present(player->renderer);
}

int video_thread(Player* player)
{
    pthread_setname_np(pthread_self(), "qv-video");
    player->end_reported = 0;
    while (!player->video_stop.load()) {
        if ((player->flags.load() & (PLAYER_SEEKING | PLAYER_PAUSED)) != 0) {
            player_thread_park(player, &player->video_parked_serial, player->video_parked,
                               player->resume_video);
            if (player->video_stop.load())
                break;
            if ((player->flags.load() & (PLAYER_SEEKING | PLAYER_PAUSED)) != 0)
                continue;
        }
        video_thread_pass(player);
    }
    return 0;
}

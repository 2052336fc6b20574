/*
 * Keeps one subtitle stream's decoder, a fixed ring of owned packets with their times, and the
 * subtitle it shows. Creation makes every part up front, and any failure frees what was already
 * made. The reader moves packets into the ring under the stream's lock, and the consumer decodes,
 * in order, those whose time has come into `shown`. Records are looked up by stream index under
 * the Player's info_lock, which is released before the ring's own lock is taken.
 */
#include "engine/subtitle_stream.h"

#include <new>

#include "engine/player_record.h"
#include "media/packet.h"
#include "media/subtitle_decoder.h"

// Frees whichever parts exist, so create can call it at any point of failure; it takes no lock.
static void subtitle_stream_free_parts(SubtitleStream* stream)
{
    if (stream->decoder != nullptr)
        subtitle_decoder_close(stream->decoder);
    for (AVPacket*& packet : stream->packets) {
        packet_free(packet);
        packet = nullptr;
    }
    if (stream->shown != nullptr) {
        subtitle_clear(stream->shown);
        media_free(stream->shown);
    }
    delete stream;
}

SubtitleStream* subtitle_stream_create(MediaSource* source, int32_t stream_index)
{
    // The parentheses value-initialise the record: decoder, shown and every packet slot start
    // null, and count and both positions start at zero, which the cleanup path relies on.
    SubtitleStream* stream = new (std::nothrow) SubtitleStream();
    if (stream == nullptr)
        return nullptr;
    stream->decoder = subtitle_decoder_open(source, stream_index);
    if (stream->decoder == nullptr) {
        subtitle_stream_free_parts(stream);
        return nullptr;
    }
    for (AVPacket*& packet : stream->packets) {
        packet = packet_alloc();
        if (packet == nullptr) {
            subtitle_stream_free_parts(stream);
            return nullptr;
        }
    }
    stream->shown = subtitle_alloc();
    if (stream->shown == nullptr) {
        subtitle_stream_free_parts(stream);
        return nullptr;
    }
    stream->stream_index = stream_index;
    return stream;
}

int subtitle_stream_destroy(SubtitleStream* stream)
{
    if (stream == nullptr)
        return 0;
    subtitle_stream_flush(stream);
    subtitle_stream_free_parts(stream);
    return 1;
}

int subtitle_stream_flush(SubtitleStream* stream)
{
    if (stream == nullptr)
        return 0;
    // Releases count packets, starting from read_pos and wrapping around the ring. Example:
    // read_pos 62 and count 3 release slots 62, 63 and 0, leaving read_pos at 1; write_pos is then
    // set to match, which marks the ring as empty.
    for (int32_t i = 0; i < stream->count; i++) {
        packet_release(stream->packets[stream->read_pos]);
        stream->read_pos = (stream->read_pos + 1) % SUBTITLE_RING_SIZE;
    }
    stream->count = 0;
    stream->write_pos = stream->read_pos;
    subtitle_clear(stream->shown);
    return 1;
}

SubtitleStream* player_find_subtitle_stream(Player* player, int32_t stream_index)
{
    if (stream_index < 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(player->info_lock);
    const int32_t n = std::min(player->info.subtitles.count, MAX_STREAMS_PER_KIND);
    for (int32_t i = 0; i < n; i++) {
        SubtitleStream* stream = player->subtitle_streams[i];
        if (stream != nullptr && stream->stream_index == stream_index)
            return stream;
    }
    return nullptr;
}

int subtitle_stream_enqueue(Player* player, AVPacket* packet, int32_t stream_index, TimeMs time)
{
    SubtitleStream* stream = player_find_subtitle_stream(player, stream_index);
    if (stream == nullptr)
        return 0;
    // One section: a drop and an insert in two sections could interleave with the consumer's
    // decode and leave the ring's positions inconsistent.
    std::lock_guard<std::mutex> guard(stream->lock);
    // In a full ring, write_pos equals read_pos. Releasing the oldest packet and advancing
    // read_pos frees exactly the slot the new packet is written to. Example: both positions 5 →
    // slot 5 is released, read_pos becomes 6, the packet goes to 5, and write_pos becomes 6.
    if (stream->count == SUBTITLE_RING_SIZE) {
        packet_release(stream->packets[stream->read_pos]);
        stream->count -= 1;
        stream->read_pos = (stream->read_pos + 1) % SUBTITLE_RING_SIZE;
    }
    const int32_t pos = stream->write_pos;
    packet_move(stream->packets[pos], packet);
    stream->times[pos] = time;
    stream->count += 1;
    stream->write_pos = (pos + 1) % SUBTITLE_RING_SIZE;
    return 1;
}

AVSubtitle* subtitle_stream_find(Player* player, int32_t stream_index)
{
    SubtitleStream* stream = player_find_subtitle_stream(player, stream_index);
    return stream != nullptr ? stream->shown : nullptr;
}

int subtitle_stream_decode_due(Player* player, int32_t stream_index, TimeMs clock)
{
    SubtitleStream* stream = player_find_subtitle_stream(player, stream_index);
    if (stream == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(stream->lock);
    if (stream->count == 0)
        return 0;
    const int32_t queued = stream->count;
    // Stops at the first packet timed after the clock, so later packets wait behind it. Example:
    // times 100, 200 and none, with clock 150 → only the first packet is decoded. The function
    // returns 1 even when no packet was due.
    for (int32_t i = 0; i < queued; i++) {
        const int32_t pos = stream->read_pos;
        const TimeMs time = stream->times[pos];
        if (time != NO_TIME && time > clock)
            break;
        // Whatever the decoder leaves is what is shown now: an empty display set clears it.
        subtitle_clear(stream->shown);
        subtitle_decoder_decode(stream->decoder, stream->packets[pos], stream->shown);
        packet_release(stream->packets[pos]);
        stream->count -= 1;
        stream->read_pos = (pos + 1) % SUBTITLE_RING_SIZE;
    }
    return 1;
}

int32_t subtitle_stream_count(SubtitleStream* stream)
{
    if (stream == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(stream->lock);
    return stream->count;
}

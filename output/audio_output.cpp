// The AudioOutput: creation, re-formatting, feeding and flushing. The clock and the play state
// are in audio_clock.cpp.
#include "output/audio_output.h"
#include "output/sound_device.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

// Releases the sound buffer (which stops it), the staging block and the ring.
void drop_sound(AudioOutput* output)
{
    if (output->sound_buffer != nullptr)
        output->sound_buffer->Release();
    output->sound_buffer = nullptr;
    std::free(output->staging);
    output->staging = nullptr;
    audio_ring_free(output->ring);
    output->ring = nullptr;
}

// Records the format. One whose byte rate does not fit 32 bits (as a damaged stream header can
// claim) gets no byte rate and no buffer size: no sound buffer is made for it.
void record_format(AudioOutput* output, int channels, int sample_rate, int buffer_ms)
{
    output->channels = channels;
    output->sample_rate = sample_rate;
    const int64_t bytes_per_second = int64_t(2) * channels * sample_rate;
    const int usable = channels >= 1 && sample_rate >= 1 && bytes_per_second <= INT32_MAX;
    output->bytes_per_second = usable ? int(bytes_per_second) : 0;
    output->block_align = usable ? 2 * channels : 0;
    output->buffer_size = usable ? uint32_t(audio_output_buffer_bytes(channels, sample_rate, buffer_ms)) : 0;
}

// Staging block and sound buffer for the recorded format; the ring must exist. 1 when both
// were made.
int make_buffer(IDirectSound* device, AudioOutput* output)
{
    // A size the device cannot have (a nonsense rate) is not worth a block of that size.
    if (output->buffer_size < DSBSIZE_MIN || output->buffer_size > DSBSIZE_MAX)
        return 0;
    output->staging = static_cast<uint8_t*>(std::malloc(output->buffer_size));
    if (output->staging == nullptr)
        return 0;
    return sound_buffer_create(device, output, output->channels, output->sample_rate,
                               int(output->buffer_size));
}

// Forward distance from the play cursor to position in a buffer of size bytes.
uint32_t distance_from(uint32_t play, uint32_t position, uint32_t size)
{
    return position >= play ? position - play : size - play + position;
}

// Writes silence over bytes of the sound buffer from offset on (wrapping at its end). 0 when
// the buffer cannot be locked.
int silence_span(AudioOutput* output, uint32_t offset, uint32_t bytes)
{
    if (bytes == 0)
        return 1;
    void* region1 = nullptr;
    void* region2 = nullptr;
    DWORD bytes1 = 0;
    DWORD bytes2 = 0;
    if (FAILED(output->sound_buffer->Lock(offset, bytes, &region1, &bytes1, &region2, &bytes2, 0)))
        return 0;
    std::memset(region1, 0, bytes1);
    if (region2 != nullptr && bytes2 > 0)
        std::memset(region2, 0, bytes2);
    output->sound_buffer->Unlock(region1, bytes1, region2, bytes2);
    return 1;
}

// A fresh, re-formatted or flushed buffer: all silence, nothing ahead of the cursor.
void forget_sound(AudioOutput* output, uint32_t play)
{
    silence_span(output, 0, output->buffer_size);
    output->silenced_to = play;
    output->holds_sound = 0;
    output->end_time = NO_TIME;
}

// An empty ring, a staging block and a stopped, silent sound buffer for the recorded format
// (the ring kept and cleared when there is one). 1 when all were made; 0 leaves an output that
// keeps only the clock, as for a format no buffer can carry.
int make_sound(IDirectSound* device, AudioOutput* output)
{
    if (output->ring != nullptr)
        audio_ring_clear(output->ring);
    else
        output->ring = audio_ring_create(AUDIO_RING_BYTES);
    if (output->bytes_per_second <= 0 || output->ring == nullptr || !make_buffer(device, output)) {
        drop_sound(output);
        return 0;
    }
    output->playing = 0;
    output->write_pos = 0;
    output->latency = 0;
    forget_sound(output, 0);
    return 1;
}

// Brings the record up to the play cursor just read: notes whether the cursor has reached the
// write position since the last look, silences the bytes it has passed, and once nothing is
// left ahead of it moves the write position to the write cursor, where the device takes the
// next bytes. A failed lock leaves the passed bytes for the next look.
void follow_cursor(AudioOutput* output, uint32_t play, uint32_t write)
{
    const uint32_t size = output->buffer_size;
    const uint32_t ahead = distance_from(output->silenced_to, output->write_pos, size);
    const uint32_t passed = distance_from(output->silenced_to, play, size);
    if (passed >= ahead)
        output->holds_sound = 0;
    if (passed > 0 && silence_span(output, output->silenced_to, passed))
        output->silenced_to = play;
    if (!output->holds_sound) {
        const uint32_t align = uint32_t(output->block_align);
        output->write_pos = uint32_t((uint64_t(write) + align - 1) / align * align % size);
    }
}

// The clock's value; the lock is held.
TimeMs clock_value(const AudioOutput* output)
{
    if (output->clock_frozen)
        return output->frozen_clock;
    return time_add(output->clock_base, int64_t(int32_t(audio_clock_now() - output->clock_stamp)));
}

// Queues the silence of a hole in the sound in front of a chunk of bytes that starts at time,
// when ring has room for both (see AUDIO_HOLE_MIN_MS).
void fill_hole(AudioOutput* output, int bytes, TimeMs time)
{
    if (time == NO_TIME)
        return;
    const int nothing_queued = !output->holds_sound && output->ring->fill == 0;
    if (!nothing_queued && output->end_time == NO_TIME)
        return;
    const TimeMs expected = nothing_queued ? clock_value(output) : output->end_time;
    const TimeMs hole = time_sub(time, expected);
    if (hole < AUDIO_HOLE_MIN_MS || hole > AUDIO_HOLE_MAX_MS)
        return;
    const int64_t silence =
        hole * output->bytes_per_second / 1000 / output->block_align * output->block_align;
    if (silence + bytes <= int64_t(output->ring->size - output->ring->fill))
        audio_ring_append_silence(output->ring, int(silence));
}

} // namespace

int audio_output_buffer_bytes(int channels, int sample_rate, int length_ms)
{
    const int64_t block_align = int64_t(2) * channels;
    if (block_align <= 0 || sample_rate <= 0 || length_ms <= 0 || block_align > INT32_MAX / sample_rate)
        return 0;
    const int64_t bytes = block_align * sample_rate * length_ms / 1000;
    if (bytes > INT32_MAX)
        return 0;
    return int(bytes / block_align * block_align);
}

AudioOutput* audio_output_create(IDirectSound* device, int channels, int sample_rate, int buffer_ms)
{
    AudioOutput* output = new (std::nothrow) AudioOutput{};
    if (output == nullptr)
        return nullptr;
    if (device == nullptr || channels < 1)
        return output;
    output->end_time = NO_TIME;
    record_format(output, channels, sample_rate, buffer_ms);
    make_sound(device, output);
    return output;
}

int audio_output_destroy(AudioOutput* output)
{
    if (output == nullptr)
        return 0;
    drop_sound(output);
    delete output;
    return 1;
}

int audio_output_reformat(IDirectSound* device, AudioOutput* output, int channels, int sample_rate,
                          int buffer_ms)
{
    if (device == nullptr || output == nullptr || channels < 1)
        return 0;
    uint32_t size = uint32_t(audio_output_buffer_bytes(channels, sample_rate, buffer_ms));
    std::lock_guard<std::mutex> guard(output->lock);
    if (size == output->buffer_size && sample_rate == output->sample_rate && channels == output->channels)
        return 1;
    record_format(output, channels, sample_rate, buffer_ms);
    std::free(output->staging);
    output->staging = nullptr;
    if (output->sound_buffer != nullptr)
        output->sound_buffer->Release();
    output->sound_buffer = nullptr;
    output->playing = 0;
    return make_sound(device, output);
}

int audio_output_retry_sound(IDirectSound* device, AudioOutput* output)
{
    if (device == nullptr || output == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(output->lock);
    if (output->sound_buffer != nullptr)
        return 1;
    // The window thread does not wait for a sound system still starting (up to seconds for one
    // stuck in a driver): the buffer is asked for without waiting, and a later retry finds the
    // system up.
    static const std::atomic<int32_t> no_wait{1};
    sound_device_watch_cancel(&no_wait);
    // Stopped and empty: the clock keeps its value and the play state is started anew.
    const int made = make_sound(device, output);
    sound_device_watch_cancel(nullptr);
    return made;
}

int audio_output_feed(AudioOutput* output, const void* pcm, int bytes, TimeMs time)
{
    if (output == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(output->lock);
    if (output->sound_buffer == nullptr)
        return 0;
    if (pcm != nullptr && bytes < 0)
        return 0;

    IDirectSoundBuffer* buffer = output->sound_buffer;
    DWORD play = 0;
    DWORD write = 0;
    if (FAILED(buffer->GetCurrentPosition(&play, &write))) {
        // The chunk waits in the ring for the next feed or pump.
        if (pcm != nullptr)
            audio_ring_append(output->ring, pcm, bytes);
        return 0;
    }
    follow_cursor(output, play, write);
    // Only what the ring kept is in front of the play cursor: the clock is anchored on that,
    // not on the whole chunk, so an overflow does not move the clock ahead by the dropped part.
    int queued = 0;
    if (pcm != nullptr) {
        fill_hole(output, bytes, time);
        queued = audio_ring_append(output->ring, pcm, bytes);
    }

    uint32_t size = output->buffer_size;
    uint32_t wp = output->write_pos;
    // Sound about to go where the device has already mixed. (A queue that merely runs out, as at
    // the end of a clip, writes nothing there.)
    if (output->ring->fill > 0 &&
        ((write > play && wp > play && wp < write) || (write < play && (wp > play || wp < write))))
        std::printf("write overflow\n");

    int64_t free_space = int64_t(size) - output->block_align - distance_from(play, wp, size);
    if (free_space > 0) {
        int moved = int(free_space);
        audio_ring_read(output->ring, output->staging, &moved);
        if (moved > 0) {
            void* region1 = nullptr;
            void* region2 = nullptr;
            DWORD bytes1 = 0;
            DWORD bytes2 = 0;
            if (FAILED(buffer->Lock(wp, DWORD(moved), &region1, &bytes1, &region2, &bytes2, 0))) {
                std::printf("sound buffer lock failed\n");
                return 0;
            }
            std::memcpy(region1, output->staging, bytes1);
            if (region2 != nullptr && bytes2 > 0)
                std::memcpy(region2, output->staging + bytes1, bytes2);
            buffer->Unlock(region1, bytes1, region2, bytes2);
            output->write_pos = uint32_t((uint64_t(wp) + uint32_t(moved)) % size);
            output->holds_sound = 1;
        }
    }

    if (pcm != nullptr) {
        int64_t total = int64_t(output->ring->fill) + distance_from(play, output->write_pos, size);
        output->latency = total * 1000 / output->bytes_per_second;
        output->clock_base = time_sub(time, (total - queued) * 1000 / output->bytes_per_second);
        if (queued > 0)
            output->end_time = time_add(time, int64_t(queued) * 1000 / output->bytes_per_second);
        if (output->clock_frozen)
            output->frozen_clock = output->clock_base;
        uint32_t now = audio_clock_now();
        output->clock_stamp = now;
        output->latency_stamp = now;
    }
    return 1;
}

int audio_output_get_played_out(AudioOutput* output, int* played_out)
{
    if (played_out != nullptr)
        *played_out = 1;
    if (output == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(output->lock);
    if (output->sound_buffer == nullptr || !output->playing)
        return 1;
    DWORD play = 0;
    DWORD write = 0;
    // Cursors that cannot be read must not hold the end of playback.
    if (FAILED(output->sound_buffer->GetCurrentPosition(&play, &write)))
        return 1;
    follow_cursor(output, play, write);
    if (played_out != nullptr)
        *played_out = !output->holds_sound && output->ring->fill == 0;
    return 1;
}

int audio_output_flush(AudioOutput* output)
{
    if (output == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(output->lock);
    if (output->sound_buffer == nullptr || output->playing)
        return 0;
    DWORD play = 0;
    DWORD write = 0;
    // The device has taken everything up to the write cursor: playing starts again there.
    output->sound_buffer->GetCurrentPosition(&play, &write);
    int64_t start = int64_t(write) - output->block_align;
    if (start < 0)
        start += output->buffer_size;
    output->sound_buffer->SetCurrentPosition(DWORD(start));
    audio_ring_clear(output->ring);
    forget_sound(output, uint32_t(start));
    output->write_pos = uint32_t((uint64_t(write) + uint32_t(output->block_align)) % output->buffer_size);
    output->latency = 0;
    output->latency_stamp = audio_clock_now();
    return 1;
}

// The AudioRing byte ring.
#include "output/audio_ring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

AudioRing* audio_ring_create(int size)
{
    if (size < 1)
        return nullptr;
    // calloc zeroes read_pos and fill, so the ring starts empty; the block itself is left unset,
    // since only bytes that were appended are ever read.
    AudioRing* ring = static_cast<AudioRing*>(std::calloc(1, sizeof(AudioRing)));
    if (ring == nullptr)
        return nullptr;
    ring->data = static_cast<uint8_t*>(std::malloc(size_t(size)));
    if (ring->data == nullptr) {
        std::free(ring);
        return nullptr;
    }
    ring->size = size;
    return ring;
}

int audio_ring_free(AudioRing* ring)
{
    if (ring == nullptr)
        return 0;
    std::free(ring->data);
    std::free(ring);
    return 1;
}

int audio_ring_append(AudioRing* ring, const void* data, int bytes)
{
    if (ring == nullptr || bytes < 0 || (data == nullptr && bytes > 0))
        return 0;
    // Zero bytes return 0 here, which audio_ring_append reports as nothing kept, while
    // audio_ring_write still returns 1 for them.
    if (bytes == 0)
        return 0;
    // Compared against the free space, so a huge count cannot overflow the sum.
    if (bytes > ring->size - ring->fill) {
        std::printf("usr: User buf size overflow\n");
        bytes = ring->size - ring->fill;
    }
    int offset = int((int64_t(ring->read_pos) + ring->fill) % ring->size);
    const uint8_t* from = static_cast<const uint8_t*>(data);
    // The write offset is the end of the held bytes, wrapped, with the sum taken in 64 bits. A run
    // that passes the end of the block is split: with size 8, read_pos 6, fill 1 and 3 bytes, the
    // offset is 7, so one byte goes to 7 and two go to 0 and 1.
    if (offset + int64_t(bytes) > ring->size) {
        int first = ring->size - offset;
        std::memcpy(ring->data + offset, from, size_t(first));
        std::memcpy(ring->data, from + first, size_t(bytes - first));
    } else if (bytes > 0) {
        std::memcpy(ring->data + offset, from, size_t(bytes));
    }
    // When the ring was already full, bytes is 0 by now, so fill stays as it was and 0 is returned
    // after the message.
    ring->fill += bytes;
    return bytes;
}

int audio_ring_append_silence(AudioRing* ring, int bytes)
{
    // Unlike append, silence that does not fit whole is refused rather than cut.
    if (ring == nullptr || bytes <= 0 || bytes > ring->size - ring->fill)
        return 0;
    int offset = int((int64_t(ring->read_pos) + ring->fill) % ring->size);
    int first = bytes < ring->size - offset ? bytes : ring->size - offset;
    std::memset(ring->data + offset, 0, size_t(first));
    std::memset(ring->data, 0, size_t(bytes - first));
    ring->fill += bytes;
    return 1;
}

int audio_ring_write(AudioRing* ring, const void* data, int bytes)
{
    if (ring == nullptr || bytes < 0 || (data == nullptr && bytes > 0))
        return 0;
    audio_ring_append(ring, data, bytes);
    return 1;
}

int audio_ring_read(AudioRing* ring, void* destination, int* bytes)
{
    if (ring == nullptr) {
        if (bytes != nullptr)
            *bytes = 0;
        return 0;
    }
    if (bytes == nullptr)
        return 0;
    // The count is clamped to 0 to fill: a negative request takes nothing, and a larger one takes
    // all that is held.
    int count = *bytes < 0 ? 0 : (*bytes < ring->fill ? *bytes : ring->fill);
    if (count > 0 && destination == nullptr)
        count = 0;
    uint8_t* to = static_cast<uint8_t*>(destination);
    if (count > 0) {
        // With size 8, read_pos 6 and count 4, first is 2: bytes 6 and 7 are copied, then 0 and 1,
        // and read_pos becomes (6 + 4) mod 8 = 2.
        int first = ring->size - ring->read_pos;
        if (count > first) {
            std::memcpy(to, ring->data + ring->read_pos, size_t(first));
            std::memcpy(to + first, ring->data, size_t(count - first));
        } else {
            std::memcpy(to, ring->data + ring->read_pos, size_t(count));
        }
    }
    ring->read_pos = int((int64_t(ring->read_pos) + count) % ring->size);
    ring->fill -= count;
    *bytes = count;
    return 1;
}

int audio_ring_clear(AudioRing* ring)
{
    if (ring == nullptr)
        return 0;
    // Only the positions are reset; the block keeps its old bytes, but they can no longer be read.
    ring->read_pos = 0;
    ring->fill = 0;
    return 1;
}

// AudioRing: the byte ring in front of an AudioOutput's sound buffer. It has no lock of its
// own: its AudioOutput's lock guards it. Operations accept a null ring and then return 0.
#pragma once

#include <cstdint>

#define AUDIO_RING_BYTES 4194304

struct AudioRing {
    uint8_t* data; // the block of size bytes, owned
    int size;      // capacity in bytes
    int read_pos;  // offset of the oldest byte, 0 to size - 1
    int fill;      // bytes held, 0 to size; the next byte goes to (read_pos + fill) mod size
};

// A ring of size bytes (C heap), empty; null when memory is short or size is below 1.
AudioRing* audio_ring_create(int size);
// Frees the block and the record. 1, or 0 for null.
int audio_ring_free(AudioRing* ring);
// Appends bytes from data. When they do not fit, prints "usr: User buf size overflow\n", keeps
// what fits and drops the rest. 1 (also for 0 bytes, which do nothing); 0 for a null ring,
// a negative count or null data with a positive count, which change nothing.
int audio_ring_write(AudioRing* ring, const void* data, int bytes);
// Like audio_ring_write, but returns how many bytes were kept (0 when refused).
int audio_ring_append(AudioRing* ring, const void* data, int bytes);
// Appends bytes of silence (zeros) when they fit whole; returns 1 when appended, 0 otherwise
// (nothing changes then, and nothing is printed).
int audio_ring_append_silence(AudioRing* ring, int bytes);
// Takes up to *bytes of the oldest bytes into destination and sets *bytes to the count taken.
// 1; for a null ring *bytes becomes 0 and the result is 0.
int audio_ring_read(AudioRing* ring, void* destination, int* bytes);
// Drops everything held. 1, or 0 for null.
int audio_ring_clear(AudioRing* ring);

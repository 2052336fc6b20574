// Bounded copies of UTF-8 text into callers' fixed buffers: the published "copies at most size - 1
// characters and terminates" rule, counted in bytes, that never leaves half a character behind.
#pragma once

#include <cstddef>
#include <cstring>

// Copies at most size - 1 bytes of the len bytes at src into dst and terminates it, cutting
// before a UTF-8 character that would not fit whole. Returns the bytes copied; nothing is
// written when dst is null or size is not positive.
inline int utf8_copy_bounded(const char* src, size_t len, char* dst, int size)
{
    if (!dst || size <= 0)
        return 0;
    size_t n = len;
    if (n > (size_t)size - 1) {
        n = (size_t)size - 1;
        // src[n] is the first byte left out: when it continues a character, that character
        // does not fit whole and goes too.
        while (n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80)
            n--;
    }
    if (n)
        memcpy(dst, src, n);
    dst[n] = 0;
    return (int)n;
}

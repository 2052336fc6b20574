// Media times shared by every subsystem. Times are on the media's own timeline (the packets'
// decoding times), not counted from zero.
#pragma once

#include <cstdint>

typedef int64_t TimeMs; // milliseconds
typedef int64_t TimeUs; // microseconds

// Marks a packet or chunk without a time: the most negative 64-bit value.
#define NO_TIME INT64_MIN

// Arithmetic on times, saturating: a media's times can lie anywhere in 64 bits (a damaged or
// hostile file puts them near either end), and a sum, difference or product beyond 64 bits
// stops at the largest value or at NO_TIME + 1, so that no result becomes NO_TIME and pacing
// and comparisons keep their sense. The engine and the output do every time computation that
// an outside time enters through these.

inline int64_t time_saturate(bool overflowed, int64_t result, bool positive)
{
    if (overflowed)
        return positive ? INT64_MAX : INT64_MIN + 1;
    return result == INT64_MIN ? INT64_MIN + 1 : result;
}

// a + b.
inline int64_t time_add(int64_t a, int64_t b)
{
    int64_t result = 0;
    const bool overflowed = __builtin_add_overflow(a, b, &result);
    return time_saturate(overflowed, result, b > 0);
}

// a - b.
inline int64_t time_sub(int64_t a, int64_t b)
{
    int64_t result = 0;
    const bool overflowed = __builtin_sub_overflow(a, b, &result);
    return time_saturate(overflowed, result, b < 0);
}

// a x factor (for example milliseconds to microseconds with 1000).
inline int64_t time_mul(int64_t a, int64_t factor)
{
    int64_t result = 0;
    const bool overflowed = __builtin_mul_overflow(a, factor, &result);
    return time_saturate(overflowed, result, (a < 0) == (factor < 0));
}

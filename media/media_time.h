// Time conversions shared by the media source's reading, seeking and stream queries.
#pragma once

#include "output/times.h"

#include <cstdint>

// A double truncated toward zero to 64 bits; values beyond the range saturate and NaN gives 0,
// so that no input can make the conversion undefined.
int64_t truncate_to_int64(double value);

// The same into 32 bits.
int32_t truncate_to_int32(double value);

// Stream ticks -> ms: ((ticks x num) / den) x 1000 in double precision, truncated toward zero;
// NO_TIME for NO_TIME, 0 for a time base with a zero part.
TimeMs ticks_to_ms(int64_t ticks, int num, int den);

// Stream ticks -> us: ((ticks x num) / den) x 1,000,000, the same way.
TimeUs ticks_to_us(int64_t ticks, int num, int den);

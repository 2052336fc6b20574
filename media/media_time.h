// Time conversions shared by the media source's reading, seeking and stream queries.
//
// Stream ticks become ms or us as ((ticks x num) / den) x 1000 (or 1,000,000), truncated
// toward zero. The products are taken exactly in 128-bit integers rather than in double
// precision, where a packet at 2010 ticks of 1/1000 s would come out as 2009 ms.
#pragma once

#include "output/times.h"

#include <cstdint>

// value x multiplier / divisor, exact, truncated toward zero; results beyond 64 bits
// saturate (a negative one at INT64_MIN + 1, so that no real time becomes NO_TIME).
// divisor must not be 0.
int64_t scale_truncate(int64_t value, int64_t multiplier, int64_t divisor);

// The same into 32 bits, saturating.
int32_t scale_truncate_to_int32(int64_t value, int64_t multiplier, int64_t divisor);

// Stream ticks -> ms; NO_TIME for NO_TIME, 0 for a time base with a zero part.
TimeMs ticks_to_ms(int64_t ticks, int num, int den);

// Stream ticks -> us, the same way.
TimeUs ticks_to_us(int64_t ticks, int num, int den);

// Microseconds -> stream ticks: us x den / (num x 1,000,000), truncated toward zero; 0 for a
// time base with a zero part.
int64_t us_to_ticks(TimeUs us, int num, int den);

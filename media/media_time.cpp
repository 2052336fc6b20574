/*
 * Converts between stream ticks, milliseconds and microseconds by exact 128-bit products truncated
 * toward zero; the 64-bit and 32-bit scalers share scale_exact and saturate at their target range,
 * and the tick conversions guard zero time bases before calling scale_truncate.
 */
#include "media/media_time.h"

#include <climits>

// A product of two 64-bit values always fits in 128 bits; the divisor must be non-zero, which the
// tick conversions check first.
static __int128 scale_exact(int64_t value, int64_t multiplier, int64_t divisor)
{
    return static_cast<__int128>(value) * multiplier / divisor;
}

int64_t scale_truncate(int64_t value, int64_t multiplier, int64_t divisor)
{
    const __int128 result = scale_exact(value, multiplier, divisor);
    if (result > INT64_MAX)
        return INT64_MAX;
    // An exact INT64_MIN result also moves to INT64_MIN + 1.
    if (result <= INT64_MIN)
        return INT64_MIN + 1;
    return static_cast<int64_t>(result);
}

int32_t scale_truncate_to_int32(int64_t value, int64_t multiplier, int64_t divisor)
{
    const __int128 result = scale_exact(value, multiplier, divisor);
    if (result > INT32_MAX)
        return INT32_MAX;
    if (result < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(result);
}

// Ticks of a num/den time base in units of 1/units_per_second s; NO_TIME stays NO_TIME and a
// zero time base gives 0.
static int64_t ticks_to_units(int64_t ticks, int num, int den, int64_t units_per_second)
{
    if (ticks == NO_TIME)
        return NO_TIME;
    if (num == 0 || den == 0)
        return 0;
    // Example: 2010 ticks of 1/1000 s in microseconds is 2010 x 1,000,000 / 1000 = 2,010,000.
    return scale_truncate(ticks, static_cast<int64_t>(num) * units_per_second, den);
}

TimeMs ticks_to_ms(int64_t ticks, int num, int den)
{
    return ticks_to_units(ticks, num, den, 1000);
}

TimeUs ticks_to_us(int64_t ticks, int num, int den)
{
    return ticks_to_units(ticks, num, den, 1000000);
}

int64_t us_to_ticks(TimeUs us, int num, int den)
{
    if (num == 0 || den == 0)
        return 0;
    // Example: 1,500,000 us in a 1/90000 time base is 1,500,000 x 90000 / 1,000,000 = 135,000
    // ticks.
    return scale_truncate(us, den, static_cast<int64_t>(num) * 1000000);
}

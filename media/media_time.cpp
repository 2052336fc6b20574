#include "media/media_time.h"

#include <cmath>

int64_t truncate_to_int64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exact in double; anything at or beyond it does not fit.
    if (value >= 9223372036854775808.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN + 1; // INT64_MIN is NO_TIME: a real time never becomes "no time"
    return static_cast<int64_t>(value);
}

int32_t truncate_to_int32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

TimeMs ticks_to_ms(int64_t ticks, int num, int den)
{
    if (ticks == NO_TIME)
        return NO_TIME;
    if (num == 0 || den == 0)
        return 0;
    return truncate_to_int64(static_cast<double>(ticks) * num / den * 1000.0);
}

TimeUs ticks_to_us(int64_t ticks, int num, int den)
{
    if (ticks == NO_TIME)
        return NO_TIME;
    if (num == 0 || den == 0)
        return 0;
    return truncate_to_int64(static_cast<double>(ticks) * num / den * 1000000.0);
}

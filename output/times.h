// Media times shared by every subsystem. Times are on the media's own timeline (the packets'
// decoding times), not counted from zero.
#pragma once

#include <cstdint>

typedef int64_t TimeMs; // milliseconds
typedef int64_t TimeUs; // microseconds

// Marks a packet or chunk without a time: the most negative 64-bit value.
#define NO_TIME INT64_MIN

// The layer's one time source: nanoseconds on CLOCK_MONOTONIC. The millisecond timer and the
// sound sinks both read it, so a test that takes manual control of it (platform/test_hooks.h)
// moves them in step. Any thread.
#pragma once

#include <cstdint>

uint64_t monotonic_clock_ns(void);

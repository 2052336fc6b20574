// The multimedia timer: a millisecond counter on the monotonic clock. Any thread may call
// every function here.
#pragma once

#include "platform/win_types.h"

typedef UINT MMRESULT;

#define TIMERR_NOERROR 0
#define TIMERR_BASE 96
#define TIMERR_NOCANDO (TIMERR_BASE + 1)

// Milliseconds on the monotonic clock, modulo 2^32: the counter wraps after about 49.7 days,
// so callers take differences of two readings modulo 2^32.
DWORD timeGetTime(void);

// Asks for (and gives back) a timer resolution of period milliseconds. The monotonic clock
// is always finer than 1 ms, so these only keep count; a period of 0 is refused with
// TIMERR_NOCANDO, and so is an end without a matching begin.
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

// A manual-reset event: once set it stays set, waking every waiter, until it is reset.
// Any thread may call every operation; the event's own lock is held only inside them.
#pragma once

#include "platform/win_types.h"

struct ManualEvent;

// A new event, set when signalled is non-zero; null when memory is short.
ManualEvent* manual_event_create(int signalled);
// Frees the event; nobody may wait on it any more. Accepts null.
void manual_event_destroy(ManualEvent* event);

// Sets the event and wakes every waiter. 1, or 0 for null.
int manual_event_set(ManualEvent* event);
// Clears the event. 1, or 0 for null.
int manual_event_reset(ManualEvent* event);
// Waits until the event is set or timeout_ms have passed (INFINITE: no limit). Returns 1 when
// the event is set, 0 on time-out or for null. Does not reset the event.
int manual_event_wait(ManualEvent* event, DWORD timeout_ms);

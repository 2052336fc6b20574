// PresentEvent: a manual-reset event, the render thread's wake-up call. Set stays set until
// reset; any number of sets before a wait returns wake it once.
//
// Threads: any thread may set it; one thread (the render thread) waits and resets it.
#pragma once

struct PresentEvent;

// Non-signalled. Null when there is no memory.
PresentEvent* present_event_create(void);
void present_event_destroy(PresentEvent* event);
void present_event_set(PresentEvent* event);
void present_event_reset(PresentEvent* event);
// Waits without a time limit until the event is set; leaves it set.
void present_event_wait(PresentEvent* event);
// Waits until the event is set or timeout_ms passed; leaves it as it is. 1 when it was set.
int present_event_wait_for(PresentEvent* event, int timeout_ms);
// 1 while a thread waits for the event and it is not set (for tests).
int present_event_has_waiter(PresentEvent* event);

/*
 * Implements the manual-reset event as a flag, a mutex that guards it and a condition variable
 * that wakes its waiters. A set raises the flag and wakes every waiter. The untimed wait returns
 * only once it sees the flag raised, and no wait lowers it, so only a reset clears it. A count of
 * threads inside a wait shows whether anyone is blocked.
 */
#include "output/present_event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

struct PresentEvent {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
    int waiting = 0;
};

PresentEvent* present_event_create(void)
{
    return new (std::nothrow) PresentEvent();
}

void present_event_destroy(PresentEvent* event)
{
    delete event;
}

void present_event_set(PresentEvent* event)
{
    {
        std::lock_guard<std::mutex> guard(event->lock);
        event->signalled = true;
    }
    // Notifies after the lock is released, so a woken waiter does not at once block on the lock
    // that the setter still holds.
    event->changed.notify_all();
}

void present_event_reset(PresentEvent* event)
{
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = false;
}

void present_event_wait(PresentEvent* event)
{
    std::unique_lock<std::mutex> guard(event->lock);
    event->waiting++;
    event->changed.wait(guard, [event] { return event->signalled; });
    event->waiting--;
}

int present_event_wait_for(PresentEvent* event, int timeout_ms)
{
    std::unique_lock<std::mutex> guard(event->lock);
    event->waiting++;
    const bool set = event->changed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                             [event] { return event->signalled; });
    event->waiting--;
    return set ? 1 : 0;
}

int present_event_has_waiter(PresentEvent* event)
{
    std::lock_guard<std::mutex> guard(event->lock);
    return event->waiting > 0 && !event->signalled;
}

// The manual-reset event on a mutex and a condition variable.
#include "platform/system/manual_event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

// The lock guards signalled; the condition variable is only waited on with that lock held.
struct ManualEvent {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
};

ManualEvent* manual_event_create(int signalled)
{
    ManualEvent* event = new (std::nothrow) ManualEvent;
    if (event != nullptr)
        event->signalled = signalled != 0;
    return event;
}

void manual_event_destroy(ManualEvent* event)
{
    delete event;
}

int manual_event_set(ManualEvent* event)
{
    if (event == nullptr)
        return 0;
    // Notified under the lock: a woken waiter may destroy the event as soon as it returns.
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = true;
    event->changed.notify_all();
    return 1;
}

int manual_event_reset(ManualEvent* event)
{
    if (event == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(event->lock);
    // No waiter is woken here. A waiter that was woken by a set but reacquires the lock after this
    // reset sees false and goes on waiting.
    event->signalled = false;
    return 1;
}

int manual_event_wait(ManualEvent* event, DWORD timeout_ms)
{
    if (event == nullptr)
        return 0;
    std::unique_lock<std::mutex> guard(event->lock);
    if (timeout_ms == INFINITE) {
        // The predicate form returns at once when the event is already set, and it rechecks after
        // spurious wake-ups.
        event->changed.wait(guard, [event] { return event->signalled; });
        return 1;
    }
    // At time-out the predicate is checked once more, so an event set just as time runs out still
    // gives 1. A timeout of 0 only polls.
    return event->changed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                   [event] { return event->signalled; })
               ? 1
               : 0;
}

/*
 * Checks a manual-reset event through its C interface. A set event stays signalled across any
 * number of waits until it is reset, and a wait with timeout 0 only polls. One set releases every
 * blocked waiter, and a woken waiter may destroy the event at once. Null handles make set, reset
 * and wait return 0, and destroy accepts null.
 */
#include "platform/system/manual_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(ManualEvent, StaysSetUntilReset)
{
    ManualEvent* event = manual_event_create(0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(manual_event_wait(event, 0), 0);
    // An unset event makes a 20 ms wait time out with 0 rather than block or report a signal.
    EXPECT_EQ(manual_event_wait(event, 20), 0);
    EXPECT_EQ(manual_event_set(event), 1);
    EXPECT_EQ(manual_event_wait(event, 0), 1);
    EXPECT_EQ(manual_event_wait(event, INFINITE), 1); // waiting does not reset it
    EXPECT_EQ(manual_event_reset(event), 1);
    EXPECT_EQ(manual_event_wait(event, 0), 0);
    manual_event_destroy(event);

    ManualEvent* set = manual_event_create(1);
    EXPECT_EQ(manual_event_wait(set, 0), 1);
    manual_event_destroy(set);

    EXPECT_EQ(manual_event_set(nullptr), 0);
    EXPECT_EQ(manual_event_reset(nullptr), 0);
    EXPECT_EQ(manual_event_wait(nullptr, INFINITE), 0);
    manual_event_destroy(nullptr);
}

TEST(ManualEvent, OneSetWakesEveryWaiter)
{
    ManualEvent* event = manual_event_create(0);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; i++)
        waiters.emplace_back([&] {
            // Some threads may not reach the wait before the set below; because the event stays
            // set, a late waiter returns 1 at once, so the count reaches 4 either way.
            if (manual_event_wait(event, INFINITE))
                woken++;
        });
    manual_event_set(event);
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
    manual_event_destroy(event);
}

TEST(ManualEvent, AWaiterMayDestroyTheEventItWasWokenBy)
{
    // Many rounds give the race between set returning here and the waiter freeing the event many
    // chances to occur.
    for (int round = 0; round < 200; round++) {
        ManualEvent* event = manual_event_create(0);
        std::thread waiter([event] {
            manual_event_wait(event, INFINITE);
            manual_event_destroy(event);
        });
        // Once the waiter is woken it may already have destroyed the event, so set must not touch
        // it afterwards.
        manual_event_set(event);
        waiter.join();
    }
}

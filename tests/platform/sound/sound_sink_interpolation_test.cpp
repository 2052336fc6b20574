// The SDL sink's play cursor between two device periods, worked through without a device.
#include "platform/sound/sound_sink.h"

#include <gtest/gtest.h>

TEST(SoundSinkInterpolation, ForwardAlignedAndNeverPastWhatWasTaken)
{
    const uint64_t MS = 1000000;
    // The time of the last callback. Cursors are in bytes, and the rate is frames per second.
    const uint64_t T = 5000 * MS; // when the last period was taken
    struct Case {
        const char* what;
        uint64_t shown, taken_before, taken, callback_ns, now_ns;
        int rate, align;
        uint64_t expected;
    };
    // For example, 5 ms at 48000 Hz is 240 frames × 4 = 960 bytes past taken_before. 50 ms would
    // be 9600 bytes, capped at the 8192 taken. Half a frame at 1000 Hz counts as none. 3.5 ms at
    // 48000 Hz is 168 whole frames of 12 bytes. A shown value already ahead (6000), or a clock
    // before the callback, keeps shown.
    const Case cases[] = {
        {"no period taken yet", 0, 0, 0, 0, T, 48000, 4, 0},
        {"at the callback", 0, 4096, 8192, T, T, 48000, 4, 4096},
        {"5 ms into the period", 0, 4096, 8192, T, T + 5 * MS, 48000, 4, 4096 + 960},
        {"past the period: held at what was taken", 0, 4096, 8192, T, T + 50 * MS, 48000, 4, 8192},
        {"a late callback never moves it back", 6000, 4096, 8192, T, T + 1 * MS, 48000, 4, 6000},
        {"partial frames are not counted", 0, 0, 1 << 20, T, T + MS / 2, 1000, 12, 0},
        {"block aligned with 6 channels", 0, 0, 1 << 20, T, T + 3 * MS + MS / 2, 48000, 12, 168 * 12},
        {"a clock reading before the callback", 100, 96, 4096, T, T - MS, 48000, 4, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sound_sink_interpolate_cursor(c.shown, c.taken_before, c.taken, c.callback_ns, c.now_ns,
                                                c.rate, c.align),
                  c.expected)
            << c.what;
}

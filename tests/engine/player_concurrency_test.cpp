// Random control sequences against a playing Player: every call returns (under a watchdog),
// nothing races (ThreadSanitizer), and the Player can be destroyed at any moment.
#include "tests/engine/player_harness.h"

#include <random>

namespace
{

// OP_COUNT must stay last: it is the count the random draw takes modulo, and each value before it
// indexes op_name's table, so a new operation needs both a case in the switch and a name in the
// same place.
enum Op { PAUSE, RESUME, SEEK, SELECT_AUDIO, SELECT_SUBTITLE, RESTART, QUERY, WAIT, OP_COUNT };

const char* op_name(int op)
{
    // Listed in the order of Op, so names[PAUSE] is "pause". An op outside 0 to OP_COUNT - 1 would
    // read past the table.
    static const char* names[] = {"pause",           "resume",  "seek",  "select audio",
                                  "select subtitle", "restart", "query", "wait"};
    return names[op];
}

} // namespace

TEST(PlayerConcurrency, RandomControlSequencesNeverHangOrRace)
{
    EngineHarness harness;
    harness_open(&harness);
    Watchdog watchdog;
    // Positions near the start, the middle and the end of the 3 s clip, and one before it.
    const int32_t positions[] = {-500, 0, 100, 1400, 1500, 2800, 2950, 3100};
    // Every other sequence plays a clip without sound, whose reader waits on a full video ring
    // and keeps the refused packet across pauses.
    for (unsigned seed = 1; seed <= 12; seed++) {
        // Seeded from the loop counter, so each of the twelve sequences repeats exactly from run
        // to run.
        std::mt19937 random(seed);
        Player* player = guarded(watchdog, "create", [&] {
            return player_create(
                qv_fixture(seed % 2 ? "engine_video_long.mkv" : "engine_tracks.mkv").c_str());
        });
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
        // Between 4 and 15 control calls per sequence.
        const int steps = 4 + (int)(random() % 12);
        for (int step = 0; step < steps; step++) {
            const int op = (int)(random() % OP_COUNT);
            // Armed around each single call, so the watchdog names the operation that failed to
            // return within 20 s.
            watchdog.arm(op_name(op), 20000);
            switch (op) {
            case PAUSE:
                player_set_paused(player, 1);
                break;
            case RESUME:
                player_set_paused(player, 0);
                break;
            case SEEK:
                // The index covers all eight positions. The backward and key-only flags are each
                // drawn as 0 or 1, so all four seek modes occur.
                player_seek(player, positions[random() % 8], (int)(random() % 2), (int)(random() % 2));
                break;
            case SELECT_AUDIO:
                player_select_audio(player, (int32_t)(random() % 2));
                break;
            case SELECT_SUBTITLE:
                // The draw of 0 to 2 minus one gives -1, 0 or 1.
                player_select_subtitle(player, (int32_t)(random() % 3) - 1);
                break;
            case RESTART:
                player_restart(player);
                break;
            // The braces scope the locals declared in this case, which a case label cannot jump
            // past otherwise.
            case QUERY: {
                int32_t start = 0, duration = 0, position = 0;
                player_get_times(player, &start, &duration, &position);
                MediaInfo info;
                player_get_media_info(player, &info);
                player_get_audio_language(player, 1);
                break;
            }
            case WAIT:
                break;
            }
            watchdog.disarm();
            // Pumping 0 to 119 ms between calls lets the window thread present pictures and run
            // callbacks while the player's threads keep going.
            harness_pump_for((int)(random() % 120));
        }
        guarded(watchdog, "destroy", [&] { return player_destroy(player); });
        // Drains what destruction left queued for the window thread before the next Player is
        // created.
        test_pump_until_idle();
    }
    harness_close(&harness);
}

TEST(PlayerConcurrency, DestroyAtAnyMoment)
{
    EngineHarness harness;
    harness_open(&harness);
    Watchdog watchdog;
    // Destroys at a different stage of startup and playback each time, from immediately after
    // start to 1.2 s in.
    for (int delay_ms : {0, 1, 5, 20, 60, 150, 400, 1200}) {
        Player* player = player_create(qv_fixture("engine_sync.mkv").c_str());
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
        harness_pump_for(delay_ms);
        guarded(watchdog, "destroy", [&] { return player_destroy(player); });
        test_pump_until_idle();
    }
    harness_close(&harness);
}

TEST(PlayerConcurrency, PauseBeforeStartThenControl)
{
    EngineHarness harness;
    harness_open(&harness);
    Watchdog watchdog;
    for (int round = 0; round < 4; round++) {
        Player* player = player_create(qv_fixture("engine_sync.mkv").c_str());
        ASSERT_NE(player, nullptr);
        // Pausing before start must succeed. The Player then starts paused until the resume below.
        ASSERT_EQ(player_set_paused(player, 1), 1);
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
        guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); });
        harness_pump_for(60 + round * 40);
        // The pause must hold both threads before the seek uses the decoders and the source.
        guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); });
        // Seeks backward, not key-only, to 1000, 1300, 1600 and then 1900 ms over the four rounds.
        guarded(watchdog, "seek", [&] { return player_seek(player, 1000 + round * 300, 1, 0); });
        guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); });
        harness_pump_for(50);
        guarded(watchdog, "destroy", [&] { return player_destroy(player); });
        test_pump_until_idle();
    }
    harness_close(&harness);
}

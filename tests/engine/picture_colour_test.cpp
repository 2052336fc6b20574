// Colour bars through the whole player: a clip's red, green, blue and white bars reach the video
// window in those colours whatever matrix and range the stream is coded in, declared or not.
#include "tests/engine/player_harness.h"

namespace
{

TEST(PictureColour, BarsShowInTheirColoursWhateverTheCoding)
{
    const char* clips[] = {"dec_bars_709.mkv", "dec_bars_601.mkv", "dec_bars_709_full.mkv", "dec_bars_sd.mkv",
                           "dec_bars_hd.mkv"};
    const uint32_t bars[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    EngineHarness harness;
    harness_open(&harness);
    for (const char* clip : clips) {
        SCOPED_TRACE(clip);
        Player* player = player_create(qv_fixture(clip).c_str());
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
        ASSERT_TRUE(harness_pump_until([&] { return harness.ended.load() > 0; }, 20000));
        ASSERT_EQ(renderer_wait_presented(harness.renderer, 20000), 1);
        test_pump_until_idle();
        // The video window is 320 x 240: the middle of each bar, away from its edges.
        for (int i = 0; i < 4; i++) {
            uint32_t pixel = 0;
            ASSERT_EQ(test_read_pixels(harness.video, 40 + 80 * i, 120, 1, 1, &pixel), 1);
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR((int)((pixel >> shift) & 0xff), (int)((bars[i] >> shift) & 0xff), 6)
                    << "bar " << i << ": " << std::hex << pixel;
        }
        player_destroy(player);
        harness.ended = 0;
    }
    harness_close(&harness);
}

} // namespace

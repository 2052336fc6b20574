// The player window on a real X display: a clip opened from the command line plays into the
// window, and closing the window while the player's threads still present ends cleanly.
#include "ui_test_support.h"

#include "ui/menus.h"

TEST(PlayerOnX11, PlaysAndClosesWhileThePlayerStillPresents)
{
    if (!test_use_x11_display())
        GTEST_SKIP() << "no X display";
    qv_test_sound_set_sink("virtual");
    test_shell_set_locale("zh_CN.UTF-8");
    resources_register();
    ui_state_reset();
    ASSERT_EQ(app_init(), 1);
    app_open_argument(qv_fixture("engine_sync.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    EXPECT_NE(test_x11_window(g_ui.main_window), 0u);
    ui_pump_for(500);
    int32_t start = 0, duration = 0, position = 0;
    player_get_times(g_ui.player, &start, &duration, &position);
    EXPECT_GT(position, start);
    // The window goes first, as the close box does it; the threads present until shutdown.
    test_request_close(g_ui.main_window);
    ui_pump_until([] { return test_quit_pending(nullptr) != 0; }, 5000);
    EXPECT_FALSE(IsWindow(g_ui.main_window));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    app_shutdown();
    ui_state_reset();
    test_shell_set_locale(nullptr);
    test_use_memory_display();
}

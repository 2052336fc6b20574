// The subtitle list, media information, Open URL and About dialogs and the stream submenus on a
// real X display, in English and in Chinese: each shows its texts (its pixels are more than a plain
// background). With QV_SCREENSHOT_DIR set, the screen is saved as PNG files there for a look by eye.
#include "ui_test_support.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <set>

#include "ui/about_dialog.h"
#include "ui/media_info_dialog.h"
#include "ui/menus.h"
#include "ui/stream_dialog.h"
#include "ui/stream_menus.h"
#include "ui/url_dialog.h"

namespace
{

std::string g_language;

void screenshot(const std::string& name)
{
    const char* dir = getenv("QV_SCREENSHOT_DIR");
    if (dir == nullptr || dir[0] == 0)
        return;
    const std::string path = std::string(dir) + "/" + name + "_" + g_language + ".png";
    const std::string command = "import -window root '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// How many colours the window's client area shows: text on a plain face gives many.
size_t colours(HWND window)
{
    RECT r;
    GetClientRect(window, &r);
    std::vector<uint32_t> pixels((size_t)r.right * r.bottom);
    test_read_pixels(window, 0, 0, r.right, r.bottom, pixels.data());
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

// A second connection to the server, to ask it where the keyboard is.
Display* g_peer = nullptr;

// Lets the server's focus events of the last activation reach the window code before the next
// window is activated: on a display without a window manager, a FocusIn of the previous window
// read after the next one was activated would pull the activation back. Waits until the server
// has the keyboard on the main window (it generated the FocusIn then), or, when it never gets
// there, until a watchdog ends the wait; then reads what came.
void settle(void)
{
    const unsigned long main_x = test_x11_window(g_ui.main_window);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_peer != nullptr && std::chrono::steady_clock::now() < end) {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(g_peer, &focus, &revert);
        if (focus == main_x)
            break;
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    test_pump_until_idle();
    test_pump_until_idle();
}

struct Shot {
    const char* name;
    size_t colours = 0;
    bool on_x = false;
};

Shot* g_shot = nullptr;

// Runs from the dialog's own modal loop once it has shown itself.
void CALLBACK shoot_and_close_later(HWND dialog, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(dialog, timer);
    g_shot->on_x = test_x11_window(dialog) != 0;
    g_shot->colours = colours(dialog);
    screenshot(g_shot->name);
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

void shoot_and_close(HWND dialog, void* user)
{
    g_shot = (Shot*)user;
    if (GetDlgItem(dialog, URL_DIALOG_EDIT) != nullptr)
        SetDlgItemTextA(dialog, URL_DIALOG_EDIT, "http://example.org/films/\xE7\x94\xB5\xE5\xBD\xB1.mkv");
    SetTimer(dialog, 1, 300, shoot_and_close_later);
}

void shoot_menu(HWND popup, void* user)
{
    Shot* shot = (Shot*)user;
    for (int i = 0; i < 10; i++)
        test_pump_until_idle();
    shot->on_x = test_x11_window(popup) != 0;
    shot->colours = colours(popup);
    screenshot(shot->name);
    test_inject_key(VK_ESCAPE, 1, nullptr);
    test_inject_key(VK_ESCAPE, 0, nullptr);
}

void run_dialogs(const char* locale, const char* language)
{
    g_language = language;
    if (!test_use_x11_display())
        GTEST_SKIP() << "no X display";
    g_peer = XOpenDisplay(nullptr);
    qv_test_sound_set_sink("virtual");
    test_shell_set_locale(locale);
    test_shell_capture_execute(1);
    resources_register();
    ui_state_reset();
    ASSERT_EQ(app_init(), 1);
    app_open_argument(qv_fixture("ui_streams.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    player_set_paused(g_ui.player, 1);

    settle();
    send_command(SUBTITLE_MENU_DIALOG);
    ASSERT_NE(stream_dialog_window(), nullptr);
    // The program's own loop (GetMessageA) puts what was drawn on the screen as it goes; here
    // the test's pump does.
    for (int i = 0; i < 30; i++) {
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(test_x11_window(stream_dialog_window()), 0u);
    EXPECT_GT(colours(stream_dialog_window()), 3u);
    screenshot("subtitle_list");
    SendMessageA(stream_dialog_window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(stream_dialog_window(), nullptr);

    for (int command : {CMD_MEDIA_INFORMATION, CMD_OPEN_URL, CMD_ABOUT}) {
        Shot shot;
        shot.name = command == CMD_MEDIA_INFORMATION ? "media_information"
                    : command == CMD_OPEN_URL        ? "open_url"
                                                     : "about";
        settle();
        test_set_modal_loop_callback(shoot_and_close, &shot);
        send_command(command);
        test_set_modal_loop_callback(nullptr, nullptr);
        EXPECT_TRUE(shot.on_x) << shot.name;
        EXPECT_GT(shot.colours, 3u) << shot.name;
    }
    EXPECT_TRUE(test_shell_execute_calls().empty());

    // The two stream submenus as the context menu shows them.
    for (HMENU menu : {audio_submenu(), subtitle_submenu()}) {
        settle();
        Shot shot;
        shot.name = menu == audio_submenu() ? "audios_menu" : "subtitles_menu";
        test_set_modal_loop_callback(shoot_menu, &shot);
        RECT r;
        GetWindowRect(g_ui.video_window, &r);
        TrackPopupMenu(menu, 0, r.left + 20, r.top + 20, 0, g_ui.main_window, nullptr);
        test_set_modal_loop_callback(nullptr, nullptr);
        EXPECT_TRUE(shot.on_x) << shot.name;
        EXPECT_GT(shot.colours, 3u) << shot.name;
    }
    main_close_source();
    app_shutdown();
    ui_state_reset();
    test_shell_set_locale(nullptr);
    test_shell_capture_execute(0);
    test_use_memory_display();
    if (g_peer != nullptr)
        XCloseDisplay(g_peer);
    g_peer = nullptr;
}

} // namespace

TEST(DialogsOnX11, English)
{
    run_dialogs("en_US.UTF-8", "en");
}

TEST(DialogsOnX11, Chinese)
{
    run_dialogs("zh_CN.UTF-8", "zh");
}

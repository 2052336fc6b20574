// What the window tests share: start-up on the memory display with the real engine and the
// virtual sound sink, a fake locale, pumping through the program's own message handling, and a
// record of the modal loops (message boxes, menus) that the window code started.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/player.h"
#include "output/monitor_table.h"
#include "platform/test_hooks.h"
#include "resources/resources.h"
#include "tests/common/test_support.h"
#include "ui/app.h"
#include "ui/layer_services.h"
#include "ui/open_source.h"
#include "ui/toolbar.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"

// One modal loop the window code started: its window's class and caption, and the texts of its
// children (a message box's text).
struct ModalSeen {
    std::string class_name;
    std::string caption;
    std::vector<std::string> texts;
    HWND owner = nullptr;
    bool owner_visible = false;
};

inline std::vector<ModalSeen>& modal_log(void)
{
    static std::vector<ModalSeen> log;
    return log;
}

// Reads the modal window and answers it: Escape closes a box or cancels a menu.
inline void modal_record_and_close(HWND modal, void*)
{
    ModalSeen seen;
    char text[1024];
    GetClassNameA(modal, text, sizeof text);
    seen.class_name = text;
    GetWindowTextA(modal, text, sizeof text);
    seen.caption = text;
    for (HWND child = GetWindow(modal, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        GetWindowTextA(child, text, sizeof text);
        seen.texts.push_back(text);
    }
    seen.owner = GetWindow(modal, GW_OWNER);
    seen.owner_visible = seen.owner != nullptr && IsWindowVisible(seen.owner);
    modal_log().push_back(seen);
    test_inject_key(VK_ESCAPE, 1, nullptr);
    test_inject_key(VK_ESCAPE, 0, nullptr);
}

inline bool modal_seen_text(const char* wanted)
{
    for (const ModalSeen& seen : modal_log()) {
        for (const std::string& text : seen.texts) {
            if (text.find(wanted) != std::string::npos)
                return true;
        }
    }
    return false;
}

// Starts the program's window code as WinMain does, in the locale given.
inline int ui_start(const char* locale = "en_US.UTF-8")
{
    test_use_memory_display();
    qv_test_sound_set_sink("virtual");
    d3d9_test_set_vblank_hz(0);
    test_shell_set_locale(locale);
    test_shell_capture_execute(1);
    resources_register();
    ui_state_reset();
    modal_log().clear();
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
    return app_init();
}

inline void ui_stop(void)
{
    app_shutdown();
    ui_state_reset();
    test_set_modal_loop_callback(nullptr, nullptr);
    test_shell_set_locale(nullptr);
    test_shell_capture_execute(0);
    open_source_test_fail_start(0);
}

// Pumps the window thread's messages until pred holds or timeout_ms passed; returns pred().
inline bool ui_pump_until(const std::function<bool()>& pred, int timeout_ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        app_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    app_pump_until_idle();
    return true;
}

inline void ui_pump_for(int ms)
{
    ui_pump_until([] { return false; }, ms);
}

struct UiTest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(ui_start(), 1);
    }
    void TearDown() override
    {
        ui_stop();
    }
};

inline std::string menu_text(HMENU menu, UINT item, UINT flags)
{
    char text[256] = {};
    GetMenuStringA(menu, item, text, sizeof text, flags);
    return text;
}

inline UINT command_state(HMENU menu, UINT command)
{
    return GetMenuState(menu, command, MF_BYCOMMAND);
}

inline HMENU context_popup(void)
{
    return GetSubMenu(g_ui.context_menu, 0);
}

// The window's rectangle in its parent's client coordinates.
inline RECT rect_in_parent(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    POINT origin = {0, 0};
    ClientToScreen(GetParent(window), &origin);
    OffsetRect(&r, -origin.x, -origin.y);
    return r;
}

inline void send_command(int command, LPARAM data = 0)
{
    SendMessageA(g_ui.main_window, WM_COMMAND, (WPARAM)command, data);
}

inline int player_paused(void)
{
    int paused = 0;
    player_is_paused(g_ui.player, &paused);
    return paused;
}

// Shared helpers for the window-system tests (header only: each test file is its own program):
// a recording window procedure and quick ways to make windows.
#pragma once

#include "platform/test_hooks.h"
#include "platform/windows.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// One record per message that reaches recording_proc, holding the four arguments exactly as they
// were passed.
struct LoggedMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};

// The log is a function-local static, so the whole program has one log, built on first use. Every
// window of every test class appends to it, and it is emptied only by log_clear.
inline std::vector<LoggedMessage>& message_log(void)
{
    static std::vector<LoggedMessage> log;
    return log;
}

inline void log_clear(void)
{
    message_log().clear();
}

// Keeps the log's order. Each logged message is tested against every code in only, so a code
// listed twice yields each of its messages twice. The parameters are dropped, and only the window
// and the message code are kept.
inline std::vector<std::pair<HWND, UINT>> log_filter(std::initializer_list<UINT> only)
{
    std::vector<std::pair<HWND, UINT>> out;
    for (const LoggedMessage& m : message_log())
        for (UINT u : only)
            if (m.msg == u)
                out.emplace_back(m.hwnd, m.msg);
    return out;
}

// Logs before calling DefWindowProcA. Messages that default processing sends on in turn are
// therefore logged after the message that caused them.
inline LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    message_log().push_back(LoggedMessage{hwnd, msg, wparam, lparam});
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// Every window of a class registered here reports through recording_proc and gets the arrow
// cursor.
inline void register_test_class(const char* name, UINT style, HBRUSH brush)
{
    WNDCLASSA wc = {};
    wc.style = style;
    wc.lpfnWndProc = recording_proc;
    wc.hbrBackground = brush;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

inline HWND make_top(const char* cls, int x, int y, int width, int height,
                     DWORD style = WS_POPUP | WS_VISIBLE)
{
    return CreateWindowExA(0, cls, "top", style, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
}

// WS_CHILD and WS_VISIBLE are always added to the given style. The id goes in the menu slot, where
// a child window takes its control id.
inline HWND make_child(const char* cls, HWND parent, int x, int y, int width, int height, DWORD style = 0,
                       int id = 0)
{
    return CreateWindowExA(0, cls, "child", WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                           (HMENU)(intptr_t)id, nullptr, nullptr);
}

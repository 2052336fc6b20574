// Shared helpers for the dialog tests (header only: each test file is its own program): a probe
// control class that records what it receives, an owner window, and the modal-loop answerer.
#pragma once

#include "platform/test_hooks.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct ProbeEvent {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};

inline std::vector<ProbeEvent>& probe_log(void)
{
    static std::vector<ProbeEvent> log;
    return log;
}

inline std::vector<ProbeEvent> probe_events(UINT msg)
{
    std::vector<ProbeEvent> out;
    for (const ProbeEvent& e : probe_log())
        if (e.msg == msg)
            out.push_back(e);
    return out;
}

// A control whose text says how it answers WM_GETDLGCODE: "defbutton", "button", "wanttab",
// "wantall", "edit" (has a selection to set), anything else nothing.
inline LRESULT probe_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_CREATE || msg == WM_SETFONT || msg == WM_SETFOCUS || msg == WM_KEYDOWN || msg == WM_CHAR ||
        msg == 0x00B1 /* EM_SETSEL */)
        probe_log().push_back(ProbeEvent{hwnd, msg, wparam, lparam});
    if (msg == WM_GETDLGCODE) {
        char text[32] = {0};
        GetWindowTextA(hwnd, text, sizeof text);
        if (strcmp(text, "defbutton") == 0)
            return DLGC_DEFPUSHBUTTON | DLGC_BUTTON;
        if (strcmp(text, "button") == 0)
            return DLGC_UNDEFPUSHBUTTON | DLGC_BUTTON;
        if (strcmp(text, "wanttab") == 0)
            return DLGC_WANTTAB;
        if (strcmp(text, "wantall") == 0)
            return DLGC_WANTALLKEYS;
        if (strcmp(text, "edit") == 0)
            return DLGC_HASSETSEL;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

inline LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Everything the owner window receives, and what it should do on WM_APP / WM_TIMER.
struct OwnerRecord {
    std::vector<UINT> messages;
    std::function<void(UINT, WPARAM)> on_message;
};
inline OwnerRecord& owner_record(void)
{
    static OwnerRecord r;
    return r;
}

inline LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    owner_record().messages.push_back(msg);
    if ((msg == WM_APP || msg == WM_APP + 1 || msg == WM_TIMER) && owner_record().on_message)
        owner_record().on_message(msg, wparam);
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// The modal-loop callback as a std::function, so each test says what it does in place.
inline std::function<void(HWND)>& modal_answer(void)
{
    static std::function<void(HWND)> f;
    return f;
}
inline std::vector<HWND>& modal_windows(void)
{
    static std::vector<HWND> v;
    return v;
}
inline void modal_trampoline(HWND modal, void*)
{
    modal_windows().push_back(modal);
    if (modal_answer())
        modal_answer()(modal);
}

inline void key_press(int vkey, const char* text = nullptr)
{
    test_inject_key(vkey, 1, text);
    test_inject_key(vkey, 0, nullptr);
}

class DialogTest : public ::testing::Test
{
  protected:
    HWND owner = nullptr;

    // The memory display unless a test asks for another.
    virtual void choose_display(void)
    {
        test_use_memory_display();
    }

    void SetUp() override
    {
        choose_display();
        probe_log().clear();
        owner_record() = OwnerRecord();
        modal_answer() = nullptr;
        modal_windows().clear();
        test_set_modal_loop_callback(modal_trampoline, nullptr);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = probe_proc;
        wc.hbrBackground = (HBRUSH)(intptr_t)(COLOR_WINDOW + 1);
        wc.lpszClassName = "probe";
        RegisterClassA(&wc);
        wc.lpfnWndProc = owner_proc;
        wc.lpszClassName = "owner";
        RegisterClassA(&wc);
        owner = CreateWindowExA(0, "owner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 200, 640, 480,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(owner);
    }

    void TearDown() override
    {
        test_set_modal_loop_callback(nullptr, nullptr);
        modal_answer() = nullptr;
        owner_record().on_message = nullptr;
        test_use_memory_display();
    }
};

// Window records: creation and destruction order, handles, long values, properties, geometry,
// stacking and display enumeration, on the memory display.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

class WindowTree : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test starts on a fresh memory display with an empty log, so log_filter sees only
        // that test's messages.
        test_use_memory_display();
        log_clear();
        register_test_class("rec", CS_DBLCLKS, nullptr);
    }
};

TEST_F(WindowTree, CreationSendsCreateThenSizeAndShowsVisibleWindows)
{
    HWND top = make_top("rec", 10, 20, 300, 200);
    ASSERT_NE(top, nullptr);
    // log_filter keeps the logged order. Creation must run WM_NCCREATE, then WM_CREATE, then
    // WM_SIZE and WM_MOVE, with WM_SHOWWINDOW last.
    auto seq = log_filter({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW});
    ASSERT_EQ(seq.size(), 5u);
    EXPECT_EQ(seq[0].second, (UINT)WM_NCCREATE);
    EXPECT_EQ(seq[1].second, (UINT)WM_CREATE);
    EXPECT_EQ(seq[2].second, (UINT)WM_SIZE);
    EXPECT_EQ(seq[3].second, (UINT)WM_MOVE);
    EXPECT_EQ(seq[4].second, (UINT)WM_SHOWWINDOW);
    // WM_SIZE carries the client size.
    for (const LoggedMessage& m : message_log())
        if (m.msg == WM_SIZE) {
            // The client equals the requested 300 x 200, so the window from make_top has no
            // non-client part.
            EXPECT_EQ(LOWORD(m.lparam), 300);
            EXPECT_EQ(HIWORD(m.lparam), 200);
        }
    EXPECT_TRUE(IsWindowVisible(top));
    char text[16];
    // The count returned leaves out the terminator.
    EXPECT_EQ(GetWindowTextA(top, text, sizeof text), 3);
    EXPECT_STREQ(text, "top");
}

TEST_F(WindowTree, CreateFailsForUnknownClassOrChildWithoutParent)
{
    // An unregistered class name fails. So does WS_CHILD with no parent.
    EXPECT_EQ(CreateWindowExA(0, "nope", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(CreateWindowExA(0, "rec", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "rec";
    // "rec" was registered in SetUp, so this second registration returns 0.
    EXPECT_EQ(RegisterClassA(&wc), 0) << "a second registration of a name fails";
}

static int create_refusals;
// Counts WM_CREATE and refuses it with -1. CreateWindowEx must then return null, and a count of 1
// shows it made no second try.
static LRESULT refusing_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_CREATE) {
        create_refusals++;
        return -1;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(WindowTree, CreateReturnsNullWhenWmCreateRefuses)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = refusing_proc;
    wc.lpszClassName = "refuse";
    RegisterClassA(&wc);
    EXPECT_EQ(make_top("refuse", 0, 0, 10, 10), nullptr);
    EXPECT_EQ(create_refusals, 1);
}

TEST_F(WindowTree, DestroySendsDestroyParentFirstAndNcDestroyChildrenFirst)
{
    HWND top = make_top("rec", 0, 0, 200, 200);
    HWND a = make_child("rec", top, 0, 0, 50, 50);
    HWND a1 = make_child("rec", a, 0, 0, 10, 10);
    HWND b = make_child("rec", top, 60, 0, 50, 50);
    // The owned pop-up is created with the child a as its parent. GetParent must give top.
    HWND owned = CreateWindowExA(0, "rec", "owned", WS_POPUP, 0, 0, 10, 10, a, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetParent(owned), top) << "the owner of an owned window is its parent's root";
    // A timer and the capture live inside the tree, so destroying the tree must clear both.
    SetTimer(a, 7, 100, nullptr);
    SetCapture(a1);
    log_clear();
    ASSERT_TRUE(DestroyWindow(top));
    auto destroys = log_filter({WM_DESTROY});
    // WM_DESTROY goes to the owned window first, then down the tree parent first: top, a, a1, b.
    std::vector<std::pair<HWND, UINT>> want = {
        {owned, WM_DESTROY}, {top, WM_DESTROY}, {a, WM_DESTROY}, {a1, WM_DESTROY}, {b, WM_DESTROY}};
    EXPECT_EQ(destroys, want);
    auto nc = log_filter({WM_NCDESTROY});
    // WM_NCDESTROY goes to the owned window, then children before parents: a1, a, b, top.
    std::vector<std::pair<HWND, UINT>> want_nc = {
        {owned, WM_NCDESTROY}, {a1, WM_NCDESTROY}, {a, WM_NCDESTROY}, {b, WM_NCDESTROY}, {top, WM_NCDESTROY}};
    EXPECT_EQ(nc, want_nc);
    // The capture is released once, with the message going to a1, which held it.
    auto cap = log_filter({WM_CAPTURECHANGED});
    ASSERT_EQ(cap.size(), 1u);
    EXPECT_EQ(cap[0].first, a1);
    for (HWND h : {top, a, a1, b, owned})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(KillTimer(a, 7)) << "the timer died with its window";
}

static HWND closing_window;
static int after_destroy_value;
// On WM_USER the window destroys itself and then queries its own handle. Both queries must give 0,
// so the sum is 0. The return value of 5 must still reach SendMessage.
static LRESULT self_destroying_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_USER) {
        DestroyWindow(hwnd);
        // The record is gone for the layer, but this call is still on the stack.
        after_destroy_value = GetWindowLongA(hwnd, GWL_STYLE) + (IsWindow(hwnd) ? 1 : 0);
        return 5;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(WindowTree, DestroyFromInsideItsOwnProcedureIsSafe)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = self_destroying_proc;
    wc.lpszClassName = "selfdestroy";
    RegisterClassA(&wc);
    closing_window = make_top("selfdestroy", 0, 0, 50, 50);
    HWND child = CreateWindowExA(0, "selfdestroy", "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, closing_window,
                                 nullptr, nullptr, nullptr);
    after_destroy_value = -1;
    EXPECT_EQ(SendMessageA(child, WM_USER, 0, 0), 5);
    // 0 means a zero style and IsWindow false on the dead handle. -1 would mean the procedure
    // never ran.
    EXPECT_EQ(after_destroy_value, 0);
    EXPECT_FALSE(IsWindow(child));
    // WM_CLOSE's default processing destroys the window from inside its own procedure too.
    EXPECT_EQ(SendMessageA(closing_window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(closing_window));
}

TEST_F(WindowTree, DeadAndNullHandlesAreRefusedQuietly)
{
    HWND top = make_top("rec", 0, 0, 50, 50);
    DestroyWindow(top);
    RECT r = {1, 2, 3, 4};
    POINT p = {5, 5};
    PAINTSTRUCT ps;
    // The loop tries a destroyed handle, null and a made-up value.
    for (HWND h : {top, (HWND) nullptr, (HWND)(uintptr_t)0x123456789}) {
        EXPECT_FALSE(IsWindow(h));
        EXPECT_FALSE(GetClientRect(h, &r));
        EXPECT_FALSE(GetWindowRect(h, &r));
        EXPECT_FALSE(ClientToScreen(h, &p));
        EXPECT_FALSE(ShowWindow(h, SW_SHOW));
        EXPECT_FALSE(MoveWindow(h, 0, 0, 1, 1, TRUE));
        EXPECT_FALSE(SetWindowPos(h, HWND_TOP, 0, 0, 1, 1, 0));
        EXPECT_FALSE(DestroyWindow(h));
        EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 0);
        EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0);
        EXPECT_EQ(GetParent(h), nullptr);
        EXPECT_EQ(BeginPaint(h, &ps), nullptr);
        EXPECT_FALSE(InvalidateRect(h, nullptr, TRUE));
        if (h) {
            // Skipped for null, because a null window makes a thread timer instead of failing.
            EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0u) << "a null window makes a thread timer";
        }
        EXPECT_FALSE(SetPropA(h, "x", (HANDLE)1));
        // GetDC(nullptr) gives a DC for the screen. The result must be non-null only in that case.
        EXPECT_EQ(GetDC(h) != nullptr, h == nullptr);
    }
    EXPECT_FALSE(PostMessageA(top, WM_USER, 0, 0));
    // p is untouched, because each failing ClientToScreen wrote nothing.
    EXPECT_EQ(p.x, 5);
}

TEST_F(WindowTree, HugeAndNegativeSizesAreBoundedNotFatal)
{
    // Each side is limited to 32767.
    HWND top = make_top("rec", 0, 0, 2000000000, 2000000000);
    ASSERT_NE(top, nullptr);
    RECT r;
    GetClientRect(top, &r);
    EXPECT_EQ(r.right, 32767) << "sizes are limited as on the platform";
    // The negative width becomes 0 and the 1 << 30 height becomes 32767. The far-left position is
    // accepted.
    EXPECT_TRUE(MoveWindow(top, -2000000000, 5, -10, 1 << 30, TRUE));
    GetWindowRect(top, &r);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 32767);
    test_pump_until_idle();
    // An icon of 1 << 20 pixels a side is refused with null.
    EXPECT_EQ(LoadImageA(nullptr, IDI_APPLICATION, IMAGE_ICON, 1 << 20, 1 << 20, 0), nullptr);
    // A height of INT32_MIN cannot be negated as an int. The font still measures text without
    // failing.
    HFONT f = CreateFontA(INT32_MIN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "x");
    HDC dc = GetDC(top);
    SelectObject(dc, f);
    SIZE s;
    EXPECT_TRUE(GetTextExtentPoint32A(dc, "A", 1, &s));
    ReleaseDC(top, dc);
    DeleteObject(f);
}

TEST_F(WindowTree, LongValuesExtraBytesAndProperties)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = recording_proc;
    // 16 extra bytes give offsets 0..15. The 8-byte slot at 8 ends exactly at 16.
    wc.cbWndExtra = 16;
    wc.lpszClassName = "extra";
    RegisterClassA(&wc);
    HWND top = make_top("extra", 0, 0, 50, 50);
    HWND child = make_child("extra", top, 0, 0, 5, 5, WS_BORDER, 1234);
    EXPECT_EQ(GetWindowLongPtrA(child, 0), 0) << "extra bytes start zeroed";
    EXPECT_EQ(GetWindowLongPtrA(child, 8), 0);
    SetWindowLongPtrA(child, 8, (LONG_PTR)0x1122334455667788LL);
    EXPECT_EQ(GetWindowLongPtrA(child, 8), (LONG_PTR)0x1122334455667788LL);
    // SetWindowLongA returns the slot's previous value, which is 0.
    EXPECT_EQ(SetWindowLongA(child, 0, 42), 0);
    EXPECT_EQ(GetWindowLongA(child, 0), 42);
    // A 4-byte read at 14 would reach byte 17, past the 16 extra bytes, so it reads 0.
    EXPECT_EQ(GetWindowLongA(child, 14), 0) << "a slot reaching past the extra bytes reads 0";
    // The 1234 passed to make_child comes back as the child's ID.
    EXPECT_EQ(GetWindowLongA(child, GWL_ID), 1234);
    EXPECT_EQ(GetDlgCtrlID(child), 1234);
    EXPECT_EQ(GetDlgItem(top, 1234), child);
    EXPECT_EQ((DWORD)GetWindowLongA(child, GWL_STYLE) & (WS_CHILD | WS_BORDER | WS_VISIBLE),
              (DWORD)(WS_CHILD | WS_BORDER | WS_VISIBLE));
    SetWindowLongA(top, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    EXPECT_EQ((DWORD)GetWindowLongA(top, GWL_EXSTYLE), (DWORD)WS_EX_TOOLWINDOW);
    SetWindowLongPtrA(top, GWLP_USERDATA, 99);
    EXPECT_EQ(GetWindowLongPtrA(top, GWLP_USERDATA), 99);
    EXPECT_TRUE(SetPropA(top, "a", (HANDLE)1));
    // A second SetPropA with the same name replaces the value. RemovePropA returns the last value
    // set.
    EXPECT_TRUE(SetPropA(top, "a", (HANDLE)2));
    EXPECT_EQ(GetPropA(top, "a"), (HANDLE)2);
    EXPECT_EQ(RemovePropA(top, "a"), (HANDLE)2);
    EXPECT_EQ(GetPropA(top, "a"), nullptr);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetParent(top), nullptr);
}

TEST_F(WindowTree, GeometryOfNestedBorderedChildren)
{
    // The menu handle gives a menu strip. The window's right edge is 100 + 400 = 500, so the
    // client keeps the full width.
    HWND top = CreateWindowExA(0, "rec", "m", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 400, 300, nullptr,
                               (HMENU)(uintptr_t)0x5000, nullptr, nullptr);
    RECT r;
    GetClientRect(top, &r);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 300 - GetSystemMetrics(SM_CYMENU)) << "the menu strip is the only non-client part";
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 500);
    HWND child = make_child("rec", top, 10, 20, 100, 80, WS_BORDER);
    HWND inner = make_child("rec", child, 5, 6, 30, 30);
    GetClientRect(child, &r);
    // WS_BORDER takes one pixel from each side, so 100 x 80 becomes 98 x 78.
    EXPECT_EQ(r.right, 98);
    EXPECT_EQ(r.bottom, 78);
    GetWindowRect(child, &r);
    int menu = GetSystemMetrics(SM_CYMENU);
    EXPECT_EQ(r.left, 110);
    // The child's top is main's top 50, plus the menu strip, plus its 20 offset in the client.
    EXPECT_EQ(r.top, 50 + menu + 20);
    POINT p = {0, 0};
    ClientToScreen(inner, &p);
    // The inner client origin is 100 + 10 (child offset) + 1 (border) + 5 (inner offset).
    EXPECT_EQ(p.x, 100 + 10 + 1 + 5);
    EXPECT_EQ(p.y, 50 + menu + 20 + 1 + 6);
    ScreenToClient(top, &p);
    EXPECT_EQ(p.x, 10 + 1 + 5);
    EXPECT_EQ(p.y, 20 + 1 + 6);
    POINT q = {1, 1};
    MapWindowPoints(inner, top, &q, 1);
    // Point (1,1) in inner becomes 1 + 5 + 1 + 10 = 17 in top's client.
    EXPECT_EQ(q.x, 17);
    // AdjustWindowRectEx agrees with the window's own sizes.
    RECT want = {0, 0, 98, 78};
    // Adding a one-pixel border on each side turns 98 into 100, which matches the child.
    AdjustWindowRectEx(&want, WS_CHILD | WS_BORDER, FALSE, 0);
    EXPECT_EQ(want.right - want.left, 100);
    RECT main = {0, 0, 400, 280};
    AdjustWindowRectEx(&main, WS_OVERLAPPEDWINDOW, TRUE, 0);
    // bMenu TRUE adds exactly SM_CYMENU to the height and nothing else.
    EXPECT_EQ(main.bottom - main.top, 280 + menu);
    EXPECT_EQ(main.left, 0) << "the window manager's frame counts as zero";
    // Negative coordinates survive lParam packing as signed halves.
    MoveWindow(top, -300, -40, 400, 300, TRUE);
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, -300);
    // MAKELPARAM packs 16-bit halves. GET_X_LPARAM sign-extends, so -300 comes back where LOWORD
    // would give 65236.
    EXPECT_EQ(GET_X_LPARAM(MAKELPARAM(-300, -40)), -300);
    EXPECT_EQ(GET_Y_LPARAM(MAKELPARAM(-300, -40)), -40);
}

TEST_F(WindowTree, MoveAndSetWindowPosSendSizeAndRestack)
{
    HWND top = make_top("rec", 0, 0, 300, 300);
    HWND a = make_child("rec", top, 0, 0, 100, 100);
    HWND b = make_child("rec", top, 50, 50, 100, 100);
    POINT over = {75, 75};
    // b was made later, so it stacks above a at the shared point (75,75).
    EXPECT_EQ(ChildWindowFromPoint(top, over), b) << "later children stack above";
    log_clear();
    // Raising a changes only the stacking, so no WM_SIZE or WM_MOVE must follow.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(ChildWindowFromPoint(top, over), a);
    EXPECT_TRUE(log_filter({WM_SIZE, WM_MOVE}).empty()) << "no size or move when only the order changes";
    // HWND_BOTTOM together with a move to (10,10) keeps the size of 100, so the right edge is 110.
    SetWindowPos(a, HWND_BOTTOM, 10, 10, 0, 0, SWP_NOSIZE);
    EXPECT_EQ(ChildWindowFromPoint(top, over), b);
    RECT r;
    GetWindowRect(a, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 110);
    log_clear();
    // A resize to 120 x 90 sends exactly one WM_SIZE. It is the last message logged, with the
    // width in its low word.
    MoveWindow(b, 50, 50, 120, 90, TRUE);
    auto seq = log_filter({WM_SIZE});
    ASSERT_EQ(seq.size(), 1u);
    EXPECT_EQ(message_log().back().msg, (UINT)WM_SIZE);
    EXPECT_EQ(LOWORD(message_log().back().lparam), 120);
    log_clear();
    // The same rectangle again sends nothing at all.
    MoveWindow(b, 50, 50, 120, 90, TRUE);
    EXPECT_TRUE(message_log().empty()) << "the same rectangle again sends nothing";
    SetWindowPos(b, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW);
    EXPECT_FALSE(IsWindowVisible(b));
    SetWindowPos(b, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    EXPECT_TRUE(IsWindowVisible(b));
}

TEST_F(WindowTree, MaximizedCaptionlessPopupCoversItsMonitorAndRestores)
{
    // The primary monitor is 1920 x 1080 at the origin. A second monitor of 1280 x 1024 sits to
    // its right at x 1920.
    TestMonitor mons[2] = {
        {nullptr, 0, 0, 1920, 1080, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE, 0, 0},
        {nullptr, 1920, 0, 1280, 1024, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, 0, 0}};
    test_set_monitors(mons, 2);
    // x 2000 places the window on the second monitor.
    HWND top = CreateWindowExA(0, "rec", "m", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 2000, 100, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
    SetWindowLongA(top, GWL_STYLE, WS_POPUP);
    log_clear();
    // Maximizing the captionless pop-up fills its own monitor, 1920..3200 by 0..1024. WM_SIZE
    // carries SIZE_MAXIMIZED and a width of 1280.
    ShowWindow(top, SW_SHOWMAXIMIZED);
    RECT r;
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 1920);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1920 + 1280);
    EXPECT_EQ(r.bottom, 1024);
    EXPECT_TRUE(IsZoomed(top));
    bool maximized_size = false;
    for (const LoggedMessage& m : message_log())
        if (m.msg == WM_SIZE && m.wparam == SIZE_MAXIMIZED && LOWORD(m.lparam) == 1280)
            maximized_size = true;
    EXPECT_TRUE(maximized_size);
    // The restore returns the rectangle from before maximizing: left 2000 and right 2000 + 640.
    ShowWindow(top, SW_RESTORE);
    SetWindowLongA(top, GWL_STYLE, WS_OVERLAPPEDWINDOW);
    SetWindowPos(top, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 2000);
    EXPECT_EQ(r.right, 2640);
    EXPECT_FALSE(IsZoomed(top));
}

TEST_F(WindowTree, DisplayEnumerationFollowsTheMonitors)
{
    DISPLAY_DEVICEA dd;
    memset(&dd, 0, sizeof dd);
    dd.cb = sizeof dd;
    // cb (4) + DeviceName (32) + DeviceString (128) + StateFlags (4) + DeviceID (128) + DeviceKey
    // (128) = 424 bytes.
    EXPECT_EQ(sizeof dd, 424u);
    // The default memory display lists one primary device, and index 1 fails.
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &dd, 0));
    EXPECT_STREQ(dd.DeviceName, "\\\\.\\DISPLAY1");
    EXPECT_TRUE(dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 1, &dd, 0));

    // A mirroring driver first, then a display left of a primary one that does not say so.
    TestMonitor mons[3] = {{"\\\\.\\DISPLAYV1", 0, 0, 800, 600, DISPLAY_DEVICE_MIRRORING_DRIVER, 0, 0},
                           {nullptr, -1920, 0, 1920, 1080, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, 24, 75},
                           {nullptr, 0, 0, 2560, 1440, DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, 0, 0}};
    test_set_monitors(mons, 3);
    DEVMODEA dm;
    int attached = 0;
    for (DWORD i = 0;; i++) {
        memset(&dd, 0, sizeof dd);
        dd.cb = sizeof dd;
        if (!EnumDisplayDevicesA(nullptr, i, &dd, 0))
            break;
        memset(&dm, 0, sizeof dm);
        dm.dmSize = sizeof dm;
        // The mirroring driver has no current mode and is left out of the attached count.
        BOOL has_mode = EnumDisplaySettingsA(dd.DeviceName, ENUM_CURRENT_SETTINGS, &dm);
        if (i == 0) {
            EXPECT_TRUE(dd.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER);
            EXPECT_FALSE(has_mode) << "a device off the desktop has no current mode";
            continue;
        }
        ASSERT_TRUE(has_mode);
        attached++;
        if (i == 1) {
            // The second entry is named DISPLAY2, even though the first entry carried a name of
            // its own.
            EXPECT_STREQ(dd.DeviceName, "\\\\.\\DISPLAY2");
            EXPECT_TRUE(dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
                << "the first attached is primary by default";
            EXPECT_EQ(dm.dmPosition.x, -1920);
            EXPECT_EQ(dm.dmPelsWidth, 1920u);
            EXPECT_EQ(dm.dmPelsHeight, 1080u);
            EXPECT_EQ(dm.dmBitsPerPel, 24u);
            EXPECT_EQ(dm.dmDisplayFrequency, 75u);
        } else {
            EXPECT_FALSE(dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
            EXPECT_EQ(dm.dmPelsWidth, 2560u);
        }
    }
    EXPECT_EQ(attached, 2);
    // A device name that no entry has fails.
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY9", ENUM_CURRENT_SETTINGS, &dm));
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // The work area starts at -1920, the left edge of the display made primary.
    EXPECT_EQ(work.left, -1920);
    // Only the two attached displays count, and the virtual screen spans -1920..2560.
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1920 + 2560);
}

} // namespace

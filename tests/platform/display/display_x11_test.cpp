// The x11 display under a private X server: what X shows equals what the memory display holds
// for the same window tree, and the window manager's close request reaches WM_CLOSE.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

const char* const ENGLISH = "Qv Media Player";
const char* const CHINESE = "正在播放 暂停";

LRESULT text_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    message_log().push_back(LoggedMessage{hwnd, msg, wparam, lparam});
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        TextOutA(dc, 4, 2, ENGLISH, (int)strlen(ENGLISH));
        RECT r = {4, 20, 200, 40};
        DrawTextA(dc, CHINESE, -1, &r, DT_LEFT | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

struct Scene {
    HWND top;
    HBRUSH brushes[4];
};

// The same small tree on whichever display is in use: coloured children, one bordered, and a
// dark child with a line of English and a line of Chinese.
Scene build_scene(void)
{
    Scene s;
    s.brushes[0] = CreateSolidBrush(RGB(200, 30, 30));
    s.brushes[1] = CreateSolidBrush(RGB(30, 160, 60));
    s.brushes[2] = CreateSolidBrush(RGB(40, 80, 220));
    s.brushes[3] = CreateSolidBrush(RGB(48, 48, 48));
    register_test_class("black", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
    register_test_class("red", 0, s.brushes[0]);
    register_test_class("green", 0, s.brushes[1]);
    register_test_class("blue", 0, s.brushes[2]);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = text_proc;
    wc.hbrBackground = s.brushes[3];
    wc.lpszClassName = "text";
    RegisterClassA(&wc);
    s.top = make_top("black", 40, 40, 240, 130, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    make_child("red", s.top, 10, 10, 60, 40);
    make_child("green", s.top, 80, 10, 60, 40, WS_BORDER);
    make_child("blue", s.top, 150, 10, 60, 40);
    make_child("text", s.top, 10, 60, 220, 50);
    return s;
}

void free_scene(Scene& s)
{
    DestroyWindow(s.top);
    for (HBRUSH b : s.brushes)
        DeleteObject(b);
}

class DisplayX11 : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY") || !getenv("DISPLAY")[0])
            GTEST_SKIP() << "no X server";
        // A busy server may turn a connection away for a moment: try for a while.
        for (int tries = 0; tries < 100 && !peer; tries++) {
            peer = XOpenDisplay(nullptr);
            if (!peer)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!peer)
            GTEST_SKIP() << "no X server answers";
    }
    void TearDown() override
    {
        if (peer)
            XCloseDisplay(peer);
        test_use_memory_display();
    }
    Display* peer = nullptr; // the test's own connection, as another client would see us
};

TEST_F(DisplayX11, ShowsTheSamePixelsAsTheMemoryDisplay)
{
    const int W = 240, H = 130;
    test_use_memory_display();
    Scene mem = build_scene();
    test_pump_until_idle();
    std::vector<uint32_t> want((size_t)W * H);
    ASSERT_TRUE(test_read_pixels(mem.top, 0, 0, W, H, want.data()));
    free_scene(mem);

    for (int shm = 1; shm >= 0; shm--) {
        if (!shm)
            setenv("QV_X11_NO_SHM", "1", 1);
        ASSERT_TRUE(test_use_x11_display());
        Scene x = build_scene();
        test_pump_until_idle();
        ::Window xwin = (::Window)test_x11_window(x.top);
        ASSERT_NE(xwin, 0u);
        XSync(peer, False);
        XImage* img = nullptr;
        // Mapping is asynchronous: wait until the server has the window on screen.
        for (int tries = 0; tries < 200 && !img; tries++) {
            XWindowAttributes a;
            if (XGetWindowAttributes(peer, xwin, &a) && a.map_state == IsViewable)
                img = XGetImage(peer, xwin, 0, 0, W, H, AllPlanes, ZPixmap);
            if (!img) {
                test_pump_until_idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ASSERT_NE(img, nullptr);
        // Exposure after mapping repaints from the store; give it its turn.
        test_pump_until_idle();
        XSync(peer, False);
        XDestroyImage(img);
        img = XGetImage(peer, xwin, 0, 0, W, H, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        int differ = 0;
        for (int y = 0; y < H; y++)
            for (int x2 = 0; x2 < W; x2++)
                if ((XGetPixel(img, x2, y) & 0xffffff) != want[(size_t)y * W + x2])
                    differ++;
        XDestroyImage(img);
        EXPECT_EQ(differ, 0) << (shm ? "shared memory" : "plain XPutImage");
        free_scene(x);
        unsetenv("QV_X11_NO_SHM");
    }
}

TEST_F(DisplayX11, CloseRequestBecomesWmClose)
{
    ASSERT_TRUE(test_use_x11_display());
    register_test_class("rec", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HWND top = CreateWindowExA(0, "rec", "Qv Media Player - 测试", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                               200, 100, nullptr, nullptr, nullptr, nullptr);
    test_pump_until_idle();
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(xwin, 0u);
    log_clear();
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = xwin;
    e.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(peer, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(peer, xwin, False, NoEventMask, &e);
    XFlush(peer);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (IsWindow(top) && std::chrono::steady_clock::now() < deadline) {
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto closes = log_filter({WM_CLOSE, WM_DESTROY});
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0], std::make_pair(top, (UINT)WM_CLOSE));
    EXPECT_EQ(closes[1], std::make_pair(top, (UINT)WM_DESTROY)) << "the default processing destroys it";
    EXPECT_FALSE(IsWindow(top));
}

TEST_F(DisplayX11, DestroyedFromOutsideBecomesWmDestroy)
{
    ASSERT_TRUE(test_use_x11_display());
    register_test_class("rec", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HWND top = CreateWindowExA(0, "rec", "Qv Media Player", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                               100, nullptr, nullptr, nullptr, nullptr);
    HWND child = make_child("rec", top, 5, 5, 50, 50);
    test_pump_until_idle();
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(xwin, 0u);
    log_clear();
    // Another client (xdotool windowclose, a window manager's kill) destroys our X window.
    XDestroyWindow(peer, xwin);
    XFlush(peer);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (IsWindow(top) && std::chrono::steady_clock::now() < deadline) {
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    auto destroys = log_filter({WM_CLOSE, WM_DESTROY});
    ASSERT_EQ(destroys.size(), 2u); // no close request: the window is already gone
    EXPECT_EQ(destroys[0], std::make_pair(top, (UINT)WM_DESTROY));
    EXPECT_EQ(destroys[1], std::make_pair(child, (UINT)WM_DESTROY));
    // The display goes on serving other windows.
    HWND next = CreateWindowExA(0, "rec", "next", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 100, 80, nullptr,
                                nullptr, nullptr, nullptr);
    test_pump_until_idle();
    EXPECT_NE(test_x11_window(next), 0u);
    DestroyWindow(next);
}

// What the window manager shows as the title (_NET_WM_NAME, UTF-8 by its definition).
static std::string net_wm_name(Display* peer, ::Window xwin)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    XSync(peer, False);
    if (XGetWindowProperty(peer, xwin, XInternAtom(peer, "_NET_WM_NAME", False), 0, 4096, False,
                           XInternAtom(peer, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        out.assign((const char*)data, count);
        XFree(data);
    }
    return out;
}

TEST_F(DisplayX11, TitlesThatAreNotUtf8ShowTheReplacementCharacter)
{
    ASSERT_TRUE(test_use_x11_display());
    register_test_class("rec", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HWND top = CreateWindowExA(0, "rec", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
    test_pump_until_idle();
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(xwin, 0u);
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Qv Media Player - 电影.mkv", "Qv Media Player - 电影.mkv"}, // whole characters stay
        {"caf\xE9.mkv", "caf" + fffd + ".mkv"},                       // Latin-1 bytes
        {"a\xFF\xFE"
         "b",
         "a" + fffd + fffd + "b"},                       // bytes no character starts with
        {"\xE7\x94.mkv", fffd + ".mkv"},                 // a character cut short
        {"x\xE7\x94", "x" + fffd},                       // cut short at the end
        {"\xC0\xAF", fffd + fffd},                       // an overlong form
        {"\xED\xA0\x80", fffd + fffd + fffd},            // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xF0\x9F\x8E\xAC", "\xF0\x9F\x8E\xAC"},        // four bytes, whole
    };
    for (const auto& c : cases) {
        SetWindowTextA(top, c.text.c_str());
        // Our connection's request and the peer's reading are not ordered: wait for the change.
        std::string shown;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((shown = net_wm_name(peer, xwin)) != c.shown && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(shown, c.shown) << c.text;
        char kept[256];
        GetWindowTextA(top, kept, sizeof kept);
        EXPECT_EQ(std::string(kept), c.text); // the window keeps the bytes it was given
    }
    DestroyWindow(top);
}

TEST_F(DisplayX11, ButtonsAndKeysFromXReachTheWindowUnderThePointerAndTheFocus)
{
    ASSERT_TRUE(test_use_x11_display());
    register_test_class("rec", CS_DBLCLKS, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HWND top = make_top("rec", 30, 30, 200, 100);
    HWND child = make_child("rec", top, 50, 20, 60, 40);
    SetFocus(child);
    test_pump_until_idle();
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(xwin, 0u);
    log_clear();
    auto send = [&](int type, unsigned detail, int x, int y) {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xany.type = type;
        e.xany.window = xwin;
        if (type == ButtonPress || type == ButtonRelease) {
            e.xbutton.root = DefaultRootWindow(peer);
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.button = detail;
            e.xbutton.same_screen = True;
        } else {
            e.xkey.root = DefaultRootWindow(peer);
            e.xkey.keycode = detail;
            e.xkey.same_screen = True;
        }
        XSendEvent(peer, xwin, False, NoEventMask, &e);
    };
    send(ButtonPress, Button3, 55, 25);
    send(ButtonRelease, Button3, 55, 25);
    unsigned letter = XKeysymToKeycode(peer, XK_a);
    send(KeyPress, letter, 0, 0);
    send(KeyRelease, letter, 0, 0);
    unsigned esc = XKeysymToKeycode(peer, XK_Escape);
    send(KeyPress, esc, 0, 0);
    send(KeyRelease, esc, 0, 0);
    XFlush(peer);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log_filter({WM_KEYUP}).size() < 2 && std::chrono::steady_clock::now() < deadline) {
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<LoggedMessage> got;
    std::string typed;
    for (const LoggedMessage& m : message_log()) {
        if (m.msg == WM_RBUTTONDOWN || m.msg == WM_RBUTTONUP ||
            ((m.msg == WM_KEYDOWN || m.msg == WM_KEYUP) && m.wparam == VK_ESCAPE))
            got.push_back(m);
        if (m.msg == WM_CHAR)
            typed.push_back((char)m.wparam);
    }
    EXPECT_EQ(typed, "a\x1b") << "the letter's text, then Escape's";
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].msg, (UINT)WM_RBUTTONDOWN);
    EXPECT_EQ(got[0].hwnd, child);
    EXPECT_EQ(GET_X_LPARAM(got[0].lparam), 5);
    EXPECT_EQ(GET_Y_LPARAM(got[0].lparam), 5);
    EXPECT_EQ(got[1].msg, (UINT)WM_RBUTTONUP);
    EXPECT_EQ(got[2].msg, (UINT)WM_KEYDOWN);
    EXPECT_EQ(got[2].hwnd, child);
    EXPECT_EQ(got[2].wparam, (WPARAM)VK_ESCAPE);
    EXPECT_EQ(got[3].msg, (UINT)WM_KEYUP);
    EXPECT_EQ(log_filter({WM_CONTEXTMENU}).size(), 2u) << "the right click's default processing";
}

TEST_F(DisplayX11, TheActiveWindowGetsTheKeyboardOnceShown)
{
    ASSERT_TRUE(test_use_x11_display());
    register_test_class("rec", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HWND top = make_top("rec", 30, 30, 100, 100);
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(xwin, 0u);
    ::Window focus = 0;
    int revert = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (focus != xwin && std::chrono::steady_clock::now() < deadline) {
        test_pump_until_idle();
        XSync(peer, False);
        XGetInputFocus(peer, &focus, &revert);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(focus, xwin);
    EXPECT_EQ(GetActiveWindow(), top);
}

// A window manager granting full screen may first pass the window through another geometry
// (its old size at the new place) and then give it the size asked for: the last notice equals
// an earlier request of ours and must still be taken, or the window keeps the passing size
// while the screen shows the full one.
TEST_F(DisplayX11, TheWindowManagersLastWordIsTakenEvenWhenItEqualsAnEarlierRequest)
{
    ASSERT_TRUE(test_use_x11_display());
    register_test_class("rec", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HWND top = make_top("rec", 30, 30, 200, 100, WS_POPUP | WS_VISIBLE);
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(xwin, 0u);
    SetWindowPos(top, nullptr, 0, 0, 300, 200, SWP_NOZORDER);
    auto geometry_is = [&](int x, int y, int w, int h) {
        XWindowAttributes a;
        ::Window child;
        int rx = 0, ry = 0;
        XSync(peer, False);
        if (!XGetWindowAttributes(peer, xwin, &a))
            return false;
        XTranslateCoordinates(peer, xwin, DefaultRootWindow(peer), 0, 0, &rx, &ry, &child);
        return rx == x && ry == y && a.width == w && a.height == h;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!geometry_is(0, 0, 300, 200) && std::chrono::steady_clock::now() < deadline) {
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(geometry_is(0, 0, 300, 200));
    test_pump_until_idle();

    // The manager's two steps, as another client makes them: both come back as WM_SIZE.
    log_clear();
    XMoveResizeWindow(peer, xwin, 0, 0, 200, 100);
    XMoveResizeWindow(peer, xwin, 0, 0, 300, 200);
    XSync(peer, False);
    RECT r = {};
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log_filter({WM_SIZE}).size() < 2 && std::chrono::steady_clock::now() < deadline) {
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    test_pump_until_idle();
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    EXPECT_TRUE(geometry_is(0, 0, 300, 200)) << "the manager's size is not asked back";
    DestroyWindow(top);
}

TEST_F(DisplayX11, MonitorsComeFromTheServer)
{
    ASSERT_TRUE(test_use_x11_display());
    DISPLAY_DEVICEA dd;
    memset(&dd, 0, sizeof dd);
    dd.cb = sizeof dd;
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &dd, 0));
    EXPECT_TRUE(dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    DEVMODEA dm;
    memset(&dm, 0, sizeof dm);
    dm.dmSize = sizeof dm;
    ASSERT_TRUE(EnumDisplaySettingsA(dd.DeviceName, ENUM_CURRENT_SETTINGS, &dm));
    EXPECT_EQ((int)dm.dmPelsWidth, DisplayWidth(peer, DefaultScreen(peer)));
    EXPECT_EQ((int)dm.dmPelsHeight, DisplayHeight(peer, DefaultScreen(peer)));
}

// The same two steps, read in one batch behind the notices of the layer's own requests, none of
// them read yet: the stale notices are not news, the manager's steps both are, and reporting
// the first step does not ask the manager to go back to it.
TEST_F(DisplayX11, TheManagersStepsReadBehindOurOwnNoticesAreNotAskedBack)
{
    ASSERT_TRUE(test_use_x11_display());
    register_test_class("rec", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HWND top = make_top("rec", 30, 30, 200, 100, WS_POPUP | WS_VISIBLE);
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(xwin, 0u);
    SetWindowPos(top, nullptr, 0, 0, 300, 200, SWP_NOZORDER);
    // Waits on the server alone: the layer reads none of its notices before the peer's steps.
    auto server_size_is = [&](int w, int h) {
        XWindowAttributes a;
        XSync(peer, False);
        return XGetWindowAttributes(peer, xwin, &a) && a.width == w && a.height == h;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_size_is(300, 200) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(server_size_is(300, 200));

    // The peer watches every geometry the window takes from here on.
    XSelectInput(peer, xwin, StructureNotifyMask);
    log_clear();
    XMoveResizeWindow(peer, xwin, 0, 0, 200, 100);
    XMoveResizeWindow(peer, xwin, 0, 0, 300, 200);
    XSync(peer, False);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log_filter({WM_SIZE}).size() < 2 && std::chrono::steady_clock::now() < deadline) {
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    test_pump_until_idle();
    XSync(peer, False);
    RECT r = {};
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    EXPECT_EQ(log_filter({WM_SIZE}).size(), 2u);
    std::vector<std::pair<int, int>> sizes;
    XEvent e;
    while (XCheckTypedWindowEvent(peer, xwin, ConfigureNotify, &e))
        sizes.emplace_back(e.xconfigure.width, e.xconfigure.height);
    const std::vector<std::pair<int, int>> manager_only = {{200, 100}, {300, 200}};
    EXPECT_EQ(sizes, manager_only) << "the window asked for a geometry of its own";
    XSelectInput(peer, xwin, NoEventMask);
    DestroyWindow(top);
}

} // namespace

// Menus on the x11 display: a menu bar with an open popup in English and in Chinese as X shows
// them, and the application icon that the window manager is given. With QV_SCREENSHOT_DIR set,
// the screen is saved there as menus_en.png and menus_zh.png, to be looked at.
#include "window_test_support.h"

#include "platform/resources/resource_icons.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

// One language's captions: the File and View titles on the bar, the five File items (a null entry
// becomes a separator) and the name the screenshot is saved under.
struct MenuTexts {
    const char* file;
    const char* view;
    const char* items[5]; // a separator where null
    const char* shot;
};

// The & marks the keyboard mnemonic letter in the English captions; the Chinese set has none.
const MenuTexts ENGLISH = {
    "&File", "View", {"&Open File...", "Open URL...", nullptr, "&Close File", "E&xit"}, "menus_en.png"};
const MenuTexts CHINESE = {
    "文件", "屏幕控制", {"打开文件...", "打开URL...", nullptr, "关闭文件", "退出程序"}, "menus_zh.png"};

// State shared between the test body and owner_proc through g_shot: peer is the fixture's own X
// connection, texts gives the screenshot name, and highlight_found is set to 1 once the highlight
// colour is read back from X.
struct Shot {
    Display* peer;
    const MenuTexts* texts;
    int highlight_found;
};
// Set only while the keyboard part of the test runs and cleared before the Shot it points at goes
// out of scope; owner_proc dereferences it without a check on WM_APP.
Shot* g_shot = nullptr;

// Reads the whole root window into one XImage and copies it pixel by pixel into a cairo RGB24
// surface, then writes a PNG; if XGetImage fails nothing is written.
void save_screen(Display* peer, const std::string& path)
{
    int w = DisplayWidth(peer, DefaultScreen(peer)), h = DisplayHeight(peer, DefaultScreen(peer));
    XImage* img =
        XGetImage(peer, DefaultRootWindow(peer), 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!img)
        return;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // Each XGetPixel value is stored unchanged as a cairo pixel, so the PNG colours come out right
    // only when the X visual lays pixels out as 0xRRGGBB, as RGB24 does.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            *(uint32_t*)(data + (size_t)y * (size_t)stride + (size_t)x * 4) = (uint32_t)XGetPixel(img, x, y);
    // cairo must be told its buffer was written directly before the surface is encoded.
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    XDestroyImage(img);
}

// Inside the menu's loop, once the first item is highlighted: wait until X shows the highlight
// in the popup, then save the screen.
LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // WM_APP comes from the modal loop callback the test installs, so this runs while the menu
    // loop is active and the popup exists.
    if (msg == WM_APP) {
        HWND popup = test_menu_popup_window(0);
        RECT row;
        EXPECT_TRUE(test_menu_item_rect(0, 0, &row));
        ::Window xwin = (::Window)test_x11_window(popup);
        EXPECT_NE(xwin, 0u);
        RECT pr;
        GetWindowRect(popup, &pr);
        COLORREF want = GetSysColor(COLOR_MENUHILIGHT);
        // COLORREF holds 0x00BBGGRR, so the bytes are swapped into 0xRRGGBB to match the masked X
        // pixel; RGB(0x33,0x99,0xFF) is 0x00FF9933 and becomes 0x3399FF.
        unsigned long want_px =
            ((unsigned long)GetRValue(want) << 16) | ((unsigned long)GetGValue(want) << 8) | GetBValue(want);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 5 ms for up to 10 s; on timeout highlight_found stays 0 and the test's
        // expectation fails, but the screenshot is still taken.
        while (xwin && std::chrono::steady_clock::now() < deadline) {
            MSG m;
            PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE); // shows what is drawn when nothing waits
            // row and pr share one coordinate space, so the difference is the row's offset inside
            // the popup; the +1 reads one pixel inside its top-left corner rather than on its
            // edge.
            XImage* img = XGetImage(g_shot->peer, xwin, row.left - pr.left + 1, row.top - pr.top + 1, 1, 1,
                                    AllPlanes, ZPixmap);
            unsigned long px = img ? XGetPixel(img, 0, 0) & 0xffffff : 0;
            if (img)
                XDestroyImage(img);
            if (px == want_px) {
                g_shot->highlight_found = 1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (const char* dir = getenv("QV_SCREENSHOT_DIR"))
            save_screen(g_shot->peer, std::string(dir) + "/" + g_shot->texts->shot);
        // Under Windows menu keyboard rules the first Escape closes the popup and the second
        // leaves the menu bar, which lets the menu loop end.
        test_inject_key(VK_ESCAPE, 1, nullptr);
        test_inject_key(VK_ESCAPE, 1, nullptr);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

class X11Fixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // An unset or empty DISPLAY skips the test instead of failing it.
        if (!getenv("DISPLAY") || !getenv("DISPLAY")[0])
            GTEST_SKIP() << "no X server";
        // Up to 100 tries 20 ms apart, about 2 s, for an X server that is still starting.
        for (int tries = 0; tries < 100 && !peer; tries++) {
            peer = XOpenDisplay(nullptr);
            if (!peer)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!peer)
            GTEST_SKIP() << "no X server answers";
        ASSERT_TRUE(test_use_x11_display());
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, hence the null check on peer; clearing the callback and
        // going back to the memory display keeps this test's state out of the tests that follow.
        test_set_modal_loop_callback(nullptr, nullptr);
        if (peer)
            XCloseDisplay(peer);
        test_use_memory_display();
    }
    Display* peer = nullptr;
};

// Runs once per language; MenuX11Focus reuses the same fixture without a parameter.
class MenuX11 : public X11Fixture, public ::testing::WithParamInterface<const MenuTexts*>
{
};
using MenuX11Focus = X11Fixture;

TEST_P(MenuX11, ABarWithAnOpenPopupAndTheApplicationIcon)
{
    const MenuTexts* t = GetParam();
    // The application icon: a 32 x 32 blue square, the class icon of the main window.
    std::vector<uint32_t> blue(32 * 32, 0xFF2060C0u);
    // Resource 100 is what the class icon below loads.
    ASSERT_TRUE(resource_icon_add(100, 32, 32, blue.data()));
    WNDCLASSA wc = {};
    wc.lpfnWndProc = owner_proc;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(100));
    wc.lpszClassName = "Qv Media Player";
    RegisterClassA(&wc);

    HMENU file = CreatePopupMenu();
    // Every string item gets command 1; the commands are not used here.
    for (const char* item : t->items)
        AppendMenuA(file, item ? MF_STRING : MF_SEPARATOR, 1, item);
    // By position before the insert: 1 is Open URL (checked), 3 is Close File (greyed); inserting
    // Playback at 2 then moves the separator to 3 and Close File to 4.
    CheckMenuItem(file, 1, MF_BYPOSITION | MF_CHECKED);
    EnableMenuItem(file, 3, MF_BYPOSITION | MF_GRAYED);
    HMENU sub = CreatePopupMenu();
    AppendMenuA(sub, MF_STRING, 2, "x");
    InsertMenuA(file, 2, MF_BYPOSITION | MF_POPUP, (UINT_PTR)sub, t == &CHINESE ? "回放" : "Playback");
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)file, t->file);
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)CreatePopupMenu(), t->view);
    HWND main = CreateWindowExA(0, "Qv Media Player", "Qv Media Player", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20,
                                20, 480, 300, nullptr, bar, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    // The window must be shown and its properties set before X is asked for them.
    test_pump_until_idle();

    // The window manager's icon is the class icon.
    ::Window xmain = (::Window)test_x11_window(main);
    ASSERT_NE(xmain, 0u);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    // _NET_WM_ICON holds width, height, then pixels; offset and length count 32-bit units, so 4
    // reads the two sizes and the first pixels.
    XGetWindowProperty(peer, xmain, XInternAtom(peer, "_NET_WM_ICON", False), 0, 4, False, XA_CARDINAL, &type,
                       &format, &count, &after, &data);
    ASSERT_NE(data, nullptr);
    ASSERT_GE(count, 3u);
    // Xlib hands format-32 data back as an array of C long, hence the unsigned long reads and the
    // 0xffffffff mask where long is 64 bits.
    EXPECT_EQ(((unsigned long*)data)[0], 32u);
    EXPECT_EQ(((unsigned long*)data)[1], 32u);
    EXPECT_EQ(((unsigned long*)data)[2] & 0xffffffff, 0xFF2060C0u);
    XFree(data);

    // Open File from the keyboard with its first item highlighted, and look at it from X.
    Shot shot = {peer, t, 0};
    g_shot = &shot;
    // The callback posts WM_APP to the window passed as its last argument, main, so owner_proc
    // handles it from inside the menu loop.
    test_set_modal_loop_callback([](HWND, void* owner) { PostMessageA((HWND)owner, WM_APP, 0, 0); }, main);
    test_inject_key(VK_F10, 1, nullptr);
    test_inject_key(VK_F10, 0, nullptr);
    test_inject_key(VK_DOWN, 1, nullptr);
    test_pump_until_idle();
    EXPECT_TRUE(shot.highlight_found) << "X shows the highlighted row";
    g_shot = nullptr;
    DestroyWindow(main);
    DestroyMenu(bar);
}

// Set by watchdog_proc only if the menu is still open when the 10 s timer fires.
int g_watchdog_fired = 0;

LRESULT watchdog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // The timer ends a menu that failed to close, so a failure shows as a false expectation
    // instead of a hang.
    if (msg == WM_TIMER) {
        g_watchdog_fired = 1;
        KillTimer(hwnd, 1);
        test_inject_key(VK_ESCAPE, 1, nullptr);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(MenuX11Focus, AnotherProgramTakingTheKeyboardClosesTheMenu)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = watchdog_proc;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = "watched";
    RegisterClassA(&wc);
    HWND main = CreateWindowExA(0, "watched", "w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    ::Window xmain = (::Window)test_x11_window(main);
    ASSERT_NE(xmain, 0u);
    // Wait until X gives the window the keyboard.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ::Window focus = 0;
    int revert;
    // Pumps and asks X for the focus every 5 ms for up to 10 s.
    while (focus != xmain && std::chrono::steady_clock::now() < deadline) {
        test_pump_until_idle();
        XGetInputFocus(peer, &focus, &revert);
        if (focus != xmain)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(focus, xmain);

    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, 1, "One");
    g_watchdog_fired = 0;
    SetTimer(main, 1, 10000, nullptr);
    // Through the fixture's own connection the focus is moved to the root window, as another
    // program taking the keyboard would; XFlush sends the request at once, since nothing else
    // would flush it while the menu loop runs.
    test_set_modal_loop_callback(
        [](HWND, void* peer) {
            Display* d = (Display*)peer;
            XSetInputFocus(d, DefaultRootWindow(d), RevertToNone, CurrentTime);
            XFlush(d);
        },
        peer);
    // TrackPopupMenu returns only once its loop ends; if that happens before the 10 s timer,
    // losing the focus closed the menu.
    ASSERT_TRUE(TrackPopupMenu(popup, 0, 60, 60, 0, main, nullptr));
    EXPECT_FALSE(g_watchdog_fired) << "the menu closed when the focus went";
    DestroyMenu(popup);
    DestroyWindow(main);
}

// Test names are built from the address of the parameter because gtest accepts only alphanumeric
// names, which the captions are not.
INSTANTIATE_TEST_SUITE_P(Languages, MenuX11, ::testing::Values(&ENGLISH, &CHINESE),
                         [](const ::testing::TestParamInfo<const MenuTexts*>& info) {
                             return std::string(info.param == &ENGLISH ? "English" : "Chinese");
                         });

} // namespace

// Icons from registered pixel data and the display's cursors.
#include "platform/resources/resource_icons.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(Icons, LoadScaleDrawAndDestroy)
{
    // The memory display lets test_pixel read back what was drawn.
    test_use_memory_display();
    // A 16 x 16 opaque red icon with a transparent left half, and a 32 x 32 blue one.
    std::vector<uint32_t> small(16 * 16), big(32 * 32, 0xFF0000FFu);
    // x below 8 gives fully transparent pixels, the rest opaque red, so pixel (2,8) is transparent
    // and (12,8) red.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            small[(size_t)y * 16 + x] = x < 8 ? 0x00000000u : 0xFFFF0000u;
    // Both sizes go under id 200 as one icon; a zero width is refused.
    ASSERT_TRUE(resource_icon_add(200, 16, 16, small.data()));
    ASSERT_TRUE(resource_icon_add(200, 32, 32, big.data()));
    EXPECT_FALSE(resource_icon_add(201, 0, 16, small.data()));

    HICON shared = LoadIconA(nullptr, MAKEINTRESOURCEA(200));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(200)), shared) << "LoadIconA shares its icons";
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(999)), nullptr) << "no such resource";
    EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
    // Without LR_SHARED LoadImageA makes a new handle, distinct from the shared one.
    HICON own = (HICON)LoadImageA(nullptr, MAKEINTRESOURCEA(200), IMAGE_ICON, 16, 16, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);

    register_test_class("white", 0, (HBRUSH)GetStockObject(WHITE_BRUSH));
    HWND top = make_top("white", 0, 0, 100, 50);
    test_pump_until_idle();
    HDC dc = GetDC(top);
    EXPECT_TRUE(DrawIconEx(dc, 0, 0, own, 16, 16, 0, nullptr, DI_NORMAL));
    // Size 0,0 draws at the icon's loaded size; pixel (60,10) is (10,10) inside it, red in the 16
    // x 16 image but blue in the 32 x 32 one, so blue shows which image the load picked.
    EXPECT_TRUE(DrawIconEx(dc, 50, 0, shared, 0, 0, 0, nullptr, DI_NORMAL));
    ReleaseDC(top, dc);
    EXPECT_EQ(test_pixel(top, 2, 8), RGB(255, 255, 255)) << "transparent pixels leave the background";
    EXPECT_EQ(test_pixel(top, 12, 8), RGB(255, 0, 0));
    EXPECT_EQ(test_pixel(top, 60, 10), RGB(0, 0, 255)) << "the 32 x 32 image serves the 32 x 32 load";

    EXPECT_TRUE(DestroyIcon(own));
    // The first DestroyIcon freed own, so a second call and drawing it both fail.
    EXPECT_FALSE(DestroyIcon(own)) << "dead";
    EXPECT_TRUE(DestroyIcon(shared));
    dc = GetDC(top);
    EXPECT_TRUE(DrawIcon(dc, 0, 0, shared)) << "a shared icon outlives DestroyIcon";
    EXPECT_FALSE(DrawIcon(dc, 0, 0, own));
    ReleaseDC(top, dc);

    // Cursors are shared as well: loading IDC_HAND again returns the same handle.
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
    EXPECT_NE(arrow, nullptr);
    EXPECT_NE(hand, nullptr);
    EXPECT_NE(arrow, hand);
    EXPECT_EQ(LoadCursorA(nullptr, IDC_HAND), hand);
}

} // namespace

namespace
{

LRESULT hand_parent_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // Takes over the pointer shape over its child with identifier 2.
    if (msg == WM_SETCURSOR && GetDlgCtrlID((HWND)wparam) == 2) {
        SetCursor(LoadCursorA(nullptr, IDC_HAND));
        return TRUE;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST(Cursors, ClassCursorUnlessAParentSetsTheShape)
{
    test_use_memory_display();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = hand_parent_proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "parent";
    RegisterClassA(&wc);
    WNDCLASSA ibeam = {};
    ibeam.lpfnWndProc = DefWindowProcA;
    ibeam.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
    ibeam.lpszClassName = "ibeam";
    RegisterClassA(&ibeam);
    HWND top = CreateWindowExA(0, "parent", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    // Child 1 covers x 0 to 20 and child 2 covers x 50 to 70; (5,50) is over the parent alone.
    CreateWindowExA(0, "ibeam", "", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, top, (HMENU)1, nullptr, nullptr);
    CreateWindowExA(0, "ibeam", "", WS_CHILD | WS_VISIBLE, 50, 0, 20, 20, top, (HMENU)2, nullptr, nullptr);
    test_inject_mouse_move(5, 5);
    // From these expectations the shape code is 2 for the I-beam, 1 for the hand and 0 for the
    // arrow.
    EXPECT_EQ(test_cursor_shape(top), 2) << "the child's class cursor";
    test_inject_mouse_move(55, 5);
    EXPECT_EQ(test_cursor_shape(top), 1) << "the parent chose the hand";
    test_inject_mouse_move(5, 50);
    EXPECT_EQ(test_cursor_shape(top), 0);
    test_pump_until_idle();
}

} // namespace

namespace
{

TEST(Icons, TheApplicationIconIsTheMainWindowsIconAndToolbarIconsLoadAtTheirOwnSize)
{
    test_use_memory_display();
    // The application icon group (a 32 and a 48 pixel image) and a 16 x 16 toolbar icon.
    std::vector<uint32_t> app32(32 * 32, 0xFF2060C0u), app48(48 * 48, 0xFF2060C0u),
        pause(16 * 16, 0xFF000000u);
    // Id 100 holds a 32 and a 48 pixel image, id 136 a single 16 x 16 one.
    ASSERT_TRUE(resource_icon_add(100, 32, 32, app32.data()));
    ASSERT_TRUE(resource_icon_add(100, 48, 48, app48.data()));
    ASSERT_TRUE(resource_icon_add(136, 16, 16, pause.data()));

    HICON app = LoadIconA(nullptr, MAKEINTRESOURCEA(100));
    ASSERT_NE(app, nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hIcon = app;
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = "Qv Media Player";
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND main = CreateWindowExA(0, "Qv Media Player", "Qv Media Player", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    // The window was given no icon of its own, so WM_GETICON must report the class icon.
    EXPECT_EQ((HICON)SendMessageA(main, WM_GETICON, ICON_BIG, 0), app) << "the class icon is the window's";
    WNDCLASSA info = {};
    ASSERT_TRUE(GetClassInfoA(nullptr, "Qv Media Player", &info));
    EXPECT_EQ(info.hIcon, app);

    // The toolbar loads its icons at their own size (no size given, default colours).
    HICON own = (HICON)LoadImageA(nullptr, MAKEINTRESOURCEA(136), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR);
    ASSERT_NE(own, nullptr);
    test_pump_until_idle();
    HDC dc = GetDC(main);
    EXPECT_TRUE(DrawIconEx(dc, 0, 0, own, 0, 0, 0, nullptr, DI_NORMAL));
    ReleaseDC(main, dc);
    EXPECT_EQ(test_pixel(main, 15, 15), RGB(0, 0, 0));
    EXPECT_EQ(test_pixel(main, 16, 16), RGB(255, 255, 255)) << "16 x 16, as the resource is";
    EXPECT_TRUE(DestroyIcon(own));
    // Id 137 was never added.
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(137), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR), nullptr)
        << "a missing icon";
    DestroyWindow(main);
}

} // namespace

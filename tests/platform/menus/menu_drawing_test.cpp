// What the menus draw, read back from the memory display: the menu bar strip with its mnemonic
// underlines and its highlighted title, and popups with highlight, check marks, grayed text,
// separators and submenu arrows.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{

const int BAR = 20; // GetSystemMetrics(SM_CYMENU)

std::vector<uint32_t> read(HWND hwnd, RECT r)
{
    std::vector<uint32_t> px((size_t)(r.right - r.left) * (size_t)(r.bottom - r.top));
    test_read_pixels(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, px.data());
    return px;
}

uint32_t bgrx(COLORREF c)
{
    return ((uint32_t)GetRValue(c) << 16) | ((uint32_t)GetGValue(c) << 8) | GetBValue(c);
}

int darkest(const std::vector<uint32_t>& px)
{
    int best = 255;
    for (uint32_t p : px)
        best = std::min(best, (int)std::max({(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff}));
    return best;
}

HWND window_with_bar(HMENU bar, int y)
{
    return CreateWindowExA(0, "plain", "w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, y, 300, 100, nullptr, bar,
                           nullptr, nullptr);
}

TEST(MenuDrawing, TheBarDrawsMnemonicsAsUnderlinesNotAsAmpersands)
{
    test_use_memory_display();
    register_test_class("plain", 0, (HBRUSH)GetStockObject(WHITE_BRUSH));
    HMENU marked = CreateMenu(), plain = CreateMenu();
    AppendMenuA(marked, MF_POPUP, (UINT_PTR)CreatePopupMenu(), "&File");
    AppendMenuA(marked, MF_POPUP | MF_GRAYED, (UINT_PTR)CreatePopupMenu(), "View");
    AppendMenuA(plain, MF_POPUP, (UINT_PTR)CreatePopupMenu(), "File");
    AppendMenuA(plain, MF_POPUP | MF_GRAYED, (UINT_PTR)CreatePopupMenu(), "View");
    HWND a = window_with_bar(marked, 0), b = window_with_bar(plain, 200);
    test_pump_until_idle();

    RECT strip = {0, -BAR, 300, 0};
    std::vector<uint32_t> pa = read(a, strip), pb = read(b, strip);
    EXPECT_EQ(pa[0], bgrx(GetSysColor(COLOR_MENUBAR)));
    std::vector<int> rows;
    int differing = 0;
    for (int y = 0; y < BAR; y++)
        for (int x = 0; x < 300; x++)
            if (pa[(size_t)y * 300 + x] != pb[(size_t)y * 300 + x]) {
                differing++;
                if (std::find(rows.begin(), rows.end(), y) == rows.end())
                    rows.push_back(y);
            }
    // The same text, and one underline under the F: a single row of a few pixels differs.
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_GE(differing, 4);
    EXPECT_LE(differing, 14);
    EXPECT_LT(darkest(std::vector<uint32_t>(pa.begin(), pa.begin() + 300 * BAR)), 60) << "text is drawn";

    // The grayed title is drawn in the gray text colour: nothing darker.
    RECT view_title;
    ASSERT_TRUE(test_menu_bar_item_rect(a, 1, &view_title));
    std::vector<uint32_t> gray = read(a, RECT{view_title.left, -BAR, view_title.right, 0});
    EXPECT_GE(darkest(gray), (int)GetRValue(GetSysColor(COLOR_GRAYTEXT)) - 2);
    EXPECT_LT(darkest(gray), 200) << "but drawn";
    DestroyMenu(marked);
    DestroyMenu(plain);
}

TEST(MenuDrawing, PopupsShowHighlightChecksGrayedTextSeparatorsAndArrows)
{
    test_use_memory_display();
    register_test_class("plain", 0, (HBRUSH)GetStockObject(WHITE_BRUSH));
    HWND owner = make_top("plain", 0, 0, 400, 300, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING | MF_CHECKED, 1, "Keep Aspect Ratio");
    AppendMenuA(popup, MF_STRING, 2, "Full Screen");
    AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(popup, MF_STRING | MF_GRAYED, 3, "Media Information...");
    AppendMenuA(popup, MF_POPUP, (UINT_PTR)CreatePopupMenu(), "Playback");
    test_pump_until_idle();

    // The checks run inside the menu's loop, once the keys before them are handled.
    struct Local {
        static LRESULT proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
        {
            if (msg == WM_APP) {
                HWND p = test_menu_popup_window(0);
                std::vector<RECT> rows(5);
                for (int i = 0; i < 5; i++) {
                    RECT s;
                    EXPECT_TRUE(test_menu_item_rect(0, i, &s));
                    RECT w;
                    GetWindowRect(p, &w);
                    rows[(size_t)i] =
                        RECT{s.left - w.left, s.top - w.top, s.right - w.left, s.bottom - w.top};
                }
                EXPECT_EQ(test_menu_hot_item(0), 1);
                // The highlighted row's edge.
                EXPECT_EQ(test_pixel(p, rows[1].left + 1, rows[1].top + 1), GetSysColor(COLOR_MENUHILIGHT));
                EXPECT_EQ(test_pixel(p, rows[0].left + 1, rows[0].top + 1), GetSysColor(COLOR_MENU));
                // The check mark: dark pixels in the check column of the checked row only.
                auto column = [&](int row, int x0, int x1) {
                    return read(p, RECT{rows[(size_t)row].left + x0, rows[(size_t)row].top,
                                        rows[(size_t)row].left + x1, rows[(size_t)row].bottom});
                };
                EXPECT_LT(darkest(column(0, 0, 20)), 60) << "checked";
                EXPECT_GT(darkest(column(3, 0, 20)), 200) << "not checked";
                // Grayed text is never darker than the gray text colour; plain text is black.
                EXPECT_GE(darkest(column(3, 22, 150)), (int)GetRValue(GetSysColor(COLOR_GRAYTEXT)) - 2);
                EXPECT_LT(darkest(column(0, 22, 150)), 60);
                // The separator's line across the middle of its row.
                int mid = (rows[2].top + rows[2].bottom) / 2;
                EXPECT_EQ(test_pixel(p, rows[2].left + 10, mid - 1), GetSysColor(COLOR_BTNSHADOW));
                // The submenu arrow at the right end of its row, only there.
                int width = rows[4].right - rows[4].left;
                EXPECT_LT(darkest(column(4, width - 20, width)), 60);
                EXPECT_GT(darkest(column(0, width - 20, width)), 200);
                test_inject_key(VK_ESCAPE, 1, nullptr);
                return 0;
            }
            return DefWindowProcA(hwnd, msg, wparam, lparam);
        }
    };
    SetWindowLongPtrA(owner, GWLP_WNDPROC, (LONG_PTR)Local::proc);
    test_set_modal_loop_callback(
        [](HWND, void* user) {
            test_inject_key(VK_DOWN, 1, nullptr); // the second row
            test_inject_key(VK_DOWN, 1, nullptr);
            PostMessageA((HWND)user, WM_APP, 0, 0);
        },
        owner);
    ASSERT_TRUE(TrackPopupMenu(popup, 0, 50, 50, 0, owner, nullptr));
    test_set_modal_loop_callback(nullptr, nullptr);
    DestroyMenu(popup);
}

TEST(MenuDrawing, ChineseMenuTextsHaveEveryGlyph)
{
    for (const char* text : {"文件", "屏幕控制", "音频", "字幕", "工具", "播放", "帮助", "打开文件...",
                             "播放蓝光DVD", "保持宽高比", "循环播放列表", "媒体信息..."})
        EXPECT_EQ(test_text_missing_glyphs(nullptr, text), 0) << text;
}

} // namespace

namespace
{

COLORREF g_title_while_open = 0;
HWND g_top = nullptr;

TEST(MenuDrawing, TheBarHighlightsItsTrackedTitleUntilTheMenuCloses)
{
    test_use_memory_display();
    register_test_class("plain", 0, (HBRUSH)GetStockObject(WHITE_BRUSH));
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)CreatePopupMenu(), "&File");
    AppendMenuA(bar, MF_POPUP, (UINT_PTR)CreatePopupMenu(), "&View");
    HWND top = window_with_bar(bar, 0);
    g_top = top;
    test_pump_until_idle();
    RECT title;
    ASSERT_TRUE(test_menu_bar_item_rect(top, 1, &title));
    EXPECT_EQ(test_pixel(top, title.left + 1, -BAR + 1), GetSysColor(COLOR_MENUBAR));
    test_set_modal_loop_callback(
        [](HWND, void*) {
            RECT t;
            if (test_menu_bar_item_rect(g_top, 1, &t))
                g_title_while_open = test_pixel(g_top, t.left + 1, -BAR + 1);
            test_inject_key(VK_ESCAPE, 1, nullptr); // closes the popup
            test_inject_key(VK_ESCAPE, 1, nullptr); // leaves the bar
        },
        nullptr);
    // Alt and V: View is highlighted with its popup open.
    test_inject_key(VK_LMENU, 1, nullptr);
    test_inject_key('V', 1, nullptr);
    test_inject_key('V', 0, nullptr);
    test_inject_key(VK_LMENU, 0, nullptr);
    test_pump_until_idle();
    test_set_modal_loop_callback(nullptr, nullptr);
    EXPECT_EQ(g_title_while_open, GetSysColor(COLOR_MENUHILIGHT));
    EXPECT_EQ(test_pixel(top, title.left + 1, -BAR + 1), GetSysColor(COLOR_MENUBAR)) << "plain again";
    DestroyWindow(top);
    DestroyMenu(bar);
}

} // namespace

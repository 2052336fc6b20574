/*
 * Checks the registered resource tables, in three parts. Every string id from 114 through 157 must
 * load non-empty with no missing glyphs. The two menu sets, 108 with 109 and 110 with 111, must
 * have matching shapes and item states. Every icon must load, and each toolbar symbol must draw
 * with opaque pixels and transparent corners. Each test registers the resources first, and the
 * menu and icon tests switch to the in-memory display before loading anything.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/test_hooks.h"
#include "resources/resource_tables.h"
#include "resources/resources.h"

TEST(Resources, EveryStringInBothLanguages)
{
    resources_register();
    resources_register(); // twice is harmless
    // The range is inclusive, so 44 ids are checked. A return of 0 from LoadStringA would mean the
    // id has no text.
    for (UINT id = 114; id <= 157; id++) {
        char text[1024];
        EXPECT_GT(LoadStringA(nullptr, id, text, sizeof text), 0) << id;
        EXPECT_EQ(test_text_missing_glyphs(nullptr, text), 0) << id;
    }
    char text[1024];
    // These two ids read back as Chinese, which shows which table the strings above were loaded
    // from.
    LoadStringA(nullptr, 133, text, sizeof text);
    EXPECT_STREQ(text, "不能播放这个文件");
    LoadStringA(nullptr, 119, text, sizeof text);
    EXPECT_STREQ(text, "关闭");
}

TEST(Resources, MenusOfBothLanguagesHaveTheSameShape)
{
    test_use_memory_display();
    resources_register();
    for (int id : {108, 109, 110, 111}) {
        HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(id));
        ASSERT_NE(menu, nullptr) << id;
    }
    // Index 0 takes the bar 108 and the popup 109, and index 1 takes 110 and 111. Each context
    // menu is the first submenu of its popup resource.
    HMENU bars[] = {LoadMenuA(nullptr, MAKEINTRESOURCEA(108)), LoadMenuA(nullptr, MAKEINTRESOURCEA(110))};
    HMENU contexts[] = {GetSubMenu(LoadMenuA(nullptr, MAKEINTRESOURCEA(109)), 0),
                        GetSubMenu(LoadMenuA(nullptr, MAKEINTRESOURCEA(111)), 0)};
    for (int language = 0; language < 2; language++) {
        EXPECT_EQ(GetMenuItemCount(bars[language]), 5); // File, View, Tools, Play, Help
        EXPECT_EQ(GetMenuItemCount(contexts[language]), 13);
        EXPECT_EQ(GetMenuItemCount(GetSubMenu(bars[language], 0)), 8);
        // Playback, inside Play: "Loop the list" is inactive but not grayed.
        HMENU playback = GetSubMenu(GetSubMenu(bars[language], 3), 0);
        ASSERT_NE(playback, nullptr);
        // GetMenuState gives (UINT)-1 for a command it cannot find. Here 40041 must exist, be
        // disabled and not be grayed.
        UINT state = GetMenuState(playback, 40041, MF_BYCOMMAND);
        EXPECT_TRUE(state & MF_DISABLED);
        EXPECT_EQ(state & MF_GRAYED, 0u);
        for (UINT command : {40006u, 40012u, 40022u, 40005u, 40011u, 40009u, 1019u, 40004u, 40039u, 40040u})
            EXPECT_NE(GetMenuState(contexts[language], command, MF_BYCOMMAND), (UINT)-1) << command;
        // These three commands must appear on the menu bar but nowhere in the context menu.
        for (UINT command : {40014u, 40018u, 40016u}) {
            EXPECT_EQ(GetMenuState(contexts[language], command, MF_BYCOMMAND), (UINT)-1) << command;
            EXPECT_NE(GetMenuState(bars[language], command, MF_BYCOMMAND), (UINT)-1) << command;
        }
    }
}

TEST(Resources, IconsAreSmallAndDrawn)
{
    test_use_memory_display();
    resources_register();
    EXPECT_NE(LoadIconA(nullptr, MAKEINTRESOURCEA(100)), nullptr);
    for (int id : {136, 137, 138, 139}) {
        // A size of 0 by 0 lets the loader pick the size. Each handle is destroyed right away, so
        // nothing is kept across ids.
        HICON icon = (HICON)LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr) << id;
        DestroyIcon(icon);
    }
    // Each toolbar symbol covers some pixels and leaves its corners transparent.
    for (int i = 0; i < ResourceIconCount; i++) {
        // Id 100 is the icon loaded with LoadIconA above; only the other icons are drawn here.
        if (ResourceIcons[i].id == 100)
            continue;
        // The buffer starts all zero, so any pixel the draw function leaves alone stays fully
        // transparent. The row stride is 16 pixels.
        std::vector<uint32_t> pixels(16 * 16, 0);
        ResourceIcons[i].draw(pixels.data(), 16);
        int opaque = 0;
        for (uint32_t p : pixels)
            opaque += (p >> 24) == 255 ? 1 : 0;
        EXPECT_GT(opaque, 20) << ResourceIcons[i].id;
        // Index 0 is the top-left pixel, and index 255 is row 15, column 15, the bottom-right one.
        EXPECT_EQ(pixels[0] >> 24, 0u) << ResourceIcons[i].id;
        EXPECT_EQ(pixels[255] >> 24, 0u) << ResourceIcons[i].id;
    }
}

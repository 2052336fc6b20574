// Menu resources: registered tables built into menus by LoadMenuA.
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Reads the label at a position through a 128-byte buffer, which is enough for every label these
// tests compare.
std::string item_text(HMENU menu, UINT pos)
{
    char buffer[128];
    GetMenuStringA(menu, pos, buffer, sizeof buffer, MF_BYPOSITION);
    return buffer;
}

TEST(MenuResources, LoadMenuBuildsNestedPopupsWithTheirStates)
{
    // The first field is the depth. Rows at depth 0 go on the bar, and each MF_POPUP row takes the
    // rows after it, one depth deeper, until a shallower row returns. So "Playback" holds the two
    // depth-2 rows, and "After the popup" lands back in Play, which gives Play 2 items and the bar
    // 3.
    static const ResourceMenuItem bar[] = {
        {0, MF_POPUP, 0, "&File"},
        {1, MF_STRING, 40006, "&Open File..."},
        {1, MF_SEPARATOR, 0, nullptr},
        {1, MF_STRING | MF_GRAYED, 40005, "&Close File"},
        {0, MF_POPUP, 0, "Play"},
        {1, MF_POPUP, 0, "Playback"},
        {2, MF_STRING | MF_CHECKED, 40039, "No loop"},
        {2, MF_STRING | MF_DISABLED, 40041, "Loop the list"},
        {1, MF_STRING, 40040, "After the popup"},
        {0, MF_POPUP, 0, "帮助"},
        {1, MF_STRING, 40016, "关于..."},
    };
    // The count comes from the array size, 11 rows, registered under the numeric id 108.
    ASSERT_TRUE(resource_menu_add(108, bar, (int)(sizeof bar / sizeof bar[0])));

    HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(108));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(item_text(menu, 0), "&File");
    EXPECT_EQ(item_text(menu, 2), "帮助");

    HMENU file = GetSubMenu(menu, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(GetMenuItemID(file, 0), 40006u);
    // The mask keeps only the separator bit, because the state may carry other flags as well.
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR, (UINT)MF_SEPARATOR);
    // A MF_BYCOMMAND lookup on the bar reaches 40005 inside File, so the search descends into
    // popups, and the state returned is exactly MF_GRAYED.
    EXPECT_EQ(GetMenuState(menu, 40005, MF_BYCOMMAND), (UINT)MF_GRAYED) << "found through the popup";

    HMENU play = GetSubMenu(menu, 1);
    ASSERT_EQ(GetMenuItemCount(play), 2);
    HMENU playback = GetSubMenu(play, 0);
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(GetMenuItemCount(playback), 2);
    EXPECT_EQ(GetMenuState(menu, 40039, MF_BYCOMMAND), (UINT)MF_CHECKED);
    EXPECT_EQ(GetMenuState(menu, 40041, MF_BYCOMMAND), (UINT)MF_DISABLED);
    EXPECT_EQ(GetMenuItemID(play, 1), 40040u) << "the item after a nested popup returns to its depth";
    EXPECT_EQ(item_text(GetSubMenu(menu, 2), 0), "关于...");

    // Each load is a menu of its own.
    HMENU second = LoadMenuA(nullptr, MAKEINTRESOURCEA(108));
    ASSERT_NE(second, nullptr);
    // A second load builds new handles for the bar and for every popup, so destroying one menu
    // leaves the other whole.
    EXPECT_NE(second, menu);
    EXPECT_NE(GetSubMenu(second, 0), file);
    EXPECT_TRUE(DestroyMenu(second));
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(file)) << "destroying a menu destroys its popups";
    EXPECT_FALSE(IsMenu(playback));
}

TEST(MenuResources, MalformedTablesAndUnknownIdsAreRefused)
{
    // Three tables are refused: too_deep nests under a plain string rather than a popup, negative
    // has a depth below 0, and skips jumps from depth 0 to depth 2.
    static const ResourceMenuItem too_deep[] = {{0, MF_STRING, 1, "a"}, {1, MF_STRING, 2, "b"}};
    static const ResourceMenuItem negative[] = {{-1, MF_STRING, 1, "a"}};
    static const ResourceMenuItem skips[] = {{0, MF_POPUP, 0, "a"}, {2, MF_STRING, 2, "b"}};
    EXPECT_FALSE(resource_menu_add(500, too_deep, 2)) << "an item below a plain item";
    EXPECT_FALSE(resource_menu_add(501, negative, 1));
    EXPECT_FALSE(resource_menu_add(502, skips, 2));
    // A null table and a zero count are refused too, and a refused id such as 500 stays
    // unloadable.
    EXPECT_FALSE(resource_menu_add(503, nullptr, 2));
    EXPECT_FALSE(resource_menu_add(504, skips, 0));
    EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(500)), nullptr);
    EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(7777)), nullptr);
    EXPECT_EQ(LoadMenuA(nullptr, "NAMED"), nullptr) << "only numbered resources";

    // An empty popup at the end is fine: it opens nothing yet.
    static const ResourceMenuItem empty_popup[] = {{0, MF_POPUP, 0, "_t"}};
    ASSERT_TRUE(resource_menu_add(505, empty_popup, 1));
    HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(505));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), 0);
    DestroyMenu(menu);
}

} // namespace

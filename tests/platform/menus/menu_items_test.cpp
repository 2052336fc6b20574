// Menus and their items: states, texts, popups shared by two menus, lookups by command through
// nested popups, and dead or bad handles and arguments.
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Reads an item's text into a 128-byte buffer, by command or by position according to flags.
// Longer texts come back cut to fit, as the long-text test shows.
std::string text_at(HMENU menu, UINT item, UINT flags)
{
    char buffer[128];
    GetMenuStringA(menu, item, buffer, sizeof buffer, flags);
    return buffer;
}

// Looks the item up by command. It returns 0xFFFFFFFF when the lookup fails, the same failure
// value GetMenuState gives, so a missing item never looks like a real state.
UINT state_of(HMENU menu, UINT id)
{
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    if (!GetMenuItemInfoA(menu, id, FALSE, &info))
        return 0xFFFFFFFFu;
    return info.fState;
}

// Sets fState as a whole through MIIM_STATE instead of OR-ing bits in. by_position chooses whether
// item is a position or a command.
BOOL set_state(HMENU menu, UINT item, BOOL by_position, UINT state)
{
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    info.fState = state;
    return SetMenuItemInfoA(menu, item, by_position, &info);
}

TEST(MenuItems, StatesByCommandAndByPosition)
{
    HMENU popup = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuA(popup, MF_STRING, 40011, "Keep Aspect Ratio"));
    ASSERT_TRUE(AppendMenuA(popup, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuA(popup, MF_STRING | MF_GRAYED, 40005, "&Close File"));
    ASSERT_TRUE(AppendMenuA(popup, MF_STRING | MF_DISABLED, 40041, "Loop the list"));
    ASSERT_EQ(GetMenuItemCount(popup), 4);

    // A plain string item reports MF_ENABLED, which is zero, with no other bits set.
    EXPECT_EQ(GetMenuState(popup, 40011, MF_BYCOMMAND), (UINT)MF_ENABLED);
    // The separator is found by its position, 1, because its command is 0.
    EXPECT_EQ(GetMenuState(popup, 1, MF_BYPOSITION), (UINT)MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(popup, 40005, MF_BYCOMMAND), (UINT)MF_GRAYED);
    // MF_DISABLED and MF_GRAYED are different bits. An item appended with MF_DISABLED reports only
    // that bit.
    EXPECT_EQ(GetMenuState(popup, 40041, MF_BYCOMMAND), (UINT)MF_DISABLED) << "disabled, not grayed";
    EXPECT_EQ(GetMenuState(popup, 12345, MF_BYCOMMAND), 0xFFFFFFFFu);
    // Position 4 is one past the last of the four items, so GetMenuState fails.
    EXPECT_EQ(GetMenuState(popup, 4, MF_BYPOSITION), 0xFFFFFFFFu);

    // The whole state is replaced: checked, then grayed alone, then plain.
    EXPECT_TRUE(set_state(popup, 40011, FALSE, MFS_CHECKED));
    // Both reading paths agree on the check bit.
    EXPECT_EQ(state_of(popup, 40011), (UINT)MFS_CHECKED);
    EXPECT_EQ(GetMenuState(popup, 0, MF_BYPOSITION), (UINT)MF_CHECKED);
    EXPECT_TRUE(set_state(popup, 40011, FALSE, MFS_GRAYED));
    EXPECT_EQ(state_of(popup, 40011), (UINT)MFS_GRAYED) << "the check went with the old state";
    // By position, index 2 is "&Close File" (40005). Clearing its state removes the grayed bit it
    // was created with.
    EXPECT_TRUE(set_state(popup, 2, TRUE, 0));
    EXPECT_EQ(GetMenuState(popup, 40005, MF_BYCOMMAND), (UINT)MF_ENABLED) << "by position";
    // Command 99 and position 9 do not exist, so both calls fail.
    EXPECT_FALSE(set_state(popup, 99, FALSE, MFS_CHECKED));
    EXPECT_FALSE(set_state(popup, 9, TRUE, MFS_CHECKED));

    // CheckMenuItem and EnableMenuItem give the previous state and touch only their bits.
    EXPECT_EQ(CheckMenuItem(popup, 40005, MF_BYCOMMAND | MF_CHECKED), (DWORD)MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(popup, 2, MF_BYPOSITION | MF_CHECKED), (DWORD)MF_CHECKED);
    EXPECT_EQ(EnableMenuItem(popup, 40005, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    // The grayed bit from EnableMenuItem and the check from CheckMenuItem sit side by side, and
    // neither call cleared the other's bit.
    EXPECT_EQ(GetMenuState(popup, 40005, MF_BYCOMMAND), (UINT)(MF_GRAYED | MF_CHECKED));
    EXPECT_EQ(EnableMenuItem(popup, 40005, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(CheckMenuItem(popup, 777, MF_BYCOMMAND | MF_CHECKED), 0xFFFFFFFFu);
    // For an unknown command, CheckMenuItem returns 0xFFFFFFFF and EnableMenuItem returns -1.
    EXPECT_EQ(EnableMenuItem(popup, 777, MF_BYCOMMAND), -1);

    EXPECT_EQ(GetMenuItemID(popup, 0), 40011u);
    EXPECT_EQ(GetMenuItemID(popup, 1), 0u) << "a separator has command 0";
    EXPECT_EQ(GetMenuItemID(popup, 9), 0xFFFFFFFFu);
    // The stored text keeps its raw '&'.
    EXPECT_EQ(text_at(popup, 40005, MF_BYCOMMAND), "&Close File");
    EXPECT_EQ(text_at(popup, 3, MF_BYPOSITION), "Loop the list");
    DestroyMenu(popup);
}

TEST(MenuItems, ASubmenuSharedByTwoMenusShowsEveryChangeInBoth)
{
    // The stream submenus: one popup inserted by position into a bar and into a context popup.
    HMENU bar = CreateMenu();
    HMENU context = CreateMenu();
    HMENU context_popup = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuA(context, MF_POPUP, (UINT_PTR)context_popup, "_t"));
    for (const char* name : {"File", "View", "Tools", "Play", "Help"})
        AppendMenuA(bar, MF_POPUP, (UINT_PTR)CreatePopupMenu(), name);
    for (int i = 0; i < 8; i++)
        AppendMenuA(context_popup, MF_STRING, 100 + i, "x");

    HMENU audios = CreatePopupMenu();
    // The same popup handle is inserted into both menus. In the bar, position 2 puts it between
    // View and Tools.
    ASSERT_TRUE(InsertMenuA(context_popup, 8, MF_BYPOSITION | MF_POPUP, (UINT_PTR)audios, "Audios"));
    ASSERT_TRUE(InsertMenuA(bar, 2, MF_BYPOSITION | MF_POPUP, (UINT_PTR)audios, "Audios"));
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    // The same info record is reused for both insertions, so subtitles is also shared, at
    // context_popup position 9 and bar position 3.
    info.fMask = MIIM_STRING | MIIM_SUBMENU;
    HMENU subtitles = CreatePopupMenu();
    info.hSubMenu = subtitles;
    info.dwTypeData = (LPSTR) "Subtitles";
    ASSERT_TRUE(InsertMenuItemA(context_popup, 9, TRUE, &info));
    ASSERT_TRUE(InsertMenuItemA(bar, 3, TRUE, &info));
    ASSERT_TRUE(InsertMenuA(context_popup, 10, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));

    const char* order[] = {"File", "View", "Audios", "Subtitles", "Tools", "Play", "Help"};
    ASSERT_EQ(GetMenuItemCount(bar), 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(text_at(bar, (UINT)i, MF_BYPOSITION), order[i]);
    EXPECT_EQ(GetSubMenu(bar, 2), audios);
    EXPECT_EQ(GetSubMenu(context_popup, 8), audios);
    EXPECT_EQ(GetSubMenu(context_popup, 9), subtitles);
    EXPECT_EQ(GetMenuState(context_popup, 10, MF_BYPOSITION), (UINT)MF_SEPARATOR);

    // Filling the submenu once shows in both menus; so does a check found by command.
    AppendMenuA(audios, MF_STRING, 2100, "01 - English");
    AppendMenuA(audios, MF_STRING, 2101, "02 - Unknown");
    CheckMenuItem(audios, 2101, MF_BYCOMMAND | MF_CHECKED);
    // Lookup by command goes into shared submenus: from bar through audios, and from context
    // through context_popup and then audios.
    EXPECT_EQ(GetMenuState(bar, 2101, MF_BYCOMMAND), (UINT)MF_CHECKED);
    EXPECT_EQ(GetMenuState(context, 2101, MF_BYCOMMAND), (UINT)MF_CHECKED) << "two popups deep";
    // For a popup item, GetMenuState puts the submenu's item count in the high byte. Two items
    // give (2 << 8) | MF_POPUP, which is 0x0210.
    EXPECT_EQ(GetMenuState(bar, 2, MF_BYPOSITION), (UINT)((2 << 8) | MF_POPUP)) << "count in the high byte";

    // Gray the context entry by position; the bar's entry keeps its own state.
    EXPECT_TRUE(set_state(context_popup, 8, TRUE, MFS_GRAYED));
    // The low byte is masked off to drop the item count. MFS_GRAYED carries the disabled bit as
    // well.
    EXPECT_EQ(GetMenuState(context_popup, 8, MF_BYPOSITION) & 0xFF, (UINT)(MFS_GRAYED | MF_POPUP))
        << "grayed and disabled";
    EXPECT_EQ(GetMenuState(bar, 2, MF_BYPOSITION) & 0xFF, (UINT)MF_POPUP);

    // Rebuilding: delete the item at position 0 until deletion fails; the submenu stays.
    int deleted = 0;
    // The loop deletes position 0 until DeleteMenu fails. Deleting string items leaves the popup
    // itself alive.
    while (DeleteMenu(audios, 0, MF_BYPOSITION))
        deleted++;
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(IsMenu(audios));
    EXPECT_EQ(GetMenuItemCount(audios), 0);
    EXPECT_EQ(GetSubMenu(bar, 2), audios);
    EXPECT_EQ(GetMenuState(bar, 2, MF_BYPOSITION), (UINT)MF_POPUP);

    // Removing the entry from one menu leaves the popup in the other; deleting it destroys the
    // popup, and the other menu's entry then opens nothing (a dead handle is never followed).
    EXPECT_TRUE(RemoveMenu(bar, 3, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(subtitles));
    EXPECT_EQ(GetSubMenu(context_popup, 9), subtitles);
    // DeleteMenu destroys the attached popup, even though context_popup still has an entry for it.
    EXPECT_TRUE(DeleteMenu(bar, 2, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(audios));
    // The surviving entry no longer yields a submenu, its count byte reads 0, and command lookups
    // do not follow the dead handle.
    EXPECT_EQ(GetSubMenu(context_popup, 8), nullptr);
    EXPECT_EQ(GetMenuState(context_popup, 8, MF_BYPOSITION) & 0xFF00, 0u);
    EXPECT_EQ(GetMenuState(context, 2101, MF_BYCOMMAND), 0xFFFFFFFFu);

    // Destroying context also destroys context_popup and subtitles, which is still attached to
    // context_popup.
    EXPECT_TRUE(DestroyMenu(context));
    EXPECT_FALSE(IsMenu(context_popup));
    EXPECT_FALSE(IsMenu(subtitles));
    EXPECT_TRUE(DestroyMenu(bar));
}

TEST(MenuItems, LookupByCommandGoesDepthFirstThroughNestedPopups)
{
    // The built tree is top -> A[one, nested -> a1[deep seven], shallow seven] and B[seven, nine].
    // Command 7 appears three times.
    HMENU top = CreateMenu();
    HMENU a = CreatePopupMenu();
    HMENU a1 = CreatePopupMenu();
    HMENU b = CreatePopupMenu();
    AppendMenuA(a1, MF_STRING, 7, "deep seven");
    AppendMenuA(a, MF_STRING, 1, "one");
    AppendMenuA(a, MF_POPUP, (UINT_PTR)a1, "nested");
    AppendMenuA(a, MF_STRING, 7, "shallow seven, after the popup");
    AppendMenuA(b, MF_STRING, 7, "seven in the next popup");
    AppendMenuA(b, MF_STRING, 9, "nine");
    AppendMenuA(top, MF_POPUP, (UINT_PTR)a, "A");
    AppendMenuA(top, MF_POPUP, (UINT_PTR)b, "B");

    // The search is depth-first: A's nested popup is searched before A's own item after it.
    EXPECT_EQ(text_at(top, 7, MF_BYCOMMAND), "deep seven") << "a popup is searched before the items after it";
    EXPECT_EQ(text_at(top, 9, MF_BYCOMMAND), "nine");
    // Insertion by command goes into the popup that holds the command, before it.
    ASSERT_TRUE(InsertMenuA(top, 9, MF_BYCOMMAND | MF_STRING, 8, "eight"));
    EXPECT_EQ(GetMenuItemID(b, 1), 8u);
    // Command 4242 is nowhere in the tree, so the insertion fails and nothing is added.
    EXPECT_FALSE(InsertMenuA(top, 4242, MF_BYCOMMAND | MF_STRING, 1, "nowhere"));
    // Deleting by command takes the first one found.
    EXPECT_TRUE(DeleteMenu(top, 7, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(a1), 0);
    EXPECT_EQ(text_at(top, 7, MF_BYCOMMAND), "shallow seven, after the popup");

    // MIIM_ID, MIIM_FTYPE and MIIM_STRING by command; MIIM_SUBMENU reads the popup back.
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STRING;
    info.wID = 70;
    info.dwTypeData = (LPSTR) "renamed";
    // One call changes both the command, to 70, and the text of the first item found with command
    // 7.
    ASSERT_TRUE(SetMenuItemInfoA(top, 7, FALSE, &info));
    EXPECT_EQ(text_at(top, 70, MF_BYCOMMAND), "renamed");
    info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_SUBMENU | MIIM_FTYPE | MIIM_ID;
    // Position 1 of a is the nested popup. MIIM_SUBMENU returns a1, and its type is MFT_STRING
    // because it has text.
    ASSERT_TRUE(GetMenuItemInfoA(a, 1, TRUE, &info));
    EXPECT_EQ(info.hSubMenu, a1);
    EXPECT_EQ(info.fType, (UINT)MFT_STRING);
    // The same record is reused. hSubMenu is overwritten with null for the plain item, so no stale
    // value survives.
    ASSERT_TRUE(GetMenuItemInfoA(top, 70, FALSE, &info));
    EXPECT_EQ(info.hSubMenu, nullptr);
    EXPECT_EQ(info.wID, 70u);
    DestroyMenu(top);
}

TEST(MenuItems, LongTextsAreCutToTheCallersBufferAndNeverOverflow)
{
    HMENU popup = CreatePopupMenu();
    std::string long_text(600, 'y');
    std::string chinese = "字幕字幕"; // 12 bytes
    AppendMenuA(popup, MF_STRING, 1, long_text.c_str());
    AppendMenuA(popup, MF_STRING, 2, chinese.c_str());
    AppendMenuA(popup, MF_STRING, 3, nullptr);

    char buffer[140];
    // The buffer is filled with 'x' so that any byte written past the stated limit would show.
    memset(buffer, 'x', sizeof buffer);
    // A size of 128 holds 127 bytes and a terminator. The count excludes the terminator, and
    // buffer[128] is never written.
    EXPECT_EQ(GetMenuStringA(popup, 1, buffer, 128, MF_BYCOMMAND), 127);
    EXPECT_EQ(std::string(buffer), long_text.substr(0, 127));
    EXPECT_EQ(buffer[128], 'x');
    // Eight bytes leave room for 7 bytes of text. The third three-byte character would need bytes
    // 6 to 8, so the copy stops at 6 bytes, which is two characters.
    EXPECT_EQ(GetMenuStringA(popup, 2, buffer, 8, MF_BYCOMMAND), 6)
        << "cut before a character that does not fit";
    EXPECT_STREQ(buffer, "字幕");
    // With a null buffer, GetMenuStringA returns the full length, 600 bytes, and copies nothing.
    EXPECT_EQ(GetMenuStringA(popup, 1, nullptr, 0, MF_BYCOMMAND), 600) << "a null buffer asks for the length";
    // An item appended with null text returns 0 and an empty string.
    EXPECT_EQ(GetMenuStringA(popup, 3, buffer, 128, MF_BYCOMMAND), 0);
    EXPECT_STREQ(buffer, "");

    // MIIM_STRING: cch in is the buffer's size, out the bytes copied; a null buffer gives the length.
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    memset(buffer, 'x', sizeof buffer);
    info.dwTypeData = buffer;
    // cch = 10 allows 9 bytes and a terminator. On return cch is 9, and buffer[10] stays 'x'.
    info.cch = 10;
    ASSERT_TRUE(GetMenuItemInfoA(popup, 1, FALSE, &info));
    EXPECT_EQ(info.cch, 9u);
    EXPECT_EQ(std::string(buffer), std::string(9, 'y'));
    EXPECT_EQ(buffer[10], 'x');
    // A null dwTypeData turns the call into a length query. cch comes back as 12, the byte length
    // of the four characters.
    info.dwTypeData = nullptr;
    ASSERT_TRUE(GetMenuItemInfoA(popup, 2, FALSE, &info));
    EXPECT_EQ(info.cch, 12u);
    DestroyMenu(popup);
}

TEST(MenuItems, DeadHandlesAndBadArgumentsFailQuietly)
{
    // A handle that did exist and is now destroyed, in contrast to the null handle and the
    // never-created value in the loop.
    HMENU dead = CreatePopupMenu();
    ASSERT_TRUE(DestroyMenu(dead));
    HMENU live = CreatePopupMenu();
    AppendMenuA(live, MF_STRING, 1, "one");
    char buffer[16] = "unchanged";
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;

    // Each bad handle must fail every call with that call's own failure value: FALSE, -1, null, 0
    // or 0xFFFFFFFF.
    for (HMENU bad : {dead, (HMENU) nullptr, (HMENU)(uintptr_t)0x12345}) {
        EXPECT_FALSE(DestroyMenu(bad));
        EXPECT_FALSE(IsMenu(bad));
        EXPECT_EQ(GetMenuItemCount(bad), -1);
        EXPECT_FALSE(AppendMenuA(bad, MF_STRING, 1, "x"));
        EXPECT_FALSE(InsertMenuA(bad, 0, MF_BYPOSITION, 1, "x"));
        EXPECT_FALSE(DeleteMenu(bad, 0, MF_BYPOSITION));
        EXPECT_FALSE(RemoveMenu(bad, 0, MF_BYPOSITION));
        EXPECT_EQ(GetSubMenu(bad, 0), nullptr);
        EXPECT_EQ(GetMenuItemID(bad, 0), 0xFFFFFFFFu);
        EXPECT_EQ(GetMenuState(bad, 0, MF_BYPOSITION), 0xFFFFFFFFu);
        EXPECT_EQ(GetMenuStringA(bad, 0, buffer, sizeof buffer, MF_BYPOSITION), 0);
        EXPECT_EQ(CheckMenuItem(bad, 1, MF_CHECKED), 0xFFFFFFFFu);
        EXPECT_FALSE(SetMenuItemInfoA(bad, 0, TRUE, &info));
        EXPECT_FALSE(GetMenuItemInfoA(bad, 0, TRUE, &info));
        // A dead popup is not inserted.
        EXPECT_FALSE(AppendMenuA(live, MF_POPUP, (UINT_PTR)bad, "dead popup"));
    }
    EXPECT_EQ(GetMenuItemCount(live), 1);

    // No menu may contain itself, directly or through its popups.
    HMENU inner = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuA(live, MF_POPUP, (UINT_PTR)inner, "inner"));
    // A menu is refused as its own submenu, and also as a popup inside its own popup.
    EXPECT_FALSE(AppendMenuA(live, MF_POPUP, (UINT_PTR)live, "itself"));
    EXPECT_FALSE(AppendMenuA(inner, MF_POPUP, (UINT_PTR)live, "its parent"));
    info.fMask = MIIM_SUBMENU;
    info.hSubMenu = live;
    // inner has no item at position 0 yet, so this call fails because the item is missing.
    EXPECT_FALSE(SetMenuItemInfoA(inner, 0, TRUE, &info)) << "no item there";
    AppendMenuA(inner, MF_STRING, 5, "five");
    // Now the item exists, but attaching live would make the loop live -> inner -> live. The call
    // is refused and the item keeps no submenu.
    EXPECT_FALSE(SetMenuItemInfoA(inner, 0, TRUE, &info));
    EXPECT_EQ(GetSubMenu(inner, 0), nullptr);

    // A wrong record size and a negative position.
    info.cbSize = 4;
    info.fMask = MIIM_STATE;
    EXPECT_FALSE(GetMenuItemInfoA(live, 0, TRUE, &info));
    EXPECT_FALSE(SetMenuItemInfoA(live, 0, TRUE, nullptr));
    // Position -1 fails like any other out-of-range position.
    EXPECT_EQ(GetSubMenu(live, -1), nullptr);
    EXPECT_EQ(GetMenuItemID(live, -1), 0xFFFFFFFFu);
    EXPECT_FALSE(AppendMenuA(live, MF_BITMAP, 3, nullptr)) << "bitmap items are not offered";
    DestroyMenu(live);
    // Destroying live also destroyed inner, which was attached to it.
    EXPECT_FALSE(IsMenu(inner));
}

} // namespace

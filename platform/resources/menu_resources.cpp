// Menu resources: tables of items registered under identifiers, built into menus by LoadMenuA.
#include "platform/menus/menus.h"
#include "platform/resources/resources.h"
#include "platform/window/winuser.h"

#include <map>
#include <string>
#include <vector>

namespace
{

struct StoredMenuItem {
    int depth;
    UINT flags;
    UINT id;
    std::string text;
};

std::map<int, std::vector<StoredMenuItem>>& menu_resources()
{
    static std::map<int, std::vector<StoredMenuItem>> menus;
    return menus;
}

// Each item is at most one level below the one before it, and only below a popup.
int menu_table_valid(const ResourceMenuItem* items, int count)
{
    if (!items || count <= 0)
        return 0;
    int deepest = 0; // the deepest depth the next item may have
    for (int i = 0; i < count; i++) {
        int d = items[i].depth;
        if (d < 0 || d > deepest)
            return 0;
        deepest = (items[i].flags & MF_POPUP) ? d + 1 : d;
    }
    return 1;
}

} // namespace

int resource_menu_add(int id, const ResourceMenuItem* items, int count)
{
    if (!menu_table_valid(items, count))
        return 0;
    std::vector<StoredMenuItem> stored;
    stored.reserve((size_t)count);
    for (int i = 0; i < count; i++)
        stored.push_back(
            StoredMenuItem{items[i].depth, items[i].flags, items[i].id, items[i].text ? items[i].text : ""});
    menu_resources()[id] = std::move(stored);
    return 1;
}

HMENU LoadMenuA(HINSTANCE, LPCSTR name)
{
    if (!name || !IS_INTRESOURCE(name))
        return nullptr;
    auto found = menu_resources().find((int)(ULONG_PTR)name);
    if (found == menu_resources().end())
        return nullptr;
    HMENU top = CreateMenu();
    if (!top)
        return nullptr;
    // open[d] is the menu that receives the items of depth d.
    std::vector<HMENU> open{top};
    const UINT item_flags = MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK |
                            MF_MENUBREAK | MF_RIGHTJUSTIFY;
    for (const StoredMenuItem& item : found->second) {
        open.resize((size_t)item.depth + 1);
        HMENU into = open[(size_t)item.depth];
        if (item.flags & MF_POPUP) {
            HMENU popup = CreatePopupMenu();
            if (!popup || !AppendMenuA(into, MF_POPUP | (item.flags & item_flags & ~(UINT)MF_SEPARATOR),
                                       (UINT_PTR)popup, item.text.c_str())) {
                DestroyMenu(popup);
                DestroyMenu(top);
                return nullptr;
            }
            open.push_back(popup);
        } else if (!AppendMenuA(into, MF_STRING | (item.flags & item_flags), item.id, item.text.c_str())) {
            DestroyMenu(top);
            return nullptr;
        }
    }
    return top;
}

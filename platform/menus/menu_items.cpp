// Menu handles and their items: creating and destroying menus, inserting, deleting and finding
// items, and reading and changing their states, texts, commands and popups.
#include "platform/menus/menu_model.h"

#include "platform/system/handle_table.h"
#include "platform/system/utf8_copy.h"

#include <cstddef>

namespace
{

// Popups nest far less deeply than this; the bound keeps a walk finite whatever it meets.
constexpr int MAX_MENU_DEPTH = 32;

// Bumped by every change made through this file. The tracking loop compares it with `!=` against
// the value it last saw, so wrapping past the top of `unsigned` still counts as a change.
unsigned change_count = 0;

void menu_changed(void)
{
    change_count++;
}

// The handle the table hands out becomes the menu's identity and is stored in the record. When the
// table refuses, the record is freed, so no record is left without a handle.
HMENU menu_make(int popup)
{
    Menu* m = new Menu();
    m->popup = popup;
    m->handle = (HMENU)handle_table_add(HANDLE_KIND_MENU, m);
    if (!m->handle) {
        delete m;
        return nullptr;
    }
    return m->handle;
}

// Depth first: an item that opens a popup is never matched by its own id, only the popup's
// contents are searched, and dead popup handles are skipped. For example, with File (popup holding
// Open, id 10) followed by a plain item with id 10, a search for 10 returns Open inside File.
// Beyond MAX_MENU_DEPTH a branch counts as not found.
MenuItemRef find_by_command(Menu* m, UINT id, int depth)
{
    if (depth > MAX_MENU_DEPTH)
        return MenuItemRef{nullptr, -1};
    for (size_t i = 0; i < m->items.size(); i++) {
        const MenuItem& it = m->items[i];
        if (it.submenu) {
            if (Menu* sub = menu_from_handle(it.submenu)) {
                MenuItemRef r = find_by_command(sub, id, depth + 1);
                if (r.menu)
                    return r;
            }
            continue;
        }
        if (it.id == id)
            return MenuItemRef{m, (int)i};
    }
    return MenuItemRef{nullptr, -1};
}

// 1 when `target` is `root` or stands somewhere below it.
int menu_reaches(HMENU root, HMENU target, int depth)
{
    if (root == target || depth > MAX_MENU_DEPTH)
        return 1; // too deep to tell counts as reaching: the insertion is refused
    // A dead handle has nothing below it, so it reaches nothing.
    Menu* m = menu_from_handle(root);
    if (!m)
        return 0;
    for (const MenuItem& it : m->items)
        if (it.submenu && menu_reaches(it.submenu, target, depth + 1))
            return 1;
    return 0;
}

// A popup may go into `menu` when it is alive and does not hold `menu` (no menu may contain
// itself: every walk over the items would go round for ever).
int popup_fits(HMENU menu, HMENU popup)
{
    // For example, if A holds B, putting A into B walks A's items, meets B and is refused. Putting
    // A into A is refused at once by the `root == target` test.
    return menu_from_handle(popup) && !menu_reaches(popup, menu, 0);
}

// Only these bits survive `SetMenuItemInfoA` and `InsertMenuItemA`; any other `fState` bits are
// dropped.
const UINT STATE_BITS = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
const UINT TYPE_BITS = MFT_SEPARATOR | MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_RADIOCHECK | MFT_RIGHTORDER |
                       MFT_RIGHTJUSTIFY | MFT_OWNERDRAW | MFT_BITMAP;

// Decides whether a `MIIM_TYPE` request reads or writes the text. Separators, bitmaps and
// owner-drawn items have none.
int item_is_string(UINT type)
{
    return !(type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW));
}

// An item from the InsertMenuA / AppendMenuA arguments; 0 when they are refused.
int item_from_flags(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text, MenuItem* out)
{
    if (flags & (MF_BITMAP | MF_OWNERDRAW))
        return 0; // only text items and separators are drawn here
    *out = MenuItem{};
    // `MF_POPUP` is not kept in the type: an item opens a popup exactly when `submenu` is set.
    out->type = flags & (MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
    out->state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    if (flags & MF_POPUP) {
        HMENU popup = (HMENU)id_or_popup;
        if (!popup_fits(menu, popup))
            return 0;
        out->submenu = popup;
    } else if (!(flags & MF_SEPARATOR)) {
        out->id = (UINT)id_or_popup;
    }
    // A separator's text is ignored, and a null text leaves the string empty.
    if (!(flags & MF_SEPARATOR) && text)
        out->text = text;
    return 1;
}

int info_size_ok(LPCMENUITEMINFOA info)
{
    // Sizes that stop before `hbmpItem` are refused. That member itself is never read or written
    // in this file.
    return info && info->cbSize >= offsetof(MENUITEMINFOA, hbmpItem);
}

// Applies the members that info's mask names to an item; 0 (and nothing changed) when a popup
// would not fit.
int item_apply_info(HMENU menu, MenuItem* item, LPCMENUITEMINFOA info)
{
    UINT mask = info->fMask;
    // Checked before any member is written, so a refused popup leaves the item as it was. A null
    // `hSubMenu` passes and simply clears the item's popup.
    if ((mask & MIIM_SUBMENU) && info->hSubMenu && !popup_fits(menu, info->hSubMenu))
        return 0;
    if (mask & (MIIM_FTYPE | MIIM_TYPE))
        item->type = info->fType & TYPE_BITS;
    // `MIIM_STRING` always sets the text, while `MIIM_TYPE` sets it only when the new type is a
    // string type. A null `dwTypeData` stores an empty string.
    if ((mask & MIIM_STRING) || ((mask & MIIM_TYPE) && item_is_string(info->fType)))
        item->text = info->dwTypeData ? info->dwTypeData : "";
    if (mask & MIIM_STATE)
        item->state = info->fState & STATE_BITS;
    if (mask & MIIM_ID)
        item->id = info->wID;
    if (mask & MIIM_SUBMENU)
        item->submenu = info->hSubMenu;
    if (mask & MIIM_DATA)
        item->data = info->dwItemData;
    return 1;
}

// Index at which an insertion goes, in *target; 0 when there is no such place.
int insert_place(HMENU menu, UINT position, int by_position, Menu** target, size_t* index)
{
    // By position, a place past the end clamps to an append. With 3 items, position 7 (or the
    // `(UINT)-1` of `AppendMenuA`) gives index 3. By command, the new item goes before the found
    // one, in whichever nested popup holds it, so `*target` may not be `menu`.
    Menu* m = menu_from_handle(menu);
    if (!m)
        return 0;
    if (by_position) {
        *target = m;
        *index = position >= m->items.size() ? m->items.size() : position;
        return 1;
    }
    MenuItemRef r = find_by_command(m, position, 0);
    if (!r.menu)
        return 0;
    *target = r.menu;
    *index = (size_t)r.index;
    return 1;
}

BOOL take_out(HMENU menu, UINT position, UINT flags, int destroy_popup)
{
    // The popup handle is read before the erase, because the erase ends the item's lifetime.
    // `RemoveMenu` passes 0, so the popup survives for the caller to reuse.
    MenuItemRef r = menu_find_item(menu, position, (flags & MF_BYPOSITION) != 0);
    if (!r.menu)
        return FALSE;
    HMENU popup = r.menu->items[(size_t)r.index].submenu;
    r.menu->items.erase(r.menu->items.begin() + r.index);
    menu_changed();
    if (destroy_popup && popup)
        DestroyMenu(popup);
    return TRUE;
}

} // namespace

unsigned menu_change_count(void)
{
    return change_count;
}

Menu* menu_from_handle(HMENU menu)
{
    if (!menu)
        return nullptr;
    // The kind check makes a live handle of another kind give null too.
    return (Menu*)handle_table_get((uintptr_t)menu, HANDLE_KIND_MENU);
}

MenuItemRef menu_find_item(HMENU menu, UINT item, int by_position)
{
    Menu* m = menu_from_handle(menu);
    if (!m)
        return MenuItemRef{nullptr, -1};
    // By position only this menu's own items count, whereas by command the search goes into nested
    // popups as well.
    if (by_position)
        return item < m->items.size() ? MenuItemRef{m, (int)item} : MenuItemRef{nullptr, -1};
    return find_by_command(m, item, 0);
}

int menu_item_enabled(const MenuItem& item)
{
    // A separator is never enabled, whatever its state bits say.
    return !(item.state & (MF_GRAYED | MF_DISABLED)) && !(item.type & MFT_SEPARATOR);
}

HMENU CreateMenu(void)
{
    return menu_make(0);
}

HMENU CreatePopupMenu(void)
{
    return menu_make(1);
}

BOOL DestroyMenu(HMENU menu)
{
    Menu* m = menu_from_handle(menu);
    if (!m)
        return FALSE;
    // The handle dies first, and the items are moved out before the record is freed. The recursive
    // calls below therefore never touch the freed record, and any later look-up of this handle
    // fails.
    handle_table_remove((uintptr_t)menu);
    std::vector<MenuItem> items;
    items.swap(m->items);
    delete m;
    menu_changed();
    // A popup that stands in several of these items (or that died already) is destroyed once:
    // the handle check refuses the later calls.
    for (const MenuItem& it : items)
        if (it.submenu)
            DestroyMenu(it.submenu);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    return menu_from_handle(menu) != nullptr;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text)
{
    Menu* target;
    size_t index;
    if (!insert_place(menu, position, (flags & MF_BYPOSITION) != 0, &target, &index))
        return FALSE;
    MenuItem item;
    // The item is checked against the menu that will really hold it, not the one named by the
    // caller. For example, inserting M into its own nested popup P by command is refused, because
    // M reaches P.
    if (!item_from_flags(target->handle, flags, id_or_popup, text, &item))
        return FALSE;
    target->items.insert(target->items.begin() + (long)index, std::move(item));
    menu_changed();
    return TRUE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text)
{
    // The position `(UINT)-1` is past any end, so `insert_place` clamps it to an append.
    return InsertMenuA(menu, (UINT)-1, (flags & ~(UINT)MF_BYCOMMAND) | MF_BYPOSITION, id_or_popup, text);
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info)
{
    if (!info_size_ok(info))
        return FALSE;
    Menu* target;
    size_t index;
    if (!insert_place(menu, item, by_position, &target, &index))
        return FALSE;
    MenuItem it{};
    if (!item_apply_info(target->handle, &it, info))
        return FALSE;
    target->items.insert(target->items.begin() + (long)index, std::move(it));
    menu_changed();
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    return take_out(menu, position, flags, 1);
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    return take_out(menu, position, flags, 0);
}

int GetMenuItemCount(HMENU menu)
{
    Menu* m = menu_from_handle(menu);
    // -1 tells a dead handle apart from an empty menu (0).
    return m ? (int)m->items.size() : -1;
}

HMENU GetSubMenu(HMENU menu, int pos)
{
    if (pos < 0)
        return nullptr;
    MenuItemRef r = menu_find_item(menu, (UINT)pos, 1);
    if (!r.menu)
        return nullptr;
    HMENU sub = r.menu->items[(size_t)r.index].submenu;
    // A popup handle that has died since it was inserted is reported as null.
    return menu_from_handle(sub) ? sub : nullptr;
}

UINT GetMenuItemID(HMENU menu, int pos)
{
    if (pos < 0)
        return 0xFFFFFFFFu;
    MenuItemRef r = menu_find_item(menu, (UINT)pos, 1);
    // Items that open a popup have no command id here, and neither do positions out of range; both
    // give all bits set.
    if (!r.menu || r.menu->items[(size_t)r.index].submenu)
        return 0xFFFFFFFFu;
    return r.menu->items[(size_t)r.index].id;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags)
{
    MenuItemRef r = menu_find_item(menu, id, (flags & MF_BYPOSITION) != 0);
    if (!r.menu)
        return 0xFFFFFFFFu;
    const MenuItem& it = r.menu->items[(size_t)r.index];
    UINT state = it.state | it.type;
    if (it.submenu) {
        Menu* sub = menu_from_handle(it.submenu);
        UINT count = sub ? (UINT)sub->items.size() : 0;
        // For a popup item, the low byte holds the flags with `MF_POPUP` added and the high byte
        // holds the popup's item count, masked to 8 bits. For example, a checked item opening 3
        // items gives `(3 << 8) | 0x18`, which is 0x318. A count of 300 shows as 44.
        return ((count & 0xFF) << 8) | ((state | MF_POPUP) & 0xFF);
    }
    return state;
}

int GetMenuStringA(HMENU menu, UINT id, LPSTR buffer, int size, UINT flags)
{
    MenuItemRef r = menu_find_item(menu, id, (flags & MF_BYPOSITION) != 0);
    if (!r.menu) {
        // Even on failure, a given buffer is left holding an empty string.
        if (buffer && size > 0)
            buffer[0] = 0;
        return 0;
    }
    const std::string& text = r.menu->items[(size_t)r.index].text;
    // Without a buffer, the answer is the text's length in bytes, not counting a terminator.
    if (!buffer || size <= 0)
        return (int)text.size();
    return utf8_copy_bounded(text.data(), text.size(), buffer, size);
}

DWORD CheckMenuItem(HMENU menu, UINT id, UINT check)
{
    MenuItemRef r = menu_find_item(menu, id, (check & MF_BYPOSITION) != 0);
    if (!r.menu)
        return 0xFFFFFFFFu;
    MenuItem& it = r.menu->items[(size_t)r.index];
    DWORD previous = it.state & MF_CHECKED;
    // Only the `MF_CHECKED` bit of `check` is used, so `MF_UNCHECKED` (0) clears the mark. The
    // result is the previous bit, or all bits set when the item is not found.
    it.state = (it.state & ~(UINT)MF_CHECKED) | (check & MF_CHECKED);
    menu_changed();
    return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable)
{
    MenuItemRef r = menu_find_item(menu, id, (enable & MF_BYPOSITION) != 0);
    if (!r.menu)
        return -1;
    MenuItem& it = r.menu->items[(size_t)r.index];
    BOOL previous = (BOOL)(it.state & (MF_GRAYED | MF_DISABLED));
    // Both disabling bits are replaced by those in `enable`, so `MF_ENABLED` (0) clears both. The
    // result is the previous pair of bits, or -1 when the item is not found.
    it.state = (it.state & ~(UINT)(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    menu_changed();
    return previous;
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info)
{
    if (!info_size_ok(info))
        return FALSE;
    MenuItemRef r = menu_find_item(menu, item, by_position);
    if (!r.menu)
        return FALSE;
    if (!item_apply_info(r.menu->handle, &r.menu->items[(size_t)r.index], info))
        return FALSE;
    // The change is counted only when the info was applied.
    menu_changed();
    return TRUE;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOA info)
{
    if (!info_size_ok(info))
        return FALSE;
    MenuItemRef r = menu_find_item(menu, item, by_position);
    if (!r.menu)
        return FALSE;
    const MenuItem& it = r.menu->items[(size_t)r.index];
    UINT mask = info->fMask;
    if (mask & (MIIM_FTYPE | MIIM_TYPE))
        info->fType = it.type;
    if ((mask & MIIM_STRING) || ((mask & MIIM_TYPE) && item_is_string(it.type))) {
        // With a buffer, `cch` is replaced by what the bounded copy returns, and a `cch` above
        // `INT_MAX` is capped so that it fits the `int` parameter. Without a buffer, `cch`
        // receives the text's length in bytes.
        if (info->dwTypeData && info->cch > 0)
            info->cch = (UINT)utf8_copy_bounded(it.text.data(), it.text.size(), info->dwTypeData,
                                                info->cch > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)info->cch);
        else
            info->cch = (UINT)it.text.size();
    }
    if (mask & MIIM_STATE)
        info->fState = it.state;
    if (mask & MIIM_ID)
        info->wID = it.id;
    if (mask & MIIM_SUBMENU)
        info->hSubMenu = menu_from_handle(it.submenu) ? it.submenu : nullptr;
    if (mask & MIIM_DATA)
        info->dwItemData = it.data;
    return TRUE;
}

// The File Association dialog (113) and the icon that associated documents show (112, a
// 48 x 48 page with the player's green play symbol).
#include "resources/resource_tables.h"

#include "platform/resources/resource_icons.h"
#include "ui/file_assoc_dialog.h"

#include <vector>

namespace
{

// Captions and button texts are replaced by the localized ones when the dialog opens.
const DialogItemTemplate FileAssocItems[] = {
    // default push button: child, visible, tab stop
    {"Button", "OK", IDOK, 86, 185, 50, 14, 0x50010001, 0},
    {"Button", "Cancel", IDCANCEL, 143, 185, 50, 14, 0x50010000, 0},
    // child, visible, border, tab stop, align left, single selection, list mode
    {"SysListView32", "", IDC_ASSOC_LIST, 7, 7, 259, 154, 0x50810807, 0},
    {"Button", "Set all", IDC_ASSOC_SELECT_ALL, 6, 161, 50, 14, 0x50010000, 0},
    {"Button", "Clear all", IDC_ASSOC_CLEAR_ALL, 61, 161, 50, 14, 0x50010000, 0},
};

// Popup, caption, system menu, modal frame, set font, fixed system font.
const DialogTemplate FileAssocDialog = {
    .style = 0x80C800C8,
    .ex_style = 0,
    .x = 0,
    .y = 0,
    .cx = 273,
    .cy = 206,
    .caption = "File Association",
    .font_name = "MS Shell Dlg",
    .font_size = 8,
    .items = FileAssocItems,
    .item_count = (int)(sizeof FileAssocItems / sizeof FileAssocItems[0]),
};

// A white page with a folded corner, outlined in grey, and the play symbol in its middle.
void draw_document(uint32_t* pixels, int size)
{
    const int left = size * 8 / 48, right = size * 40 / 48, top = size * 3 / 48, bottom = size * 45 / 48;
    const int fold = size * 10 / 48;
    for (int y = top; y < bottom; y++) {
        for (int x = left; x < right; x++) {
            const int corner = x - (right - fold) - (y - top); // > 0: cut off by the fold
            if (corner > 0)
                continue;
            const bool edge = x == left || x == right - 1 || y == top || y == bottom - 1 || corner == 0 ||
                              (x >= right - fold && y == top + fold) || (x == right - fold && y < top + fold);
            pixels[y * size + x] = edge ? 0xFF808080u : 0xFFFFFFFFu;
        }
    }
    const int cx = size / 2, cy = size * 26 / 48, half = size * 9 / 48;
    for (int y = cy - half; y <= cy + half; y++) {
        const int reach = half - (y > cy ? y - cy : cy - y);
        for (int x = cx - half / 2; x <= cx - half / 2 + reach * 3 / 2; x++)
            pixels[y * size + x] = 0xFF00C040u;
    }
}

} // namespace

void resources_register_file_assoc(void)
{
    resource_dialog_add(IDD_FILE_ASSOCIATION, &FileAssocDialog);
    const int size = 48;
    std::vector<uint32_t> pixels((size_t)size * size, 0);
    draw_document(pixels.data(), size);
    resource_icon_add(ASSOC_DOCUMENT_ICON_ID, size, size, pixels.data());
}

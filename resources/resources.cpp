/*
 * Hands each table of this folder to the layer's loaders in one pass: strings, menus and dialogs,
 * then icons drawn into fresh buffers, and last the File Association dialog and its document icon.
 */
#include "resources/resources.h"

#include "platform/resources/resource_icons.h"
#include "resources/resource_tables.h"

#include <vector>

void resources_register(void)
{
    // A second call returns at once, so no table is added twice.
    static int registered = 0;
    if (registered)
        return;
    registered = 1;
    resource_strings_add(ResourceStringTable, ResourceStringCount);
    for (const ResourceMenuTable& menu : ResourceMenus)
        resource_menu_add(menu.id, menu.items, menu.count);
    for (int i = 0; i < ResourceDialogCount; i++)
        resource_dialog_add(ResourceDialogs[i].id, ResourceDialogs[i].dialog);
    for (int i = 0; i < ResourceIconCount; i++) {
        const IconPicture& icon = ResourceIcons[i];
        // Zero-filled, that is fully transparent, because the drawing blends its shapes over what
        // the buffer already holds.
        std::vector<uint32_t> pixels((size_t)icon.size * icon.size, 0);
        icon.draw(pixels.data(), icon.size);
        resource_icon_add(icon.id, icon.size, icon.size, pixels.data());
    }
    resources_register_file_assoc();
}

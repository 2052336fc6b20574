// The program's dialog templates, registered by identifier as a resource file would hold them.
#include "platform/dialogs/dialogs.h"

#include <map>

static std::map<int, const DialogTemplate*>& dialog_resources(void)
{
    static std::map<int, const DialogTemplate*> table;
    return table;
}

int resource_dialog_add(int id, const DialogTemplate* t)
{
    if (id < 1 || id > 0xFFFF)
        return 0;
    if (t)
        dialog_resources()[id] = t;
    else
        dialog_resources().erase(id);
    return 1;
}

const DialogTemplate* resource_dialog_find(int id)
{
    auto it = dialog_resources().find(id);
    return it == dialog_resources().end() ? nullptr : it->second;
}

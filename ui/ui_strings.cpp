/*
 * Loads the interface texts into heap copies, one per slot of UiStringTable. Each slot takes the
 * Chinese or the English resource ID, chosen by g_ui.chinese. ui_text hands out the stored copy,
 * or an empty string for an out-of-range or unloaded slot, so callers never receive null.
 * Reloading a slot frees its old copy first, and ui_strings_free_all releases every copy.
 */
#include "ui/ui_strings.h"

#include "ui/ui_state.h"

#include <cstdlib>
#include <cstring>

UiStringEntry UiStringTable[UI_TEXT_COUNT] = {
    {nullptr, 124, 125}, {nullptr, 126, 127}, {nullptr, 114, 115}, {nullptr, 116, 117}, {nullptr, 118, 119},
    {nullptr, 120, 121}, {nullptr, 122, 123}, {nullptr, 128, 129}, {nullptr, 130, 131}, {nullptr, 132, 133},
    {nullptr, 134, 135}, {nullptr, 136, 137}, {nullptr, 138, 139}, {nullptr, 140, 141}, {nullptr, 142, 143},
    {nullptr, 144, 145}, {nullptr, 146, 147}, {nullptr, 148, 149}, {nullptr, 150, 151}, {nullptr, 152, 153},
    {nullptr, 154, 155}, {nullptr, 156, 157},
};

int ui_string_load(int slot, unsigned id)
{
    if (slot < 0 || slot >= UI_TEXT_COUNT)
        return 0;
    // The old copy is cleared before loading, so if the allocation fails the slot stays null and
    // ui_text returns "".
    free(UiStringTable[slot].slot);
    UiStringTable[slot].slot = nullptr;
    char buffer[1024];
    // Starting the buffer empty means a failed LoadStringA stores an empty text rather than
    // leftover stack bytes.
    buffer[0] = 0;
    LoadStringA(g_ui.instance, id, buffer, (int)sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    const size_t length = strlen(buffer);
    char* text = (char*)malloc(length + 1);
    if (text == nullptr)
        return 0;
    memcpy(text, buffer, length + 1);
    UiStringTable[slot].slot = text;
    return 1;
}

int ui_strings_load_all(void)
{
    for (int slot = 0; slot < UI_TEXT_COUNT; slot++)
        ui_string_load(slot, g_ui.chinese ? UiStringTable[slot].chinese_id : UiStringTable[slot].english_id);
    return 1;
}

const char* ui_text(int slot)
{
    if (slot < 0 || slot >= UI_TEXT_COUNT || UiStringTable[slot].slot == nullptr)
        return "";
    return UiStringTable[slot].slot;
}

void ui_strings_free_all(void)
{
    for (UiStringEntry& entry : UiStringTable) {
        free(entry.slot);
        entry.slot = nullptr;
    }
}

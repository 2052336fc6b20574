// The process's display table, built once from the display devices and the Direct3D 9
// adapters.
#include "output/monitor_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/d3d9/d3d9.h"
#include "platform/windows.h"

// The adapter of a display-mirroring driver shows another display's picture; it drives none.
static const char MIRROR_ADAPTER_DRIVER[] = "mbqolane.dll";

// Published by monitor_table_build and cleared by monitor_table_free; every function here reads it
// afresh.
static MonitorTable* g_monitor_table;

MonitorTable* monitor_table_get(void)
{
    return g_monitor_table;
}

static void list_displays(MonitorTable* table)
{
    // Device indices stop at MAX_MONITORS and each pass adds at most one entry, so count never
    // exceeds the entries array.
    for (DWORD device = 0; device < MAX_MONITORS; device++) {
        DISPLAY_DEVICEA display;
        memset(&display, 0, sizeof display);
        display.cb = sizeof display;
        // Enumeration ends at the first index the system does not know; later indices are not
        // tried.
        if (!EnumDisplayDevicesA(nullptr, device, &display, 0))
            return;
        if (display.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        DEVMODEA mode;
        memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        mode.dmDriverExtra = 0;
        if (!EnumDisplaySettingsA(display.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
            continue; // not part of the desktop
        MonitorEntry* entry = &table->entries[table->count];
        // The name is cut to fit 31 characters and a NUL, and adapters are later matched against
        // this copy.
        snprintf(entry->device_name, sizeof entry->device_name, "%s", display.DeviceName);
        entry->primary = (display.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) ? 1 : 0;
        entry->left = mode.dmPosition.x;
        entry->top = mode.dmPosition.y;
        // Right and bottom are one past the last pixel: a display 1920 wide at x 0 gives right
        // 1920.
        entry->right = entry->left + (int)mode.dmPelsWidth;
        entry->bottom = entry->top + (int)mode.dmPelsHeight;
        entry->adapter = -1;
        table->count++;
    }
}

static void match_adapters(MonitorTable* table)
{
    UINT adapters = table->d3d->GetAdapterCount();
    for (UINT adapter = 0; adapter < adapters; adapter++) {
        D3DADAPTER_IDENTIFIER9 id;
        // An adapter whose identifier cannot be read is skipped; an adapter whose name matches no
        // entry, compared without regard to case, is ignored.
        if (table->d3d->GetAdapterIdentifier(adapter, 0, &id) != D3D_OK)
            continue;
        if (strcasecmp(id.Driver, MIRROR_ADAPTER_DRIVER) == 0)
            continue;
        for (int i = 0; i < table->count; i++) {
            if (strcasecmp(table->entries[i].device_name, id.DeviceName) == 0) {
                table->entries[i].adapter = (int)adapter; // a later adapter replaces an earlier one
                break;
            }
        }
    }
}

int monitor_table_build(void)
{
    // A second build replaces the table: the first one and its Direct3D object are released.
    monitor_table_free();
    MonitorTable* table = (MonitorTable*)calloc(1, sizeof(MonitorTable));
    if (!table)
        return 0;
    // The table is published before it is filled and stays published with whatever the display and
    // adapter steps found.
    g_monitor_table = table;
    list_displays(table);
    table->d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // Without Direct3D 9, every entry keeps adapter -1 and the build still returns 1.
    if (table->d3d)
        match_adapters(table);
    return 1;
}

int monitor_table_free(void)
{
    MonitorTable* table = g_monitor_table;
    if (!table)
        return 0;
    if (table->d3d)
        table->d3d->Release();
    free(table);
    g_monitor_table = nullptr;
    return 1;
}

int monitor_table_get_primary(int* index)
{
    *index = 0;
    MonitorTable* table = g_monitor_table;
    if (!table)
        return 0;
    for (int i = 0; i < table->count; i++) {
        if (table->entries[i].primary) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

int monitor_table_get_rect(int index, RECT* rect)
{
    *rect = RECT{};
    MonitorTable* table = g_monitor_table;
    if (!table || index < 0 || index >= table->count)
        return 0;
    const MonitorEntry& entry = table->entries[index];
    *rect = RECT{entry.left, entry.top, entry.right, entry.bottom};
    return 1;
}

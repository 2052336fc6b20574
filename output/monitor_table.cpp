#include "output/monitor_table.h"

#include <cstdlib>

// Interim: an empty table until the display enumeration is wired in.
static MonitorTable* g_table;

MonitorTable* monitor_table_get(void)
{
    return g_table;
}

int monitor_table_build(void)
{
    g_table = (MonitorTable*)calloc(1, sizeof(MonitorTable));
    return g_table ? 1 : 0;
}

int monitor_table_free(void)
{
    if (!g_table)
        return 0;
    free(g_table);
    g_table = nullptr;
    return 1;
}

int monitor_table_get_primary(int* index)
{
    *index = 0;
    return 0;
}

int monitor_table_get_rect(int, RECT* rect)
{
    *rect = RECT{};
    return 0;
}

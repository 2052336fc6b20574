// MonitorTable: the displays of the desktop, listed once at start-up, each with the Direct3D 9
// adapter that drives it and the VideoRenderer that uses it (at most one per display).
//
// Threads: only the window thread builds, reads, changes and frees the table (start-up,
// renderer creation and destruction, window sizing, shutdown). Render threads never touch it,
// so there is no lock. The table is not rebuilt when displays change while the program runs.
#pragma once

#include "platform/win_types.h"

struct IDirect3D9;
struct VideoRenderer;

#define MAX_MONITORS 64

struct MonitorEntry {
    int primary;                  // 1 for the primary display
    int adapter;                  // ordinal of the Direct3D 9 adapter driving it; -1 when none
    int left, top, right, bottom; // desktop rectangle; right and bottom exclusive
    char device_name[32];         // the display device's name, NUL-terminated
    VideoRenderer* renderer;      // set and cleared by renderer_create / renderer_destroy
};

struct MonitorTable {
    int count;       // valid entries, 0 to MAX_MONITORS, in the order the displays were found
    IDirect3D9* d3d; // owned; null when Direct3D 9 is not available
    MonitorEntry entries[MAX_MONITORS]; // entries at and beyond count stay zero
};

// The process's table: null before monitor_table_build and after monitor_table_free. The
// renderer reads `d3d`, `count` and an entry's adapter and rectangle directly, and writes the
// entry's `renderer` field; an index is valid only below `count`.
MonitorTable* monitor_table_get(void);

// Builds the process's table from the display devices and the Direct3D 9 adapters. Returns 0
// only when the table's memory cannot be had (the process table stays null); otherwise 1, also
// when no display or no Direct3D 9 adapter was found. Called once at start-up; a second call
// first frees the table it replaces (so no renderer may live then).
int monitor_table_build(void);

// Releases the Direct3D object and frees the table; the process table becomes null. Returns 1,
// or 0 when there is no table. Call only after the last renderer is gone.
int monitor_table_free(void);

// The index of the first primary entry, with result 1; index 0 with result 0 when there is no
// table or no primary entry.
int monitor_table_get_primary(int* index);

// The entry's desktop rectangle, with result 1; a zero rectangle with result 0 for no table or
// an index outside 0 to count - 1.
int monitor_table_get_rect(int index, RECT* rect);

// Checked handles: every window, DC, brush, font, pen and icon handle the layer gives out is a
// slot of this table with a generation count, so a dead handle is recognised and refused,
// never followed. Handle values are never small integers (HWND_BOTTOM is 1, system colour
// brushes are small numbers).
//
// Threads: any thread; the table has its own lock, held only inside these calls. The table
// says nothing about the record's lifetime: callers that follow the pointer on another thread
// hold the window system's state lock (see window_system.h).
#pragma once

#include <cstdint>

enum HandleKind {
    HANDLE_KIND_WINDOW = 1,
    HANDLE_KIND_DC,
    HANDLE_KIND_BRUSH,
    HANDLE_KIND_FONT,
    HANDLE_KIND_PEN,
    HANDLE_KIND_ICON,
    HANDLE_KIND_MENU,
};

// Returns the new handle value, 0 when the table is full.
uintptr_t handle_table_add(HandleKind kind, void* record);
// The record of a live handle of that kind, or null.
void* handle_table_get(uintptr_t handle, HandleKind kind);
// The kind of a live handle, 0 when dead or not a handle.
int handle_table_kind(uintptr_t handle);
// Frees the slot; the handle is dead from now on. Returns 1, 0 when it was not live.
int handle_table_remove(uintptr_t handle);

// Checked handles for the shell's own records (drop lists, folder searches, registry keys).
// A handle is a number never given out twice in a process, so a closed handle is simply not
// found again; it is never a pointer that callers could follow. Any thread: the table has its
// own lock, held only inside these calls; the records themselves belong to their service.
#pragma once

#include <cstdint>

enum ShellHandleKind {
    SHELL_HANDLE_DROP = 1,
    SHELL_HANDLE_FIND,
    SHELL_HANDLE_KEY,
};

// The new handle's value (never 0, never INVALID_HANDLE_VALUE, never a predefined key).
uintptr_t shell_handle_add(ShellHandleKind kind, void* record);
// The record of a live handle of that kind, or null.
void* shell_handle_get(uintptr_t handle, ShellHandleKind kind);
// Forgets the handle and returns its record (null when it was not live, or of another kind).
void* shell_handle_remove(uintptr_t handle, ShellHandleKind kind);

// The playlist: the list view along the left of the main window that lists the media files of
// one folder, keeps the current file's row selected, and turns a selected row into a request
// to open that file (WM_COMMAND 106 sent to its parent with the path in lParam).
//
// Threads: window thread only.
#pragma once

#include "ui/layer_services.h"

#define MEDIA_EXTENSION_COUNT 57
#define PLAYLIST_TITLE "Play list"

extern const char* const MediaExtensionTable[MEDIA_EXTENSION_COUNT];

// 1 when the extension (with its dot) is in the table, letter case aside.
int is_media_extension(const char* extension);
// The name's extension from the last dot of its last component, dot included, into 256 bytes;
// empty when there is none.
void path_extension(const char* name, char* out);
// Lists the media files of folder (empty: the working directory). Returns the row count; 0
// also when the folder cannot be listed, which empties the list.
int playlist_fill_from_folder(HWND list, const char* folder);
// Sets (1) or clears (0) the selection of the row named name (exact comparison). 1 when
// such a row exists.
int playlist_select_name(HWND list, const char* name, int select);
// Sets current_folder and current_name from path, refills the playlist and selects the row.
int playlist_show_folder_of(const char* path);
// Turns a selection change into an open request. 1 when a request was sent.
int playlist_on_notify(HWND list, const NMHDR* notification, const char* folder);
// Splits path with the bounded splitter into folder (drive and directory) and name (file name
// and extension), each written into 1024 bytes; a part too long for the splitter leaves both
// empty.
void split_folder_and_name(const char* path, char* folder, char* name);

// The Audios and Subtitles submenus. Each is one popup menu, made once when the menus are
// loaded and inserted into both the menu bar and the context menu, so a change shows in both.
// Their items name each track of the current Player by its language; the main window's command
// handler carries out the commands they send.
//
// Threads: window thread only. The submenus live until the program ends.
#pragma once

#include "ui/layer_services.h"

#include <cstddef>

struct LanguageTag;

#define AUDIO_MENU_FIRST 2100 // audio track i is 2100 + i; "None" is 2100 too
#define AUDIO_MENU_LAST 2198
#define SUBTITLE_MENU_DIALOG 3100 // opens the subtitle list
#define SUBTITLE_MENU_OFF 3101    // "Close" (and "None"): subtitles off
#define SUBTITLE_MENU_FIRST 3102  // subtitle track i is 3102 + i
#define SUBTITLE_MENU_LAST 3189

#define CONTEXT_AUDIO_POSITION 8
#define CONTEXT_SUBTITLE_POSITION 9
#define BAR_AUDIO_POSITION 2
#define BAR_SUBTITLE_POSITION 3
#define STREAM_TEXT_SIZE 128

// Create the submenus and insert them, Audios first: Audios at bar position 2 and context
// position 8, Subtitles at bar position 3 and context position 9 with a separator at 10.
// The positions hold for the freshly loaded menus, in that order. Return 1.
int audio_menu_insert(HMENU menu_bar, HMENU context_menu);
int subtitle_menu_insert(HMENU menu_bar, HMENU context_menu);
// Refill a submenu for the current Player; the context popup's entry is grayed while none is
// open (the bar's entry stays enabled and opens an empty submenu). Only context_menu is read.
// Return 1.
int audio_menu_rebuild(HMENU menu_bar, HMENU context_menu);
int subtitle_menu_rebuild(HMENU menu_bar, HMENU context_menu);
// Move the check marks to the current tracks (subtitles off: the "Close" item). 0 without a
// current Player, else 1.
int audio_menu_update_checks(void);
int subtitle_menu_update_checks(void);

// A track's name: the native name of its language row when it has one, else the English name,
// else the localized "Unknown"; cut to fit size bytes and terminated.
void stream_track_name(const LanguageTag* tag, char* name, size_t size);
// "%.2d - %s" of track + 1 and the track's name, cut to fit size bytes and terminated.
void stream_item_text(int track, const LanguageTag* tag, char* text, size_t size);

// The submenus themselves (null before the insert).
HMENU audio_submenu(void);
HMENU subtitle_submenu(void);

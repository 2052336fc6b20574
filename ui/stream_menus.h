// The Audios and Subtitles submenus, shared by the menu bar and the context menu.
//
// For now each submenu holds the localized "None" item alone (2100 for Audios, 3101 for
// Subtitles, which asks for subtitles off); the per-track items come with the stream menus'
// own work. Window thread only.
#pragma once

#include "ui/layer_services.h"

#define AUDIO_MENU_FIRST 2100
#define AUDIO_MENU_LAST 2198
#define SUBTITLE_MENU_DIALOG 3100
#define SUBTITLE_MENU_OFF 3101
#define SUBTITLE_MENU_FIRST 3102
#define SUBTITLE_MENU_LAST 3189

// Create the submenus and insert them: Audios at bar position 2 and context position 8,
// Subtitles at bar position 3 and context position 9 with a separator at 10. Return 1.
int audio_menu_insert(HMENU menu_bar, HMENU context_menu);
int subtitle_menu_insert(HMENU menu_bar, HMENU context_menu);
// Refill the submenus for the current Player; the context popup's entry is grayed while none
// is open. Return 1.
int audio_menu_rebuild(HMENU menu_bar, HMENU context_menu);
int subtitle_menu_rebuild(HMENU menu_bar, HMENU context_menu);
// Move the check marks after a switch: 0 without a current Player, else 1.
int audio_menu_update_checks(void);
int subtitle_menu_update_checks(void);
// The submenus themselves (for tests).
HMENU audio_submenu(void);
HMENU subtitle_submenu(void);

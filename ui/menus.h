// The menu bar and the context menu: loaded once per language from the program's menu
// resources, with the Audios and Subtitles submenus inserted into both, and their check marks
// and gray states kept in step with UiState. Window thread only.
#pragma once

#include "ui/layer_services.h"

#define MENU_BAR_ENGLISH 108
#define CONTEXT_MENU_ENGLISH 109
#define MENU_BAR_CHINESE 110
#define CONTEXT_MENU_CHINESE 111

// Commands of the menus.
#define CMD_OPEN_FROM_PLAYLIST 106
#define CMD_MEDIA_INFORMATION 1019
#define CMD_EXIT 40004
#define CMD_CLOSE_FILE 40005
#define CMD_OPEN_FILE 40006
#define CMD_FULL_SCREEN 40009
#define CMD_KEEP_ASPECT 40011
#define CMD_OPEN_URL 40012
#define CMD_FILE_ASSOCIATION 40014
#define CMD_ABOUT 40016
#define CMD_UPDATE 40018
#define CMD_OPEN_BLURAY 40022
#define CMD_NO_LOOP 40039
#define CMD_LOOP_FILE 40040
#define CMD_LOOP_LIST 40041

// Loads g_ui.menu_bar and g_ui.context_menu for the chosen language and inserts the stream
// submenus. Returns 1.
int menus_load(void);
// Sets the check marks and gray states from UiState (does not redraw the bar). Returns 1.
int menus_update_states(void);

// The window code's process-wide values: the source texts, the windows and menus, the current
// Player and VideoRenderer, the start-up display and the mode flags.
//
// Threads: window thread only. There is exactly one UiState, alive from start-up to exit; the
// three PATH_BUFFER_SIZE text buffers are taken from the heap at start-up and kept until the end.
#pragma once

#include "ui/layer_services.h"

struct Player;
struct VideoRenderer;

// A path on Linux is up to 4095 bytes: every buffer that holds a path, a locator or a part of
// one holds this much, and a name that does not fit is refused, never cut.
#define PATH_BUFFER_SIZE 4096
#define TITLE_BUFFER_SIZE 1032
#define PLAYLIST_WIDTH 256
#define TOOLBAR_HEIGHT 32
#define PLAYLIST_ID 106
#define APP_NAME "Qv Media Player"

struct UiState {
    HINSTANCE instance = nullptr;
    int chinese = 0;                // 1: the Chinese strings and menus
    char* current_path = nullptr;   // path, URL or "bluray:" locator of the source last opened or tried
    char* current_folder = nullptr; // folder of the last local file, with its trailing separator
    char* current_name = nullptr;   // file name and extension of the last local file
    char title_text[TITLE_BUFFER_SIZE] = {};
    HWND main_window = nullptr;
    HWND video_window = nullptr;
    HWND toolbar_window = nullptr;
    HWND playlist_window = nullptr;
    HMENU menu_bar = nullptr;
    HMENU context_menu = nullptr; // its first submenu is the context menu
    HBRUSH black_brush = nullptr;
    HICON app_icon = nullptr;
    int monitor_index = 0;             // the display every VideoRenderer is made on
    Player* player = nullptr;          // null while nothing is open
    VideoRenderer* renderer = nullptr; // outlives a closed player until the next successful open or exit
    int full_screen = 0;
    int keep_aspect = 1;
    int loop_file = 0;
    int toolbar_shown = 1;
    int playlist_shown = 1;
};

extern UiState g_ui;

// Tests only: destroys the player and renderer, frees the text buffers and returns every field
// to its initial value, so that start-up can run again in the same process.
void ui_state_reset(void);

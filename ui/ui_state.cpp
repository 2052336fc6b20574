/*
 * Holds the one UiState and a reset that releases everything it owns, then restores every field's
 * initial value.
 */
#include "ui/ui_state.h"

#include "engine/player.h"
#include "output/video_renderer.h"
#include "ui/toolbar.h"
#include "ui/ui_strings.h"

#include <cstdlib>

UiState g_ui;

void ui_state_reset(void)
{
    if (g_ui.player != nullptr)
        player_destroy(g_ui.player);
    if (g_ui.renderer != nullptr)
        renderer_destroy(g_ui.renderer);
    free(g_ui.current_path);
    free(g_ui.current_folder);
    free(g_ui.current_name);
    g_ui = UiState{};
    ui_strings_free_all();
    toolbar_forget_brush();
}

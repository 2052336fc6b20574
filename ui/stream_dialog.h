// The subtitle list window. For now no such window is ever open: showing it does nothing and
// there is nothing to refresh or to move the selection in. Window thread only.
#pragma once

#include "ui/layer_services.h"

int stream_dialog_show(HWND owner);
int stream_dialog_refresh(void);
int stream_dialog_update_selection(void);

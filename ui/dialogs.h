// The File Association dialog that the command opens.
//
// For now its smallest useful form: it opens nothing. Window thread only.
#pragma once

#include "ui/layer_services.h"

int assoc_dialog_show(HWND owner);

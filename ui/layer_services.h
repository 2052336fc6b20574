// The layer services the window code calls: the window system and drawing, resources, menus,
// common controls, dialogs and message boxes, the open-file dialog, the shell, files, drives
// and locale.
#pragma once

#include "platform/dialogs/commdlg.h"
#include "platform/dialogs/dialogs.h"
#include "platform/shell/shell.h"
#include "platform/windows.h"

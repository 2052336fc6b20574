// One include for the window system: the basic types, windows and messages, drawing.
#pragma once

#include "platform/controls/commctrl.h"
#include "platform/dialogs/commdlg.h"
#include "platform/gdi/wingdi.h"
#include "platform/menus/menus.h"
#include "platform/resources/resources.h"
#include "platform/shell/shell.h"
#include "platform/win_types.h"
#include "platform/window/winuser.h"

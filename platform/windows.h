// One include for the window system: the basic types, windows and messages, drawing.
#pragma once

#include "platform/win_types.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"

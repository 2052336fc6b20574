// The four pictures of message boxes (error, question, warning, information), made in code and
// kept under the platform's identifiers IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION and
// IDI_ASTERISK, so LoadIconA(nullptr, IDI_ERROR) finds them too once a message box has needed
// one (window thread).
#pragma once

#include "platform/win_types.h"

// The shared icon for an MB_ICON* value (the MB_ICONMASK bits), null for none.
HICON message_box_icon(UINT icon_bits);

// The dialog class "#32770", registered by the window system when it starts and after a test's
// reset (window thread).
#pragma once

void dialogs_register_classes(void);

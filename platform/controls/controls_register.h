// How the built-in control classes join the window system: it calls controls_register_classes()
// when it starts and after every reset, so BUTTON, STATIC, EDIT and SysListView32 always exist.
#pragma once

// Registers the control classes that are not registered yet. Window thread.
void controls_register_classes(void);

// The program's resources: the two-language string table, the menus of both languages, the
// dialog templates and the icons. Registered once at start-up, before the first LoadStringA,
// LoadMenuA, dialog or LoadIconA.
#pragma once

// Registers every table with the layer's resource loaders. Safe to call more than once.
void resources_register(void);

// The resource tables of this folder, for its registration and its tests.
#pragma once

#include "platform/windows.h"

#include <cstdint>

extern const ResourceString ResourceStringTable[];
extern const int ResourceStringCount;

struct ResourceMenuTable {
    int id;
    const ResourceMenuItem* items;
    int count;
};
extern const ResourceMenuTable ResourceMenus[4];

struct ResourceDialogTable {
    int id;
    const DialogTemplate* dialog;
};
extern const ResourceDialogTable ResourceDialogs[];
extern const int ResourceDialogCount;

// The icons, drawn at registration: BGRA pixels (straight alpha in the top byte).
struct IconPicture {
    int id;
    int size;
    void (*draw)(uint32_t* pixels, int size);
};
extern const IconPicture ResourceIcons[];
extern const int ResourceIconCount;

// Registers the File Association dialog and the document icon.
void resources_register_file_assoc(void);

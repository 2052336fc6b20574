// Icon pixel data registered under resource identifiers, so that LoadIconA and LoadImageA find
// the program's icons the way they would find them in its resources.
//
// Threads: window thread. The table copies the pixels; registration lasts for the process.
#pragma once

#include "platform/win_types.h"

// Adds one image of an icon resource: width x height pixels, BGRA (A in the top byte of each
// 32-bit pixel, straight alpha), rows tightly packed. An icon may have several sizes under one
// identifier; LoadImageA picks the closest and scales it. Returns 1, 0 for bad sizes.
int resource_icon_add(int id, int width, int height, const uint32_t* bgra);

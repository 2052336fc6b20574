// The X11 display (placeholder until the real backend lands): never opens.
#include "platform/display_backend.h"

static int x11_open(void)
{
    return 0;
}

const DisplayBackend* display_backend_x11(void)
{
    static const DisplayBackend b = {"x11",   x11_open, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr,  nullptr, nullptr, nullptr, nullptr, nullptr};
    return &b;
}

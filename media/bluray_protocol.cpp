#include "media/bluray_protocol.h"

// Placeholder until the protocol lands: no disc can be read yet.
AVIOContext* bluray_io_create(const char*)
{
    return nullptr;
}

void bluray_io_free(AVIOContext*) {}

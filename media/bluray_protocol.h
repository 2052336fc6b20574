// The player's own "bluray" URL protocol: reads the longest relevant title of a Blu-ray disc
// folder as one transport stream. The media library cannot take new URL protocols, so the
// media source reaches these handlers through a custom I/O context.
#pragma once

struct AVIOContext;

// Opens the disc named by a "bluray:" locator (with its "playlist", "angle" and "chapter"
// options) and returns a custom I/O context that reads the chosen title, or null when the
// disc cannot be opened or has no title to play. The caller frees it with bluray_io_free.
AVIOContext* bluray_io_create(const char* locator);

// Closes the disc and frees the I/O context and its buffer. Accepts null.
void bluray_io_free(AVIOContext* io);

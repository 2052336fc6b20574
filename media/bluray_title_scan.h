// The media source's own scan of a disc's titles: it picks the title that the "bluray"
// protocol will play (among the relevant titles of at least 180 s, the first one with the
// strictly greatest duration) and records its duration, byte size and clip starts.
#pragma once

#include "media/media_source.h"

#include <cstdint>

struct bd_title_info;

// Opens the disc folder, considers every relevant title and closes the disc. Returns 1 when
// the folder could be opened as a disc (whether or not a title was chosen), 0 otherwise; a
// disc whose playlists or clip information files fail bluray_disc_check counts as one that
// cannot be opened.
int bluray_title_scan(MediaSource* source, const char* folder);

// One step of the scan: when the title's duration (90 kHz) is strictly greater than *best,
// it becomes the chosen title: *best, title_duration_us, clip_count (at most MAX_CLIPS),
// the clip starts and title_bytes are replaced. Returns 1 when chosen.
int bluray_title_consider(MediaSource* source, const bd_title_info* title, uint64_t* best);

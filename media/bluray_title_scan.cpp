#include "media/bluray_title_scan.h"

#include "media/bluray_disc_check.h"
#include "media/bluray_timeline.h"

#include <libbluray/bluray.h>

// The protocol plays only titles at least this long, so the scan looks at the same list.
static constexpr unsigned MINIMUM_TITLE_SECONDS = 180;

int bluray_title_consider(MediaSource* source, const BLURAY_TITLE_INFO* title, uint64_t* best)
{
    // Ties go to the earlier title, and a title of zero duration is never chosen.
    if (title->duration <= *best)
        return 0;
    *best = title->duration;
    source->title_duration_us = bluray_ticks_to_us(title->duration);
    source->clip_count = title->clip_count < static_cast<uint32_t>(MAX_CLIPS)
                             ? static_cast<int32_t>(title->clip_count)
                             : MAX_CLIPS;
    source->title_bytes = 0;
    source->last_clip = 0;
    // The byte count covers every clip of the title, as the duration does: bytes and time are
    // spread over each other, so counting only the clips kept in the table would put every
    // packet past the first few clips of a long title at the wrong time.
    for (uint32_t k = 0; k < title->clip_count; k++) {
        // Widened before the product: a clip of more than 11 million packets passes 2^31 bytes.
        source->title_bytes += static_cast<int64_t>(title->clips[k].pkt_count) * 192;
        if (k < static_cast<uint32_t>(source->clip_count)) {
            source->clips[k].start_us = bluray_ticks_to_us(title->clips[k].start_time);
            source->clips[k].in_us = bluray_ticks_to_us(title->clips[k].in_time);
        }
    }
    return 1;
}

int bluray_title_scan(MediaSource* source, const char* folder)
{
    BLURAY* disc = bd_open(folder, nullptr);
    if (disc == nullptr)
        return 0;
    // libbluray builds a title's information on the references inside the disc's files
    // without range checks: a damaged disc is refused before it is asked for any.
    if (!bluray_disc_check(disc)) {
        bd_close(disc);
        return 0;
    }
    uint64_t best = 0;
    const uint32_t count = bd_get_titles(disc, TITLES_RELEVANT, MINIMUM_TITLE_SECONDS);
    for (uint32_t i = 0; i < count; i++) {
        BLURAY_TITLE_INFO* title = bd_get_title_info(disc, i, 0);
        if (title == nullptr)
            continue;
        bluray_title_consider(source, title, &best);
        bd_free_title_info(title);
    }
    bd_close(disc);
    return 1;
}

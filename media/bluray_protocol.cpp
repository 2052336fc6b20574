/*
 * Implements a "bluray" protocol on libbluray and exposes it to the media library as a custom
 * read-only AVIOContext whose opaque pointer is the BlurayProtocolContext. Calls run in this
 * order: alloc sets the option defaults, options are applied, open checks the disc and selects the
 * longest relevant title, then read and seek go to bd_read and bd_seek. The I/O context owns both
 * its buffer and the protocol instance, and bluray_io_free releases all three together. A context
 * counts as one of these only when its read callback is io_read.
 */
#include "media/bluray_protocol.h"

#include "media/bluray_disc_check.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libbluray/bluray.h>
#include <libbluray/clpi_data.h>
}

namespace
{

// The title scan uses the same 180 s minimum, so the scan and the protocol choose from the same
// list of relevant titles.
constexpr int MIN_TITLE_SECONDS = 180;
// 6144 bytes is 32 transport packets of 192 bytes, so the buffer holds 49,152 bytes, which is 8
// such units.
constexpr int IO_BUFFER_SIZE = 8 * 6144; // whole aligned units, as libbluray reads the disc

constexpr int OPTION_FLAGS = AV_OPT_FLAG_DECODING_PARAM;

// clang-format off
const AVOption bluray_options[] = {
    {"playlist", "", offsetof(BlurayProtocolContext, playlist), AV_OPT_TYPE_INT, {.i64 = -1}, -1, 99999, OPTION_FLAGS, nullptr},
    {"angle",    "", offsetof(BlurayProtocolContext, angle),    AV_OPT_TYPE_INT, {.i64 = 0},   0, 254,   OPTION_FLAGS, nullptr},
    {"chapter",  "", offsetof(BlurayProtocolContext, chapter),  AV_OPT_TYPE_INT, {.i64 = 1},   1, 65534, OPTION_FLAGS, nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};
// clang-format on

AVClass make_class()
{
    AVClass c{};
    c.class_name = "bluray";
    c.item_name = av_default_item_name;
    // The av_opt functions walk this table until its all-null entry, so that entry must stay last.
    c.option = bluray_options;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}

// Fails an open after the disc was opened: the instance is left without a disc.
int fail_open(BlurayProtocolContext* bd)
{
    // Clearing the pointer lets a later close or free see that there is no disc, so the disc is
    // never closed twice.
    bd_close(bd->disc);
    bd->disc = nullptr;
    return AVERROR(EIO);
}

// libbluray crashes when it seeks into a clip whose clip information has no entry-point map
// (a damaged or truncated file), so such a title is refused before anything reads it.
bool title_has_entry_points(BLURAY* disc, int title_index)
{
    // A null title counts as a failure. The loop stops at the first clip that fails, and it only
    // examines the first entry-point table (entry[0]). That table needs at least one stream PID
    // and non-empty coarse and fine lists.
    BLURAY_TITLE_INFO* title = bd_get_title_info(disc, static_cast<uint32_t>(title_index), 0);
    if (title == nullptr)
        return false;
    bool ok = true;
    for (uint32_t k = 0; ok && k < title->clip_count; k++) {
        clpi_cl* clip = bd_get_clpi(disc, k);
        ok = clip != nullptr && clip->cpi.num_stream_pid > 0 && clip->cpi.entry != nullptr &&
             clip->cpi.entry[0].num_ep_coarse > 0 && clip->cpi.entry[0].num_ep_fine > 0;
        // Each clip is freed whether it passed or not, before the next one is fetched.
        if (clip != nullptr)
            bd_free_clpi(clip);
    }
    bd_free_title_info(title);
    return ok;
}

// The I/O context's callbacks. The media library ends input on AVERROR_EOF only: a read of 0
// bytes would make it try again for ever.
int io_read(void* opaque, uint8_t* buffer, int size)
{
    int result = bluray_protocol_read(static_cast<BlurayProtocolContext*>(opaque), buffer, size);
    // Positive counts and negative errors pass through unchanged.
    return result == 0 ? AVERROR_EOF : result;
}

int64_t io_seek(void* opaque, int64_t position, int whence)
{
    return bluray_protocol_seek(static_cast<BlurayProtocolContext*>(opaque), position, whence);
}

} // namespace

const AVClass bluray_protocol_class = make_class();

BlurayProtocolContext* bluray_protocol_alloc()
{
    auto* bd = static_cast<BlurayProtocolContext*>(av_mallocz(sizeof(BlurayProtocolContext)));
    if (bd == nullptr)
        return nullptr;
    // av_class must be set before av_opt_set_defaults, which finds the option table through it.
    // Zero-filling leaves disc null and title 0, and the defaults then give playlist -1, angle 0
    // and chapter 1.
    bd->av_class = &bluray_protocol_class;
    av_opt_set_defaults(bd);
    return bd;
}

void bluray_protocol_free(BlurayProtocolContext** context)
{
    if (context == nullptr || *context == nullptr)
        return;
    // The disc is closed before the record is freed, and av_freep also nulls the caller's pointer.
    bluray_protocol_close(*context);
    av_freep(context);
}

int bluray_protocol_open(BlurayProtocolContext* bd, const char* url, int /*flags*/)
{
    const char* folder = url;
    // When the prefix is absent, folder stays the whole url. For example, "bluray:/mnt/disc" gives
    // "/mnt/disc".
    av_strstart(url, "bluray:", &folder);

    bd->disc = bd_open(folder, nullptr);
    if (bd->disc == nullptr) {
        av_log(bd, AV_LOG_ERROR, "bd_open() failed\n");
        return AVERROR(EIO);
    }

    const BLURAY_DISC_INFO* info = bd_get_disc_info(bd->disc);
    if (info == nullptr) {
        av_log(bd, AV_LOG_ERROR, "bd_get_disc_info() failed\n");
        return fail_open(bd);
    }
    if (!info->bluray_detected) {
        av_log(bd, AV_LOG_ERROR, "BluRay disc not detected\n");
        return fail_open(bd);
    }

    int count = static_cast<int>(bd_get_titles(bd->disc, TITLES_RELEVANT, MIN_TITLE_SECONDS));
    av_log(bd, AV_LOG_INFO, "%d usable playlists:\n", count);
    if (count <= 0)
        return fail_open(bd);
    // Title information is built on the disc's files unchecked: a damaged disc is refused first.
    if (!bluray_disc_check(bd->disc)) {
        av_log(bd, AV_LOG_ERROR, "damaged playlist or clip information\n");
        return fail_open(bd);
    }

    // The strict > keeps the first of several equal durations, and because best starts at 0, a
    // zero-duration title is never chosen. For example, durations of 5400 s, 7200 s and 7200 s
    // select index 1. The chosen playlist number overwrites the "playlist" option.
    uint64_t best = 0;
    for (int i = 0; i < count; i++) {
        BLURAY_TITLE_INFO* title = bd_get_title_info(bd->disc, static_cast<uint32_t>(i), 0);
        if (title == nullptr)
            continue;
        // Durations are 90 kHz ticks, so 648,000,000 ticks are 7200 s and print as 2:00:00.
        int seconds = static_cast<int>(static_cast<int64_t>(title->duration) / 90000);
        av_log(nullptr, AV_LOG_INFO, "playlist %05d.mpls (%d:%02d:%02d)\n", static_cast<int>(title->playlist),
               seconds / 3600, (seconds % 3600) / 60, seconds % 60);
        if (title->duration > best) {
            bd->title = i;
            bd->playlist = static_cast<int>(title->playlist);
            best = title->duration;
        }
        bd_free_title_info(title);
    }
    av_log(bd, AV_LOG_INFO, "selected %05d.mpls\n", bd->playlist);

    // Short-circuiting means the entry-point check runs only on a title that was selected
    // successfully.
    if (bd_select_title(bd->disc, static_cast<uint32_t>(bd->title)) <= 0 ||
        !title_has_entry_points(bd->disc, bd->title)) {
        av_log(bd, AV_LOG_ERROR, "bd_select_playlist(%05d.mpls) failed\n", bd->playlist);
        return fail_open(bd);
    }
    if (bd->angle >= 0)
        bd_select_angle(bd->disc, static_cast<unsigned>(bd->angle));
    // The option counts chapters from 1 while bd_seek_chapter counts from 0, so chapter 3 seeks to
    // 2. Chapter 1 needs no seek.
    if (bd->chapter > 1)
        bd_seek_chapter(bd->disc, static_cast<unsigned>(bd->chapter - 1));

    printf("title=%d, angle=%d, chapter=%d\n", bd->title, bd->angle, bd->chapter);
    return 0;
}

int bluray_protocol_read(BlurayProtocolContext* bd, unsigned char* buffer, int size)
{
    if (bd == nullptr || bd->disc == nullptr)
        return AVERROR(EFAULT);
    int result = bd_read(bd->disc, buffer, size);
    // Also the normal end of the title.
    if (result < 1 && size > 0)
        printf("bd_read fail\n");
    return result;
}

int64_t bluray_protocol_seek(BlurayProtocolContext* bd, int64_t position, int whence)
{
    if (bd == nullptr || bd->disc == nullptr)
        return AVERROR(EFAULT);
    switch (whence) {
    case SEEK_SET:
    case SEEK_CUR:
    case SEEK_END:
        // The media library hands protocols absolute positions in every mode.
        printf("seek/1000 = %d\n", static_cast<int>(position / 1000));
        return bd_seek(bd->disc, static_cast<uint64_t>(position));
    case AVSEEK_SIZE: {
        // The reported size is the byte size of the selected title, not of the whole disc.
        int64_t size = static_cast<int64_t>(bd_get_title_size(bd->disc));
        printf("title size = %d\n", static_cast<int>(size / 90000));
        return size;
    }
    default:
        av_log(bd, AV_LOG_ERROR, "Unsupported whence operation %d\n", whence);
        return AVERROR(EINVAL);
    }
}

int bluray_protocol_close(BlurayProtocolContext* bd)
{
    // Closing is repeatable: the pointer is cleared, so a second call does nothing.
    if (bd != nullptr && bd->disc != nullptr) {
        bd_close(bd->disc);
        bd->disc = nullptr;
    }
    return 0;
}

AVIOContext* bluray_io_create(const char* locator)
{
    return bluray_io_create_with_options(locator, nullptr);
}

AVIOContext* bluray_io_create_with_options(const char* locator, AVDictionary** options)
{
    if (locator == nullptr)
        return nullptr;
    BlurayProtocolContext* bd = bluray_protocol_alloc();
    if (bd == nullptr)
        return nullptr;
    // Options must be applied before the open, because the open reads angle and chapter.
    if (options != nullptr && av_opt_set_dict(bd, options) < 0) {
        bluray_protocol_free(&bd);
        return nullptr;
    }
    if (bluray_protocol_open(bd, locator, AVIO_FLAG_READ) < 0) {
        bluray_protocol_free(&bd);
        return nullptr;
    }
    // The context is created read-only with no write callback. When the buffer allocation or the
    // context creation fails, the buffer is freed here. Otherwise the I/O context holds it from
    // this point on.
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_SIZE));
    AVIOContext* io = buffer != nullptr
                          ? avio_alloc_context(buffer, IO_BUFFER_SIZE, 0, bd, io_read, nullptr, io_seek)
                          : nullptr;
    if (io == nullptr) {
        av_free(buffer);
        bluray_protocol_free(&bd);
        return nullptr;
    }
    return io;
}

BlurayProtocolContext* bluray_io_protocol(AVIOContext* io)
{
    // Matching the read callback makes any other AVIOContext yield null instead of a wrong cast of
    // its opaque pointer.
    return io != nullptr && io->read_packet == io_read ? static_cast<BlurayProtocolContext*>(io->opaque)
                                                       : nullptr;
}

void bluray_io_free(AVIOContext* io)
{
    // bluray_io_protocol returns null for a null io, so fetching bd before the check is harmless.
    BlurayProtocolContext* bd = bluray_io_protocol(io);
    if (io == nullptr)
        return;
    bluray_protocol_free(&bd);
    // io->buffer is freed rather than the buffer first allocated, because the library may replace
    // it, and avio_context_free does not free it.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

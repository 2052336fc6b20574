/*
 * Builds the media-information report as one bounded text and shows it in a modal dialog.
 * media_info_report asks the Player in g_ui for the source's description. It writes the head, then
 * appends one block per video track and one for audio track 0, each cut to fit. The dialog
 * procedure centres the box and fills it on WM_INITDIALOG, and the buttons and the close box end
 * it.
 */
#include "ui/media_info_dialog.h"

#include "engine/player.h"
#include "media/media_info.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"
#include "ui/window_helpers.h"

#include <cstdio>
#include <cstring>

#define GIB 1073741824LL
#define MIB 1048576

// Example: 3,221,225,472 bytes (3 GiB) give "3.00 GB", while exactly 1 GiB gives "1024.00 MB". The
// last byte is always written as a terminator, so size must be at least 1.
void format_file_size(int64_t bytes, char* text, size_t size)
{
    if (bytes <= GIB)
        snprintf(text, size, "%.2f MB", (double)bytes / MIB);
    else
        snprintf(text, size, "%.2f GB", (double)bytes / GIB);
    text[size - 1] = 0;
}

// The thresholds are binary: 1,048,575 b/s gives "1024.00 Kbps" and 1,048,576 gives "1.00 Mbps".
// The last byte is always written, so size must be at least 1.
void format_bit_rate(int32_t bits_per_second, char* text, size_t size)
{
    if (bits_per_second < MIB)
        snprintf(text, size, "%.2f Kbps", (double)bits_per_second / 1024);
    else
        snprintf(text, size, "%.2f Mbps", (double)bits_per_second / MIB);
    text[size - 1] = 0;
}

// Appends as much of block as the report has room for.
static void report_append(char* report, const char* block)
{
    // strnlen stops at the last byte, and terminating at used makes an unterminated report count
    // as full. strncat then copies at most the room left and adds the terminator, so the report
    // never exceeds 2047 characters.
    const size_t used = strnlen(report, MEDIA_INFO_REPORT_SIZE - 1);
    report[used] = 0;
    strncat(report, block, MEDIA_INFO_REPORT_SIZE - 1 - used);
}

// Overwrites whatever the report held. Each field is first put into its own MEDIA_INFO_FIELD_SIZE
// buffer, and the report is terminated at its last byte.
void media_info_report_head(char* report, const MediaInfo* info)
{
    char container[MEDIA_INFO_FIELD_SIZE];
    char duration[MEDIA_INFO_FIELD_SIZE];
    char file_size[MEDIA_INFO_FIELD_SIZE];
    copy_bounded(container, info->container_name, sizeof container);
    format_duration(duration, info->duration_ms, sizeof duration);
    format_file_size(info->file_size, file_size, sizeof file_size);
    snprintf(report, MEDIA_INFO_REPORT_SIZE,
             "%s\r\n     Format: %s\r\n     File size: %s\r\n     Duration: %s\r\n ",
             ui_text(TEXT_MEDIA_INFORMATION), container, file_size, duration);
    report[MEDIA_INFO_REPORT_SIZE - 1] = 0;
}

// The track number printed is the 0-based index passed in. The Format line shows the decoder's
// name, and the block is first built in its own MEDIA_INFO_BLOCK_SIZE buffer.
void media_info_report_video(char* report, int track, const VideoStreamInfo* video)
{
    char pixel_format[MEDIA_INFO_FIELD_SIZE];
    char decoder[MEDIA_INFO_FIELD_SIZE];
    char rate[MEDIA_INFO_FIELD_SIZE];
    char block[MEDIA_INFO_BLOCK_SIZE];
    copy_bounded(pixel_format, video->pixel_format_name, sizeof pixel_format);
    copy_bounded(decoder, video->decoder_name, sizeof decoder);
    format_bit_rate(video->bit_rate, rate, sizeof rate);
    snprintf(block, sizeof block,
             "%s #%d\r\n     Format: %s\r\n     Bit rate: %s\r\n     Resolution: %d x %d\r\n"
             "     Frame rate: %.2f\r\n     Color space: %s\r\n ",
             ui_text(TEXT_VIDEO_STREAM), track, decoder, rate, video->width, video->height,
             (double)video->frame_rate, pixel_format);
    block[sizeof block - 1] = 0;
    report_append(report, block);
}

void media_info_report_audio(char* report, int track, const AudioStreamInfo* audio)
{
    char decoder[MEDIA_INFO_FIELD_SIZE];
    char rate[MEDIA_INFO_FIELD_SIZE];
    char block[MEDIA_INFO_BLOCK_SIZE];
    copy_bounded(decoder, audio->decoder_name, sizeof decoder);
    format_bit_rate(audio->bit_rate, rate, sizeof rate);
    snprintf(block, sizeof block, "%s #%d\r\n     Format: %s\r\n     Bit rate: %s\r\n     Channels: %d\r\n ",
             ui_text(TEXT_AUDIO_STREAM), track, decoder, rate, audio->channels);
    block[sizeof block - 1] = 0;
    report_append(report, block);
}

int media_info_report(char* report)
{
    // The report is emptied first, so without a player the caller gets an empty text.
    report[0] = 0;
    if (g_ui.player == nullptr)
        return 1;
    MediaInfo info;
    memset(&info, 0, sizeof info);
    player_get_media_info(g_ui.player, &info);
    media_info_report_head(report, &info);
    // Tracks the player cannot describe are skipped, leaving no block and no gap in the numbering
    // of the others.
    for (int i = 0; i < info.video.count; i++) {
        VideoStreamInfo video;
        memset(&video, 0, sizeof video);
        if (!player_get_video_info(g_ui.player, i, &video))
            continue;
        media_info_report_video(report, i, &video);
    }
    AudioStreamInfo audio;
    memset(&audio, 0, sizeof audio);
    // Only audio track 0 is reported, and only when the source has at least one stream.
    if (info.stream_count > 0 && player_get_audio_info(g_ui.player, 0, &audio))
        media_info_report_audio(report, 0, &audio);
    return 1;
}

int media_info_build_text(HWND dialog)
{
    // The caption is set even without a player; the OK button's label and the report are set only
    // with one.
    SetWindowTextA(dialog, ui_text(TEXT_MEDIA_INFORMATION));
    if (g_ui.player == nullptr)
        return 1;
    if (GetDlgItem(dialog, IDOK) != nullptr)
        SetDlgItemTextA(dialog, IDOK, ui_text(TEXT_OK));
    char report[MEDIA_INFO_REPORT_SIZE];
    media_info_report(report);
    SetDlgItemTextA(dialog, MEDIA_INFO_REPORT_ID, report);
    return 1;
}

// Returns 0 for every message; from WM_INITDIALOG, 0 means the dialog manager sets no default
// focus. OK ends the dialog with 1, Cancel and the close box with 0.
INT_PTR media_info_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        window_center(dialog);
        media_info_build_text(dialog);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK)
            EndDialog(dialog, 1);
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, 0);
        return 0;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return 0;
    default:
        return 0;
    }
}

int media_info_dialog_show(HWND owner)
{
    // Returns only after the dialog has ended; its result is not used.
    DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(MEDIA_INFO_DIALOG_ID), owner, media_info_dialog_proc, 0);
    return 1;
}

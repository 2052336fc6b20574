// The media-information dialog: a modal box whose body is a plain-text report on the current
// Player's source (container, size, duration, one block per video track, one for audio track
// 0), built once when it opens. Headings are localized; the labels in the blocks stay English.
//
// Threads: window thread only.
#pragma once

#include "ui/layer_services.h"

#include <cstddef>
#include <cstdint>

struct MediaInfo;
struct VideoStreamInfo;
struct AudioStreamInfo;

#define MEDIA_INFO_DIALOG_ID 140
#define MEDIA_INFO_REPORT_ID 1019
#define MEDIA_INFO_REPORT_SIZE 2048 // the report holds at most 2047 characters
#define MEDIA_INFO_BLOCK_SIZE 1024
#define MEDIA_INFO_FIELD_SIZE 128

// Runs the dialog over owner. Returns 1.
int media_info_dialog_show(HWND owner);
INT_PTR media_info_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Sets the caption and the button and puts the report into control 1019. Returns 1.
int media_info_build_text(HWND dialog);

// "%.2f MB" of bytes / 2^20 up to and including 1 GiB (and below 0), else "%.2f GB" of
// bytes / 2^30; cut to size and terminated.
void format_file_size(int64_t bytes, char* text, size_t size);
// "%.2f Kbps" of rate / 1024 below 2^20, else "%.2f Mbps" of rate / 2^20; cut and terminated.
void format_bit_rate(int32_t bits_per_second, char* text, size_t size);

// The report's parts: the head starts the report afresh; each block is appended, cut so that
// the report never holds more than MEDIA_INFO_REPORT_SIZE - 1 characters. report is
// MEDIA_INFO_REPORT_SIZE bytes.
void media_info_report_head(char* report, const MediaInfo* info);
void media_info_report_video(char* report, int track, const VideoStreamInfo* video);
void media_info_report_audio(char* report, int track, const AudioStreamInfo* audio);
// The whole report on the current Player; an empty text without one. Returns 1.
int media_info_report(char* report);

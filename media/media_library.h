// Media library start-up and the choice of the layout into which each video stream's
// decoded pictures are converted.
//
// Both operations run on the window thread: media_libraries_init during engine start-up,
// before any other operation of the media layer, and choose_output_pixel_kind while a
// player is being built. Nothing else touches the process-wide state they share, so it
// has no lock.
#pragma once

#include <cstdint>

// The decoder output chosen per video stream. The engine keeps each in a PictureBuffer of
// the matching PictureKind: PICTURE_RGB32, PICTURE_YUY2 and PICTURE_YV12 in that order.
enum OutputPixelKind : int32_t {
    OUTPUT_RGB32 = 1,   // AV_PIX_FMT_BGRA: B, G, R and an ignored fourth byte
    OUTPUT_YUYV422 = 2, // AV_PIX_FMT_YUYV422
    OUTPUT_YUV420P = 3, // AV_PIX_FMT_YUV420P
};

// Starts the media libraries once per process (device registration and network start-up
// happen on the first call only; the devices are registered shortly after, from a thread of
// their own that loads their library) and replaces the set of layouts the choice may return:
// OUTPUT_YUYV422 when allow_yuyv422 is non-zero, OUTPUT_YUV420P when allow_yuv420p is.
// Returns 1 on every call.
int media_libraries_init(int allow_yuyv422, int allow_yuv420p);

// The least lossy allowed layout for a stream whose decoder produces pixel_format (an
// AVPixelFormat value, as VideoStreamInfo reports it). OUTPUT_RGB32 comes out only when no
// YUV layout is allowed (or the format is unknown to the library).
OutputPixelKind choose_output_pixel_kind(int32_t pixel_format);

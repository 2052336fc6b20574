// Picture conversion: copying a decoded picture into the pixels of a PictureBuffer, and the
// deinterlacer used on the planar 4:2:0 copy. Pure functions over plane pointers: no state, no
// allocation, safe on any thread for distinct buffers. The VideoDecoder picks between these
// copies and the scaler; the subtitle blend addresses the planes with picture_yv12_planes.
//
// The YV12 block (PICTURE_YV12) is Y (height rows of `stride` bytes), then V, then U, each of
// (height + 1) / 2 rows of stride / 2 bytes. Every writer and reader keeps that order.
#pragma once

#include <cstdint>

// The three planes of a planar 4:2:0 picture in the media library's order: 0 = Y, 1 = U (Cb),
// 2 = V (Cr), with their line sizes in bytes.
struct YuvPlanes {
    uint8_t* data[3];
    int line_size[3];
};

// Describes a YV12 block of `height` rows and an even `stride` in library order: plane 1 (U)
// lies behind the V plane, plane 2 (V) directly behind Y. Chroma line sizes are stride / 2.
YuvPlanes picture_yv12_planes(uint8_t* pixels, int stride, int height);

// Picks the copy for an OutputPixelKind `kind` and a decoder pixel format (AVPixelFormat):
// YUV420P into OUTPUT_YUV420P (deinterlaced when `interlaced`), YUV420P10LE into OUTPUT_YUV420P
// (narrowed to 8 bits, never deinterlaced), YUYV422 into OUTPUT_YUYV422, BGRA into OUTPUT_RGB32. Returns 1
// when it copied, 0 when the scaler must convert: another pair, a missing plane, or an interlaced picture
// whose size is not a multiple of 4. The caller makes sure the picture is exactly the buffer's size.
int picture_copy_direct(uint8_t* pixels, int stride, int kind, uint8_t* const planes[4],
                        const int line_sizes[4], int pixel_format, int width, int height, int interlaced);

// One packed plane: `height` rows of min(stride, source_line_size) bytes. 0 when the source is
// null or a line size is not positive.
int picture_copy_packed(uint8_t* pixels, int stride, const uint8_t* source_plane, int source_line_size,
                        int height);

// Planar 4:2:0 into the YV12 block: Y, then V (library plane 2), then U (plane 1); rows of
// min(destination, source line size) bytes. 0 when a source plane is missing.
int picture_copy_yuv420(uint8_t* pixels, int stride, uint8_t* const planes[4], const int line_sizes[4],
                        int height);

// Planar 4:2:0 of 10-bit samples (AV_PIX_FMT_YUV420P10LE: 16-bit little-endian words) into the
// YV12 block, each sample rounded to 8 bits ((v + 2) >> 2, at most 255): `width` samples a Y row
// and (width + 1) / 2 a chroma row, each at most what the destination row and the source line
// hold. 0 when a plane is missing or a size is not positive.
int picture_copy_yuv420_10bit(uint8_t* pixels, int stride, uint8_t* const planes[4], const int line_sizes[4],
                              int width, int height);

// Planar 4:2:0 into the YV12 block through the five-tap deinterlacer: same size, both sizes
// multiples of 4 (else 0 and nothing is written). 0 when a plane is missing.
int picture_copy_deinterlaced(uint8_t* pixels, int stride, uint8_t* const planes[4], const int line_sizes[4],
                              int width, int height);

// The deinterlacer on one plane of `width` x `height` samples: even rows are copied; each odd
// row y becomes clip((-r[y-2] + 4 r[y-1] + 2 r[y] + 4 r[y+1] - r[y+2] + 4) >> 3), rows outside
// the plane repeating the nearest edge row. Source and destination must not overlap.
void picture_deinterlace_plane(uint8_t* destination, int destination_stride, const uint8_t* source,
                               int source_stride, int width, int height);

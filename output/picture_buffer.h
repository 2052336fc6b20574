// PictureBuffer: one converted video picture in ordinary memory, where decoding meets display.
// The engine makes one per enabled video stream; the picture conversion and the subtitle blend
// write its pixels, the renderer copies them into a surface of the same kind. No lock: one
// thread at a time (the video thread while playing, the window thread while the player's
// threads are parked). Size and layout never change after creation.
#pragma once

#include <cstdint>

// Layouts. There is no kind 2, and every operation refuses any value but these three.
enum PictureKind : int32_t {
    PICTURE_RGB32 = 1, // B, G, R and an unread fourth byte per pixel; stride 4 x width
    PICTURE_YUY2 = 3,  // Y0, U, Y1, V per pair of pixels; stride 2 x width
    PICTURE_YV12 = 4,  // planes Y, then V, then U; stride = width rounded up to even
};

// Colour matrices of YUV pictures, numbered as ITU-T H.273 numbers its matrix coefficients
// (every number the stream may declare is kept; these are the ones the program names).
enum : int32_t {
    PICTURE_MATRIX_BT709 = 1,
    PICTURE_MATRIX_BT601 = 6,
    PICTURE_MATRIX_BT2020 = 9,
};

struct PictureBuffer {
    PictureKind kind;
    int32_t width;
    int32_t height;
    int32_t stride;         // bytes from one row of the first plane to the next
    unsigned char* pixels;  // one block holding every plane; owned; not initialised
    // How the YUV values of PICTURE_YUY2 and PICTURE_YV12 code colours, set by whoever writes
    // the pixels: the matrix (H.273 number; any number the renderer does not know reads as
    // BT.601) and the range (0: limited, 16-235; 1: full, 0-255). A new buffer says BT.601
    // limited range.
    int32_t matrix;
    int32_t full_range;
};

// Any thread. Returns a new buffer, or null with nothing allocated for a kind other than 1, 3
// or 4, a width or height below 1, a block too large to address, or no memory.
PictureBuffer* picture_buffer_create(int32_t width, int32_t height, int32_t kind);

// Frees the pixels, then the record. Returns 1; a null picture changes nothing and returns 0.
int picture_buffer_free(PictureBuffer* picture);

// Layout helpers for every reader and writer of a PICTURE_YV12 block: the chroma plane rows
// ((height + 1) / 2), and the offsets of the V and U planes from `pixels`.
int32_t picture_buffer_chroma_rows(const PictureBuffer* picture);
int64_t picture_buffer_v_offset(const PictureBuffer* picture);
int64_t picture_buffer_u_offset(const PictureBuffer* picture);

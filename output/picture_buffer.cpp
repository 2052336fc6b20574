#include "output/picture_buffer.h"

#include <cstdlib>

#include "platform/system/page_block.h"

static int picture_kind_valid(int32_t kind)
{
    return kind == PICTURE_RGB32 || kind == PICTURE_YUY2 || kind == PICTURE_YV12;
}

// The size of the block of every plane, from the record's own kind, stride and height.
static size_t picture_block_bytes(const PictureBuffer* picture)
{
    const size_t rows = (size_t)picture->height;
    if (picture->kind == PICTURE_YV12)
        return (size_t)picture->stride * (rows + (rows + 1) / 2);
    return (size_t)picture->stride * rows;
}

PictureBuffer* picture_buffer_create(int32_t width, int32_t height, int32_t kind)
{
    if (!picture_kind_valid(kind) || width < 1 || height < 1)
        return nullptr;

    // Sizes are worked out in 64 bits; a stride or a block that does not fit the 32-bit
    // stride field or the address space is refused rather than wrapped.
    int64_t stride = 0;
    int64_t block = 0;
    switch (kind) {
    case PICTURE_RGB32:
        stride = 4 * (int64_t)width;
        block = stride * height;
        break;
    case PICTURE_YUY2:
        stride = 2 * (int64_t)width;
        block = stride * height;
        break;
    default: { // PICTURE_YV12
        stride = (((int64_t)width + 1) / 2) * 2;
        int64_t chroma_rows = ((int64_t)height + 1) / 2;
        block = stride * (height + chroma_rows);
        break;
    }
    }
    if (stride > INT32_MAX || block > (int64_t)(SIZE_MAX / 2))
        return nullptr;

    PictureBuffer* picture = (PictureBuffer*)std::malloc(sizeof(PictureBuffer));
    if (picture == nullptr)
        return nullptr;
    picture->kind = (PictureKind)kind;
    picture->width = width;
    picture->height = height;
    picture->stride = (int32_t)stride;
    picture->matrix = PICTURE_MATRIX_BT601;
    picture->full_range = 0;
    // A 4K picture is written whole for every picture shown: its pages are better faulted in
    // large ones (a new block is mapped on large pages) than in thousands of small ones during
    // the first pictures, or not at all when the last picture of its size gave its block back.
    picture->pixels = (unsigned char*)page_block_take(picture_block_bytes(picture));
    if (picture->pixels == nullptr) {
        std::free(picture);
        return nullptr;
    }
    return picture;
}

int picture_buffer_free(PictureBuffer* picture)
{
    if (picture == nullptr)
        return 0;
    page_block_give(picture->pixels, picture_block_bytes(picture));
    std::free(picture);
    return 1;
}

int32_t picture_buffer_chroma_rows(const PictureBuffer* picture)
{
    return (picture->height + 1) / 2;
}

int64_t picture_buffer_v_offset(const PictureBuffer* picture)
{
    return (int64_t)picture->stride * picture->height;
}

int64_t picture_buffer_u_offset(const PictureBuffer* picture)
{
    return picture_buffer_v_offset(picture) + (int64_t)(picture->stride / 2) * picture_buffer_chroma_rows(picture);
}

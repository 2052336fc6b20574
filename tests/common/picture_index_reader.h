// Reads the index that a test clip carries in its pictures, for tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads the picture index out of a presented picture, which Present hands over in bands from
// top to bottom: the brightness at the centre of each block is taken from the band that holds
// it, and the index is known once the last band arrived. One reader per stream of presents: it
// keeps the blocks of the picture in progress.
struct PictureIndexReader {
    int height_divisions = 6; // block row r is sampled at y = (2r + 1) * height / divisions
    bool bright[3][8] = {};

    // Takes one band; returns the index when the band completed a picture (-1 when the picture
    // carries none), -2 while the picture is incomplete.
    int take(int y, int rows, int width, int height, const void* bgrx, int pitch)
    {
        if (y == 0)
            std::memset(bright, 0, sizeof bright);
        for (int row = 0; row < 3; row++) {
            const int py = (row * 2 + 1) * height / height_divisions;
            if (py < y || py >= y + rows)
                continue;
            for (int column = 0; column < 8; column++) {
                const int px = (column * 2 + 1) * width / 16;
                const uint32_t pixel =
                    *(const uint32_t*)((const uint8_t*)bgrx + (size_t)(py - y) * pitch + (size_t)px * 4);
                bright[row][column] = ((pixel >> 8) & 0xff) > 128;
            }
        }
        if (y + rows < height)
            return -2;
        for (int column = 0; column < 8; column++) {
            if (bright[2][column] != (column % 2 == 0))
                return -1;
        }
        int index = 0;
        for (int bit = 0; bit < 16; bit++) {
            if (bright[bit / 8][bit % 8])
                index |= 1 << bit;
        }
        return index;
    }
};

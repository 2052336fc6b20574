// The program's icons, drawn here at registration time rather than kept as pictures: the
// application icon (100) and the toolbar's four 16 x 16 symbols (136 pause, 137 play, 138 back,
// 139 forward), black on a transparent background.
#include "resources/resource_tables.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{

using Shape = std::function<bool(double x, double y)>; // x and y in 0..1 of the icon

// Each d is the cross product of the point against one edge, so its sign tells which side of that
// edge the point lies on. The point counts as inside when no two signs disagree, which works for
// either winding of the vertices; a point exactly on an edge gives a zero and counts as inside.
bool in_triangle(double x, double y, double ax, double ay, double bx, double by, double cx, double cy)
{
    const double d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
    const double d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
    const double d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// Paints the shape in colour (0x00RRGGBB) over the pixels, 4 x 4 samples a pixel for smooth edges.
void paint(uint32_t* pixels, int size, const Shape& shape, uint32_t colour)
{
    // Each pixel is sampled at 16 points, the centres of a 4 x 4 grid, and the share of hits is
    // its coverage: 6 hits give a = 0.375.
    for (int py = 0; py < size; py++) {
        for (int px = 0; px < size; px++) {
            int hits = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                    hits += shape((px + (sx + 0.5) / 4) / size, (py + (sy + 0.5) / 4) / size) ? 1 : 0;
            // Pixels the shape misses keep their value, so shapes painted earlier stay intact.
            if (hits == 0)
                continue;
            uint32_t& out = pixels[py * size + px];
            const double a = hits / 16.0;
            const double under = ((out >> 24) & 0xff) / 255.0;
            // Straight-alpha blending of the shape over the pixel. Over a transparent pixel (under
            // 0) with 8 hits, alpha is 0.5, each channel is the shape's own and 128 is stored as
            // alpha; over an opaque pixel alpha stays 1 and each channel is half shape, half
            // underneath.
            const double alpha = a + under * (1 - a);
            uint32_t mixed = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const double top = (colour >> shift) & 0xff;
                const double bottom = (out >> shift) & 0xff;
                const double c = alpha > 0 ? (top * a + bottom * under * (1 - a)) / alpha : 0;
                mixed |= (uint32_t)std::lround(std::clamp(c, 0.0, 255.0)) << shift;
            }
            out = mixed | (uint32_t)std::lround(alpha * 255) << 24;
        }
    }
}

void draw_app(uint32_t* pixels, int size)
{
    // A rounded dark-blue tile with a green play symbol.
    paint(
        pixels, size,
        [](double x, double y) {
            const double r = 0.18;
            // Clamping the point into the inner rectangle and measuring its distance to the
            // clamped point gives a tile from 0.06 to 0.94 with corners rounded at radius 0.18.
            const double cx = std::clamp(x, 0.06 + r, 0.94 - r);
            const double cy = std::clamp(y, 0.06 + r, 0.94 - r);
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
        },
        0x203A66);
    // Painted second, so the symbol blends over the opaque tile.
    paint(
        pixels, size, [](double x, double y) { return in_triangle(x, y, 0.36, 0.26, 0.36, 0.74, 0.76, 0.5); },
        0x00FF40);
}

void draw_pause(uint32_t* pixels, int size)
{
    paint(
        pixels, size,
        [](double x, double y) {
            return y >= 0.19 && y < 0.81 && ((x >= 0.25 && x < 0.44) || (x >= 0.56 && x < 0.75));
        },
        0x000000);
}

void draw_play(uint32_t* pixels, int size)
{
    paint(
        pixels, size, [](double x, double y) { return in_triangle(x, y, 0.3, 0.19, 0.3, 0.81, 0.8, 0.5); },
        0x000000);
}

void draw_back(uint32_t* pixels, int size)
{
    paint(
        pixels, size,
        [](double x, double y) {
            // Two triangles pointing left; the tip of the right one touches the base of the left
            // one at x 0.5.
            return in_triangle(x, y, 0.5, 0.22, 0.5, 0.78, 0.1, 0.5) ||
                   in_triangle(x, y, 0.9, 0.22, 0.9, 0.78, 0.5, 0.5);
        },
        0x000000);
}

void draw_forward(uint32_t* pixels, int size)
{
    paint(
        pixels, size,
        [](double x, double y) {
            return in_triangle(x, y, 0.1, 0.22, 0.1, 0.78, 0.5, 0.5) ||
                   in_triangle(x, y, 0.5, 0.22, 0.5, 0.78, 0.9, 0.5);
        },
        0x000000);
}

} // namespace

// The application icon comes at three sizes under one id; each draw function scales its shape to
// the size it is given.
const IconPicture ResourceIcons[] = {
    {100, 16, draw_app},  {100, 32, draw_app},  {100, 48, draw_app},     {136, 16, draw_pause},
    {137, 16, draw_play}, {138, 16, draw_back}, {139, 16, draw_forward},
};
const int ResourceIconCount = (int)(sizeof ResourceIcons / sizeof ResourceIcons[0]);

// The message-box pictures: anti-aliased shapes drawn from distances, 32 x 32 BGRA.
#include "platform/dialogs/message_box_icons.h"
#include "platform/dialogs/dialogs.h"
#include "platform/resources/resource_icons.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// Pictures are 32 pixels square, with their centre at 16, 16.
const int ICON_EDGE = 32;

// Nearest point of segment a–b to p: the projection parameter t is clamped to 0..1, so points
// beyond an end are measured to that end.
double segment_distance(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// Coverage of a pixel by a shape whose signed distance (negative inside) is d.
double coverage(double d)
{
    // A one-pixel ramp: a pixel centre on the edge (d = 0) gets 0.5 and one half a pixel inside (d
    // = -0.5) gets full cover.
    return std::clamp(0.5 - d, 0.0, 1.0);
}

struct Canvas {
    // 32 x 32 pixels packed as 0xAARRGGBB, all transparent at the start.
    std::vector<uint32_t> px = std::vector<uint32_t>(ICON_EDGE * ICON_EDGE, 0);

    // Paints colour 0xRRGGBB over the pixel with the given coverage (straight alpha).
    void blend(int x, int y, uint32_t rgb, double a)
    {
        if (a <= 0)
            return;
        uint32_t& p = px[(size_t)y * ICON_EDGE + (size_t)x];
        double da = (p >> 24) / 255.0;
        // Standard "over" compositing. For example, a = 0.5 onto an empty pixel gives alpha
        // lround(127.5) = 128 and keeps the source colour. oa stays above zero because a > 0 here.
        double oa = a + da * (1 - a);
        auto mix = [&](int shift) {
            double s = (rgb >> shift) & 0xff, d = (p >> shift) & 0xff;
            return (uint32_t)std::lround((s * a + d * da * (1 - a)) / oa) << shift;
        };
        p = ((uint32_t)std::lround(oa * 255) << 24) | mix(16) | mix(8) | mix(0);
    }

    template <typename F> void shape(uint32_t rgb, F distance)
    {
        // Each later shape is composited over the earlier ones, so the order of calls sets the
        // stacking.
        for (int y = 0; y < ICON_EDGE; y++)
            for (int x = 0; x < ICON_EDGE; x++)
                blend(x, y, rgb, coverage(distance(x + 0.5, y + 0.5)));
    }
};

double disc(double x, double y, double cx, double cy, double r)
{
    // Signed: negative inside the circle.
    return std::hypot(x - cx, y - cy) - r;
}

double stroke(double x, double y, double ax, double ay, double bx, double by, double width)
{
    // A capsule: a band with round ends, of the given width, around the segment.
    return segment_distance(x, y, ax, ay, bx, by) - width / 2;
}

std::vector<uint32_t> error_picture(void)
{
    Canvas c;
    c.shape(0xD83B30, [](double x, double y) { return disc(x, y, 16, 16, 15); });
    c.shape(0xFFFFFF, [](double x, double y) {
        // The min of two distances is their union: the two crossed bars.
        return std::min(stroke(x, y, 10.5, 10.5, 21.5, 21.5, 3.4), stroke(x, y, 21.5, 10.5, 10.5, 21.5, 3.4));
    });
    return c.px;
}

std::vector<uint32_t> warning_picture(void)
{
    Canvas c;
    // A triangle with rounded corners: the distance to a smaller triangle, less the rounding.
    const double ax = 16, ay = 4.5, bx = 28.5, by = 27.5, cx = 3.5, cy = 27.5;
    c.shape(0xF2C230, [&](double x, double y) {
        auto side = [&](double x0, double y0, double x1, double y1) {
            double nx = y1 - y0, ny = x0 - x1, len = std::hypot(nx, ny);
            return ((x - x0) * nx + (y - y0) * ny) / len;
        };
        // With this vertex order, each side value is positive outside its edge, so the largest is
        // positive only outside the triangle.
        double inside = std::max({side(ax, ay, bx, by), side(bx, by, cx, cy), side(cx, cy, ax, ay)});
        double edge =
            std::min({segment_distance(x, y, ax, ay, bx, by), segment_distance(x, y, bx, by, cx, cy),
                      segment_distance(x, y, cx, cy, ax, ay)});
        // Signing the edge distance and then subtracting 2.0 grows the triangle outward by two
        // pixels with round corners.
        return (inside > 0 ? edge : -edge) - 2.0;
    });
    c.shape(0x202020, [](double x, double y) {
        // A vertical bar above a dot.
        return std::min(stroke(x, y, 16, 11.5, 16, 19.5, 3.2), disc(x, y, 16, 24, 1.9));
    });
    return c.px;
}

std::vector<uint32_t> round_picture(int question)
{
    Canvas c;
    c.shape(0x2A6FD0, [](double x, double y) { return disc(x, y, 16, 16, 15); });
    // Without question, a dot above a vertical bar.
    if (!question) {
        c.shape(0xFFFFFF, [](double x, double y) {
            return std::min(stroke(x, y, 16, 14, 16, 24, 3.4), disc(x, y, 16, 9, 2.1));
        });
        return c.px;
    }
    c.shape(0xFFFFFF, [](double x, double y) {
        // The hook: a ring's upper part and its right side, then the stem and the dot.
        double ring = std::fabs(std::hypot(x - 16, y - 12.5) - 4.5) - 1.6;
        if (y > 12.5 && x < 16)
            ring = 99;
        double stem = stroke(x, y, 18.5, 16.5, 16, 19, 3.2);
        return std::min({ring, stem, disc(x, y, 16, 24, 1.9)});
    });
    return c.px;
}

} // namespace

HICON message_box_icon(UINT icon_bits)
{
    int id = 0;
    // Only these four exact values map to an id. Any other mask value, 0 included, gives null
    // before anything is registered.
    switch (icon_bits) {
    case MB_ICONHAND:
        id = 32513;
        break;
    case MB_ICONQUESTION:
        id = 32514;
        break;
    case MB_ICONEXCLAMATION:
        id = 32515;
        break;
    case MB_ICONASTERISK:
        id = 32516;
        break;
    default:
        return nullptr;
    }
    // All four pictures are registered together on the first call with a recognised value. Later
    // calls only look the icon up.
    static int made = 0;
    if (!made) {
        made = 1;
        resource_icon_add(32513, ICON_EDGE, ICON_EDGE, error_picture().data());
        resource_icon_add(32514, ICON_EDGE, ICON_EDGE, round_picture(1).data());
        resource_icon_add(32515, ICON_EDGE, ICON_EDGE, warning_picture().data());
        resource_icon_add(32516, ICON_EDGE, ICON_EDGE, round_picture(0).data());
    }
    return LoadIconA(nullptr, MAKEINTRESOURCEA(id));
}

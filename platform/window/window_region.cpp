/*
 * Rectangle arithmetic on half-open RECTs, and regions kept as lists of disjoint, non-empty
 * rectangles. Adding a rectangle first cuts away the parts already covered, and subtracting splits
 * each piece into at most four bands, so pieces never overlap. No step merges neighbouring pieces,
 * so the count can grow with each edit; region_bounds is the only summary.
 */
#include "platform/window/window_region.h"

#include <algorithm>

int rect_is_empty(const RECT& r)
{
    // Right and bottom are exclusive, so a zero width or height is empty, as is the all-zero
    // rectangle.
    return r.right <= r.left || r.bottom <= r.top;
}

RECT rect_make(int left, int top, int right, int bottom)
{
    RECT r = {left, top, right, bottom};
    return r;
}

RECT rect_intersect(const RECT& a, const RECT& b)
{
    RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    // Every pair that does not meet yields (0,0,0,0), so a result never carries inverted
    // coordinates.
    if (rect_is_empty(r))
        return rect_make(0, 0, 0, 0);
    return r;
}

RECT rect_offset(const RECT& r, int dx, int dy)
{
    return rect_make(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
}

void region_clear(Region* region)
{
    region->rects.clear();
}

int region_is_empty(const Region& region)
{
    return region.rects.empty();
}

void region_set_rect(Region* region, const RECT& r)
{
    region->rects.clear();
    if (!rect_is_empty(r))
        region->rects.push_back(r);
}

// Appends the parts of r that lie outside cut (at most four bands) to out.
static void rect_subtract_into(const RECT& r, const RECT& cut, std::vector<RECT>* out)
{
    RECT i = rect_intersect(r, cut);
    if (rect_is_empty(i)) {
        out->push_back(r);
        return;
    }
    if (r.top < i.top)
        out->push_back(rect_make(r.left, r.top, r.right, i.top));
    if (i.bottom < r.bottom)
        out->push_back(rect_make(r.left, i.bottom, r.right, r.bottom));
    if (r.left < i.left)
        out->push_back(rect_make(r.left, i.top, i.left, i.bottom));
    if (i.right < r.right)
        out->push_back(rect_make(i.right, i.top, r.right, i.bottom));
}

void region_subtract_rect(Region* region, const RECT& r)
{
    // Each piece is cut on its own; the pieces stay disjoint because they were disjoint before.
    if (rect_is_empty(r) || region->rects.empty())
        return;
    std::vector<RECT> out;
    out.reserve(region->rects.size() + 4);
    for (const RECT& a : region->rects)
        rect_subtract_into(a, r, &out);
    region->rects.swap(out);
}

void region_add_rect(Region* region, const RECT& r)
{
    if (rect_is_empty(r))
        return;
    // Keep the rectangles disjoint: add only the parts not yet covered.
    std::vector<RECT> parts(1, r);
    for (const RECT& a : region->rects) {
        std::vector<RECT> next;
        for (const RECT& p : parts)
            rect_subtract_into(p, a, &next);
        parts.swap(next);
        if (parts.empty())
            return;
    }
    region->rects.insert(region->rects.end(), parts.begin(), parts.end());
}

void region_add_region(Region* region, const Region& other)
{
    for (const RECT& r : other.rects)
        region_add_rect(region, r);
}

void region_intersect_rect(Region* region, const RECT& r)
{
    std::vector<RECT> out;
    for (const RECT& a : region->rects) {
        RECT i = rect_intersect(a, r);
        if (!rect_is_empty(i))
            out.push_back(i);
    }
    region->rects.swap(out);
}

// Intersections of two disjoint sets are pairwise disjoint, so the result keeps the region rule at
// a cost of m times n.
void region_intersect_region(Region* region, const Region& other)
{
    std::vector<RECT> out;
    for (const RECT& a : region->rects)
        for (const RECT& b : other.rects) {
            RECT i = rect_intersect(a, b);
            if (!rect_is_empty(i))
                out.push_back(i);
        }
    region->rects.swap(out);
}

void region_offset(Region* region, int dx, int dy)
{
    for (RECT& r : region->rects)
        r = rect_offset(r, dx, dy);
}

// Starts from the first rectangle, not from zero, so a region far from the origin gets tight
// bounds.
RECT region_bounds(const Region& region)
{
    if (region.rects.empty())
        return rect_make(0, 0, 0, 0);
    RECT b = region.rects[0];
    for (const RECT& r : region.rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

int region_contains_point(const Region& region, int x, int y)
{
    for (const RECT& r : region.rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return 1;
    return 0;
}

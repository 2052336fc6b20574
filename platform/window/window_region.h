// A region of the window system: a set of disjoint rectangles. Update regions, visible regions
// and dirty areas of backing stores are regions. Small: a window tree clips to tens of rectangles.
//
// Threads: a region is plain data; whoever owns it uses it.
#pragma once

#include "platform/win_types.h"

#include <vector>

struct Region {
    std::vector<RECT> rects; // disjoint, none empty
};

int rect_is_empty(const RECT& r);
RECT rect_intersect(const RECT& a, const RECT& b); // empty (all 0) when they do not meet
RECT rect_offset(const RECT& r, int dx, int dy);
RECT rect_make(int left, int top, int right, int bottom);

void region_clear(Region* region);
int region_is_empty(const Region& region);
void region_set_rect(Region* region, const RECT& r);
void region_add_rect(Region* region, const RECT& r);
void region_add_region(Region* region, const Region& other);
void region_subtract_rect(Region* region, const RECT& r);
void region_intersect_rect(Region* region, const RECT& r);
void region_intersect_region(Region* region, const Region& other);
void region_offset(Region* region, int dx, int dy);
RECT region_bounds(const Region& region); // empty rect for an empty region
int region_contains_point(const Region& region, int x, int y);

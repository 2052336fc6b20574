// Filling, frames, lines, pixels and icons on a device context.
#include "platform/gdi/gdi_objects.h"

#include <algorithm>
#include <cmath>

// Wraps the window's pixel store as a cairo surface (4 bytes per pixel, so the stride is width *
// 4) and clips it to the DC's clip, narrowed by limit when given. Returns null when there is no
// store or the clip is empty, and callers then draw nothing.
cairo_t* gdi_cairo_begin(DeviceContext* dc, Window* top, const RECT* limit)
{
    if (!top || !top->store || region_is_empty(dc->clip))
        return nullptr;
    cairo_surface_t* s =
        cairo_image_surface_create_for_data((unsigned char*)top->store, CAIRO_FORMAT_RGB24, top->store_width,
                                            top->store_height, top->store_width * 4);
    cairo_t* cr = cairo_create(s);
    // The surface stays alive until cairo_destroy in gdi_cairo_end, so the context must be ended
    // before the store is resized or freed.
    cairo_surface_destroy(s); // the context keeps it
    Region clip = dc->clip;
    if (limit)
        region_intersect_rect(&clip, rect_offset(*limit, dc->origin.x, dc->origin.y));
    // Passes the store the clip's bounding box, cut to the store's size, before any drawing into
    // those pixels.
    window_store_write(
        top, rect_intersect(region_bounds(clip), rect_make(0, 0, top->store_width, top->store_height)));
    for (const RECT& r : clip.rects)
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr);
    // Translation comes after cairo_clip, so the clip stays in store coordinates while later
    // drawing uses DC coordinates.
    cairo_translate(cr, dc->origin.x, dc->origin.y);
    return cr;
}

void gdi_cairo_end(cairo_t* cr)
{
    if (!cr)
        return;
    // Flushing makes cairo's writes visible in the store memory that other code reads directly.
    cairo_surface_flush(cairo_get_target(cr));
    cairo_destroy(cr);
}

void gdi_cairo_set_color(cairo_t* cr, COLORREF c)
{
    // Scales each 0..255 channel to cairo's 0..1 range, e.g. 255 becomes 1.0.
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void gdi_mark_dirty(DeviceContext* dc, Window* top, RECT r)
{
    // Moves r into store coordinates and keeps only the part inside the clip's bounds, so only
    // pixels that may have changed are marked.
    RECT b = rect_intersect(rect_offset(r, dc->origin.x, dc->origin.y), region_bounds(dc->clip));
    if (!rect_is_empty(b))
        window_mark_dirty(top, b);
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    DeviceContext* dc = gdi_dc(hdc);
    COLORREF color;
    // A missing DC, a missing rect or an unusable brush fails, while an empty rect or a DC with no
    // window succeeds with nothing drawn.
    if (!dc || !rect || !gdi_brush_color(brush, &color))
        return 0;
    if (rect_is_empty(*rect))
        return 1;
    Window* top = gdi_dc_target(dc);
    if (!top)
        return 1;
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->state_lock);
    Region r = dc->clip;
    region_intersect_rect(&r, rect_offset(*rect, dc->origin.x, dc->origin.y));
    store_fill_region(top, r, color);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    if (!rect || rect_is_empty(*rect))
        return 0;
    // The four edges are one pixel thick along the inside of rect: top, bottom, left, right.
    RECT edges[4] = {rect_make(rect->left, rect->top, rect->right, rect->top + 1),
                     rect_make(rect->left, rect->bottom - 1, rect->right, rect->bottom),
                     rect_make(rect->left, rect->top, rect->left + 1, rect->bottom),
                     rect_make(rect->right - 1, rect->top, rect->right, rect->bottom)};
    int ok = 1;
    for (const RECT& e : edges)
        ok &= FillRect(hdc, &e, brush);
    return ok;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous)
{
    DeviceContext* dc = gdi_dc(hdc);
    if (!dc)
        return FALSE;
    if (previous)
        *previous = dc->position;
    dc->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    DeviceContext* dc = gdi_dc(hdc);
    if (!dc)
        return FALSE;
    POINT from = dc->position;
    // The position moves even when nothing is drawn because of a null pen or a missing window.
    dc->position = POINT{x, y};
    GdiPen* pen = gdi_pen(dc->pen);
    Window* top = gdi_dc_target(dc);
    if (!pen || pen->style == PS_NULL || !top)
        return TRUE;
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->state_lock);
    cairo_t* cr = gdi_cairo_begin(dc, top, nullptr);
    if (!cr)
        return TRUE;
    // Pixel-exact like the platform: the end point itself is not drawn.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    gdi_cairo_set_color(cr, pen->color);
    cairo_set_line_width(cr, pen->width);
    // An odd width is centred on the half-pixel so it covers whole pixel rows. For example, width
    // 1 at y=5 strokes y=5.5, filling only row 5.
    double off = (pen->width % 2) ? 0.5 : 0.0;
    if (from.y == y) {
        int a = std::min(from.x, x), b = std::max(from.x, x);
        // For a leftward line from x=10 to x=2, a and b become 3 and 11. The start pixel 10 is
        // drawn and the end pixel 2 is not.
        if (x < from.x)
            a++, b++;
        cairo_move_to(cr, a, y + off);
        cairo_line_to(cr, b, y + off);
    } else if (from.x == x) {
        int a = std::min(from.y, y), b = std::max(from.y, y);
        // Same shift as the horizontal case, so an upward line also skips its end pixel.
        if (y < from.y)
            a++, b++;
        cairo_move_to(cr, x + off, a);
        cairo_line_to(cr, x + off, b);
    } else {
        cairo_move_to(cr, from.x + off, from.y + off);
        cairo_line_to(cr, x + off, y + off);
    }
    cairo_stroke(cr);
    gdi_cairo_end(cr);
    // The dirty box is widened by the pen width on every side and by one more on the right and
    // bottom to cover the stroke.
    gdi_mark_dirty(dc, top,
                   rect_make(std::min(from.x, x) - pen->width, std::min(from.y, y) - pen->width,
                             std::max(from.x, x) + pen->width + 1, std::max(from.y, y) + pen->width + 1));
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top_y, int right, int bottom)
{
    DeviceContext* dc = gdi_dc(hdc);
    if (!dc)
        return FALSE;
    if (right <= left || bottom <= top_y)
        return TRUE;
    GdiPen* pen = gdi_pen(dc->pen);
    // The pen is drawn inside the bounds. For left=0, right=10 and pw=2, the brush fills 2..8 and
    // the pen fills 0..2 and 8..10.
    int pw = (pen && pen->style != PS_NULL) ? pen->width : 0;
    RECT inner = rect_make(left + pw, top_y + pw, right - pw, bottom - pw);
    FillRect(hdc, &inner, dc->brush);
    if (pw) {
        // The edges are filled with a temporary solid brush in the pen's colour, which is deleted
        // after use.
        HBRUSH b = CreateSolidBrush(pen->color);
        RECT edges[4] = {
            rect_make(left, top_y, right, top_y + pw), rect_make(left, bottom - pw, right, bottom),
            rect_make(left, top_y, left + pw, bottom), rect_make(right - pw, top_y, right, bottom)};
        for (const RECT& e : edges)
            FillRect(hdc, &e, b);
        DeleteObject(b);
    }
    return TRUE;
}

// The window whose store holds the DC's point (x, y) and the point's store position, with
// state_lock taken into *lock; null when the DC has no window or the point lies outside the
// clip or the store.
static Window* dc_lock_pixel(HDC hdc, int x, int y, std::unique_lock<std::mutex>* lock, int* sx, int* sy)
{
    DeviceContext* dc = gdi_dc(hdc);
    Window* top = dc ? gdi_dc_target(dc) : nullptr;
    if (!top)
        return nullptr;
    *lock = std::unique_lock<std::mutex>(window_system()->state_lock);
    *sx = x + dc->origin.x;
    *sy = y + dc->origin.y;
    // The point must lie inside the clip and below the store's width and height. Otherwise null is
    // returned, and the lock taken above is released when the caller's unique_lock goes out of
    // scope.
    if (!region_contains_point(dc->clip, *sx, *sy) || *sx >= top->store_width || *sy >= top->store_height)
        return nullptr;
    return top;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    std::unique_lock<std::mutex> lock;
    int sx, sy;
    Window* top = dc_lock_pixel(hdc, x, y, &lock, &sx, &sy);
    if (!top)
        return CLR_INVALID;
    Region r;
    region_set_rect(&r, rect_make(sx, sy, sx + 1, sy + 1));
    store_fill_region(top, r, color);
    // Returns the colour with everything above the low 24 bits cleared.
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    std::unique_lock<std::mutex> lock;
    int sx, sy;
    Window* top = dc_lock_pixel(hdc, x, y, &lock, &sx, &sy);
    if (!top)
        return CLR_INVALID;
    uint32_t v = top->store[(size_t)sy * (size_t)top->store_width + (size_t)sx];
    // Reads red from bits 16 to 23, green from bits 8 to 15 and blue from bits 0 to 7, then packs
    // them back into a COLORREF.
    return RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH flicker_free, UINT)
{
    DeviceContext* dc = gdi_dc(hdc);
    int iw = 0, ih = 0;
    const uint32_t* px = icon_pixels(icon, &iw, &ih);
    if (!dc || !px)
        return FALSE;
    // A zero or negative size falls back to the icon's own width or height.
    if (cx <= 0)
        cx = iw;
    if (cy <= 0)
        cy = ih;
    if (flicker_free) {
        RECT r = rect_make(x, y, x + cx, y + cy);
        // The background brush fills the target box before the icon is blended over it.
        FillRect(hdc, &r, flicker_free);
    }
    Window* top = gdi_dc_target(dc);
    if (!top)
        return TRUE;
    // Straight alpha to cairo's premultiplied ARGB.
    std::vector<uint32_t> pre((size_t)iw * (size_t)ih);
    for (size_t i = 0; i < pre.size(); i++) {
        uint32_t p = px[i];
        uint32_t a = p >> 24;
        // Each channel is scaled by alpha. For example, a=128 and red=255 give 255*128/255 = 128.
        uint32_t r = ((p >> 16) & 0xff) * a / 255, g = ((p >> 8) & 0xff) * a / 255, b = (p & 0xff) * a / 255;
        pre[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->state_lock);
    RECT limit = rect_make(x, y, x + cx, y + cy);
    cairo_t* cr = gdi_cairo_begin(dc, top, &limit);
    if (!cr)
        return TRUE;
    cairo_surface_t* s =
        cairo_image_surface_create_for_data((unsigned char*)pre.data(), CAIRO_FORMAT_ARGB32, iw, ih, iw * 4);
    cairo_translate(cr, x, y);
    // Scales the icon's iw by ih pixels to cx by cy. For example, 16 to 32 gives a factor of 2.
    cairo_scale(cr, (double)cx / iw, (double)cy / ih);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    gdi_cairo_end(cr);
    // pre owns the pixel memory that s reads, so s is destroyed here, after painting, and pre is
    // freed only when the function returns.
    cairo_surface_destroy(s);
    gdi_mark_dirty(dc, top, limit);
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon)
{
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

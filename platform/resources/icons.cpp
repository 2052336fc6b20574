// Icons and cursors: icon pixel data registered under resource identifiers, loaded (and scaled)
// by LoadIconA / LoadImageA; the arrow, hand, I-beam and wait cursors of the display.
#include "platform/resources/resource_icons.h"

#include "platform/system/handle_table.h"
#include "platform/window/window_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace
{

// One registered image of an icon resource: width by height pixels, row-major, each a 32-bit value
// with alpha in the top byte and red, green and blue below it, as icon_scale reads them.
struct IconImage {
    int width;
    int height;
    std::vector<uint32_t> bgra;
};

// The object behind an icon or cursor handle; shared objects are never freed by DestroyIcon, and
// cursor holds the DisplayCursor kind for the display's cursors.
struct Icon {
    int width;
    int height;
    std::vector<uint32_t> bgra; // empty for cursors of the display
    int shared;                 // LoadIconA and LR_SHARED: lives for the process
    int cursor;                 // a DisplayCursor, or -1 for icons
};

// All images registered per resource identifier; one identifier may hold several sizes, and
// icon_load picks among them by width.
std::map<int, std::vector<IconImage>>& icon_resources()
{
    static std::map<int, std::vector<IconImage>> m;
    return m;
}

// Shared handles by (resource, size): loading twice gives the same handle.
std::map<long long, HICON>& shared_icons()
{
    static std::map<long long, HICON> m;
    return m;
}

// The handle table holds the Icon from here on; when it gives no handle the object is deleted and
// null returned.
HICON icon_make(int width, int height, std::vector<uint32_t> bgra, int shared, int cursor)
{
    Icon* i = new Icon{width, height, std::move(bgra), shared, cursor};
    uintptr_t h = handle_table_add(HANDLE_KIND_ICON, i);
    if (!h)
        delete i;
    return (HICON)h;
}

// The closest image scaled to width x height (bilinear, straight alpha kept).
std::vector<uint32_t> icon_scale(const IconImage& src, int width, int height)
{
    std::vector<uint32_t> out((size_t)width * (size_t)height);
    // An exact size returns the source pixels as they are; otherwise every output pixel is sampled
    // from the four nearest source pixels.
    if (src.width == width && src.height == height)
        return src.bgra;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Maps pixel centres: scaling 32 to 16, x = 0 gives sx = 0.5 * 32 / 16 - 0.5 = 0.5,
            // halfway between source pixels 0 and 1, so fx is 0.5.
            double sx = (x + 0.5) * src.width / width - 0.5, sy = (y + 0.5) * src.height / height - 0.5;
            int x0 = (int)std::floor(sx), y0 = (int)std::floor(sy);
            double fx = sx - x0, fy = sy - y0;
            double acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; k++) {
                // Bit 0 of k picks the right neighbour and bit 1 the lower one; coordinates are
                // clamped so edge pixels repeat.
                int xx = std::clamp(x0 + (k & 1), 0, src.width - 1),
                    yy = std::clamp(y0 + (k >> 1), 0, src.height - 1);
                double wgt = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
                uint32_t p = src.bgra[(size_t)yy * (size_t)src.width + (size_t)xx];
                // Colours are weighted by alpha so transparent neighbours add no colour; acc[0]
                // ends as the blended alpha.
                double a = (p >> 24) / 255.0;
                acc[0] += wgt * a;
                acc[1] += wgt * a * ((p >> 16) & 0xff);
                acc[2] += wgt * a * ((p >> 8) & 0xff);
                acc[3] += wgt * a * (p & 0xff);
            }
            uint32_t a = (uint32_t)std::lround(acc[0] * 255);
            uint32_t r = 0, g = 0, b = 0;
            // Dividing by the blended alpha restores straight colour; a fully transparent result
            // keeps colour 0.
            if (acc[0] > 0) {
                r = (uint32_t)std::lround(acc[1] / acc[0]);
                g = (uint32_t)std::lround(acc[2] / acc[0]);
                b = (uint32_t)std::lround(acc[3] / acc[0]);
            }
            out[(size_t)y * (size_t)width + (size_t)x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    return out;
}

// The platform's default application icon: a plain framed square.
IconImage default_application_icon(void)
{
    IconImage img{32, 32, std::vector<uint32_t>(32 * 32)};
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // A two-pixel dark frame, a coloured bar on rows 2 to 7 and a light body.
            int edge = x < 2 || y < 2 || x >= 30 || y >= 30;
            int bar = y >= 2 && y < 8;
            img.bgra[(size_t)y * 32 + (size_t)x] = edge ? 0xFF404040u : bar ? 0xFF3070C0u : 0xFFF0F0F0u;
        }
    return img;
}

HICON icon_load(int id, int width, int height, int shared)
{
    auto& res = icon_resources();
    auto it = res.find(id);
    IconImage fallback;
    const std::vector<IconImage>* images = nullptr;
    if (it != res.end() && !it->second.empty()) {
        images = &it->second;
    } else if (id == 32512) {
        fallback = default_application_icon();
    } else {
        return nullptr;
    }
    const IconImage* best = images ? &(*images)[0] : &fallback;
    // Only width is compared, and the first image wins a tie.
    if (images)
        for (const IconImage& img : *images)
            if (std::abs(img.width - width) < std::abs(best->width - width))
                best = &img;
    // A zero or negative size asks for the chosen image's own size.
    if (width <= 0 || height <= 0) {
        width = best->width;
        height = best->height;
    }
    // Identifier and requested size make the key: identifier 5 at 32 by 32 gives (5 << 32) | (32
    // << 16) | 32.
    long long key = ((long long)id << 32) | ((long long)width << 16) | height;
    if (shared) {
        auto s = shared_icons().find(key);
        // A stored handle is reused only while the handle table still knows it as an icon.
        if (s != shared_icons().end() && handle_table_get((uintptr_t)s->second, HANDLE_KIND_ICON))
            return s->second;
    }
    HICON h = icon_make(width, height, icon_scale(*best, width, height), shared, -1);
    if (shared && h)
        shared_icons()[key] = h;
    return h;
}

HCURSOR cursor_load(LPCSTR name)
{
    // One handle per cursor kind, made on first request and marked shared so DestroyCursor leaves
    // it alive.
    static HCURSOR cursors[4];
    int kind = DISPLAY_CURSOR_ARROW;
    // Any other name gives the arrow.
    switch ((ULONG_PTR)name) {
    case 32649:
        kind = DISPLAY_CURSOR_HAND;
        break;
    case 32513:
        kind = DISPLAY_CURSOR_IBEAM;
        break;
    case 32514:
        kind = DISPLAY_CURSOR_WAIT;
        break;
    }
    if (!cursors[kind])
        cursors[kind] = icon_make(0, 0, {}, 1, kind);
    return cursors[kind];
}

} // namespace

int resource_icon_add(int id, int width, int height, const uint32_t* bgra)
{
    // Sides must be 1 to 1024 pixels and pixels given; otherwise 0 and nothing is stored.
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !bgra)
        return 0;
    IconImage img{width, height, std::vector<uint32_t>(bgra, bgra + (size_t)width * (size_t)height)};
    // Appended, so registering the same identifier again adds another size.
    icon_resources()[id].push_back(std::move(img));
    return 1;
}

const uint32_t* icon_pixels(HICON icon, int* width, int* height)
{
    Icon* i = (Icon*)handle_table_get((uintptr_t)icon, HANDLE_KIND_ICON);
    // Cursors of the display have no pixels: null, and the outputs are left untouched.
    if (!i || i->bgra.empty())
        return nullptr;
    *width = i->width;
    *height = i->height;
    return i->bgra.data();
}

DisplayCursor icon_cursor_kind(HCURSOR cursor)
{
    Icon* i = (Icon*)handle_table_get((uintptr_t)cursor, HANDLE_KIND_ICON);
    if (!i || i->cursor < 0)
        return DISPLAY_CURSOR_ARROW;
    return (DisplayCursor)i->cursor;
}

HICON LoadIconA(HINSTANCE, LPCSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    return icon_load((int)(ULONG_PTR)name, 32, 32, 1);
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    // With an instance and images registered under the identifier, the cursor is that image as a
    // shared 32 by 32 icon; otherwise a cursor of the display.
    if (instance && icon_resources().count((int)(ULONG_PTR)name))
        return icon_load((int)(ULONG_PTR)name, 32, 32, 1);
    return cursor_load(name);
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags)
{
    if (!IS_INTRESOURCE(name) || (flags & LR_LOADFROMFILE))
        return nullptr;
    if (type == IMAGE_CURSOR)
        return (HANDLE)LoadCursorA(instance, name);
    if (type != IMAGE_ICON)
        return nullptr;
    // LR_DEFAULTSIZE turns a zero side into 32 by 32; without it a zero side reaches icon_load,
    // which then uses the image's own size.
    if ((cx == 0 || cy == 0) && (flags & LR_DEFAULTSIZE))
        cx = cy = 32;
    if (cx < 0 || cy < 0 || cx > 256 || cy > 256)
        return nullptr; // icons are at most 256 pixels a side
    return (HANDLE)icon_load((int)(ULONG_PTR)name, cx, cy, (flags & LR_SHARED) != 0);
}

BOOL DestroyIcon(HICON icon)
{
    Icon* i = (Icon*)handle_table_get((uintptr_t)icon, HANDLE_KIND_ICON);
    if (!i)
        return FALSE;
    // Success is reported but the object stays, so other holders of the shared handle keep a live
    // icon.
    if (i->shared)
        return TRUE; // shared icons live for the process
    handle_table_remove((uintptr_t)icon);
    delete i;
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor)
{
    return DestroyIcon(cursor);
}

HCURSOR SetCursor(HCURSOR cursor)
{
    // The last cursor set, for the whole process; it is shown only on the top-level window under
    // the stored cursor point, and only when that window and the backend are open.
    static HCURSOR current;
    HCURSOR old = current;
    current = cursor;
    WindowSystem* ws = window_system();
    POINT p = ws->cursor;
    Window* w = window_hit_test(p);
    if (w && window_root(w)->backend && ws->backend_open)
        ws->backend->window_set_cursor(window_root(w)->backend, icon_cursor_kind(cursor));
    return old;
}

// Text on a device context: pango lays out UTF-8 with the DC's font, cairo draws it into the
// backing store. Layout happens before the state lock is taken, drawing under it.
#include "platform/gdi/gdi_objects.h"

#include "platform/test_hooks.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <pango/pangocairo.h>
#include <string>

static PangoContext* text_context(void)
{
    // One context serves all text and is built on first use. Its 96 DPI matches GetDeviceCaps, and
    // font descriptions carry absolute pixel sizes, so the resolution does not rescale them.
    static PangoContext* ctx = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_context_set_resolution(c, 96);
        cairo_font_options_t* o = cairo_font_options_create();
        // Grey antialiasing: the same pixels on every display, no colour fringes.
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
        // Hinted metrics round glyph advances to whole pixels, keeping measured extents and drawn
        // text in step.
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(c, o);
        cairo_font_options_destroy(o);
        return c;
    }();
    return ctx;
}

// Lets a LayoutPtr drop the reference that pango_layout_new returned.
struct LayoutDeleter {
    void operator()(PangoLayout* l) const
    {
        g_object_unref(l);
    }
};
typedef std::unique_ptr<PangoLayout, LayoutDeleter> LayoutPtr;

static std::string text_valid(const char* text, int length)
{
    // A null pointer gives an empty string. A negative length reads up to the NUL; a non-negative
    // one stops at length bytes or at an earlier NUL.
    if (!text)
        return std::string();
    size_t n = length < 0 ? strlen(text) : strnlen(text, (size_t)length);
    // Invalid UTF-8 is replaced, so pango never gets a malformed string. The glib result is freed
    // once it has been copied into s.
    gchar* valid = g_utf8_make_valid(text, (gssize)n);
    std::string s(valid);
    g_free(valid);
    return s;
}

static LayoutPtr text_layout(HFONT font, const std::string& text)
{
    PangoLayout* l = pango_layout_new(text_context());
    // gdi_font falls back to the default GUI font, so a null or deleted font handle still lays
    // out.
    GdiFont* f = gdi_font(font);
    pango_layout_set_font_description(l, f->description);
    // Underline and strike-out cover the whole text. The layout keeps its own reference to the
    // list, so ours is dropped.
    if (f->logfont.lfUnderline || f->logfont.lfStrikeOut) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (f->logfont.lfUnderline)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (f->logfont.lfStrikeOut)
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(l, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(l, text.data(), (int)text.size());
    return LayoutPtr(l);
}

// Draws a laid-out text with its logical top-left at (x, y), DC coordinates, clipped to limit.
static void text_draw(DeviceContext* dc, PangoLayout* layout, int x, int y, const RECT* limit)
{
    Window* top = gdi_dc_target(dc);
    if (!top)
        return;
    PangoRectangle ink, logical;
    // Extents are measured before the state lock is taken. logical is the line box; ink is the
    // pixels actually drawn.
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->state_lock);
    cairo_t* cr = gdi_cairo_begin(dc, top, limit);
    if (!cr)
        return;
    // In OPAQUE mode the logical box is filled with the background colour before the glyphs are
    // drawn over it.
    if (dc->bk_mode == OPAQUE) {
        gdi_cairo_set_color(cr, dc->bk_color);
        cairo_rectangle(cr, x + logical.x, y + logical.y, logical.width, logical.height);
        cairo_fill(cr);
    }
    gdi_cairo_set_color(cr, dc->text_color);
    // pango_cairo_show_layout draws from the current point, which becomes the layout's top-left.
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    gdi_cairo_end(cr);
    // The dirty area is the union of both boxes because ink can reach outside the logical box, as
    // italic overhangs do. It is then cut to limit.
    RECT a = rect_make(x + logical.x, y + logical.y, x + logical.x + logical.width,
                       y + logical.y + logical.height);
    RECT b = rect_make(x + ink.x, y + ink.y, x + ink.x + ink.width, y + ink.y + ink.height);
    RECT u;
    UnionRect(&u, &a, &b);
    if (limit)
        u = rect_intersect(u, *limit);
    gdi_mark_dirty(dc, top, u);
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length)
{
    DeviceContext* dc = gdi_dc(hdc);
    // Unlike DrawTextA, a negative length is refused here rather than read up to the NUL. A length
    // of 0 succeeds without drawing.
    if (!dc || !text || length < 0)
        return FALSE;
    if (length == 0)
        return TRUE;
    LayoutPtr layout = text_layout(dc->font, text_valid(text, length));
    text_draw(dc, layout.get(), x, y, nullptr);
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE* size)
{
    DeviceContext* dc = gdi_dc(hdc);
    if (!dc || !text || !size || length < 0)
        return FALSE;
    LayoutPtr layout = text_layout(dc->font, text_valid(text, length));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout.get(), &w, &h);
    // An empty string keeps the line height but reports width 0, e.g. length 0 gives {0, h}.
    if (length == 0)
        w = 0;
    size->cx = w;
    size->cy = h;
    return TRUE;
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm)
{
    DeviceContext* dc = gdi_dc(hdc);
    if (!dc || !tm)
        return FALSE;
    // Zeroing leaves the leading, overhang and pitch fields at 0.
    memset(tm, 0, sizeof *tm);
    GdiFont* f = gdi_font(dc->font);
    PangoFontMetrics* m = pango_context_get_metrics(text_context(), f->description, nullptr);
    tm->tmAscent = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
    tm->tmDescent = PANGO_PIXELS(pango_font_metrics_get_descent(m));
    // Height is ascent plus descent, each rounded from pango units to pixels. The maximum width is
    // only estimated, as twice the average.
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmAveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
    tm->tmMaxCharWidth = tm->tmAveCharWidth * 2;
    // Weight 0 is reported as FW_NORMAL.
    tm->tmWeight = f->logfont.lfWeight ? f->logfont.lfWeight : FW_NORMAL;
    tm->tmItalic = f->logfont.lfItalic;
    tm->tmUnderlined = f->logfont.lfUnderline;
    tm->tmStruckOut = f->logfont.lfStrikeOut;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmCharSet = f->logfont.lfCharSet;
    pango_font_metrics_unref(m);
    return TRUE;
}

// The text as DrawTextA shows it: prefix ampersands resolved ("&&" is one "&"), and for a single
// line, line breaks dropped. *underline gets the byte range of the character that a single "&"
// marks (empty when none), which is drawn underlined.
static std::string draw_text_prepare(const std::string& in, UINT format, size_t* underline_start,
                                     size_t* underline_end)
{
    std::string out;
    out.reserve(in.size());
    *underline_start = *underline_end = 0;
    for (size_t i = 0; i < in.size(); i++) {
        char c = in[i];
        // In single-line mode every CR and LF is dropped, so "a\nb" becomes "ab".
        if ((format & DT_SINGLELINE) && (c == '\r' || c == '\n'))
            continue;
        if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
            continue; // CR LF is one break
        if (c == '&' && !(format & DT_NOPREFIX)) {
            if (i + 1 < in.size() && in[i + 1] == '&') {
                i++;
            } else {
                // The last single "&" wins, as published; its character follows.
                size_t n = 0;
                // A trailing "&" marks nothing: n stays 0 and the range is empty.
                if (i + 1 < in.size()) {
                    n = 1;
                    // Runs over UTF-8 continuation bytes (10xxxxxx) so a multi-byte character is
                    // marked whole, e.g. "&é" marks 2 bytes.
                    while (i + 1 + n < in.size() && (in[i + 1 + n] & 0xC0) == 0x80)
                        n++;
                }
                *underline_start = out.size();
                *underline_end = out.size() + n;
                continue;
            }
        }
        // A lone CR becomes LF, so pango sees only one kind of break.
        out.push_back(c == '\r' ? '\n' : c);
    }
    // The marked character can be dropped after its "&". For example, "&\n" with DT_SINGLELINE
    // gives an empty out and a range of 0..1, so the range is cleared.
    if (*underline_end > out.size())
        *underline_start = *underline_end = 0;
    return out;
}

int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format)
{
    DeviceContext* dc = gdi_dc(hdc);
    if (!dc || !text || !rect)
        return 0;
    size_t ul_start, ul_end;
    std::string s = draw_text_prepare(text_valid(text, length), format, &ul_start, &ul_end);
    LayoutPtr layout = text_layout(dc->font, s);
    PangoLayout* l = layout.get();
    // The mnemonic underline goes on a copy of any list text_layout set, because
    // pango_layout_get_attributes returns the layout's own list.
    if (ul_end > ul_start) {
        PangoAttrList* old = pango_layout_get_attributes(l);
        PangoAttrList* attrs = old ? pango_attr_list_copy(old) : pango_attr_list_new();
        PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        a->start_index = (guint)ul_start;
        a->end_index = (guint)ul_end;
        pango_attr_list_insert(attrs, a);
        pango_layout_set_attributes(l, attrs);
        pango_attr_list_unref(attrs);
    }
    int rw = rect->right - rect->left;
    int rh = rect->bottom - rect->top;
    // DT_CENTER wins over DT_RIGHT when both are set.
    PangoAlignment align = (format & DT_CENTER)  ? PANGO_ALIGN_CENTER
                           : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                 : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(l, align);
    // Word wrapping needs a positive width and no DT_SINGLELINE. Otherwise the ellipsis flags set
    // the width instead. With neither, the width stays -1 and lines never wrap.
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && rw > 0) {
        pango_layout_set_width(l, rw * PANGO_SCALE);
        pango_layout_set_wrap(l, PANGO_WRAP_WORD);
    } else if ((format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) && rw > 0) {
        pango_layout_set_width(l, rw * PANGO_SCALE);
        pango_layout_set_ellipsize(l, (format & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE
                                                                  : PANGO_ELLIPSIZE_END);
    }
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(l, &tw, &th);
    if (s.empty())
        tw = 0;
    // DT_CALCRECT only measures: the rectangle is resized to the text from its top-left, the
    // height is returned, and nothing is drawn.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + tw;
        rect->bottom = rect->top + th;
        return th;
    }
    int x = rect->left;
    // When a width is set, pango already aligns within rw and x stays at left. Worked: with no
    // width, rw 100, tw 40 and DT_CENTER give x = left + 30.
    if (pango_layout_get_width(l) < 0) {
        // Without a wrapping width pango aligns lines within the widest; place that block.
        if (format & DT_CENTER)
            x = rect->left + (rw - tw) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - tw;
    }
    int y = rect->top;
    int result = th;
    // Vertical placement applies only to single lines. Worked: rh 30, th 14 and DT_VCENTER give y
    // = top + 8, and the result is 8 + 14 = 22, the text's bottom offset.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rh - th) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - th;
        if (format & (DT_VCENTER | DT_BOTTOM))
            result = y - rect->top + th;
    }
    // DT_NOCLIP removes the rectangle as a limit, so the text is then clipped only to the DC.
    text_draw(dc, l, x, y, (format & DT_NOCLIP) ? nullptr : rect);
    return result;
}

int test_text_missing_glyphs(HFONT font, const char* utf8)
{
    // Counts the glyphs that no face reachable from the font's family list could supply.
    LayoutPtr layout = text_layout(font, text_valid(utf8, -1));
    return pango_layout_get_unknown_glyphs_count(layout.get());
}

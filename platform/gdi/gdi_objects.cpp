// Device contexts, brushes, pens, fonts and the stock objects; the system colours.
#include "platform/gdi/gdi_objects.h"

#include "platform/system/handle_table.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

// The face list every interface font uses: a Latin face first, then a Simplified Chinese one,
// so text never depends on which face fontconfig would pick on its own.
#define DEFAULT_FAMILIES "DejaVu Sans,WenQuanYi Micro Hei,Noto Sans CJK SC,sans-serif"
#define DEFAULT_FONT_PIXELS 12

// Every DC handle from gdi_dc_create until gdi_dc_destroy. DeleteObject and gdi_window_destroyed
// scan it because a DC holds its selected objects only by handle.
static std::vector<HDC>& live_dcs()
{
    static std::vector<HDC> v;
    return v;
}

DeviceContext* gdi_dc(HDC hdc)
{
    return (DeviceContext*)handle_table_get((uintptr_t)hdc, HANDLE_KIND_DC);
}

GdiBrush* gdi_brush(HBRUSH brush)
{
    return (GdiBrush*)handle_table_get((uintptr_t)brush, HANDLE_KIND_BRUSH);
}

GdiPen* gdi_pen(HPEN pen)
{
    return (GdiPen*)handle_table_get((uintptr_t)pen, HANDLE_KIND_PEN);
}

DWORD sys_color(int index)
{
    // Indexed by the COLOR_ constants 0..30. Both sys_color and GetSysColorBrush bound the index
    // to that range.
    static const COLORREF colors[31] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
        RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
        RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(0, 120, 215),
        RGB(240, 240, 240)};
    // Out-of-range indexes give 0, which is the same value as black.
    if (index < 0 || index > 30)
        return 0;
    return colors[index];
}

DWORD GetSysColor(int index)
{
    return sys_color(index);
}

static HGDIOBJ make_brush(COLORREF color, int hollow, int stock)
{
    // Only the low 24 bits, the RGB bytes, are kept. From here on the brush is freed only by
    // DeleteObject.
    GdiBrush* b = new GdiBrush{color & 0xFFFFFF, hollow, stock};
    uintptr_t h = handle_table_add(HANDLE_KIND_BRUSH, b);
    // When the table refuses the entry, the brush is freed and the null handle returned, so
    // callers see failure as null.
    if (!h)
        delete b;
    return (HGDIOBJ)h;
}

HBRUSH GetSysColorBrush(int index)
{
    // One brush per index, created on first request and marked stock so DeleteObject refuses it. A
    // failed creation stays null and is retried on the next call.
    static HBRUSH brushes[31];
    if (index < 0 || index > 30)
        return nullptr;
    if (!brushes[index])
        brushes[index] = (HBRUSH)make_brush(sys_color(index), 0, 1);
    return brushes[index];
}

int gdi_brush_color(HBRUSH brush, COLORREF* color)
{
    uintptr_t v = (uintptr_t)brush;
    if (!brush)
        return 0;
    // Values 1..31 are read as a colour index rather than looked up in the table, e.g. a brush
    // value of 6 gives sys_color(5).
    if (v <= 31) { // a system colour index plus one
        *color = sys_color((int)v - 1);
        return 1;
    }
    GdiBrush* b = gdi_brush(brush);
    // A hollow brush reports no colour and returns 0, the same as a dead handle.
    if (!b || b->hollow)
        return 0;
    *color = b->color;
    return 1;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    return (HBRUSH)make_brush(color, 0, 0);
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    // Widths below 1 become 1, so 0 or -3 both give 1. The style is stored unchecked and the
    // colour is masked to its RGB bytes.
    GdiPen* p = new GdiPen{style, width < 1 ? 1 : width, color & 0xFFFFFF, 0};
    uintptr_t h = handle_table_add(HANDLE_KIND_PEN, p);
    if (!h)
        delete p;
    return (HPEN)h;
}

// Faces that stand for the desktop's interface font. A LOGFONTA naming one of them
// (case-insensitive), or naming no face at all, gets DEFAULT_FAMILIES alone.
static const char* const windows_ui_faces[] = {
    "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "Arial",           "Segoe UI", "Verdana", "MS Sans Serif",
    "System",       "SimSun",         "宋体",   "Microsoft YaHei", "微软雅黑", "NSimSun"};

static PangoFontDescription* font_description(const LOGFONTA* lf)
{
    PangoFontDescription* d = pango_font_description_new();
    const char* face = lf->lfFaceName;
    int known = face[0] == 0;
    for (const char* f : windows_ui_faces)
        if (strcasecmp(face, f) == 0)
            known = 1;
    if (known) {
        pango_font_description_set_family(d, DEFAULT_FAMILIES);
    } else {
        // Any other face is tried first with the default list as fallback, e.g. "Courier New"
        // becomes "Courier New,DejaVu Sans,...". strnlen stops at LF_FACESIZE bytes even without a
        // terminator.
        std::string families = std::string(face, strnlen(face, LF_FACESIZE)) + "," DEFAULT_FAMILIES;
        pango_font_description_set_family(d, families.c_str());
    }
    // Negative heights are the character height; positive ones the cell height, about 1.17
    // times the character height for our faces.
    int64_t px = DEFAULT_FONT_PIXELS;
    if (lf->lfHeight < 0)
        px = -(int64_t)lf->lfHeight;
    else if (lf->lfHeight > 0)
        px = (int64_t)(lf->lfHeight / 1.17 + 0.5);
    // Keeps the size in 1..1000 px, so a height such as -100000 still yields a usable description.
    px = std::clamp<int64_t>(px, 1, 1000);
    pango_font_description_set_absolute_size(d, (double)px * PANGO_SCALE);
    // Only two weights: 600 and above is bold, anything lower (including 0) is normal.
    pango_font_description_set_weight(d,
                                      lf->lfWeight >= FW_SEMIBOLD ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, lf->lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

static HFONT make_font(const LOGFONTA* lf, int stock)
{
    GdiFont* f = new GdiFont();
    // The font keeps its own copy for GetObjectA and the text metrics. The terminator is forced so
    // a 32-byte face with no NUL still reads as a string.
    f->logfont = *lf;
    f->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
    f->description = font_description(&f->logfont);
    f->stock = stock;
    uintptr_t h = handle_table_add(HANDLE_KIND_FONT, f);
    // On table failure both the pango description and the font are freed, and null is returned.
    if (!h) {
        pango_font_description_free(f->description);
        delete f;
    }
    return (HFONT)h;
}

HFONT CreateFontIndirectA(const LOGFONTA* font)
{
    if (!font)
        return nullptr;
    return make_font(font, 0);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision,
                  DWORD quality, DWORD pitch_and_family, LPCSTR face)
{
    // Zeroing leaves lfFaceName empty when face is null, which maps to the default families. It
    // also keeps byte 31 as the terminator, since strncpy copies at most 31 bytes.
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = (BYTE)italic;
    lf.lfUnderline = (BYTE)underline;
    lf.lfStrikeOut = (BYTE)strike_out;
    lf.lfCharSet = (BYTE)charset;
    lf.lfOutPrecision = (BYTE)out_precision;
    lf.lfClipPrecision = (BYTE)clip_precision;
    lf.lfQuality = (BYTE)quality;
    lf.lfPitchAndFamily = (BYTE)pitch_and_family;
    if (face)
        strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return make_font(&lf, 0);
}

static HFONT default_gui_font(void)
{
    // Created once and marked stock, so the handle shared by new DCs, gdi_font's fallback and
    // three stock indexes is never freed. "MS Shell Dlg" maps to DEFAULT_FAMILIES at 12 px.
    static HFONT font;
    if (!font) {
        LOGFONTA lf;
        memset(&lf, 0, sizeof lf);
        lf.lfHeight = -DEFAULT_FONT_PIXELS;
        lf.lfWeight = FW_NORMAL;
        strcpy(lf.lfFaceName, "MS Shell Dlg");
        font = make_font(&lf, 1);
    }
    return font;
}

GdiFont* gdi_font(HFONT font)
{
    // Any handle that is not a live font, null included, falls back to the default GUI font. Null
    // comes back only if that font could not be created.
    GdiFont* f = (GdiFont*)handle_table_get((uintptr_t)font, HANDLE_KIND_FONT);
    if (!f)
        f = (GdiFont*)handle_table_get((uintptr_t)default_gui_font(), HANDLE_KIND_FONT);
    return f;
}

HGDIOBJ GetStockObject(int index)
{
    // Cached per index. Indexes with no case below (9, 14, 15, 16) stay null and return null on
    // every call.
    static HGDIOBJ stock[20];
    if (index < 0 || index >= 20)
        return nullptr;
    if (stock[index])
        return stock[index];
    switch (index) {
    case WHITE_BRUSH:
        stock[index] = make_brush(RGB(255, 255, 255), 0, 1);
        break;
    case LTGRAY_BRUSH:
        stock[index] = make_brush(RGB(192, 192, 192), 0, 1);
        break;
    case GRAY_BRUSH:
        stock[index] = make_brush(RGB(128, 128, 128), 0, 1);
        break;
    case DKGRAY_BRUSH:
        stock[index] = make_brush(RGB(64, 64, 64), 0, 1);
        break;
    case BLACK_BRUSH:
        stock[index] = make_brush(RGB(0, 0, 0), 0, 1);
        break;
    case NULL_BRUSH:
        stock[index] = make_brush(0, 1, 1);
        break;
    // DC_BRUSH is an ordinary white stock brush here.
    case DC_BRUSH:
        stock[index] = make_brush(RGB(255, 255, 255), 0, 1);
        break;
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
    case DC_PEN: {
        // One stock pen per index, all 1 px wide: NULL_PEN is PS_NULL, WHITE_PEN is white, and
        // BLACK_PEN and DC_PEN are solid black.
        GdiPen* p = new GdiPen{index == NULL_PEN ? PS_NULL : PS_SOLID, 1,
                               index == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0), 1};
        stock[index] = (HGDIOBJ)handle_table_add(HANDLE_KIND_PEN, p);
        break;
    }
    case OEM_FIXED_FONT:
    // Both fixed fonts use a monospace face at the default 12 px, but each index gets its own
    // handle.
    case ANSI_FIXED_FONT: {
        LOGFONTA lf;
        memset(&lf, 0, sizeof lf);
        lf.lfHeight = -DEFAULT_FONT_PIXELS;
        strcpy(lf.lfFaceName, "DejaVu Sans Mono");
        stock[index] = make_font(&lf, 1);
        break;
    }
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
        // These three indexes return the very same handle as default_gui_font.
        stock[index] = default_gui_font();
        break;
    }
    return stock[index];
}

BOOL DeleteObject(HGDIOBJ object)
{
    uintptr_t h = (uintptr_t)object;
    int kind = handle_table_kind(h);
    // Only brushes, pens and fonts can be deleted. DC handles and dead handles give FALSE.
    if (kind != HANDLE_KIND_BRUSH && kind != HANDLE_KIND_PEN && kind != HANDLE_KIND_FONT)
        return FALSE;
    // An object still selected into any live DC is refused, since that DC refers to it only by
    // handle and would be left holding a dangling one.
    for (HDC d : live_dcs()) {
        DeviceContext* dc = gdi_dc(d);
        if (dc && ((HGDIOBJ)dc->font == object || (HGDIOBJ)dc->brush == object || (HGDIOBJ)dc->pen == object))
            return FALSE;
    }
    if (kind == HANDLE_KIND_BRUSH) {
        GdiBrush* b = gdi_brush((HBRUSH)object);
        // Stock objects are refused even when no DC has them selected. The table entry is removed
        // before the object is freed.
        if (b->stock)
            return FALSE;
        handle_table_remove(h);
        delete b;
    } else if (kind == HANDLE_KIND_PEN) {
        GdiPen* p = gdi_pen((HPEN)object);
        if (p->stock)
            return FALSE;
        handle_table_remove(h);
        delete p;
    } else {
        // Looked up directly because gdi_font would substitute the default font instead of
        // returning this one.
        GdiFont* f = (GdiFont*)handle_table_get(h, HANDLE_KIND_FONT);
        if (f->stock)
            return FALSE;
        handle_table_remove(h);
        pango_font_description_free(f->description);
        delete f;
    }
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, void* out)
{
    // Only fonts are described. A null out asks for the size, e.g. GetObjectA(font, 0, nullptr)
    // returns sizeof(LOGFONTA). A buffer smaller than that gets 0 and is left untouched.
    GdiFont* f = (GdiFont*)handle_table_get((uintptr_t)object, HANDLE_KIND_FONT);
    if (f) {
        if (!out)
            return sizeof(LOGFONTA);
        if (size < (int)sizeof(LOGFONTA))
            return 0;
        memcpy(out, &f->logfont, sizeof(LOGFONTA));
        return sizeof(LOGFONTA);
    }
    return 0;
}

HDC gdi_dc_create(Window* w, int, const Region& clip, POINT origin)
{
    DeviceContext* dc = new DeviceContext();
    // A null window gives a DC whose hwnd is null, which gdi_dc_target turns into nothing drawn.
    // The unnamed int argument is ignored.
    dc->hwnd = w ? w->handle : nullptr;
    dc->clip = clip;
    dc->origin = origin;
    dc->text_color = RGB(0, 0, 0);
    dc->bk_color = RGB(255, 255, 255);
    dc->bk_mode = OPAQUE;
    // Fresh state: the default GUI font, the white stock brush, the black stock pen, and black
    // text on an opaque white background with the position at (0, 0).
    dc->font = default_gui_font();
    dc->brush = (HBRUSH)GetStockObject(WHITE_BRUSH);
    dc->pen = (HPEN)GetStockObject(BLACK_PEN);
    dc->position = POINT{0, 0};
    dc->handle = (HDC)handle_table_add(HANDLE_KIND_DC, dc);
    if (!dc->handle) {
        delete dc;
        return nullptr;
    }
    // Registering the DC lets DeleteObject and gdi_window_destroyed find it.
    live_dcs().push_back(dc->handle);
    return dc->handle;
}

void gdi_dc_destroy(HDC hdc)
{
    DeviceContext* dc = gdi_dc(hdc);
    if (!dc)
        return;
    // The table entry goes first so the handle is dead before the object is freed. Then the DC
    // leaves the live list.
    handle_table_remove((uintptr_t)hdc);
    auto& v = live_dcs();
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == hdc) {
            v.erase(v.begin() + (long)i);
            break;
        }
    delete dc;
}

void gdi_window_destroyed(HWND hwnd)
{
    // A DC outliving its window draws nothing; the handle stays valid until released.
    for (HDC d : live_dcs()) {
        DeviceContext* dc = gdi_dc(d);
        if (dc && dc->hwnd == hwnd) {
            // With hwnd cleared, gdi_dc_target returns null for this DC.
            dc->hwnd = nullptr;
            region_clear(&dc->clip);
        }
    }
}

void gdi_reset(void)
{
    // Iterates over a copy because gdi_dc_destroy erases from live_dcs, which would invalidate
    // iteration over the original.
    std::vector<HDC> v = live_dcs();
    for (HDC d : v)
        gdi_dc_destroy(d);
}

Window* gdi_dc_target(DeviceContext* dc)
{
    // Drawing goes to the top-level window's store, so a child window's DC resolves to its root.
    Window* w = window_from_handle(dc->hwnd);
    return w ? window_root(w) : nullptr;
}

HWND WindowFromDC(HDC hdc)
{
    DeviceContext* dc = gdi_dc(hdc);
    return dc ? dc->hwnd : nullptr;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    DeviceContext* dc = gdi_dc(hdc);
    if (!dc)
        return nullptr;
    HGDIOBJ old = nullptr;
    // An object of any other kind, or a dead handle, changes nothing and returns null.
    switch (handle_table_kind((uintptr_t)object)) {
    case HANDLE_KIND_FONT:
        old = (HGDIOBJ)dc->font;
        dc->font = (HFONT)object;
        break;
    case HANDLE_KIND_BRUSH:
        old = (HGDIOBJ)dc->brush;
        dc->brush = (HBRUSH)object;
        break;
    case HANDLE_KIND_PEN:
        old = (HGDIOBJ)dc->pen;
        dc->pen = (HPEN)object;
        break;
    }
    return old;
}

// Colours keep only their RGB bytes; the caller gets the one it replaced.
static COLORREF dc_swap_color(COLORREF* slot, COLORREF color)
{
    COLORREF old = *slot;
    *slot = color & 0xFFFFFF;
    return old;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    DeviceContext* dc = gdi_dc(hdc);
    return dc ? dc_swap_color(&dc->text_color, color) : CLR_INVALID;
}

COLORREF GetTextColor(HDC hdc)
{
    DeviceContext* dc = gdi_dc(hdc);
    return dc ? dc->text_color : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    DeviceContext* dc = gdi_dc(hdc);
    return dc ? dc_swap_color(&dc->bk_color, color) : CLR_INVALID;
}

COLORREF GetBkColor(HDC hdc)
{
    DeviceContext* dc = gdi_dc(hdc);
    return dc ? dc->bk_color : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode)
{
    DeviceContext* dc = gdi_dc(hdc);
    // Modes other than OPAQUE and TRANSPARENT are refused with 0 and leave the DC as it was.
    if (!dc || (mode != OPAQUE && mode != TRANSPARENT))
        return 0;
    int old = dc->bk_mode;
    dc->bk_mode = mode;
    return old;
}

int GetBkMode(HDC hdc)
{
    DeviceContext* dc = gdi_dc(hdc);
    return dc ? dc->bk_mode : 0;
}

int GetDeviceCaps(HDC hdc, int index)
{
    (void)hdc;
    // The DC is ignored: every DC reports 96 DPI, 32 bits per pixel and the screen size. Unlisted
    // indexes give 0.
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case BITSPIXEL:
        return 32;
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    }
    return 0;
}

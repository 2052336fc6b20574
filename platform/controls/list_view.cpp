// SysListView32: rows of text in report mode (one line per row, columns side by side, an
// optional header) or list mode (rows flowing top to bottom in columns), with selection, focus,
// check boxes, a hot row, colours, scrolling and the keyboard.
//
// The mode and the header are read from the window style whenever they matter, so a program may
// change them with SetWindowLong at any time. Only the rows inside the update region are drawn:
// a long list costs what its visible part costs.
//
// Every notification is sent with nothing of the control held: after it returns, the record is
// looked up again by handle and indexes are checked against the rows that exist then.
#include "platform/controls/control_common.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Implements a list control over one ListView record per window, which WM_NCCREATE allocates,
// WM_NCDESTROY frees and lv_get fetches again by handle. list_view_proc routes every message:
// LVM_* requests edit rows, columns and colours, mouse and key input becomes selection, check and
// scroll changes, and WM_PAINT draws only what meets the update rectangle. Geometry is recomputed
// from the live style, client size and row height on each call; only label widths and the list
// column width are cached, and several operations clear them for remeasuring. Every row state
// change goes through lv_change_one, so callers must use the record it returns and compare
// generation before trusting a row index again.
struct Column {
    std::string text;
    // LVCFMT_* bits; only the justify part is read, and only for columns after the first.
    int fmt;
    // Width in pixels, never negative after any setter; a zero-width column is skipped when
    // drawing.
    int cx;
    int image;
    int order;
};

// One entry per row. state carries LVIS_* bits, including the state-image index in
// LVIS_STATEIMAGEMASK, which this control uses for the check box: 0 none drawn, 1 unchecked, 2
// checked.
struct Row {
    std::string text;
    std::vector<std::string> sub; // sub-item texts, column 1 onwards
    UINT state;
    int image;
    LPARAM param;
    int indent;
    int width = -1; // pixels of the label in the current font; -1 until measured
};

// While a row is hot, the control looks now and then whether the pointer has left it.
const UINT_PTR HOT_TIMER = 0x4C56;
// The period of that check in milliseconds; the timer is started by lv_set_hot when a row turns
// hot and killed when hot returns to -1.
const UINT HOT_TIMER_MS = 100;

// Allocated with new ListView() in WM_NCCREATE, which value-initialises it, so every plain field
// starts at zero (top 0, list_width 0, no font, generation 0, no thumb drag) before the colours
// and the -1/-2 markers are set there.
struct ListView {
    std::vector<Row> rows;
    std::vector<Column> columns;
    DWORD ex_style;
    // CLR_INVALID means painting fills nothing behind the rows at all.
    COLORREF bk;
    COLORREF text;
    // Painted as a band behind unselected labels only when it is neither CLR_INVALID nor equal to
    // bk.
    COLORREF text_bk;
    COLORREF outline;
    // The font from WM_SETFONT; it is always passed through control_font before use and is not
    // deleted here.
    HFONT font;
    HFONT hot_font; // the font underlined, for the hot row
    // Label text height plus 3, never below the check box size plus 3 (16); 17 from WM_NCCREATE
    // until WM_CREATE measures.
    int row_height;
    int top;        // report mode: first row shown; list mode: first column shown
    int list_width; // list mode column width; 0 until measured or set
    // Set only while one of the hot-tracking extended styles is on; lv_set_ex_style clears it
    // otherwise.
    int hot;        // row under the pointer with one-click activation, -1 none
    // -1 when there is none; insertions and deletions shift it so it keeps naming the same row.
    int anchor;     // where a shift-range starts
    int click_row;  // the row a left press went down on (-1 off the rows), -2 no press
    // Where the press went down; NM_CLICK reports this point, not the release point.
    POINT click_point;
    // Nonzero from a press on the thumb until the button goes up or capture is lost; mouse moves
    // then scroll instead of tracking the hot row.
    int thumb_drag; // dragging the scroll bar's thumb
    int thumb_grab; // pointer offset into the thumb
    // Counts insertions and deletions: a row index kept across a notification means the same
    // row only while this stays the same (the parent may refill the list while it handles one).
    unsigned generation;
};

// Null before WM_NCCREATE and after WM_NCDESTROY, so every caller that sent a notification fetches
// the record again through here.
ListView* lv_get(HWND hwnd)
{
    return (ListView*)control_state(hwnd);
}

DWORD lv_style(HWND hwnd)
{
    return (DWORD)GetWindowLongA(hwnd, GWL_STYLE);
}

// Any type other than LVS_LIST, icon views included, is laid out as report mode.
int lv_is_list(HWND hwnd)
{
    return (lv_style(hwnd) & LVS_TYPEMASK) == LVS_LIST;
}

int lv_count(const ListView* lv)
{
    return (int)lv->rows.size();
}

RECT lv_client(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    return r;
}

// Report mode header height; for example row_height 17 gives 21. When it is 0, report rows start
// at y = 0.
int lv_header_height(HWND hwnd, const ListView* lv)
{
    if (lv_is_list(hwnd) || (lv_style(hwnd) & LVS_NOCOLUMNHEADER))
        return 0;
    return lv->row_height + 4;
}

// ---- Geometry ----
// Report mode: a vertical scroll bar at the right when the rows do not fit. List mode: a
// horizontal one at the bottom when the columns do not fit.

int lv_rows_per_page(HWND hwnd, const ListView* lv)
{
    // Counts whole rows under the header; a partly shown bottom row is not counted. Example:
    // client 200 high, header 21, rows 17: 179 / 17 = 10. Never below 1, even when the client is
    // shorter than a row.
    RECT c = lv_client(hwnd);
    int h = c.bottom - lv_header_height(hwnd, lv);
    return std::max(1, h / std::max(1, lv->row_height));
}

int lv_list_rows_per_column(HWND hwnd, const ListView* lv, int with_bar)
{
    RECT c = lv_client(hwnd);
    // with_bar reserves the horizontal scroll bar's height at the bottom.
    int h = c.bottom - (with_bar ? GetSystemMetrics(SM_CYHSCROLL) : 0);
    return std::max(1, h / std::max(1, lv->row_height));
}

int lv_list_column_width(HWND hwnd, ListView* lv);

// List mode: how many columns the rows need, and whether they need the horizontal bar.
void lv_list_layout(HWND hwnd, ListView* lv, int* per_column, int* columns, int* bar)
{
    RECT c = lv_client(hwnd);
    int cw = lv_list_column_width(hwnd, lv);
    int n = lv_count(lv);
    int per = lv_list_rows_per_column(hwnd, lv, 0);
    // Ceiling division; per is at least 1, so this never divides by zero.
    int cols = (n + per - 1) / per;
    int has_bar = 0;
    if (cols * cw > c.right && !(lv_style(hwnd) & LVS_NOSCROLL)) {
        has_bar = 1;
        per = lv_list_rows_per_column(hwnd, lv, 1);
        cols = (n + per - 1) / per;
    }
    *per_column = per;
    *columns = cols;
    *bar = has_bar;
}

// Report mode only. The client area is not narrowed for the bar: it is drawn over the right end of
// the rows, and lv_hit excludes it.
int lv_has_vbar(HWND hwnd, const ListView* lv)
{
    if (lv_is_list(hwnd) || (lv_style(hwnd) & LVS_NOSCROLL))
        return 0;
    return lv_count(lv) > lv_rows_per_page(hwnd, lv);
}

// The most the view may scroll: report mode in rows, list mode in columns.
int lv_max_top(HWND hwnd, ListView* lv)
{
    if (lv_is_list(hwnd)) {
        int per, cols, bar;
        lv_list_layout(hwnd, lv, &per, &cols, &bar);
        int cw = std::max(1, lv_list_column_width(hwnd, lv));
        // Example: 7 columns of width 100 in a 300 wide client: 3 whole columns show, so the most
        // top can be is 4.
        int visible = std::max(1, (int)lv_client(hwnd).right / cw);
        return std::max(0, cols - visible);
    }
    return std::max(0, lv_count(lv) - lv_rows_per_page(hwnd, lv));
}

// The rectangle of a whole row (report: every column; list: its cell), client coordinates.
RECT lv_row_rect(HWND hwnd, ListView* lv, int i)
{
    // Rows scrolled out of view get rectangles outside the client (negative or past the bottom);
    // callers intersect before drawing or invalidating.
    RECT c = lv_client(hwnd);
    if (lv_is_list(hwnd)) {
        int per, cols, bar;
        lv_list_layout(hwnd, lv, &per, &cols, &bar);
        int cw = lv_list_column_width(hwnd, lv);
        int col = i / per - lv->top, line = i % per;
        RECT r = {col * cw, line * lv->row_height, col * cw + cw, (line + 1) * lv->row_height};
        return r;
    }
    int y = lv_header_height(hwnd, lv) + (i - lv->top) * lv->row_height;
    // The row ends at the last column's right edge, not at the client edge, so a press right of
    // the columns hits no row; with no columns it spans the client.
    int width = 0;
    for (const Column& col : lv->columns)
        width += col.cx;
    if (lv->columns.empty())
        width = c.right;
    RECT r = {0, y, width, y + lv->row_height};
    return r;
}

// Pixel side of the square check box; it also sets the floor on row_height.
int lv_check_size(void)
{
    return 13;
}

// Where a row's check box sits (empty without LVS_EX_CHECKBOXES).
RECT lv_check_rect(HWND hwnd, ListView* lv, int i)
{
    RECT r = {0, 0, 0, 0};
    if (!(lv->ex_style & LVS_EX_CHECKBOXES))
        return r;
    RECT row = lv_row_rect(hwnd, lv, i);
    int s = lv_check_size();
    // Three pixels in from the row's (or list cell's) left, centred vertically in the row.
    r.left = row.left + 3;
    r.top = row.top + (lv->row_height - s) / 2;
    r.right = r.left + s;
    r.bottom = r.top + s;
    return r;
}

int lv_label_left(const ListView* lv)
{
    // Where a label starts: after the check box, 3 + 13 + 4 = 20 pixels, or 4 without check boxes.
    return (lv->ex_style & LVS_EX_CHECKBOXES) ? 3 + lv_check_size() + 4 : 4;
}

RECT lv_vbar_rect(HWND hwnd, ListView* lv)
{
    RECT c = lv_client(hwnd);
    int w = GetSystemMetrics(SM_CXVSCROLL);
    // Begins below the header, so the header strip spans the full client width.
    RECT r = {c.right - w, lv_header_height(hwnd, lv), c.right, c.bottom};
    return r;
}

RECT lv_hbar_rect(HWND hwnd)
{
    RECT c = lv_client(hwnd);
    RECT r = {0, c.bottom - GetSystemMetrics(SM_CYHSCROLL), c.right, c.bottom};
    return r;
}

// The thumb of a scroll bar running from lo to hi (pixels, arrow buttons excluded), for a view
// showing `page` of `total` units scrolled to `pos`.
void lv_thumb(int lo, int hi, int total, int page, int pos, int* t0, int* t1)
{
    int track = std::max(0, hi - lo);
    int len = total > 0 ? std::max(8, (int)((long long)track * page / std::max(total, 1))) : track;
    len = std::min(len, track);
    int range = std::max(1, total - page);
    int start = lo + (int)((long long)(track - len) * pos / range);
    *t0 = start;
    *t1 = start + len;
}

// Row under a client point (-1 none), with LVHT_* flags.
int lv_hit(HWND hwnd, ListView* lv, POINT p, UINT* flags)
{
    RECT c = lv_client(hwnd);
    *flags = LVHT_NOWHERE;
    if (!PtInRect(&c, p))
        return -1;
    int row = -1;
    if (lv_is_list(hwnd)) {
        int per, cols, bar;
        lv_list_layout(hwnd, lv, &per, &cols, &bar);
        if (bar && p.y >= lv_hbar_rect(hwnd).top)
            return -1;
        int cw = std::max(1, lv_list_column_width(hwnd, lv));
        int line = p.y / std::max(1, lv->row_height);
        if (line >= per)
            return -1;
        // Whole columns from the client's left edge plus the first column shown, times rows per
        // column, plus the line within the column.
        row = (p.x / cw + lv->top) * per + line;
    } else {
        int hh = lv_header_height(hwnd, lv);
        // Presses on the header or the vertical bar hit no row.
        if (p.y < hh || (lv_has_vbar(hwnd, lv) && p.x >= lv_vbar_rect(hwnd, lv).left))
            return -1;
        // Below the last row this index passes the count and is rejected further down.
        row = lv->top + (p.y - hh) / std::max(1, lv->row_height);
        RECT rr = lv_row_rect(hwnd, lv, row);
        if (p.x >= rr.right)
            return -1;
    }
    if (row < 0 || row >= lv_count(lv))
        return -1;
    // Without check boxes the box is empty, PtInRect fails, and the whole row counts as the label.
    RECT box = lv_check_rect(hwnd, lv, row);
    if (PtInRect(&box, p))
        *flags = LVHT_ONITEMSTATEICON;
    else
        *flags = LVHT_ONITEMLABEL;
    return row;
}

// ---- Fonts and measuring ----

void lv_measure_font(HWND hwnd, ListView* lv)
{
    HDC dc = GetDC(hwnd);
    TEXTMETRICA tm = {};
    if (dc) {
        SelectObject(dc, control_font(lv->font));
        GetTextMetricsA(dc, &tm);
        ReleaseDC(hwnd, dc);
    }
    lv->row_height = std::max((int)tm.tmHeight + 3, lv_check_size() + 3);
    if (lv->hot_font)
        DeleteObject(lv->hot_font);
    LOGFONTA lf;
    // GetObjectA returns the bytes it wrote; only a full LOGFONTA is used, otherwise hot rows keep
    // the plain font.
    if (GetObjectA(control_font(lv->font), sizeof lf, &lf) == (int)sizeof lf) {
        lf.lfUnderline = 1;
        lv->hot_font = CreateFontIndirectA(&lf);
    } else {
        lv->hot_font = nullptr;
    }
    lv->list_width = 0;
    for (Row& r : lv->rows)
        r.width = -1;
}

// Returns 0 when no DC can be had, which makes measured widths collapse to padding only.
int lv_text_width(HWND hwnd, const ListView* lv, const std::string& s)
{
    HDC dc = GetDC(hwnd);
    SIZE size = {0, 0};
    if (dc) {
        SelectObject(dc, control_font(lv->font));
        GetTextExtentPoint32A(dc, s.c_str(), (int)s.size(), &size);
        ReleaseDC(hwnd, dc);
    }
    return size.cx;
}

// List mode columns are as wide as the widest label, unless the program set a width.
int lv_list_column_width(HWND hwnd, ListView* lv)
{
    if (lv->list_width > 0)
        return lv->list_width;
    int widest = 0;
    for (Row& r : lv->rows) {
        if (r.width < 0)
            r.width = lv_text_width(hwnd, lv, r.text);
        widest = std::max(widest, r.width);
    }
    lv->list_width = std::max(widest + lv_label_left(lv) + 12, 40);
    return lv->list_width;
}

// ---- Invalidation ----

void lv_invalidate_all(HWND hwnd)
{
    // The erase flag has no visible effect because WM_ERASEBKGND is swallowed; lv_paint fills the
    // background itself.
    InvalidateRect(hwnd, nullptr, TRUE);
}

void lv_invalidate_row(HWND hwnd, ListView* lv, int i)
{
    RECT r = lv_row_rect(hwnd, lv, i);
    RECT c = lv_client(hwnd);
    // Report rows are invalidated across the whole client width, past the last column too.
    if (!lv_is_list(hwnd)) {
        r.left = 0;
        r.right = c.right;
    }
    RECT in;
    // A row scrolled out of view meets nothing and invalidates nothing.
    if (IntersectRect(&in, &r, &c))
        InvalidateRect(hwnd, &in, TRUE);
}

int lv_row_visible(HWND hwnd, ListView* lv, int i)
{
    if (lv_is_list(hwnd))
        return 1; // cheap enough: list mode lists are short
    // top + page is included: it is the partly shown row under the last whole one.
    return i >= lv->top && i <= lv->top + lv_rows_per_page(hwnd, lv);
}

// Any request, negative or too large, is clamped into 0..max; the whole client is repainted
// because nothing is scrolled in place.
void lv_set_top(HWND hwnd, ListView* lv, int top)
{
    top = std::clamp(top, 0, lv_max_top(hwnd, lv));
    if (top == lv->top)
        return;
    lv->top = top;
    lv_invalidate_all(hwnd);
}

// Scrolls the least needed, so the row ends up at the edge it was beyond. Example: page 10, top 0,
// row 15: top becomes 6, showing rows 6 to 15.
void lv_ensure_visible(HWND hwnd, ListView* lv, int i)
{
    if (i < 0 || i >= lv_count(lv))
        return;
    if (lv_is_list(hwnd)) {
        int per, cols, bar;
        lv_list_layout(hwnd, lv, &per, &cols, &bar);
        int cw = std::max(1, lv_list_column_width(hwnd, lv));
        int visible = std::max(1, (int)lv_client(hwnd).right / cw);
        int col = i / per;
        if (col < lv->top)
            lv_set_top(hwnd, lv, col);
        else if (col >= lv->top + visible)
            lv_set_top(hwnd, lv, col - visible + 1);
        return;
    }
    int page = lv_rows_per_page(hwnd, lv);
    if (i < lv->top)
        lv_set_top(hwnd, lv, i);
    else if (i >= lv->top + page)
        lv_set_top(hwnd, lv, i - page + 1);
}

// ---- State changes and their notifications ----

// Sends LVN_ITEMCHANGED for a row; returns the record afterwards (null when the control died).
ListView* lv_send_changed(HWND hwnd, int i, UINT old_state, UINT new_state, LPARAM param)
{
    // ptAction is -1,-1 because the change is not tied to a pointer position; param is passed in
    // because the row may be gone once the parent has run.
    NMLISTVIEW nm;
    memset(&nm, 0, sizeof nm);
    nm.iItem = i;
    nm.iSubItem = 0;
    nm.uNewState = new_state;
    nm.uOldState = old_state;
    nm.uChanged = LVIF_STATE;
    nm.ptAction = POINT{-1, -1};
    nm.lParam = param;
    control_notify(hwnd, &nm.hdr, LVN_ITEMCHANGED);
    return lv_get(hwnd);
}

// Sets the bits of mask in row i to those of bits; tells the parent when something changed.
// Returns the record afterwards.
ListView* lv_change_one(HWND hwnd, ListView* lv, int i, UINT bits, UINT mask)
{
    if (i < 0 || i >= lv_count(lv))
        return lv;
    Row& row = lv->rows[(size_t)i];
    UINT old_state = row.state;
    UINT new_state = (old_state & ~mask) | (bits & mask);
    if (new_state == old_state)
        return lv;
    row.state = new_state;
    // Copied before notifying: the Row reference is not used after the parent has run, since the
    // vector may have changed.
    LPARAM param = row.param;
    // The repaint is queued before the parent is told, so it shows the new state even if the
    // parent then changes other rows.
    if (lv_row_visible(hwnd, lv, i))
        lv_invalidate_row(hwnd, lv, i);
    return lv_send_changed(hwnd, i, old_state, new_state, param);
}

// Clears `mask` (selection and/or focus) on every row but `keep`, lowest first. Stops when the
// parent replaced the rows meanwhile: `keep` no longer names the row it meant.
ListView* lv_clear_others(HWND hwnd, ListView* lv, int keep, UINT mask)
{
    unsigned generation = lv->generation;
    for (int i = 0; lv && lv->generation == generation && i < lv_count(lv); i++)
        if (i != keep && (lv->rows[(size_t)i].state & mask))
            lv = lv_change_one(hwnd, lv, i, 0, mask);
    return lv;
}

// The record when its rows are still those of `generation`, else null (the action is over).
ListView* lv_same_rows(ListView* lv, unsigned generation)
{
    return (lv && lv->generation == generation) ? lv : nullptr;
}

// The published rule for a state change asked by the program or the user: a single-selection
// list keeps one selected row, and only one row has the focus; the rows that lose them are told
// first.
ListView* lv_set_state(HWND hwnd, ListView* lv, int i, UINT bits, UINT mask)
{
    if (!lv)
        return lv;
    unsigned generation = lv->generation;
    if (i == -1) {
        for (int k = 0; lv_same_rows(lv, generation) && k < lv_count(lv); k++) {
            UINT m = mask;
            // Every row selected or focused makes no sense: the last one keeps what one can have.
            if ((bits & LVIS_FOCUSED) && k != lv_count(lv) - 1)
                m &= ~(UINT)LVIS_FOCUSED;
            lv = lv_change_one(hwnd, lv, k, bits, m);
        }
        return lv;
    }
    if (i < 0 || i >= lv_count(lv))
        return lv;
    UINT clear = 0;
    // Only setting the selection clears others, and only with LVS_SINGLESEL; clearing a selection
    // or multi-selection lists leave other rows alone.
    if ((mask & bits & LVIS_SELECTED) && (lv_style(hwnd) & LVS_SINGLESEL))
        clear |= LVIS_SELECTED;
    if (mask & bits & LVIS_FOCUSED)
        clear |= LVIS_FOCUSED;
    if (clear)
        lv = lv_clear_others(hwnd, lv, i, clear);
    ListView* same = lv_same_rows(lv, generation);
    // When the rows were replaced meanwhile, the target is left alone: i would name a different
    // row.
    return same ? lv_change_one(hwnd, same, i, bits, mask) : lv;
}

// Unchecked (1) or no image (0) becomes checked (2); checked becomes unchecked. Without check
// boxes nothing changes.
ListView* lv_toggle_check(HWND hwnd, ListView* lv, int i)
{
    if (!(lv->ex_style & LVS_EX_CHECKBOXES) || i < 0 || i >= lv_count(lv))
        return lv;
    // The state-image index sits in the four bits from bit 12, the same place
    // INDEXTOSTATEIMAGEMASK puts it.
    UINT image = (lv->rows[(size_t)i].state & LVIS_STATEIMAGEMASK) >> 12;
    UINT next = image == 2 ? 1 : 2;
    return lv_change_one(hwnd, lv, i, INDEXTOSTATEIMAGEMASK(next), LVIS_STATEIMAGEMASK);
}

// Moves the selection and focus to row i as a plain click or arrow key does.
ListView* lv_select_only(HWND hwnd, ListView* lv, int i)
{
    unsigned generation = lv->generation;
    lv = lv_clear_others(hwnd, lv, i, LVIS_SELECTED | LVIS_FOCUSED);
    if (!lv_same_rows(lv, generation))
        return lv;
    lv = lv_change_one(hwnd, lv, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if (lv_same_rows(lv, generation)) {
        lv->anchor = i;
        lv_ensure_visible(hwnd, lv, i);
    }
    return lv;
}

// The modifier keys are sampled when the notification is sent. Row state and lParam are filled in
// only for an existing row; off the rows (i == -1) they stay 0. Old and new state are equal
// because nothing changed.
ListView* lv_send_activate(HWND hwnd, UINT code, int i, POINT p)
{
    NMITEMACTIVATE nm;
    memset(&nm, 0, sizeof nm);
    nm.iItem = i;
    nm.ptAction = p;
    if (GetKeyState(VK_SHIFT) < 0)
        nm.uKeyFlags |= LVKF_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0)
        nm.uKeyFlags |= LVKF_CONTROL;
    if (GetKeyState(VK_MENU) < 0)
        nm.uKeyFlags |= LVKF_ALT;
    ListView* lv = lv_get(hwnd);
    if (lv && i >= 0 && i < lv_count(lv)) {
        nm.uNewState = nm.uOldState = lv->rows[(size_t)i].state;
        nm.lParam = lv->rows[(size_t)i].param;
    }
    control_notify(hwnd, &nm.hdr, code);
    return lv_get(hwnd);
}

// Returns the lowest row carrying the focus bit. lv_insert_item can store LVIS_FOCUSED without
// clearing it elsewhere, so more than one row may have it.
int lv_focused_row(const ListView* lv)
{
    for (int i = 0; i < lv_count(lv); i++)
        if (lv->rows[(size_t)i].state & LVIS_FOCUSED)
            return i;
    return -1;
}

// ---- Rows and columns ----

void lv_row_set_text(Row& row, int sub, const char* text)
{
    std::string s = (text && text != LPSTR_TEXTCALLBACKA) ? text : "";
    if (sub == 0) {
        row.text = s;
        row.width = -1;
        return;
    }
    if ((size_t)sub > row.sub.size())
        row.sub.resize((size_t)sub);
    row.sub[(size_t)sub - 1] = s;
}

// Sub-items never stored read as empty; the static string keeps the returned pointer valid.
const std::string* lv_row_text(const Row& row, int sub)
{
    static const std::string empty;
    if (sub == 0)
        return &row.text;
    if ((size_t)sub <= row.sub.size())
        return &row.sub[(size_t)sub - 1];
    return &empty;
}

// Copies at most size - 1 characters and always terminates. Example: "column" into 5 bytes gives
// "colu" and returns 4.
int lv_copy_text(const std::string& s, char* out, int size)
{
    if (!out || size <= 0)
        return 0;
    int n = (int)std::min(s.size(), (size_t)size - 1);
    memcpy(out, s.data(), (size_t)n);
    out[n] = 0;
    return n;
}

// Only sub-item 0 can be inserted. The index is clamped, so -1 inserts at the front and anything
// past the end appends; the index used is returned. A given state is stored directly, masked by
// stateMask, without notifications or the single-selection and focus rules. With check boxes on,
// rows without a state image start unchecked.
LRESULT lv_insert_item(HWND hwnd, ListView* lv, const LVITEMA* item)
{
    if (!item || item->iSubItem != 0)
        return -1;
    int n = lv_count(lv);
    int at = std::clamp(item->iItem, 0, n);
    Row row;
    row.state = 0;
    row.image = (item->mask & LVIF_IMAGE) ? item->iImage : 0;
    row.param = (item->mask & LVIF_PARAM) ? item->lParam : 0;
    row.indent = (item->mask & LVIF_INDENT) ? item->iIndent : 0;
    if (item->mask & LVIF_TEXT)
        lv_row_set_text(row, 0, item->pszText);
    if (item->mask & LVIF_STATE)
        row.state = item->state & item->stateMask;
    if ((lv->ex_style & LVS_EX_CHECKBOXES) && !(row.state & LVIS_STATEIMAGEMASK))
        row.state |= INDEXTOSTATEIMAGEMASK(1);
    lv->rows.insert(lv->rows.begin() + at, std::move(row));
    lv->generation++;
    lv->click_row = -2; // a press on the old rows clicks none of the new ones
    // Example: anchor 4, insert at 2: anchor becomes 5, still the same row.
    if (lv->hot >= at)
        lv->hot++;
    if (lv->anchor >= at)
        lv->anchor++;
    if (lv_is_list(hwnd)) {
        lv->list_width = 0;
        lv_invalidate_all(hwnd);
    } else if (at <= lv->top + lv_rows_per_page(hwnd, lv)) {
        // Rows at and below the new one move down.
        RECT r = lv_client(hwnd);
        r.top = std::max((int)r.top, (int)lv_row_rect(hwnd, lv, std::max(at, lv->top)).top);
        InvalidateRect(hwnd, &r, TRUE);
    } else if (lv_has_vbar(hwnd, lv)) {
        RECT bar = lv_vbar_rect(hwnd, lv);
        InvalidateRect(hwnd, &bar, TRUE); // the thumb shrinks
    } else if (n == lv_rows_per_page(hwnd, lv)) {
        lv_invalidate_all(hwnd); // the bar appears
    }
    return at;
}

// Sub-items need an existing column; with no columns only sub-item 0 is accepted. Image, lParam
// and indent belong to sub-item 0 only. State goes through lv_set_state last so its rules and
// notifications apply; TRUE is returned even if the parent changed the rows while handling them,
// and lv is not touched afterwards.
BOOL lv_set_item(HWND hwnd, ListView* lv, const LVITEMA* item)
{
    if (!item || item->iItem < 0 || item->iItem >= lv_count(lv) || item->iSubItem < 0)
        return FALSE;
    int i = item->iItem;
    if (item->iSubItem > 0 && item->iSubItem >= std::max(1, (int)lv->columns.size()))
        return FALSE;
    Row& row = lv->rows[(size_t)i];
    if (item->mask & LVIF_TEXT)
        lv_row_set_text(row, item->iSubItem, item->pszText);
    if (item->iSubItem == 0) {
        if (item->mask & LVIF_IMAGE)
            row.image = item->iImage;
        if (item->mask & LVIF_PARAM)
            row.param = item->lParam;
        if (item->mask & LVIF_INDENT)
            row.indent = item->iIndent;
    }
    if ((item->mask & LVIF_TEXT) && lv_is_list(hwnd))
        lv->list_width = 0;
    if (lv_row_visible(hwnd, lv, i))
        lv_invalidate_row(hwnd, lv, i);
    if ((item->mask & LVIF_STATE) && item->iSubItem == 0)
        lv_set_state(hwnd, lv, i, item->state, item->stateMask);
    return TRUE;
}

// Sends nothing, so the record stays valid throughout. A sub-item beyond the columns is accepted
// and returns empty text; state comes back masked by the caller's stateMask.
BOOL lv_get_item(ListView* lv, LVITEMA* item)
{
    if (!item || item->iItem < 0 || item->iItem >= lv_count(lv) || item->iSubItem < 0)
        return FALSE;
    const Row& row = lv->rows[(size_t)item->iItem];
    if (item->mask & LVIF_TEXT)
        lv_copy_text(*lv_row_text(row, item->iSubItem), item->pszText, item->cchTextMax);
    if (item->mask & LVIF_STATE)
        item->state = row.state & item->stateMask;
    if (item->mask & LVIF_IMAGE)
        item->iImage = row.image;
    if (item->mask & LVIF_PARAM)
        item->lParam = row.param;
    if (item->mask & LVIF_INDENT)
        item->iIndent = row.indent;
    return TRUE;
}

// Called after rows shrink. The caller has already shifted hot and anchor; any index now past the
// end is dropped, any pending click is cancelled and top is clamped to the smaller list.
void lv_rows_removed(HWND hwnd, ListView* lv)
{
    lv->generation++;
    if (lv->hot >= lv_count(lv))
        lv->hot = -1;
    if (lv->anchor >= lv_count(lv))
        lv->anchor = -1;
    lv->click_row = -2;
    lv->list_width = 0;
    lv->top = std::clamp(lv->top, 0, lv_max_top(hwnd, lv));
    lv_invalidate_all(hwnd);
}

// An index past the end appends; the index used is returned. A width not given, or negative, is 0,
// so the column stays hidden until a width is set.
LRESULT lv_insert_column(HWND hwnd, ListView* lv, int index, const LVCOLUMNA* col)
{
    if (!col || index < 0)
        return -1;
    int at = std::min(index, (int)lv->columns.size());
    Column c;
    c.text = ((col->mask & LVCF_TEXT) && col->pszText) ? col->pszText : "";
    c.fmt = (col->mask & LVCF_FMT) ? col->fmt : LVCFMT_LEFT;
    c.cx = (col->mask & LVCF_WIDTH) ? std::max(0, col->cx) : 0;
    c.image = (col->mask & LVCF_IMAGE) ? col->iImage : -1;
    c.order = at;
    lv->columns.insert(lv->columns.begin() + at, c);
    // Sub-items follow their columns; the first column always shows the row's own text.
    if (at > 0)
        for (Row& r : lv->rows)
            if ((size_t)at - 1 < r.sub.size())
                r.sub.insert(r.sub.begin() + (at - 1), std::string());
    lv_invalidate_all(hwnd);
    return at;
}

BOOL lv_delete_column(HWND hwnd, ListView* lv, int index)
{
    if (index < 0 || index >= (int)lv->columns.size())
        return FALSE;
    lv->columns.erase(lv->columns.begin() + index);
    // Deleting column 0 leaves the row text and every sub-item where they were.
    if (index > 0)
        for (Row& r : lv->rows)
            if ((size_t)index - 1 < r.sub.size())
                r.sub.erase(r.sub.begin() + (index - 1));
    lv_invalidate_all(hwnd);
    return TRUE;
}

// Widest text of the column over every row, and of the header when asked, plus left padding (the
// label start for column 0, 6 for the rest) and 6 on the right. Example: column 1 with widest text
// 50 gives 62.
int lv_autosize_width(HWND hwnd, ListView* lv, int col, int with_header)
{
    int widest = 0;
    for (const Row& r : lv->rows)
        widest = std::max(widest, lv_text_width(hwnd, lv, *lv_row_text(r, col)));
    if (with_header && col < (int)lv->columns.size())
        widest = std::max(widest, lv_text_width(hwnd, lv, lv->columns[(size_t)col].text));
    return widest + (col == 0 ? lv_label_left(lv) : 6) + 6;
}

// In list mode only index 0 is valid and sets the shared column width; 0 or less makes it measured
// again. In report mode the LVSCW_AUTOSIZE values measure the column; any other negative width
// becomes 0.
BOOL lv_set_column_width(HWND hwnd, ListView* lv, int index, int cx)
{
    if (lv_is_list(hwnd)) {
        if (index != 0)
            return FALSE;
        lv->list_width = cx > 0 ? cx : 0;
        lv_invalidate_all(hwnd);
        return TRUE;
    }
    if (index < 0 || index >= (int)lv->columns.size())
        return FALSE;
    if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER)
        cx = lv_autosize_width(hwnd, lv, index, cx == LVSCW_AUTOSIZE_USEHEADER);
    lv->columns[(size_t)index].cx = std::max(0, cx);
    lv_invalidate_all(hwnd);
    return TRUE;
}

// A zero mask changes every bit. Turning check boxes on gives rows without a state image the
// unchecked one; turning them off strips the state image. Neither sends notifications. The list
// column width is remeasured because the label start moves with check boxes.
void lv_set_ex_style(HWND hwnd, ListView* lv, DWORD mask, DWORD bits)
{
    if (!mask)
        mask = 0xFFFFFFFF;
    DWORD old = lv->ex_style;
    lv->ex_style = (old & ~mask) | (bits & mask);
    if ((lv->ex_style & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES)) {
        for (Row& r : lv->rows)
            if (!(r.state & LVIS_STATEIMAGEMASK))
                r.state |= INDEXTOSTATEIMAGEMASK(1);
    } else if (!(lv->ex_style & LVS_EX_CHECKBOXES) && (old & LVS_EX_CHECKBOXES)) {
        for (Row& r : lv->rows)
            r.state &= ~(UINT)LVIS_STATEIMAGEMASK;
    }
    if (!(lv->ex_style & (LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE | LVS_EX_TRACKSELECT)))
        lv->hot = -1;
    lv->list_width = 0;
    lv_invalidate_all(hwnd);
}

// A row matches only when it has all the wanted bits; with no state flags every row matches, so
// this returns the next row. A negative start searches from the first row, or from the last with
// LVNI_ABOVE. Example: start 3 with LVNI_ABOVE tries 2, 1, 0. Other direction flags search
// forward.
LRESULT lv_get_next(ListView* lv, int start, UINT flags)
{
    int n = lv_count(lv);
    UINT want = 0;
    if (flags & LVNI_SELECTED)
        want |= LVIS_SELECTED;
    if (flags & LVNI_FOCUSED)
        want |= LVIS_FOCUSED;
    if (flags & LVNI_CUT)
        want |= LVIS_CUT;
    if (flags & LVNI_DROPHILITED)
        want |= LVIS_DROPHILITED;
    int step = (flags & LVNI_ABOVE) ? -1 : 1;
    int i = start < 0 ? (step > 0 ? 0 : n - 1) : start + step;
    for (; i >= 0 && i < n; i += step)
        if ((lv->rows[(size_t)i].state & want) == want)
            return i;
    return -1;
}

// ---- Drawing ----

void lv_draw_check(HDC hdc, RECT box, int checked)
{
    control_fill(hdc, box, RGB(255, 255, 255));
    FrameRect(hdc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
    if (!checked)
        return;
    // A tick: down from the left, then up to the right, two pixels thick.
    COLORREF c = RGB(0, 0, 0);
    int x0 = box.left + 3, y0 = box.top + 6;
    for (int k = 0; k < 3; k++) {
        RECT a = {x0 + k, y0 + k, x0 + k + 1, y0 + k + 2};
        control_fill(hdc, a, c);
    }
    for (int k = 0; k < 5; k++) {
        RECT a = {x0 + 3 + k, y0 + 1 - k, x0 + 4 + k, y0 + 3 - k};
        control_fill(hdc, a, c);
    }
}

// Walks the columns left to right, filling each cell's background, check box and text. Selection
// shows only while the control has the focus or with LVS_SHOWSELALWAYS, in highlight colours when
// focused and in button-face colours otherwise. The hot look applies only with an activation
// style; LVS_EX_TRACKSELECT alone makes a row hot but draws nothing different. Example: widths 100
// and 80 give cells 0-100 and 100-180; column 0 text starts at 4 (20 with check boxes), the rest
// at 6.
void lv_draw_row(HWND hwnd, ListView* lv, HDC hdc, int i, int focused_window)
{
    const Row& row = lv->rows[(size_t)i];
    RECT rr = lv_row_rect(hwnd, lv, i);
    DWORD style = lv_style(hwnd);
    int selected = (row.state & LVIS_SELECTED) && (focused_window || (style & LVS_SHOWSELALWAYS));
    int list = lv_is_list(hwnd);
    int full_row = !list && (lv->ex_style & LVS_EX_FULLROWSELECT);
    COLORREF sel_bk = focused_window ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
    COLORREF sel_text = focused_window ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_BTNTEXT);
    int hot = i == lv->hot && (lv->ex_style & (LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE));

    int ncols = list ? 1 : std::max(1, (int)lv->columns.size());
    int x = rr.left;
    for (int c = 0; c < ncols; c++) {
        // List mode has one cell, the row's; report mode with no columns uses the client width.
        int cw = list ? rr.right - rr.left
                      : (lv->columns.empty() ? (int)(lv_client(hwnd).right) : lv->columns[(size_t)c].cx);
        RECT cell = {x, rr.top, x + cw, rr.bottom};
        x += cw;
        // x has already moved past a hidden column, so later columns keep their places.
        if (cw <= 0)
            continue;
        RECT label = cell;
        label.left += c == 0 ? lv_label_left(lv) : 6;
        label.right -= 2;
        const std::string& text = *lv_row_text(row, c);
        int paint_sel = selected && (full_row || c == 0);
        if (paint_sel) {
            RECT band = cell;
            // Without full-row select, only column 0's text is highlighted, 2 pixels wider on each
            // side and cut at the cell edge.
            if (!full_row) {
                // Only the label itself is highlighted.
                band.left = label.left - 2;
                band.right = std::min((int)cell.right, label.left + lv_text_width(hwnd, lv, text) + 2);
            }
            control_fill(hdc, band, sel_bk);
        } else if (lv->text_bk != CLR_INVALID && lv->text_bk != lv->bk) {
            RECT band = label;
            band.right = std::min((int)cell.right, label.left + lv_text_width(hwnd, lv, text));
            control_fill(hdc, band, lv->text_bk);
        }
        if (c == 0 && (lv->ex_style & LVS_EX_CHECKBOXES)) {
            UINT image = (row.state & LVIS_STATEIMAGEMASK) >> 12;
            if (image)
                lv_draw_check(hdc, lv_check_rect(hwnd, lv, i), image == 2);
        }
        COLORREF color = paint_sel ? sel_text : (hot ? GetSysColor(COLOR_HOTLIGHT) : lv->text);
        // Selected text colour wins over the hot colour.
        if (hot && paint_sel)
            color = sel_text;
        SetTextColor(hdc, color);
        // The underlined font needs LVS_EX_UNDERLINEHOT as well as a hot row, and is skipped when
        // it could not be created.
        SelectObject(hdc, (hot && (lv->ex_style & LVS_EX_UNDERLINEHOT) && lv->hot_font)
                              ? lv->hot_font
                              : control_font(lv->font));
        UINT fmt = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        // Column 0 is always left-aligned, whatever its fmt.
        if (c > 0 && c < (int)lv->columns.size()) {
            int j = lv->columns[(size_t)c].fmt & LVCFMT_JUSTIFYMASK;
            fmt |= j == LVCFMT_RIGHT ? DT_RIGHT : (j == LVCFMT_CENTER ? DT_CENTER : DT_LEFT);
        }
        if (!text.empty())
            DrawTextA(hdc, text.c_str(), (int)text.size(), &label, fmt);
    }
    // The focus rectangle of the row that has the focus, while the control has it.
    if (focused_window && (row.state & LVIS_FOCUSED)) {
        RECT fr = rr;
        // Without full-row select the rectangle covers column 0 only; with check boxes it starts
        // just left of the label, leaving the box outside.
        if (!list && !full_row && !lv->columns.empty())
            fr.right = fr.left + lv->columns[0].cx;
        fr.left += (lv->ex_style & LVS_EX_CHECKBOXES) ? lv_label_left(lv) - 2 : 0;
        if (fr.right > fr.left)
            control_draw_focus(hdc, fr);
    }
}

// Four bars 1, 3, 5 and 7 pixels wide, stacked around the centre, form the triangle.
void lv_draw_arrow(HDC hdc, RECT r, int dir)
{
    // dir: 0 up, 1 down, 2 left, 3 right.
    control_fill(hdc, r, GetSysColor(COLOR_BTNFACE));
    control_draw_button_edge(hdc, r, 0);
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    COLORREF c = GetSysColor(COLOR_BTNTEXT);
    for (int k = 0; k < 4; k++) {
        RECT a;
        if (dir == 0)
            a = RECT{cx - k, cy - 2 + k, cx + k + 1, cy - 1 + k};
        else if (dir == 1)
            a = RECT{cx - k, cy + 1 - k, cx + k + 1, cy + 2 - k};
        else if (dir == 2)
            a = RECT{cx - 2 + k, cy - k, cx - 1 + k, cy + k + 1};
        else
            a = RECT{cx + 1 - k, cy - k, cx + 2 - k, cy + k + 1};
        control_fill(hdc, a, c);
    }
}

// The arrow buttons are squares with the bar's thickness as side; the thumb runs between them,
// matching what lv_scroll_bar_press computes.
void lv_draw_scroll_bar(HDC hdc, RECT bar, int vertical, int total, int page, int pos)
{
    control_fill(hdc, bar, RGB(0xE8, 0xE8, 0xE8));
    int s = vertical ? bar.right - bar.left : bar.bottom - bar.top;
    RECT a, b;
    int lo, hi;
    if (vertical) {
        a = RECT{bar.left, bar.top, bar.right, bar.top + s};
        b = RECT{bar.left, bar.bottom - s, bar.right, bar.bottom};
        lo = a.bottom;
        hi = b.top;
    } else {
        a = RECT{bar.left, bar.top, bar.left + s, bar.bottom};
        b = RECT{bar.right - s, bar.top, bar.right, bar.bottom};
        lo = a.right;
        hi = b.left;
    }
    lv_draw_arrow(hdc, a, vertical ? 0 : 2);
    lv_draw_arrow(hdc, b, vertical ? 1 : 3);
    int t0, t1;
    lv_thumb(lo, hi, total, page, pos, &t0, &t1);
    RECT thumb = vertical ? RECT{bar.left, t0, bar.right, t1} : RECT{t0, bar.top, t1, bar.bottom};
    control_fill(hdc, thumb, GetSysColor(COLOR_BTNFACE));
    control_draw_button_edge(hdc, thumb, 0);
}

// Columns are laid out from x = 0; the text is inset 6 pixels and drawn left-aligned whatever fmt
// says. The part of the strip right of the last column is drawn as one empty button.
void lv_draw_header(HWND hwnd, ListView* lv, HDC hdc)
{
    int hh = lv_header_height(hwnd, lv);
    RECT c = lv_client(hwnd);
    RECT strip = {0, 0, c.right, hh};
    control_fill(hdc, strip, GetSysColor(COLOR_BTNFACE));
    SelectObject(hdc, control_font(lv->font));
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    int x = 0;
    for (const Column& col : lv->columns) {
        RECT r = {x, 0, x + col.cx, hh};
        x += col.cx;
        if (col.cx <= 0)
            continue;
        control_draw_button_edge(hdc, r, 0);
        RECT t = r;
        InflateRect(&t, -6, 0);
        DrawTextA(hdc, col.text.c_str(), (int)col.text.size(), &t,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (x < c.right) {
        RECT rest = {x, 0, c.right, hh};
        control_draw_button_edge(hdc, rest, 0);
    }
}

// Example: update top 40, bottom 80, header 21, rows 17: first = top + 19 / 17 = top + 1, last =
// top + 58 / 17 = top + 3, so three rows are drawn.
void lv_paint(HWND hwnd, ListView* lv, HDC hdc, const RECT& update)
{
    RECT c = lv_client(hwnd);
    // A style change may have switched the mode, where the scroll position counts other units.
    lv->top = std::clamp(lv->top, 0, lv_max_top(hwnd, lv));
    // With CLR_INVALID nothing is filled, and since WM_ERASEBKGND is swallowed the old pixels
    // stay.
    if (lv->bk != CLR_INVALID)
        control_fill(hdc, update, lv->bk);
    SetBkMode(hdc, TRANSPARENT);
    int focused_window = GetFocus() == hwnd;
    int n = lv_count(lv);
    if (lv_is_list(hwnd)) {
        int per, cols, bar;
        lv_list_layout(hwnd, lv, &per, &cols, &bar);
        int cw = std::max(1, lv_list_column_width(hwnd, lv));
        // Only the columns overlapping the update rectangle, counted from the first column shown.
        int first_col = lv->top + std::max(0, (int)update.left / cw);
        int last_col = lv->top + std::max(0, ((int)update.right - 1) / cw);
        for (int col = first_col; col <= last_col; col++)
            for (int line = 0; line < per; line++) {
                int i = col * per + line;
                // The rest of this column and every later one are past the last row.
                if (i >= n)
                    break;
                RECT rr = lv_row_rect(hwnd, lv, i), in;
                if (IntersectRect(&in, &rr, &update))
                    lv_draw_row(hwnd, lv, hdc, i, focused_window);
            }
        if (bar) {
            int visible = std::max(1, (int)c.right / cw);
            lv_draw_scroll_bar(hdc, lv_hbar_rect(hwnd), 0, cols, visible, lv->top);
        }
        return;
    }
    int hh = lv_header_height(hwnd, lv);
    int rh = std::max(1, lv->row_height);
    int first = lv->top + std::max(0, ((int)update.top - hh) / rh);
    int last = lv->top + std::max(0, ((int)update.bottom - 1 - hh) / rh);
    for (int i = first; i <= last && i < n; i++)
        lv_draw_row(hwnd, lv, hdc, i, focused_window);
    // Drawn only when the update rectangle reaches into the header.
    if (hh > 0 && update.top < hh)
        lv_draw_header(hwnd, lv, hdc);
    // Drawn after the rows, over their right ends.
    if (lv_has_vbar(hwnd, lv)) {
        RECT bar = lv_vbar_rect(hwnd, lv), in;
        if (IntersectRect(&in, &bar, &update))
            lv_draw_scroll_bar(hdc, bar, 1, n, lv_rows_per_page(hwnd, lv), lv->top);
    }
}

// ---- Scroll bar input ----

// A press on a scroll bar: returns 1 when the point was on one.
int lv_scroll_bar_press(HWND hwnd, ListView* lv, POINT p)
{
    int vertical;
    RECT bar;
    int total, page;
    if (lv_is_list(hwnd)) {
        int per, cols, has;
        lv_list_layout(hwnd, lv, &per, &cols, &has);
        bar = lv_hbar_rect(hwnd);
        if (!has || !PtInRect(&bar, p))
            return 0;
        vertical = 0;
        total = cols;
        page = std::max(1, (int)lv_client(hwnd).right / std::max(1, lv_list_column_width(hwnd, lv)));
    } else {
        bar = lv_vbar_rect(hwnd, lv);
        if (!lv_has_vbar(hwnd, lv) || !PtInRect(&bar, p))
            return 0;
        vertical = 1;
        total = lv_count(lv);
        page = lv_rows_per_page(hwnd, lv);
    }
    int s = vertical ? bar.right - bar.left : bar.bottom - bar.top;
    // The arrow squares are cut off both ends, as in lv_draw_scroll_bar.
    int lo = (vertical ? bar.top : bar.left) + s, hi = (vertical ? bar.bottom : bar.right) - s;
    int at = vertical ? p.y : p.x;
    int t0, t1;
    lv_thumb(lo, hi, total, page, lv->top, &t0, &t1);
    if (at < lo)
        lv_set_top(hwnd, lv, lv->top - 1);
    else if (at >= hi)
        lv_set_top(hwnd, lv, lv->top + 1);
    else if (at < t0)
        lv_set_top(hwnd, lv, lv->top - page);
    else if (at >= t1)
        lv_set_top(hwnd, lv, lv->top + page);
    else {
        lv->thumb_drag = 1;
        lv->thumb_grab = at - t0;
        SetCapture(hwnd);
    }
    return 1;
}

void lv_scroll_bar_drag(HWND hwnd, ListView* lv, POINT p)
{
    int vertical = !lv_is_list(hwnd);
    RECT bar = vertical ? lv_vbar_rect(hwnd, lv) : lv_hbar_rect(hwnd);
    int total, page;
    if (vertical) {
        total = lv_count(lv);
        page = lv_rows_per_page(hwnd, lv);
    } else {
        int per, cols, has;
        lv_list_layout(hwnd, lv, &per, &cols, &has);
        total = cols;
        page = std::max(1, (int)lv_client(hwnd).right / std::max(1, lv_list_column_width(hwnd, lv)));
    }
    int s = vertical ? bar.right - bar.left : bar.bottom - bar.top;
    int lo = (vertical ? bar.top : bar.left) + s, hi = (vertical ? bar.bottom : bar.right) - s;
    int t0, t1;
    lv_thumb(lo, hi, total, page, 0, &t0, &t1);
    // travel is the track minus the thumb, the distance the thumb's edge can move.
    int travel = std::max(1, (hi - lo) - (t1 - t0));
    int at = (vertical ? p.y : p.x) - lv->thumb_grab - lo;
    int range = std::max(0, total - page);
    lv_set_top(hwnd, lv, (int)(((long long)at * range + travel / 2) / travel));
}

// ---- Mouse and keyboard ----

void lv_set_hot(HWND hwnd, ListView* lv, int i)
{
    // Both the old and the new row are repainted. The old index is checked because rows may have
    // gone; the new one comes from lv_hit or a checked value.
    if (lv->hot == i)
        return;
    int old = lv->hot;
    lv->hot = i;
    if (old >= 0 && old < lv_count(lv))
        lv_invalidate_row(hwnd, lv, old);
    if (i >= 0) {
        lv_invalidate_row(hwnd, lv, i);
        SetTimer(hwnd, HOT_TIMER, HOT_TIMER_MS, nullptr);
    } else {
        KillTimer(hwnd, HOT_TIMER);
    }
}

int lv_activates_on_one_click(const ListView* lv)
{
    return (lv->ex_style & LVS_EX_ONECLICKACTIVATE) != 0;
}

void lv_on_button_down(HWND hwnd, LPARAM lparam, int double_click)
{
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
    ListView* lv = lv_get(hwnd);
    if (!lv)
        return;
    POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    if (lv_scroll_bar_press(hwnd, lv, p))
        return;
    UINT flags;
    int i = lv_hit(hwnd, lv, p, &flags);
    lv->click_row = i;
    lv->click_point = p;
    // Kept to tell whether the parent replaced the rows before the double-click notifications use
    // i.
    unsigned generation = lv->generation;
    SetCapture(hwnd);
    if (i >= 0 && (flags & LVHT_ONITEMSTATEICON)) {
        lv = lv_toggle_check(hwnd, lv, i);
    } else if (i >= 0) {
        int multi = !(lv_style(hwnd) & LVS_SINGLESEL);
        // The row's selection flips while it takes the focus, and it becomes the new anchor.
        if (multi && GetKeyState(VK_CONTROL) < 0) {
            UINT sel = lv->rows[(size_t)i].state & LVIS_SELECTED;
            lv = lv_set_state(hwnd, lv, i, LVIS_FOCUSED | (sel ? 0 : LVIS_SELECTED),
                              LVIS_FOCUSED | LVIS_SELECTED);
            if (lv)
                lv->anchor = i;
        } else if (multi && GetKeyState(VK_SHIFT) < 0 && lv->anchor >= 0) {
            // Example: anchor 7, press on row 3: rows outside 3..7 are cleared, 3..7 selected, row
            // 3 focused, anchor still 7.
            int a = std::min(lv->anchor, i), b = std::max(lv->anchor, i);
            for (int k = 0; lv && k < lv_count(lv); k++)
                if (k < a || k > b)
                    lv = lv_change_one(hwnd, lv, k, 0, LVIS_SELECTED);
            for (int k = a; lv && k <= b && k < lv_count(lv); k++)
                lv = lv_change_one(hwnd, lv, k, LVIS_SELECTED, LVIS_SELECTED);
            if (lv)
                lv = lv_set_state(hwnd, lv, i, LVIS_FOCUSED, LVIS_FOCUSED);
        } else {
            lv = lv_select_only(hwnd, lv, i);
        }
    } else {
        // A press off the rows clears the selection (the focus stays where it was).
        lv = lv_clear_others(hwnd, lv, -1, LVIS_SELECTED);
    }
    if (!lv)
        return;
    // A double click sends NM_DBLCLK, even off the rows with -1, then LVN_ITEMACTIVATE for a row
    // unless one-click activation already fires it on release. click_row is cleared so the release
    // sends no NM_CLICK.
    if (double_click && lv->generation == generation) {
        lv->click_row = -2;
        // Releasing capture raises WM_CAPTURECHANGED, which also clears click_row.
        if (GetCapture() == hwnd)
            ReleaseCapture();
        lv = lv_send_activate(hwnd, NM_DBLCLK, i, p);
        if (lv && i >= 0 && !lv_activates_on_one_click(lv))
            lv_send_activate(hwnd, LVN_ITEMACTIVATE, i, p);
    }
}

void lv_on_button_up(HWND hwnd, LPARAM lparam)
{
    ListView* lv = lv_get(hwnd);
    if (!lv)
        return;
    if (lv->thumb_drag) {
        lv->thumb_drag = 0;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        return;
    }
    // Read before releasing capture: WM_CAPTURECHANGED sets click_row to -2.
    int i = lv->click_row;
    POINT p = lv->click_point;
    lv->click_row = -2;
    if (GetCapture() == hwnd)
        ReleaseCapture();
    if (i == -2)
        return;
    (void)lparam;
    lv = lv_send_activate(hwnd, NM_CLICK, i, p);
    if (lv && i >= 0 && i < lv_count(lv) && lv_activates_on_one_click(lv))
        lv_send_activate(hwnd, LVN_ITEMACTIVATE, i, p);
}

void lv_on_mouse_move(HWND hwnd, ListView* lv, LPARAM lparam)
{
    POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    if (lv->thumb_drag) {
        lv_scroll_bar_drag(hwnd, lv, p);
        return;
    }
    if (lv->ex_style & (LVS_EX_ONECLICKACTIVATE | LVS_EX_TWOCLICKACTIVATE | LVS_EX_TRACKSELECT)) {
        UINT flags;
        lv_set_hot(hwnd, lv, lv_hit(hwnd, lv, p, &flags));
    }
}

void lv_scroll_by(HWND hwnd, ListView* lv, int units)
{
    lv_set_top(hwnd, lv, lv->top + units);
}

void lv_on_key(HWND hwnd, ListView* lv, WPARAM key)
{
    int n = lv_count(lv);
    int cur = lv_focused_row(lv);
    int list = lv_is_list(hwnd);
    int page = lv_rows_per_page(hwnd, lv);
    int per = 1;
    if (list) {
        int cols, bar;
        lv_list_layout(hwnd, lv, &per, &cols, &bar);
        page = per;
    }
    int target = -1;
    switch (key) {
    case VK_UP:
        target = cur < 0 ? 0 : cur - 1;
        break;
    case VK_DOWN:
        target = cur < 0 ? 0 : cur + 1;
        break;
    case VK_LEFT:
        if (list)
            target = cur < 0 ? 0 : cur - per;
        break;
    case VK_RIGHT:
        if (list)
            target = cur < 0 ? 0 : cur + per;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = n - 1;
        break;
    case VK_PRIOR:
        target = cur < 0 ? 0 : cur - std::max(1, page - 1);
        break;
    case VK_NEXT:
        target = cur < 0 ? 0 : cur + std::max(1, page - 1);
        break;
    // Space toggles the focused row's check box or adds it to the selection; it never clears one.
    case VK_SPACE:
        if (cur >= 0 && (lv->ex_style & LVS_EX_CHECKBOXES))
            lv_toggle_check(hwnd, lv, cur);
        else if (cur >= 0)
            lv_set_state(hwnd, lv, cur, LVIS_SELECTED, LVIS_SELECTED);
        return;
    // NM_RETURN is sent even with no focused row (-1); LVN_ITEMACTIVATE only for a row that still
    // exists afterwards.
    case VK_RETURN: {
        POINT none = {-1, -1};
        lv = lv_send_activate(hwnd, NM_RETURN, cur, none);
        if (lv && cur >= 0 && cur < lv_count(lv))
            lv_send_activate(hwnd, LVN_ITEMACTIVATE, cur, none);
        return;
    }
    default:
        return;
    }
    // End on an empty list gives -1 here and does nothing.
    if (n == 0 || target == -1)
        return;
    target = std::clamp(target, 0, n - 1);
    lv_select_only(hwnd, lv, target);
}

LRESULT CALLBACK list_view_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    ListView* lv = lv_get(hwnd);
    switch (msg) {
    case WM_NCCREATE: {
        ListView* fresh = new ListView();
        fresh->bk = GetSysColor(COLOR_WINDOW);
        fresh->text = GetSysColor(COLOR_WINDOWTEXT);
        fresh->text_bk = GetSysColor(COLOR_WINDOW);
        fresh->outline = GetSysColor(COLOR_BTNFACE);
        fresh->hot = -1;
        fresh->anchor = -1;
        fresh->click_row = -2;
        // Row height used until WM_CREATE measures the font.
        fresh->row_height = 17;
        control_set_state(hwnd, fresh);
        // DefWindowProcA must still see WM_NCCREATE for creation to go on.
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
    case WM_NCDESTROY:
        if (lv) {
            if (lv->hot_font)
                DeleteObject(lv->hot_font);
            delete lv;
        }
        // Clearing the slot sends any later message to DefWindowProcA.
        control_set_state(hwnd, nullptr);
        return 0;
    }
    if (!lv)
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_CREATE:
        lv_measure_font(hwnd, lv);
        return 0;
    case WM_ERASEBKGND:
        // Nonzero means no erase; lv_paint fills bk itself.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        if (hdc)
            lv_paint(hwnd, lv, hdc, ps.rcPaint);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SIZE:
        // A larger client lowers the maximum scroll, so top is clamped before repainting.
        lv->top = std::clamp(lv->top, 0, lv_max_top(hwnd, lv));
        lv_invalidate_all(hwnd);
        return 0;
    case WM_SETFONT:
        lv->font = (HFONT)wparam;
        lv_measure_font(hwnd, lv);
        // The low word of lParam asks for a redraw.
        if (LOWORD(lparam))
            lv_invalidate_all(hwnd);
        return 0;
    case WM_GETFONT:
        return (LRESULT)lv->font;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The selection's colours and the focus rectangle follow the focus.
        lv_invalidate_all(hwnd);
        NMHDR h;
        memset(&h, 0, sizeof h);
        control_notify(hwnd, &h, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        lv_on_button_down(hwnd, lparam, msg == WM_LBUTTONDBLCLK);
        return 0;
    case WM_LBUTTONUP:
        lv_on_button_up(hwnd, lparam);
        return 0;
    case WM_CAPTURECHANGED:
        // lParam is the window getting capture. Losing it to anything else, including a
        // ReleaseCapture here, ends a thumb drag and cancels the pending click, so a release
        // elsewhere sends no NM_CLICK.
        if ((HWND)lparam != hwnd) {
            lv->thumb_drag = 0;
            lv->click_row = -2;
        }
        return 0;
    case WM_MOUSEMOVE:
        lv_on_mouse_move(hwnd, lv, lparam);
        return 0;
    case WM_TIMER:
        if (wparam == HOT_TIMER) {
            // The pointer left without a move over us: the hot row goes cold.
            POINT p;
            GetCursorPos(&p);
            // Also cools a row when hot was cleared some other way and the timer still runs.
            if (lv->hot < 0 || WindowFromPoint(p) != hwnd) {
                lv_set_hot(hwnd, lv, -1);
                KillTimer(hwnd, HOT_TIMER);
            }
            return 0;
        }
        break;
    case WM_RBUTTONDOWN: {
        // A right press on an unselected row selects only it; on a selected row a multiple
        // selection stays. NM_RCLICK follows, with -1 off the rows. No capture is taken.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        lv = lv_get(hwnd);
        if (!lv)
            return 0;
        POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        UINT flags;
        int i = lv_hit(hwnd, lv, p, &flags);
        if (i >= 0 && !(lv->rows[(size_t)i].state & LVIS_SELECTED))
            lv = lv_select_only(hwnd, lv, i);
        if (lv)
            lv_send_activate(hwnd, NM_RCLICK, i, p);
        return 0;
    }
    case WM_SETCURSOR:
        // The hand cursor shows only with one-click activation and only over a row.
        if (LOWORD(lparam) == HTCLIENT && (HWND)wparam == hwnd && lv_activates_on_one_click(lv)) {
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(hwnd, &p);
            UINT flags;
            if (lv_hit(hwnd, lv, p, &flags) >= 0) {
                SetCursor(LoadCursorA(nullptr, IDC_HAND));
                return TRUE;
            }
        }
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_MOUSEWHEEL: {
        // A partial delta from a fine-grained wheel still moves one unit. Positive deltas scroll
        // up or left: report mode 3 rows per notch, list mode 1 column. Example: delta -240 gives
        // notches -2, top + 6 rows.
        int delta = GET_WHEEL_DELTA_WPARAM(wparam);
        int notches = delta / WHEEL_DELTA;
        if (notches == 0)
            notches = delta > 0 ? 1 : -1;
        lv_scroll_by(hwnd, lv, lv_is_list(hwnd) ? -notches : -3 * notches);
        return 0;
    }
    case WM_KEYDOWN:
        lv_on_key(hwnd, lv, wparam);
        return 0;
    case WM_GETDLGCODE:
        return 0x0001 | 0x0080; // arrows and characters
    case WM_ENABLE:
        lv_invalidate_all(hwnd);
        return 0;

    case LVM_GETITEMCOUNT:
        return lv_count(lv);
    case LVM_INSERTITEMA:
        return lv_insert_item(hwnd, lv, (const LVITEMA*)lparam);
    case LVM_SETITEMA:
        return lv_set_item(hwnd, lv, (const LVITEMA*)lparam);
    case LVM_GETITEMA:
        return lv_get_item(lv, (LVITEMA*)lparam);
    // wParam names the row; only the text is taken from the caller's item.
    case LVM_SETITEMTEXTA: {
        const LVITEMA* item = (const LVITEMA*)lparam;
        if (!item)
            return FALSE;
        LVITEMA t = *item;
        t.mask = LVIF_TEXT;
        t.iItem = (int)wparam;
        return lv_set_item(hwnd, lv, &t);
    }
    case LVM_GETITEMTEXTA: {
        LVITEMA* item = (LVITEMA*)lparam;
        if (!item)
            return 0;
        int i = (int)wparam;
        // An invalid row empties the caller's buffer and returns 0.
        if (i < 0 || i >= lv_count(lv) || item->iSubItem < 0) {
            lv_copy_text(std::string(), item->pszText, item->cchTextMax);
            return 0;
        }
        return lv_copy_text(*lv_row_text(lv->rows[(size_t)i], item->iSubItem), item->pszText,
                            item->cchTextMax);
    }
    case LVM_DELETEITEM: {
        int i = (int)wparam;
        if (i < 0 || i >= lv_count(lv))
            return FALSE;
        // hot and anchor are shifted here because lv_rows_removed only drops indexes past the end.
        lv->rows.erase(lv->rows.begin() + i);
        if (lv->hot == i)
            lv->hot = -1;
        else if (lv->hot > i)
            lv->hot--;
        if (lv->anchor == i)
            lv->anchor = -1;
        else if (lv->anchor > i)
            lv->anchor--;
        lv_rows_removed(hwnd, lv);
        return TRUE;
    }
    case LVM_DELETEALLITEMS:
        lv->rows.clear();
        // Releases the vector's memory, not just its rows.
        lv->rows.shrink_to_fit();
        lv->hot = lv->anchor = -1;
        lv->top = 0;
        lv_rows_removed(hwnd, lv);
        return TRUE;
    case LVM_SETITEMSTATE: {
        const LVITEMA* item = (const LVITEMA*)lparam;
        if (!item)
            return FALSE;
        // The LONG_PTR cast keeps -1, meaning every row.
        int i = (int)(LONG_PTR)wparam;
        if (i != -1 && (i < 0 || i >= lv_count(lv)))
            return FALSE;
        lv_set_state(hwnd, lv, i, item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE: {
        int i = (int)wparam;
        if (i < 0 || i >= lv_count(lv))
            return 0;
        // lParam is the mask of bits wanted.
        return lv->rows[(size_t)i].state & (UINT)lparam;
    }
    case LVM_GETNEXTITEM:
        // The flags are in the low word of lParam.
        return lv_get_next(lv, (int)(LONG_PTR)wparam, (UINT)LOWORD(lparam));
    case LVM_GETSELECTEDCOUNT: {
        int count = 0;
        for (const Row& r : lv->rows)
            count += (r.state & LVIS_SELECTED) ? 1 : 0;
        return count;
    }
    case LVM_ENSUREVISIBLE:
        if ((int)wparam < 0 || (int)wparam >= lv_count(lv))
            return FALSE;
        lv_ensure_visible(hwnd, lv, (int)wparam);
        return TRUE;
    case LVM_SCROLL: {
        // The distance is in pixels, dx for list mode and dy for report mode, cut toward zero into
        // whole columns or rows. Example: dy 40 with rows 17 scrolls 2 rows; less than one row
        // scrolls nothing.
        if (lv_is_list(hwnd)) {
            int cw = std::max(1, lv_list_column_width(hwnd, lv));
            lv_scroll_by(hwnd, lv, (int)(LONG_PTR)wparam / cw);
        } else {
            lv_scroll_by(hwnd, lv, (int)lparam / std::max(1, lv->row_height));
        }
        return TRUE;
    }
    case LVM_GETTOPINDEX:
        // In list mode the first row of the first column shown. Example: top 2, 10 rows per column
        // gives 20.
        return lv_is_list(hwnd) ? lv->top * std::max(1, lv_list_rows_per_column(hwnd, lv, 0)) : lv->top;
    case LVM_GETCOUNTPERPAGE:
        return lv_rows_per_page(hwnd, lv);
    case LVM_GETITEMRECT: {
        RECT* r = (RECT*)lparam;
        int i = (int)wparam;
        if (!r || i < 0 || i >= lv_count(lv))
            return FALSE;
        // On input left carries the LVIR_* code; codes other than the two handled return the whole
        // row.
        int code = r->left;
        RECT rr = lv_row_rect(hwnd, lv, i);
        if (code == LVIR_ICON) {
            rr.right = rr.left + lv_label_left(lv);
        } else if (code == LVIR_LABEL) {
            // The label runs from its start to the end of column 0 in report mode. Example: column
            // 0 of width 100 with no check boxes: 4 to 100.
            rr.left += lv_label_left(lv);
            if (!lv_is_list(hwnd) && !lv->columns.empty())
                rr.right = lv->columns[0].cx;
        }
        *r = rr;
        return TRUE;
    }
    case LVM_HITTEST: {
        LVHITTESTINFO* info = (LVHITTESTINFO*)lparam;
        if (!info)
            return -1;
        info->iItem = lv_hit(hwnd, lv, info->pt, &info->flags);
        // Sub-items are not hit-tested; the whole row counts as item 0.
        info->iSubItem = 0;
        return info->iItem;
    }
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
        lv_invalidate_all(hwnd);
        return TRUE;
    case LVM_INSERTCOLUMNA:
        return lv_insert_column(hwnd, lv, (int)wparam, (const LVCOLUMNA*)lparam);
    case LVM_DELETECOLUMN:
        return lv_delete_column(hwnd, lv, (int)wparam);
    case LVM_SETCOLUMNWIDTH:
        // Through short so negative widths, the autosize values included, keep their sign.
        return lv_set_column_width(hwnd, lv, (int)wparam, (int)(short)LOWORD(lparam));
    case LVM_GETCOLUMNWIDTH: {
        // List mode has one shared width, returned whatever wParam names.
        if (lv_is_list(hwnd))
            return lv_list_column_width(hwnd, lv);
        int i = (int)wparam;
        return (i >= 0 && i < (int)lv->columns.size()) ? lv->columns[(size_t)i].cx : 0;
    }
    case LVM_GETCOLUMNA: {
        LVCOLUMNA* col = (LVCOLUMNA*)lparam;
        int i = (int)wparam;
        if (!col || i < 0 || i >= (int)lv->columns.size())
            return FALSE;
        const Column& c = lv->columns[(size_t)i];
        if (col->mask & LVCF_FMT)
            col->fmt = c.fmt;
        if (col->mask & LVCF_WIDTH)
            col->cx = c.cx;
        if (col->mask & LVCF_TEXT)
            lv_copy_text(c.text, col->pszText, col->cchTextMax);
        if (col->mask & LVCF_SUBITEM)
            col->iSubItem = i;
        // The order is the column's current index.
        if (col->mask & LVCF_ORDER)
            col->iOrder = i;
        return TRUE;
    }
    case LVM_SETCOLUMNA: {
        const LVCOLUMNA* col = (const LVCOLUMNA*)lparam;
        int i = (int)wparam;
        if (!col || i < 0 || i >= (int)lv->columns.size())
            return FALSE;
        Column& c = lv->columns[(size_t)i];
        if (col->mask & LVCF_FMT)
            c.fmt = col->fmt;
        if (col->mask & LVCF_WIDTH)
            c.cx = std::max(0, col->cx);
        // A null text pointer leaves the column's text as it was.
        if ((col->mask & LVCF_TEXT) && col->pszText)
            c.text = col->pszText;
        lv_invalidate_all(hwnd);
        return TRUE;
    }
    case LVM_SETBKCOLOR:
    case LVM_SETTEXTCOLOR:
    case LVM_SETTEXTBKCOLOR:
    case LVM_SETOUTLINECOLOR: {
        // Picks the colour the message names; LVM_SETOUTLINECOLOR returns the previous colour, the
        // others TRUE.
        COLORREF* field = msg == LVM_SETBKCOLOR       ? &lv->bk
                          : msg == LVM_SETTEXTCOLOR   ? &lv->text
                          : msg == LVM_SETTEXTBKCOLOR ? &lv->text_bk
                                                      : &lv->outline;
        COLORREF old = *field;
        *field = (COLORREF)lparam;
        lv_invalidate_all(hwnd);
        return msg == LVM_SETOUTLINECOLOR ? (LRESULT)old : TRUE;
    }
    case LVM_GETBKCOLOR:
        return lv->bk;
    case LVM_GETTEXTCOLOR:
        return lv->text;
    case LVM_GETTEXTBKCOLOR:
        return lv->text_bk;
    case LVM_GETOUTLINECOLOR:
        return lv->outline;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD old = lv->ex_style;
        lv_set_ex_style(hwnd, lv, (DWORD)wparam, (DWORD)lparam);
        // Returns the style before the change.
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return lv->ex_style;
    case LVM_GETHOTITEM:
        return lv->hot;
    case LVM_SETHOTITEM: {
        int old = lv->hot;
        int i = (int)wparam;
        // An index outside the rows clears the hot row; the previous hot row is returned.
        lv_set_hot(hwnd, lv, (i >= 0 && i < lv_count(lv)) ? i : -1);
        return old;
    }
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

} // namespace

// Returns list_view_proc, the window procedure every list control window runs through.
WNDPROC list_view_window_proc(void)
{
    return list_view_proc;
}

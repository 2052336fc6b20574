// EDIT: a single-line text field. UTF-8 text with a caret and a selection (both at character
// boundaries, counted in bytes as the published messages count them), typing through WM_CHAR
// (one message per UTF-8 byte, put back together here), the usual editing keys, the clipboard,
// mouse selection, and horizontal scrolling with ES_AUTOHSCROLL.
#include "platform/controls/clipboard.h"
#include "platform/controls/control_common.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

// What a user may type when the program set no limit (the published default for a field).
const size_t EDIT_DEFAULT_LIMIT = 30000;
// EM_LIMITTEXT with 0, or with anything larger than this, sets this limit.
const size_t EDIT_MAX_LIMIT = 0x7FFFFFFE;
// These are pixels between the client edge and the text on both left and right; inner_width
// subtracts it twice.
const int EDIT_MARGIN = 2;

// The field's state record lives in the window's extra slot from WM_NCCREATE to WM_NCDESTROY.
// caret and anchor are byte offsets into text, kept on character boundaries by char_floor and the
// char_next/char_prev steps.
struct Edit {
    std::string text;
    size_t caret;  // where typing goes; one end of the selection
    size_t anchor; // the selection's other end (== caret: no selection)
    int scroll_x;  // pixels of text scrolled off to the left
    // This is the most bytes typing or pasting may bring the text to. WM_SETTEXT and EM_REPLACESEL
    // do not apply it.
    size_t limit;
    HFONT font;
    // It is nonzero from a left press until release, loss of capture or loss of focus;
    // WM_MOUSEMOVE extends the selection only while it is set.
    int dragging;
    // Every text change through edit_replace_selection sets it and WM_SETTEXT clears it;
    // EM_GETMODIFY and EM_SETMODIFY read and write it.
    int modified;
    unsigned char pending[4]; // a UTF-8 character arriving byte by byte
    // pending_need is the length the lead byte announces (2 to 4) and pending_len the bytes
    // gathered so far; both are 0 when no character is under way.
    int pending_len;
    int pending_need;
};

Edit* edit_get(HWND hwnd)
{
    return (Edit*)control_state(hwnd);
}

DWORD edit_style(HWND hwnd)
{
    return (DWORD)GetWindowLongA(hwnd, GWL_STYLE);
}

// UTF-8 continuation bytes have the form 10xxxxxx.
int is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// It steps past the lead byte and every continuation byte after it; at or past the end it returns
// the size. For example, in "aé" (61 C3 A9) it returns 3 from 1.
size_t char_next(const std::string& s, size_t i)
{
    if (i >= s.size())
        return s.size();
    i++;
    while (i < s.size() && is_continuation((unsigned char)s[i]))
        i++;
    return i;
}

// It steps back over continuation bytes to the lead byte and stays at 0 from 0. For example, in
// "aé" it returns 1 from 3.
size_t char_prev(const std::string& s, size_t i)
{
    if (i == 0)
        return 0;
    i--;
    while (i > 0 && is_continuation((unsigned char)s[i]))
        i--;
    return i;
}

// The start of the character holding byte i (i itself when it starts one).
size_t char_floor(const std::string& s, size_t i)
{
    // An offset at or past the end becomes the size, which counts as a boundary.
    i = std::min(i, s.size());
    while (i > 0 && i < s.size() && is_continuation((unsigned char)s[i]))
        i--;
    return i;
}

int is_word_byte(unsigned char c)
{
    // Letters, digits and every non-ASCII character belong to words.
    return c >= 0x80 || isalnum(c) || c == '_';
}

// The walk skips the separators left of i, then the word before them. In "ab cd" it lands on 3
// from 4, and on 0 from 3.
size_t word_left(const std::string& s, size_t i)
{
    while (i > 0 && !is_word_byte((unsigned char)s[i - 1]))
        i--;
    while (i > 0 && is_word_byte((unsigned char)s[i - 1]))
        i--;
    return char_floor(s, i);
}

// This mirrors word_left: it moves past the rest of the current word, then past the separators,
// landing at the next word's start. In "ab cd" it returns 3 from 0.
size_t word_right(const std::string& s, size_t i)
{
    while (i < s.size() && is_word_byte((unsigned char)s[i]))
        i++;
    while (i < s.size() && !is_word_byte((unsigned char)s[i]))
        i++;
    return char_floor(s, i);
}

// Keeps only the first line of a text put into a single-line field.
std::string first_line(const char* text)
{
    // A null text becomes empty, and the cut falls at the first CR or LF, so "ab\r\ncd" gives
    // "ab".
    std::string s = text ? text : "";
    size_t cut = s.find_first_of("\r\n");
    if (cut != std::string::npos)
        s.resize(cut);
    return s;
}

// The selection is the byte range between caret and anchor, in whichever order they lie.
size_t sel_start(const Edit* e)
{
    return std::min(e->caret, e->anchor);
}

size_t sel_end(const Edit* e)
{
    return std::max(e->caret, e->anchor);
}

int has_selection(const Edit* e)
{
    return e->caret != e->anchor;
}

// ---- Measuring ----

int text_width(HWND hwnd, const Edit* e, const char* s, size_t n)
{
    // The run is measured on a fresh window DC with the field's font selected; the width is 0 when
    // no DC can be had.
    if (n == 0)
        return 0;
    HDC dc = GetDC(hwnd);
    SIZE size = {0, 0};
    if (dc) {
        SelectObject(dc, control_font(e->font));
        GetTextExtentPoint32A(dc, s, (int)n, &size);
        ReleaseDC(hwnd, dc);
    }
    return size.cx;
}

// This is the x of byte offset n measured from the text's start, before EDIT_MARGIN and scroll_x
// are applied.
int prefix_width(HWND hwnd, const Edit* e, size_t n)
{
    return text_width(hwnd, e, e->text.data(), n);
}

// The height falls back to 16 pixels when no DC or no positive height is had.
int line_height(HWND hwnd, const Edit* e)
{
    HDC dc = GetDC(hwnd);
    TEXTMETRICA tm = {};
    if (dc) {
        SelectObject(dc, control_font(e->font));
        GetTextMetricsA(dc, &tm);
        ReleaseDC(hwnd, dc);
    }
    return tm.tmHeight > 0 ? tm.tmHeight : 16;
}

// The width is at least 1, so the scrolling arithmetic never works with a zero or negative width.
int inner_width(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    return std::max(1, (int)r.right - 2 * EDIT_MARGIN);
}

// The character boundary nearest to x (client coordinates).
size_t index_from_x(HWND hwnd, const Edit* e, int x)
{
    // target is x in text coordinates: the margin is removed and the scrolled-off pixels are added
    // back.
    int target = x - EDIT_MARGIN + e->scroll_x;
    if (target <= 0)
        return 0;
    // Binary search over character boundaries on the prefix widths.
    size_t lo = 0, hi = e->text.size();
    // A point past the whole text maps to the end offset.
    if (prefix_width(hwnd, e, hi) <= target)
        return hi;
    // The loop keeps prefix_width(lo) <= target < prefix_width(hi). mid is forced onto a boundary
    // strictly between them, and the loop stops when none is left, that is, when hi is the
    // character right after lo.
    while (lo < hi) {
        size_t mid = char_floor(e->text, lo + (hi - lo) / 2);
        if (mid <= lo)
            mid = char_next(e->text, lo);
        if (mid >= hi)
            break;
        if (prefix_width(hwnd, e, mid) <= target)
            lo = mid;
        else
            hi = mid;
    }
    // lo is at or left of x, hi right of it: take the nearer.
    size_t next = char_next(e->text, lo);
    int wl = prefix_width(hwnd, e, lo), wn = prefix_width(hwnd, e, next);
    // Ties go left. With lo at width 20 and next at 30, a target of 25 gives 5 <= 5 and picks lo;
    // a target of 26 picks next.
    return (target - wl <= wn - target) ? lo : next;
}

// ---- Changes ----

void edit_scroll_to_caret(HWND hwnd, Edit* e)
{
    // x is the caret's position in the text and w the visible width.
    int x = prefix_width(hwnd, e, e->caret);
    int w = inner_width(hwnd);
    int old = e->scroll_x;
    // Without ES_AUTOHSCROLL the view never scrolls.
    if (!(edit_style(hwnd) & ES_AUTOHSCROLL)) {
        e->scroll_x = 0;
    } else if (x < e->scroll_x) {
        // Going left, show a little of what comes before the caret.
        e->scroll_x = std::max(0, x - w / 4);
    } else if (x > e->scroll_x + w - 1) {
        // Going right, the caret is placed a quarter width inside the right edge. With w = 100, x
        // = 250 and scroll 0, scroll becomes 250 - 100 + 1 + 25 = 176.
        e->scroll_x = x - w + 1 + w / 4;
    }
    // The clamp below pulls the view back when the text now ends left of the right edge, as after
    // deleting at the end.
    int total = prefix_width(hwnd, e, e->text.size());
    // Never leave empty room at the right while text is hidden at the left.
    if (e->scroll_x > 0 && total - e->scroll_x < w - 1)
        e->scroll_x = std::max(0, total - w + 1);
    // The repaint happens only when the view moved; callers through edit_changed_view repaint
    // anyway.
    if (old != e->scroll_x)
        InvalidateRect(hwnd, nullptr, TRUE);
}

// This runs after any caret, selection or text change: it scrolls to the caret, then repaints the
// whole field, since the band and caret may have moved.
void edit_changed_view(HWND hwnd, Edit* e)
{
    edit_scroll_to_caret(hwnd, e);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// This runs after every text change so that the default WM_GETTEXT answer matches e->text. It
// calls DefWindowProcA directly, so edit_proc's WM_SETTEXT does not run, which means no reset and
// no EN_CHANGE.
void edit_sync_window_text(HWND hwnd, Edit* e)
{
    // The window's own text follows, for the default processing and the window system.
    DefWindowProcA(hwnd, WM_SETTEXT, 0, (LPARAM)e->text.c_str());
}

// extend keeps the anchor, so Shift+arrow grows or shrinks the selection from its fixed end;
// otherwise the selection collapses onto the caret.
void edit_move(HWND hwnd, Edit* e, size_t to, int extend)
{
    e->caret = char_floor(e->text, to);
    if (!extend)
        e->anchor = e->caret;
    edit_changed_view(hwnd, e);
}

// Puts text in place of the selection. Returns 1 when the text changed. by_user: the limit set
// with EM_LIMITTEXT holds (and the caller then notifies the parent).
int edit_replace_selection(HWND hwnd, Edit* e, const std::string& in, int by_user)
{
    // room starts as the bytes that stay; for a user change it becomes how many may be added under
    // the limit. With limit 10, 8 bytes of text and 2 selected, 6 stay and 4 may be added.
    size_t a = sel_start(e), b = sel_end(e);
    std::string add = in;
    size_t room = e->text.size() - (b - a);
    if (by_user) {
        room = room >= e->limit ? 0 : e->limit - room;
        if (add.size() > room)
            add.resize(char_floor(add, room));
    }
    // With nothing selected and nothing to add, the text is unchanged and no EN_CHANGE follows.
    if (a == b && add.empty())
        return 0;
    std::string next = e->text.substr(0, a) + add + e->text.substr(b);
    // Only a user's non-empty addition is measured; deletions and program changes pass this test.
    if (!(edit_style(hwnd) & ES_AUTOHSCROLL) && by_user && !add.empty() &&
        text_width(hwnd, e, next.data(), next.size()) > inner_width(hwnd))
        return 0; // a field that does not scroll takes only what it can show
    e->text = std::move(next);
    // The caret lands after what was put in, with no selection.
    e->caret = e->anchor = a + add.size();
    e->modified = 1;
    edit_sync_window_text(hwnd, e);
    edit_changed_view(hwnd, e);
    return 1;
}

// A change made by the user: the parent hears of it.
void edit_user_replace(HWND hwnd, Edit* e, const std::string& s)
{
    // A read-only field refuses every user change: typing, cut, paste, Backspace, Delete and
    // WM_CLEAR.
    if (edit_style(hwnd) & ES_READONLY)
        return;
    if (edit_replace_selection(hwnd, e, s, 1))
        control_notify_command(hwnd, EN_CHANGE);
}

void edit_copy(Edit* e)
{
    // Only the selected bytes are copied, and an empty selection leaves the clipboard untouched.
    if (has_selection(e))
        clipboard_set_text(e->text.substr(sel_start(e), sel_end(e) - sel_start(e)));
}

void edit_cut(HWND hwnd, Edit* e)
{
    // Cut does nothing at all on a read-only field, so the clipboard is not written either.
    if (!has_selection(e) || (edit_style(hwnd) & ES_READONLY))
        return;
    edit_copy(e);
    edit_user_replace(hwnd, e, std::string());
}

void edit_paste(HWND hwnd, Edit* e)
{
    std::string s;
    // When no text can be had from the clipboard the field is left as it is; otherwise only the
    // first line goes in, in place of the selection.
    if (!clipboard_get_text(&s))
        return;
    edit_user_replace(hwnd, e, first_line(s.c_str()));
}

void edit_delete(HWND hwnd, Edit* e, int forward)
{
    // With no selection, the caret moves one character and the range to the anchor is deleted. At
    // the matching end of the text that range is empty, so nothing changes.
    if (!has_selection(e)) {
        if (forward)
            e->caret = char_next(e->text, e->caret);
        else
            e->caret = char_prev(e->text, e->caret);
    }
    edit_user_replace(hwnd, e, std::string());
}

// ---- Input ----

void edit_on_char(HWND hwnd, Edit* e, unsigned char c)
{
    // A control character ends any character being put together. Only Ctrl+A, C, V, X and
    // Backspace act, so Enter and Tab are dropped.
    if (c < 0x20 || c == 0x7F) {
        e->pending_len = e->pending_need = 0;
        switch (c) {
        case 0x01: // Ctrl+A
            e->anchor = 0;
            e->caret = e->text.size();
            edit_changed_view(hwnd, e);
            break;
        case 0x03: // Ctrl+C
            edit_copy(e);
            break;
        case 0x16: // Ctrl+V
            edit_paste(hwnd, e);
            break;
        case 0x18: // Ctrl+X
            edit_cut(hwnd, e);
            break;
        case VK_BACK:
            edit_delete(hwnd, e, 0);
            break;
        }
        return;
    }
    // Put a character's bytes back together; a broken sequence is dropped.
    if (c < 0x80) {
        // Plain ASCII goes in at once and drops any unfinished sequence.
        e->pending_len = e->pending_need = 0;
        edit_user_replace(hwnd, e, std::string(1, (char)c));
        return;
    }
    // A lead byte starts a new sequence and drops any unfinished one: 110xxxxx needs 2 bytes,
    // 1110xxxx 3 and 11110xxx 4, and any other lead byte is ignored.
    if (!is_continuation(c)) {
        e->pending_len = 0;
        e->pending_need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (!e->pending_need)
            return;
        e->pending[e->pending_len++] = c;
        return;
    }
    // A continuation byte with no sequence under way is ignored.
    if (!e->pending_need)
        return;
    e->pending[e->pending_len++] = c;
    // For é, C3 sets need to 2 and A9 completes it, so one two-byte character is inserted.
    if (e->pending_len < e->pending_need)
        return;
    std::string ch((const char*)e->pending, (size_t)e->pending_len);
    e->pending_len = e->pending_need = 0;
    edit_user_replace(hwnd, e, ch);
}

void edit_on_key(HWND hwnd, Edit* e, WPARAM key)
{
    // A negative GetKeyState value, meaning the high bit is set, means the key is down while this
    // message is handled.
    int shift = GetKeyState(VK_SHIFT) < 0;
    int ctrl = GetKeyState(VK_CONTROL) < 0;
    switch (key) {
    case VK_LEFT:
        // Left without Shift on a selection collapses it to its start instead of stepping; Right
        // collapses it to its end.
        if (has_selection(e) && !shift)
            edit_move(hwnd, e, sel_start(e), 0);
        else
            edit_move(hwnd, e, ctrl ? word_left(e->text, e->caret) : char_prev(e->text, e->caret), shift);
        break;
    case VK_RIGHT:
        if (has_selection(e) && !shift)
            edit_move(hwnd, e, sel_end(e), 0);
        else
            edit_move(hwnd, e, ctrl ? word_right(e->text, e->caret) : char_next(e->text, e->caret), shift);
        break;
    case VK_HOME:
        edit_move(hwnd, e, 0, shift);
        break;
    case VK_END:
        edit_move(hwnd, e, e->text.size(), shift);
        break;
    // Shift+Delete acts as Cut, Ctrl+Insert as Copy and Shift+Insert as Paste.
    case VK_DELETE:
        if (shift)
            edit_cut(hwnd, e);
        else
            edit_delete(hwnd, e, 1);
        break;
    case VK_INSERT:
        if (ctrl)
            edit_copy(e);
        else if (shift)
            edit_paste(hwnd, e);
        break;
    }
}

// On a word byte, the whole word is selected; right after a word, that word; otherwise the single
// character at the point. The anchor goes to the start and the caret to the end.
void edit_select_word(HWND hwnd, Edit* e, size_t at)
{
    const std::string& s = e->text;
    size_t a = at, b = at;
    if (at < s.size() && is_word_byte((unsigned char)s[at])) {
        while (a > 0 && is_word_byte((unsigned char)s[a - 1]))
            a--;
        while (b < s.size() && is_word_byte((unsigned char)s[b]))
            b++;
    } else if (at > 0 && is_word_byte((unsigned char)s[at - 1])) {
        while (a > 0 && is_word_byte((unsigned char)s[a - 1]))
            a--;
    } else {
        b = char_next(s, at);
    }
    e->anchor = char_floor(s, a);
    e->caret = char_floor(s, b);
    edit_changed_view(hwnd, e);
}

// ---- Drawing ----

void edit_paint(HWND hwnd, Edit* e, HDC hdc)
{
    RECT r;
    GetClientRect(hwnd, &r);
    DWORD style = edit_style(hwnd);
    int enabled = IsWindowEnabled(hwnd);
    // A read-only or disabled field asks for the static colours, as published.
    UINT ctl = ((style & ES_READONLY) || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    HWND parent = GetParent(hwnd);
    // The answer is the background brush, and the parent may also set text colours on hdc; without
    // a parent the default processing answers.
    HBRUSH brush = parent ? (HBRUSH)SendMessageA(parent, ctl, (WPARAM)hdc, (LPARAM)hwnd)
                          : (HBRUSH)DefWindowProcA(hwnd, ctl, (WPARAM)hdc, (LPARAM)hwnd);
    // The parent's code ran during the send and may have destroyed the field, so the record is
    // fetched again.
    e = edit_get(hwnd);
    if (!e)
        return;
    // A null brush leaves the background unpainted, and WM_ERASEBKGND paints nothing either.
    if (brush)
        FillRect(hdc, &r, brush);
    SelectObject(hdc, control_font(e->font));
    if (!enabled)
        SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    int h = line_height(hwnd, e);
    // Single-line text is centred vertically, while ES_MULTILINE puts it near the top.
    int y = std::max(0, ((int)r.bottom - h) / 2);
    if (style & ES_MULTILINE)
        y = EDIT_MARGIN / 2;
    int x0 = EDIT_MARGIN - e->scroll_x;
    int focused = GetFocus() == hwnd;
    // The selection is shown while focused, or always with ES_NOHIDESEL; without focus it is drawn
    // in button-face colours.
    int show_sel = has_selection(e) && (focused || (style & ES_NOHIDESEL));
    size_t a = sel_start(e), b = sel_end(e);
    const std::string& s = e->text;
    // The text colour chosen above is kept to restore after the selected run and to draw the
    // caret.
    COLORREF normal_text = GetTextColor(hdc);
    SetBkMode(hdc, TRANSPARENT);
    if (!show_sel) {
        TextOutA(hdc, x0, y, s.data(), (int)s.size());
    } else {
        // The text is drawn in three runs (before, inside and after the selection), with the
        // middle one on a filled band.
        int xa = x0 + prefix_width(hwnd, e, a), xb = x0 + prefix_width(hwnd, e, b);
        TextOutA(hdc, x0, y, s.data(), (int)a);
        RECT band = {xa, y, xb, y + h};
        control_fill(hdc, band, GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        SetTextColor(hdc, GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
        TextOutA(hdc, xa, y, s.data() + a, (int)(b - a));
        SetTextColor(hdc, normal_text);
        TextOutA(hdc, xb, y, s.data() + b, (int)(s.size() - b));
    }
    // The caret is a one-pixel bar drawn in the text colour, shown only while focused and with no
    // selection.
    if (focused && !has_selection(e)) {
        int cx = x0 + prefix_width(hwnd, e, e->caret);
        RECT caret = {cx, y, cx + 1, y + h};
        control_fill(hdc, caret, normal_text);
    }
}

// The program replaces the whole text here: only the first line is kept, no limit applies, and
// caret, scroll, the modified flag and any half-typed character are reset.
LRESULT edit_set_text(HWND hwnd, Edit* e, const char* text)
{
    e->text = first_line(text);
    e->caret = e->anchor = 0;
    e->scroll_x = 0;
    e->modified = 0;
    e->pending_len = e->pending_need = 0;
    edit_sync_window_text(hwnd, e);
    InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

LRESULT CALLBACK edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // e is null before WM_NCCREATE and after WM_NCDESTROY, and then every other message goes to
    // DefWindowProcA.
    Edit* e = edit_get(hwnd);
    switch (msg) {
    case WM_NCCREATE: {
        // The record is value-initialised, so the numbers start at 0 and the font is null, which
        // means the default GUI font.
        Edit* fresh = new Edit();
        fresh->limit = EDIT_DEFAULT_LIMIT;
        control_set_state(hwnd, fresh);
        const CREATESTRUCTA* cs = (const CREATESTRUCTA*)lparam;
        // Creation text seeds the field unless it is a resource id; the default processing then
        // stores its own copy, which the sync replaces with the first line.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            fresh->text = first_line(cs->lpszName);
        DefWindowProcA(hwnd, msg, wparam, lparam);
        edit_sync_window_text(hwnd, fresh);
        return TRUE;
    }
    case WM_NCDESTROY:
        // The slot is cleared, so late messages find null and go to default processing.
        delete e;
        control_set_state(hwnd, nullptr);
        return 0;
    }
    if (!e)
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_ERASEBKGND:
        // Erasing is left to WM_PAINT, which fills the whole client area with the colour brush.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        if (hdc)
            edit_paint(hwnd, e, hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETTEXT: {
        // EN_CHANGE is sent after the text is stored, so the parent reads the new text.
        LRESULT r = edit_set_text(hwnd, e, (const char*)lparam);
        // A single-line field tells its parent of a text set by the program too.
        if (!(edit_style(hwnd) & ES_MULTILINE))
            control_notify_command(hwnd, EN_CHANGE);
        return r;
    }
    case WM_GETTEXT: {
        char* buffer = (char*)lparam;
        int size = (int)wparam;
        if (!buffer || size <= 0)
            return 0;
        // At most size - 1 bytes are copied, then a terminator, and the byte count is returned.
        // "hello" into a 4-byte buffer gives "hel" and 3.
        size_t n = std::min(e->text.size(), (size_t)size - 1);
        memcpy(buffer, e->text.data(), n);
        buffer[n] = 0;
        return (LRESULT)n;
    }
    case WM_GETTEXTLENGTH:
        return (LRESULT)e->text.size();
    case WM_SETFONT:
        e->font = (HFONT)wparam;
        // A nonzero low word of lParam asks for a redraw.
        if (LOWORD(lparam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return (LRESULT)e->font;
    case WM_SETFOCUS:
        InvalidateRect(hwnd, nullptr, TRUE);
        control_notify_command(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // Losing focus ends any drag.
        e->dragging = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        control_notify_command(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
    case WM_SIZE:
        edit_changed_view(hwnd, e);
        return 0;
    case WM_GETDLGCODE:
        return 0x0001 | 0x0008 | 0x0080; // arrows, EM_SETSEL, characters
    case WM_CHAR:
        // Each WM_CHAR carries one byte, and edit_on_char puts UTF-8 sequences back together.
        edit_on_char(hwnd, e, (unsigned char)wparam);
        return 0;
    case WM_KEYDOWN:
        edit_on_key(hwnd, e, wparam);
        return 0;
    case WM_LBUTTONDOWN: {
        // Taking focus sends notifications the parent may act on, so the record is looked up again
        // before use.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        e = edit_get(hwnd);
        if (!e)
            return 0;
        size_t at = index_from_x(hwnd, e, GET_X_LPARAM(lparam));
        edit_move(hwnd, e, at, (wparam & MK_SHIFT) != 0);
        e->dragging = 1;
        // Capture keeps mouse moves coming while the drag leaves the field.
        SetCapture(hwnd);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        e = edit_get(hwnd);
        if (e)
            edit_select_word(hwnd, e, index_from_x(hwnd, e, GET_X_LPARAM(lparam)));
        return 0;
    }
    case WM_MOUSEMOVE:
        // The button check ends extension for a drag whose release never arrived.
        if (e->dragging && (wparam & MK_LBUTTON))
            edit_move(hwnd, e, index_from_x(hwnd, e, GET_X_LPARAM(lparam)), 1);
        return 0;
    case WM_LBUTTONUP:
        if (e->dragging) {
            e->dragging = 0;
            if (GetCapture() == hwnd)
                ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Capture lost to another window ends the drag.
        if ((HWND)lparam != hwnd)
            e->dragging = 0;
        return 0;
    case WM_CUT:
        edit_cut(hwnd, e);
        return 0;
    case WM_COPY:
        edit_copy(e);
        return 0;
    case WM_PASTE:
        edit_paste(hwnd, e);
        return 0;
    case WM_CLEAR:
        if (has_selection(e))
            edit_user_replace(hwnd, e, std::string());
        return 0;
    case EM_GETSEL: {
        // The full offsets go through the pointers, while the return value packs both into 16-bit
        // halves clamped to 0xFFFF. Offsets 70000 and 70010 both give 0xFFFF.
        DWORD a = (DWORD)sel_start(e), b = (DWORD)sel_end(e);
        if (wparam)
            *(DWORD*)wparam = a;
        if (lparam)
            *(DWORD*)lparam = b;
        return (LRESULT)MAKELONG(std::min(a, (DWORD)0xFFFF), std::min(b, (DWORD)0xFFFF));
    }
    case EM_SETSEL: {
        // The values are sign-extended from int so that -1 is seen. A start of -1 only drops the
        // selection, and any other negative start or end means the end of the text; (2, -1) on 5
        // bytes selects 2 to 5 with the caret at 5.
        long start = (long)(int)wparam, end = (long)(int)lparam;
        size_t n = e->text.size();
        if (start == -1) {
            e->anchor = e->caret; // no selection; the caret stays
        } else {
            size_t a = start < 0 ? n : std::min((size_t)start, n);
            size_t b = end < 0 ? n : std::min((size_t)end, n);
            e->anchor = char_floor(e->text, a);
            // The caret goes to end, so a start after end selects backwards with the caret at the
            // left.
            e->caret = char_floor(e->text, b);
        }
        edit_changed_view(hwnd, e);
        return 0;
    }
    case EM_REPLACESEL: {
        // A program replacement skips the limit, the width check and the read-only style, yet
        // still sends EN_CHANGE.
        if (edit_replace_selection(hwnd, e, first_line((const char*)lparam), 0))
            control_notify_command(hwnd, EN_CHANGE);
        return 0;
    }
    case EM_LIMITTEXT: {
        size_t n = (size_t)wparam;
        // 0, or any value above EDIT_MAX_LIMIT, gives EDIT_MAX_LIMIT.
        e->limit = (n == 0 || n > EDIT_MAX_LIMIT) ? EDIT_MAX_LIMIT : n;
        return 0;
    }
    case EM_GETLIMITTEXT:
        return (LRESULT)e->limit;
    case EM_GETMODIFY:
        return e->modified;
    case EM_SETMODIFY:
        e->modified = wparam ? 1 : 0;
        return 0;
    case EM_SETREADONLY: {
        DWORD style = edit_style(hwnd);
        style = wparam ? (style | ES_READONLY) : (style & ~(DWORD)ES_READONLY);
        // Only the style bit changes; the redraw matters because read-only decides which
        // WM_CTLCOLOR message picks the colours.
        SetWindowLongA(hwnd, GWL_STYLE, (LONG)style);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case EM_GETLINECOUNT:
        return 1;
    case EM_GETFIRSTVISIBLELINE:
        // A single line answers with the first character shown (its byte offset).
        return (LRESULT)(e->scroll_x > 0 ? index_from_x(hwnd, e, EDIT_MARGIN + 1) : 0);
    case EM_SCROLLCARET:
        edit_scroll_to_caret(hwnd, e);
        return TRUE;
    case EM_GETRECT: {
        RECT* r = (RECT*)lparam;
        if (r) {
            GetClientRect(hwnd, r);
            // The text area is the client area less EDIT_MARGIN at the left and right.
            InflateRect(r, -EDIT_MARGIN, 0);
        }
        return 0;
    }
    case EM_CANUNDO:
        // No undo is kept, so undo is never offered.
        return FALSE;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

} // namespace

// This is the procedure control_register_class registers for the Edit class.
WNDPROC edit_window_proc(void)
{
    return edit_proc;
}

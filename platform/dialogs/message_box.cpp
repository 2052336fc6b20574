// Message boxes: a modal dialog laid out in code around its text, with an icon, a row of buttons
// and the dialog manager's modal loop.
#include "platform/controls/commctrl.h"
#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/message_box_icons.h"

#include <algorithm>
#include <cstring>

namespace
{

// The button rows of the box types, left to right; the first is the default unless
// MB_DEFBUTTONn says otherwise.
struct ButtonRow {
    int count;
    int ids[3];
};
const ButtonRow button_rows[] = {
    {1, {IDOK}},                       // MB_OK
    {2, {IDOK, IDCANCEL}},             // MB_OKCANCEL
    {3, {IDABORT, IDRETRY, IDIGNORE}}, // MB_ABORTRETRYIGNORE
    {3, {IDYES, IDNO, IDCANCEL}},      // MB_YESNOCANCEL
    {2, {IDYES, IDNO}},                // MB_YESNO
    {2, {IDRETRY, IDCANCEL}},          // MB_RETRYCANCEL
};

const char* button_text(int id)
{
    switch (id) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    case IDABORT:
        return "&Abort";
    case IDRETRY:
        return "&Retry";
    case IDIGNORE:
        return "&Ignore";
    case IDYES:
        return "&Yes";
    case IDNO:
        return "&No";
    }
    return "";
}

// Layout, in pixels.
const int MARGIN = 12;
const int ICON_SIZE = 32;
const int ICON_GAP = 12;
const int BUTTON_WIDTH = 75;
const int BUTTON_HEIGHT = 23;
const int BUTTON_GAP = 8;
const int BAND_HEIGHT = BUTTON_HEIGHT + 2 * 11;
const int MAX_TEXT_WIDTH = 420;
const int MIN_CLIENT_WIDTH = 180;
const int MESSAGE_TEXT_ID = 0xFFFF;
const int ICON_ID = 20;

struct BoxLayout {
    const ButtonRow* row;
    int band_top; // the client y where the grey band of buttons begins
};

INT_PTR message_box_proc(HWND box, UINT msg, WPARAM wparam, LPARAM lparam)
{
    BoxLayout* mb = (BoxLayout*)GetWindowLongPtrA(box, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(box, DWLP_USER, lparam);
        return FALSE;
    case WM_COMMAND: {
        if (!mb)
            return FALSE;
        int id = LOWORD(wparam);
        int has_cancel = 0;
        for (int i = 0; i < mb->row->count; i++) {
            if (mb->row->ids[i] == id) {
                EndDialog(box, id);
                return TRUE;
            }
            has_cancel |= mb->row->ids[i] == IDCANCEL;
        }
        // Escape and the close box: Cancel where there is one; a lone OK answers for it.
        if (id == IDCANCEL && !has_cancel && mb->row->count == 1)
            EndDialog(box, mb->row->ids[0]);
        return TRUE;
    }
    case WM_ERASEBKGND: {
        if (!mb)
            return FALSE;
        RECT r;
        GetClientRect(box, &r);
        RECT top = r, band = r;
        top.bottom = band.top = mb->band_top;
        FillRect((HDC)wparam, &top, GetSysColorBrush(COLOR_WINDOW));
        FillRect((HDC)wparam, &band, GetSysColorBrush(COLOR_BTNFACE));
        SetWindowLongPtrA(box, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        // The text and the icon stand on the white part.
        SetTextColor((HDC)wparam, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor((HDC)wparam, GetSysColor(COLOR_WINDOW));
        return (INT_PTR)GetSysColorBrush(COLOR_WINDOW);
    }
    return FALSE;
}

// The rectangle to centre on: the owner's whole window, or the work area of the primary display.
RECT centre_area(HWND owner)
{
    RECT area;
    if (owner && GetWindowRect(GetAncestor(owner, GA_ROOT), &area))
        return area;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    if (owner && !IsWindow(owner))
        return 0;
    UINT kind = type & MB_TYPEMASK;
    if (kind >= sizeof button_rows / sizeof button_rows[0])
        return 0;
    BoxLayout mb = {&button_rows[kind], 0};
    if (!text)
        text = "";
    if (!caption)
        caption = "Error"; // the platform's caption for a box without one
    HICON icon = message_box_icon(type & MB_ICONMASK);

    HWND focus_before = GetFocus();
    DialogState st = {};
    st.modal = 1;
    HWND box = dialog_window_create(caption, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0,
                                    MIN_CLIENT_WIDTH, 100, owner, nullptr, message_box_proc, &st,
                                    dialog_font_create("MS Shell Dlg", 9), 1);
    if (!box)
        return 0;

    // Measure the text wrapped at the widest line the box allows.
    RECT area = centre_area(owner);
    POINT centre = {area.left + (area.right - area.left) / 2, area.top + (area.bottom - area.top) / 2};
    HMONITOR monitor = MonitorFromPoint(centre, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi = {sizeof mi, {}, {}, 0};
    GetMonitorInfoA(monitor, &mi);
    int work_width = mi.rcWork.right - mi.rcWork.left;
    int wrap = std::max(100, std::min(MAX_TEXT_WIDTH, work_width - 2 * MARGIN - ICON_SIZE - ICON_GAP - 40));
    RECT tr = {0, 0, wrap, 0};
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, st.font);
    DrawTextA(dc, text, -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_LEFT);
    SIZE caption_size = {0, 0};
    GetTextExtentPoint32A(dc, caption, (int)strlen(caption), &caption_size);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    int text_w = std::min<int>(tr.right - tr.left, wrap) + 2;
    int text_h = std::max<int>(tr.bottom - tr.top, 1);

    int text_left = MARGIN + (icon ? ICON_SIZE + ICON_GAP : 0);
    int buttons_w = mb.row->count * BUTTON_WIDTH + (mb.row->count - 1) * BUTTON_GAP;
    int content_h = std::max(text_h, icon ? ICON_SIZE : 0);
    int client_w = std::max({text_left + text_w + MARGIN, buttons_w + 2 * MARGIN, MIN_CLIENT_WIDTH,
                             std::min<int>(caption_size.cx + 80, work_width)});
    mb.band_top = MARGIN + content_h + MARGIN;
    int client_h = mb.band_top + BAND_HEIGHT;

    // One line beside the icon sits at its middle; longer text starts at its top.
    int text_top = MARGIN + (icon && text_h < ICON_SIZE ? (ICON_SIZE - text_h) / 2 : 0);
    HWND text_ctl =
        CreateWindowExA(0, WC_STATICA, text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, text_left,
                        text_top, text_w, text_h, box, (HMENU)(INT_PTR)MESSAGE_TEXT_ID, nullptr, nullptr);
    if (text_ctl)
        SendMessageA(text_ctl, WM_SETFONT, (WPARAM)st.font, FALSE);
    if (icon) {
        HWND icon_ctl = CreateWindowExA(0, WC_STATICA, "", WS_CHILD | WS_VISIBLE | SS_ICON, MARGIN, MARGIN,
                                        ICON_SIZE, ICON_SIZE, box, (HMENU)(INT_PTR)ICON_ID, nullptr, nullptr);
        if (icon_ctl)
            SendMessageA(icon_ctl, STM_SETICON, (WPARAM)icon, 0);
    }
    int default_index = (int)((type & MB_DEFMASK) >> 8);
    if (default_index >= mb.row->count)
        default_index = 0;
    HWND default_button = nullptr;
    int bx = client_w - MARGIN - buttons_w;
    int by = mb.band_top + (BAND_HEIGHT - BUTTON_HEIGHT) / 2;
    for (int i = 0; i < mb.row->count; i++) {
        int id = mb.row->ids[i];
        DWORD style =
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND b = CreateWindowExA(0, WC_BUTTONA, button_text(id), style, bx, by, BUTTON_WIDTH, BUTTON_HEIGHT,
                                 box, (HMENU)(INT_PTR)id, nullptr, nullptr);
        if (!b) {
            DestroyWindow(box);
            return 0;
        }
        SendMessageA(b, WM_SETFONT, (WPARAM)st.font, FALSE);
        if (i == default_index)
            default_button = b;
        bx += BUTTON_WIDTH + BUTTON_GAP;
    }

    // Centred on the owner (or the screen), kept inside the display's work area.
    int x = area.left + (area.right - area.left - client_w) / 2;
    int y = area.top + (area.bottom - area.top - client_h) / 2;
    x = std::max<int>(mi.rcWork.left, std::min<int>(x, mi.rcWork.right - client_w));
    y = std::max<int>(mi.rcWork.top, std::min<int>(y, mi.rcWork.bottom - client_h));
    MoveWindow(box, x, y, client_w, client_h, FALSE);

    SendMessageA(box, WM_INITDIALOG, (WPARAM)default_button, (LPARAM)&mb);
    if (!IsWindow(box))
        return 0;
    if (default_button)
        SetFocus(default_button);
    return (int)dialog_run_modal(box, &st, focus_before);
}

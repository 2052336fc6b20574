// The dialog manager: the dialog class and its default processing, dialogs made from templates,
// the modal loop with its dialog keys, and the calls that address a dialog's controls.
#include "platform/dialogs/dialog_internal.h"
#include "platform/window/window_system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

// Published values the dialog manager sends to controls (the controls' header names them too).
enum : UINT {
    DIALOG_BN_CLICKED = 0,
    DIALOG_EM_SETSEL = 0x00B1,
    DIALOG_BM_SETSTYLE = 0x00F4,
    DIALOG_BS_PUSHBUTTON = 0x0,
    DIALOG_BS_DEFPUSHBUTTON = 0x1,
    // Push-button kinds sit in the low four bits of a Button style; only kinds 0 (plain) and 1
    // (default) are treated as push buttons by the code below.
    DIALOG_BS_TYPEMASK = 0xF,
};

// The dialog record sits after the published dialog bytes, rounded up to a pointer.
#define DIALOG_STATE_OFFSET ((DLGWINDOWEXTRA + 7) / 8 * 8)
// The record pointer goes at the first multiple of 8 past the published bytes: with 30 published
// bytes, (30 + 7) / 8 * 8 = 32, so the class reserves 32 + sizeof(DialogState*) extra bytes.
#define DIALOG_EXTRA_BYTES (DIALOG_STATE_OFFSET + (int)sizeof(DialogState*))

DialogState* dialog_state(HWND dialog)
{
    char name[16];
    // The class check keeps other windows' extra bytes from being read as a record; such windows
    // get null.
    if (!IsWindow(dialog) || GetClassNameA(dialog, name, sizeof name) <= 0 || strcmp(name, WC_DIALOG) != 0)
        return nullptr;
    return (DialogState*)GetWindowLongPtrA(dialog, DIALOG_STATE_OFFSET);
}

// The dialog's controls in creation order, which is the Tab order.
static std::vector<HWND> dialog_controls(HWND dialog)
{
    std::vector<HWND> out;
    // Any child is enough to start: GW_HWNDLAST jumps to the bottom of the sibling stack, and
    // GW_HWNDPREV then climbs toward the newest child.
    HWND any = GetWindow(dialog, GW_CHILD);
    if (!any)
        return out;
    // The window system stacks each new child on top: the bottom one came first.
    for (HWND h = GetWindow(any, GW_HWNDLAST); h; h = GetWindow(h, GW_HWNDPREV))
        out.push_back(h);
    return out;
}

static int is_tab_stop(HWND h)
{
    // The control's own visibility: the dialog itself may not be shown yet.
    DWORD style = (DWORD)GetWindowLongA(h, GWL_STYLE);
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The search wraps around and visits every control once, ending with ctl itself; a dialog whose
// only tab stop is ctl therefore gets ctl back. Returns null when nothing qualifies.
HWND GetNextDlgTabItem(HWND dialog, HWND ctl, BOOL previous)
{
    std::vector<HWND> all = dialog_controls(dialog);
    int n = (int)all.size();
    if (n == 0)
        return nullptr;
    int start = -1;
    for (int i = 0; i < n; i++)
        if (all[(size_t)i] == ctl)
            start = i;
    int step = previous ? -1 : 1;
    // A ctl that is not a child of the dialog, or is null, counts as "before the first" going
    // forward and "after the last" going back.
    if (start < 0)
        start = previous ? 0 : n - 1; // so the first step lands on the first (or last) control
    for (int k = 1; k <= n; k++) {
        // Adding n before the second modulo keeps backward steps in range: with n = 4, start = 0
        // and step = -1, k = 1 gives ((-1 % 4) + 4) % 4 = 3, the last control.
        HWND h = all[(size_t)(((start + step * k) % n + n) % n)];
        if (is_tab_stop(h))
            return h;
    }
    return nullptr;
}

// What a control keeps from the dialog manager; push buttons that do not answer WM_GETDLGCODE
// are recognised by class and style.
static LRESULT control_dialog_code(HWND ctl, WPARAM vkey, const MSG* msg)
{
    // The control's own answer comes first; the class and style test only fills in push-button
    // bits it did not report.
    LRESULT code = SendMessageA(ctl, WM_GETDLGCODE, vkey, (LPARAM)msg);
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
        return code;
    char name[16];
    if (GetClassNameA(ctl, name, sizeof name) > 0 && strcasecmp(name, "Button") == 0) {
        DWORD kind = (DWORD)GetWindowLongA(ctl, GWL_STYLE) & DIALOG_BS_TYPEMASK;
        if (kind == DIALOG_BS_DEFPUSHBUTTON)
            code |= DLGC_DEFPUSHBUTTON;
        else if (kind == DIALOG_BS_PUSHBUTTON)
            code |= DLGC_UNDEFPUSHBUTTON;
    }
    return code;
}

// The code is fetched before the focus moves, and the text is selected only if the control really
// holds the focus afterwards; EM_SETSEL with 0 and -1 selects all of it.
void dialog_set_focus(HWND dialog, HWND ctl)
{
    (void)dialog;
    if (!IsWindow(ctl))
        return;
    LRESULT code = SendMessageA(ctl, WM_GETDLGCODE, 0, 0);
    SetFocus(ctl);
    if ((code & DLGC_HASSETSEL) && GetFocus() == ctl)
        SendMessageA(ctl, DIALOG_EM_SETSEL, 0, -1);
}

// The default push button: the one DM_SETDEFID named, else the first of default style.
static int default_button_id(HWND dialog, DialogState* st)
{
    // A default set by DM_SETDEFID wins even when no control has that ID; without it, the first
    // control in Tab order reporting DLGC_DEFPUSHBUTTON is used, and 0 means none.
    if (st && st->default_id)
        return st->default_id;
    for (HWND h : dialog_controls(dialog))
        if (control_dialog_code(h, 0, nullptr) & DLGC_DEFPUSHBUTTON)
            return GetDlgCtrlID(h);
    return 0;
}

LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam)
{
    DialogState* st = dialog_state(dialog);
    switch (msg) {
    case WM_CLOSE: {
        // The close box stands for Cancel, unless Cancel is there and disabled.
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (cancel && !IsWindowEnabled(cancel))
            return 0;
        // The Cancel command is posted rather than sent, so it is handled after WM_CLOSE returns;
        // with no Cancel control it still goes out, with a null control handle.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, DIALOG_BN_CLICKED), (LPARAM)cancel);
        return 0;
    }
    case DM_GETDEFID: {
        int id = default_button_id(dialog, st);
        // The ID goes in the low word with DC_HASDEFID in the high word; dialog_key reads it back
        // that way.
        return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
        // The old default is found before default_id changes, so it names the previous button
        // rather than the new one.
        int old = default_button_id(dialog, st);
        if (st)
            st->default_id = (int)wparam;
        HWND old_button = old ? GetDlgItem(dialog, old) : nullptr;
        HWND new_button = GetDlgItem(dialog, (int)wparam);
        // Only the outgoing button is restyled to a plain push button, and only the incoming one
        // is made default if it is an undecorated push button; other kinds of control keep their
        // style.
        if (old_button && old_button != new_button)
            SendMessageA(old_button, DIALOG_BM_SETSTYLE, DIALOG_BS_PUSHBUTTON, TRUE);
        if (new_button && (control_dialog_code(new_button, 0, nullptr) & DLGC_UNDEFPUSHBUTTON))
            SendMessageA(new_button, DIALOG_BM_SETSTYLE, DIALOG_BS_DEFPUSHBUTTON, TRUE);
        return TRUE;
    }
    case DM_REPOSITION:
        return 0;
    case WM_NEXTDLGCTL: {
        // A nonzero low word of lparam means wparam is a control handle; otherwise wparam picks
        // the direction, nonzero meaning the previous tab stop.
        HWND target = LOWORD(lparam) ? (HWND)wparam : GetNextDlgTabItem(dialog, GetFocus(), wparam != 0);
        if (target && IsChild(dialog, target))
            dialog_set_focus(dialog, target);
        return 0;
    }
    case WM_ACTIVATE:
        // On deactivation the focused control is remembered so the next activation can return to
        // it. Only controls inside this dialog are saved.
        if (LOWORD(wparam) == WA_INACTIVE) {
            HWND f = GetFocus();
            if (st && f && IsChild(dialog, f))
                st->saved_focus = f;
            return 0;
        }
        [[fallthrough]];
    case WM_SETFOCUS: {
        // Activation (or the focus given to the dialog itself) goes on to the control that had it
        // last, or to the first tab stop.
        HWND f = GetFocus();
        if (f && IsChild(dialog, f))
            return 0;
        // A saved control that is no longer a child, for example one that was destroyed, is
        // skipped in favour of the first tab stop.
        HWND target = st && st->saved_focus && IsChild(dialog, st->saved_focus) ? st->saved_focus : nullptr;
        if (!target)
            target = GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (target)
            SetFocus(target);
        else if (msg == WM_ACTIVATE && f != dialog)
            SetFocus(dialog);
        return 0;
    }
    case WM_GETFONT:
        // The font is the one in the record, set at creation; WM_SETFONT below changes nothing
        // unless the dialog procedure handles it.
        return st ? (LRESULT)st->font : 0;
    case WM_SETFONT:
        return 0;
    }
    return DefWindowProcA(dialog, msg, wparam, lparam);
}

// Messages whose result is the dialog procedure's own return value rather than DWLP_MSGRESULT.
static int returns_directly(UINT msg)
{
    // This range holds the WM_CTLCOLOR messages, whose result is the brush the procedure returns.
    return msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC);
}

static LRESULT dialog_class_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_NCCREATE) {
        const CREATESTRUCTA* cs = (const CREATESTRUCTA*)lparam;
        // The record is stored while the window is still being created, before DWLP_DLGPROC is
        // set, so dialog_state works for all later messages.
        if (cs && cs->lpCreateParams)
            SetWindowLongPtrA(dialog, DIALOG_STATE_OFFSET, (LONG_PTR)cs->lpCreateParams);
        return DefWindowProcA(dialog, msg, wparam, lparam);
    }
    DLGPROC proc = (DLGPROC)GetWindowLongPtrA(dialog, DWLP_DLGPROC);
    LRESULT result = 0;
    int handled = 0;
    if (proc) {
        // Clearing the slot first means a procedure that returns nonzero without setting a result
        // yields 0, not a value left by an earlier message.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(dialog, msg, wparam, lparam);
        if (r) {
            handled = 1;
            result = returns_directly(msg) ? (LRESULT)r : GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
        }
    }
    // The slot is cleared and the font released before the record may be freed. A modal record on
    // the caller's stack has heap == 0 and is only reset here; a heap record that is still being
    // created is left for its creator to free.
    if (msg == WM_NCDESTROY) {
        DialogState* st = (DialogState*)GetWindowLongPtrA(dialog, DIALOG_STATE_OFFSET);
        SetWindowLongPtrA(dialog, DIALOG_STATE_OFFSET, 0);
        if (st) {
            if (st->own_font && st->font)
                DeleteObject(st->font);
            st->font = nullptr;
            st->own_font = 0;
            if (st->heap && !st->creating)
                delete st;
        }
        return DefWindowProcA(dialog, msg, wparam, lparam);
    }
    // A procedure that destroyed its dialog has had the last word.
    if (handled || !IsWindow(dialog))
        return result;
    return DefDlgProcA(dialog, msg, wparam, lparam);
}

void dialogs_register_classes(void)
{
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = dialog_class_proc;
    wc.cbWndExtra = DIALOG_EXTRA_BYTES;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // COLOR_BTNFACE + 1 selects the system colour brush by the usual class-background convention.
    wc.hbrBackground = (HBRUSH)(intptr_t)(COLOR_BTNFACE + 1);
    wc.lpszClassName = WC_DIALOG;
    RegisterClassA(&wc);
}

HFONT dialog_font_create(const char* face, int points)
{
    if (points <= 0)
        points = 8;
    // Points to pixels at the 96 dots per inch the layer reports, rounded.
    int height = -((points * 96 + 36) / 72);
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

static RECT dialog_units_to_pixels(int x, int y, int cx, int cy)
{
    // The template gives an origin and a size; the rectangle holds far edges, so callers subtract
    // to get the pixel width and height back.
    RECT r = {x, y, x + cx, y + cy};
    MapDialogRect(nullptr, &r);
    return r;
}

HWND dialog_window_create(const char* caption, DWORD style, DWORD ex_style, int x, int y, int width,
                          int height, HWND owner, HINSTANCE instance, DLGPROC proc, DialogState* st,
                          HFONT font, int own_font)
{
    // The template's modal-frame style is carried into the extended style as WS_EX_DLGMODALFRAME.
    if (style & DS_MODALFRAME)
        ex_style |= WS_EX_DLGMODALFRAME;
    // WS_VISIBLE is stripped so the caller chooses when to show the dialog; st travels as the
    // creation parameter to WM_NCCREATE.
    HWND dialog = CreateWindowExA(ex_style, WC_DIALOG, caption ? caption : "", style & ~(DWORD)WS_VISIBLE, x,
                                  y, width, height, owner, nullptr, instance, st);
    if (!dialog) {
        // Ownership of the font passed to this call; if creation fails, the call deletes an owned
        // font itself.
        if (font && own_font)
            DeleteObject(font);
        return nullptr;
    }
    SetWindowLongPtrA(dialog, DWLP_DLGPROC, (LONG_PTR)proc);
    // st must not be null; when no font is given, the stock GUI font is used and is never deleted.
    st->font = font ? font : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    st->own_font = font && own_font;
    SendMessageA(dialog, WM_SETFONT, (WPARAM)st->font, FALSE);
    // The procedure may have destroyed the dialog while handling WM_SETFONT.
    return IsWindow(dialog) ? dialog : nullptr;
}

HWND dialog_create(const DialogTemplate* t, HINSTANCE instance, HWND owner, DLGPROC proc, LPARAM param,
                   DialogState* st, int show_if_visible)
{
    if (!t || !st || (owner && !IsWindow(owner)))
        return nullptr;
    RECT r = dialog_units_to_pixels(t->x, t->y, t->cx, t->cy);
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    POINT origin = {0, 0};
    // Template coordinates are relative to the owner's client area unless DS_ABSALIGN makes them
    // screen coordinates.
    if (owner && !(t->style & DS_ABSALIGN))
        ClientToScreen(owner, &origin);
    int x = origin.x + r.left;
    int y = origin.y + r.top;
    if (t->style & DS_CENTER) {
        RECT area;
        if (!owner || !GetWindowRect(GetAncestor(owner, GA_ROOT), &area))
            SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
        // DS_CENTER replaces the template position: a 400-pixel-wide dialog over a 0 to 1920 area
        // gets x = (1920 - 400) / 2 = 760.
        x = area.left + (area.right - area.left - width) / 2;
        y = area.top + (area.bottom - area.top - height) / 2;
    }
    // If the template font cannot be made, a null is passed on and the default GUI font is used
    // instead.
    HFONT font = t->font_name ? dialog_font_create(t->font_name, t->font_size) : nullptr;
    HWND dialog = dialog_window_create(t->caption, t->style, t->ex_style, x, y, width, height, owner,
                                       instance, proc, st, font, font != nullptr);
    if (!dialog)
        return nullptr;

    for (int i = 0; i < t->item_count && t->items; i++) {
        const DialogItemTemplate& it = t->items[i];
        // Messages sent while earlier controls were made may have destroyed the dialog, so it is
        // checked before each control.
        if (!IsWindow(dialog))
            return nullptr;
        RECT cr = dialog_units_to_pixels(it.x, it.y, it.cx, it.cy);
        // An item with no class name counts as a failed control. The item ID is passed in the menu
        // slot, and WS_CHILD is forced on.
        HWND ctl = it.class_name ? CreateWindowExA(it.ex_style | WS_EX_NOPARENTNOTIFY, it.class_name,
                                                   it.text ? it.text : "", it.style | WS_CHILD, cr.left,
                                                   cr.top, cr.right - cr.left, cr.bottom - cr.top, dialog,
                                                   (HMENU)(INT_PTR)it.id, instance, nullptr)
                                 : nullptr;
        if (!ctl) {
            if (t->style & DS_NOFAILCREATE)
                continue;
            // Destroying the dialog does not free a record that is still being created; the
            // creator handles that.
            DestroyWindow(dialog);
            return nullptr;
        }
        SendMessageA(ctl, WM_SETFONT, (WPARAM)st->font, FALSE);
    }
    if (!IsWindow(dialog))
        return nullptr;

    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // The first tab stop is offered in wparam; a nonzero reply asks the manager to focus it.
    LRESULT set_focus = SendMessageA(dialog, WM_INITDIALOG, (WPARAM)first, param);
    if (!IsWindow(dialog))
        return nullptr;
    // If EndDialog was called during WM_INITDIALOG, the dialog is neither focused nor shown.
    if (set_focus && first && IsWindow(first) && !st->ended)
        dialog_set_focus(dialog, first);
    if (show_if_visible && (t->style & WS_VISIBLE) && !st->ended && IsWindow(dialog))
        ShowWindow(dialog, SW_SHOWNORMAL);
    return IsWindow(dialog) ? dialog : nullptr;
}

// The keys a modal dialog takes for itself: Tab, Enter and Escape. 1 when the message was used.
static int dialog_key(HWND dialog, const MSG* m)
{
    // Only key-down messages aimed at the dialog or one of its descendants are candidates.
    if (m->message != WM_KEYDOWN || !(m->hwnd == dialog || IsChild(dialog, m->hwnd)))
        return 0;
    WPARAM vk = m->wParam;
    if (vk != VK_TAB && vk != VK_RETURN && vk != VK_ESCAPE)
        return 0;
    // The focused control may keep the key: DLGC_WANTMESSAGE keeps any of the three, DLGC_WANTTAB
    // keeps Tab only. Keys sent to the dialog window itself get code 0.
    LRESULT code = m->hwnd != dialog ? control_dialog_code(m->hwnd, vk, m) : 0;
    if (code & DLGC_WANTMESSAGE)
        return 0;
    if (vk == VK_TAB) {
        if (code & DLGC_WANTTAB)
            return 0;
        // A negative GetKeyState means Shift is held, which reverses the Tab direction.
        int back = GetKeyState(VK_SHIFT) < 0;
        HWND from = GetFocus();
        HWND next = GetNextDlgTabItem(dialog, from && IsChild(dialog, from) ? from : nullptr, back);
        if (next)
            dialog_set_focus(dialog, next);
        // Tab is consumed even when there is no tab stop to move to.
        return 1;
    }
    int id = IDCANCEL;
    HWND ctl = nullptr;
    if (vk == VK_RETURN) {
        // Enter on a push button clicks that button; elsewhere it clicks the default button, or
        // IDOK when DM_GETDEFID reports none.
        if (m->hwnd != dialog && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            ctl = m->hwnd;
            id = GetDlgCtrlID(ctl);
        } else {
            LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
            id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
            ctl = GetDlgItem(dialog, id);
        }
    } else {
        // Escape always stands for IDCANCEL; the command is still sent when no such control
        // exists.
        ctl = GetDlgItem(dialog, IDCANCEL);
    }
    // A disabled button is not pressed by its key either.
    if (ctl && !IsWindowEnabled(ctl))
        return 1;
    // The command is sent, not posted, so the procedure sees it before the loop checks for
    // EndDialog.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM((WORD)id, DIALOG_BN_CLICKED), (LPARAM)ctl);
    return 1;
}

INT_PTR dialog_run_modal(HWND dialog, DialogState* st, HWND focus_before)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    int disabled_owner = 0;
    // The owner is re-enabled later only if this call disabled it; an owner that was already
    // disabled stays as it was.
    if (owner && !st->ended && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabled_owner = 1;
    }
    if (!st->ended && IsWindow(dialog)) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        // Showing the dialog can run its procedure, which may destroy it, so it is checked again.
        if (IsWindow(dialog) && GetActiveWindow() != dialog)
            SetActiveWindow(dialog);
    }
    if (!st->ended && IsWindow(dialog))
        window_system_modal_loop_started(dialog);
    int quit = 0;
    WPARAM quit_code = 0;
    while (!st->ended && IsWindow(dialog)) {
        MSG m;
        // A null window filter takes the thread's messages for every window, so windows outside
        // the dialog keep working.
        BOOL got = GetMessageA(&m, nullptr, 0, 0);
        if (got == 0) {
            quit = 1;
            // The quit code is kept and posted again after the loop, so an outer message loop also
            // ends.
            quit_code = m.wParam;
            break;
        }
        if (got < 0)
            break;
        if (!dialog_key(dialog, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    // A dialog destroyed without EndDialog yields 0.
    INT_PTR result = st->ended ? st->result : 0;
    if (quit)
        PostQuitMessage((int)quit_code);
    // The owner comes back before the dialog goes, so activation passes to it.
    if (disabled_owner && IsWindow(owner))
        EnableWindow(owner, TRUE);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    // The owner is reactivated only if it is visible. The earlier focus is restored only when it
    // lies inside the owner's top-level window.
    if (owner && IsWindowVisible(owner)) {
        SetActiveWindow(owner);
        if (focus_before && IsWindow(focus_before) && GetAncestor(focus_before, GA_ROOT) == owner)
            SetFocus(focus_before);
    }
    return result;
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc,
                                LPARAM init_param)
{
    if (!t)
        return -1;
    // The focus is taken before the dialog exists, so it can be restored after the dialog closes.
    HWND focus_before = GetFocus();
    DialogState st = {};
    st.modal = 1;
    HWND dialog = dialog_create(t, instance, owner, proc, init_param, &st, 0);
    if (!dialog)
        return st.ended ? st.result : -1;
    return dialog_run_modal(dialog, &st, focus_before);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM init_param)
{
    // Only integer resource IDs are looked up; a template named by a string gives -1.
    if (!IS_INTRESOURCE(template_name))
        return -1;
    return DialogBoxIndirectParamA(instance, resource_dialog_find((int)(ULONG_PTR)template_name), owner, proc,
                                   init_param);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC proc,
                        LPARAM init_param)
{
    if (!IS_INTRESOURCE(template_name))
        return -1;
    return DialogBoxIndirectParamA(instance, resource_dialog_find((int)(ULONG_PTR)template_name), owner, proc,
                                   init_param);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc,
                                LPARAM init_param)
{
    if (!t)
        return nullptr;
    // creating = 1 keeps WM_NCDESTROY from freeing the record while dialog_create runs; after
    // success the window owns it and frees it when destroyed.
    DialogState* st = new DialogState();
    st->heap = 1;
    st->creating = 1;
    HWND dialog = dialog_create(t, instance, owner, proc, init_param, st, 1);
    if (!dialog) {
        // The window, if it was made, is gone and left the record to us.
        delete st;
        return nullptr;
    }
    st->creating = 0;
    return dialog;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM init_param)
{
    if (!IS_INTRESOURCE(template_name))
        return nullptr;
    return CreateDialogIndirectParamA(instance, resource_dialog_find((int)(ULONG_PTR)template_name), owner,
                                      proc, init_param);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    DialogState* st = dialog_state(dialog);
    if (!st)
        return FALSE;
    // EndDialog only marks the record: a modal loop ends at its next check, and a modeless dialog
    // is hidden but not destroyed. Windows without a record get FALSE.
    st->ended = 1;
    st->result = result;
    if (!st->modal)
        ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND ctl = GetDlgItem(dialog, id);
    return ctl ? SetWindowTextA(ctl, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // The buffer is emptied first, so a missing control leaves an empty string.
    buffer[0] = 0;
    HWND ctl = GetDlgItem(dialog, id);
    return ctl ? (UINT)GetWindowTextA(ctl, buffer, size) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam)
{
    HWND ctl = GetDlgItem(dialog, id);
    return ctl ? SendMessageA(ctl, msg, wparam, lparam) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed)
{
    char text[16];
    // A signed request reinterprets the bits: 0xFFFFFFFF is shown as "-1". Sixteen bytes hold
    // "-2147483648" and its terminator.
    if (is_signed)
        snprintf(text, sizeof text, "%d", (int)value);
    else
        snprintf(text, sizeof text, "%u", value);
    return SetDlgItemTextA(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed)
{
    char text[32];
    if (translated)
        *translated = FALSE;
    if (!GetDlgItem(dialog, id))
        return 0;
    // Text longer than the 31 characters that fit is truncated before parsing.
    GetDlgItemTextA(dialog, id, text, sizeof text);
    char* end = nullptr;
    const char* p = text;
    while (*p == ' ')
        p++;
    // Leading spaces are skipped and trailing spaces allowed; any other leftover character, or no
    // digits at all, gives 0 with translated FALSE.
    long long v = is_signed ? strtoll(p, &end, 10) : (long long)strtoull(p, &end, 10);
    if (end == p)
        return 0;
    while (*end == ' ')
        end++;
    if (*end)
        return 0;
    // strtoull accepts a minus sign: "-5" read as unsigned becomes 2^64 - 5, which is -5 as a long
    // long and is rejected here. "4294967295" is accepted as unsigned, while "4294967296" is
    // rejected.
    if (is_signed ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > (long long)UINT32_MAX))
        return 0;
    if (translated)
        *translated = TRUE;
    return (UINT)v;
}

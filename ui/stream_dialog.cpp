/*
 * Runs the modeless subtitle list, a dialog whose list view has one row per subtitle track of
 * g_ui.player in track order, so a row index is a track index. g_dialog holds the open dialog:
 * show creates it, WM_INITDIALOG adds the column and rows, refresh and update_selection follow the
 * Player, and WM_DESTROY clears the handle. A newly selected row picks that track and updates the
 * menu checks, except during a network wait.
 */
#include "ui/stream_dialog.h"

#include "engine/player.h"
#include "ui/open_source.h"
#include "ui/stream_menus.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"
#include "ui/window_helpers.h"

static HWND g_dialog = nullptr;

// Dark grey rows with white text, as the toolbar and the playlist.
#define LIST_BACK_COLOUR 0x303030
#define LIST_TEXT_COLOUR 0xFFFFFF
#define LIST_STYLE_BITS (LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER)
#define LIST_EX_STYLE (LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_UNDERLINEHOT | LVS_EX_INFOTIP)

// The window system can drop every window at once (a display reset) without a WM_DESTROY
// reaching us, and a later window may get the same handle: the dialog is open only while its
// handle still names a dialog run by our procedure.
static int dialog_is_open(void)
{
    // Comparing the dialog procedure tells this dialog apart from an unrelated window that reused
    // the handle.
    if (g_dialog != nullptr && IsWindow(g_dialog) &&
        GetWindowLongPtrA(g_dialog, DWLP_DLGPROC) == (LONG_PTR)stream_dialog_proc)
        return 1;
    // A stale handle is forgotten here, so later callers see no dialog without checking again.
    g_dialog = nullptr;
    return 0;
}

HWND stream_dialog_window(void)
{
    return dialog_is_open() ? g_dialog : nullptr;
}

static void set_row_selected(HWND list, int row, int selected)
{
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = selected ? LVIS_SELECTED : 0;
    SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)&item);
}

int stream_dialog_show(HWND owner)
{
    // A second show leaves the open dialog as it is, so at most one exists.
    if (dialog_is_open())
        return 1;
    HWND dialog =
        CreateDialogParamA(g_ui.instance, MAKEINTRESOURCEA(STREAM_DIALOG_ID), owner, stream_dialog_proc, 0);
    if (dialog == nullptr)
        return 1;
    // WM_INITDIALOG has already run inside CreateDialogParamA before g_dialog is set, so init and
    // fill work from the dialog passed to them and not from g_dialog.
    g_dialog = dialog;
    HWND list = GetDlgItem(dialog, STREAM_DIALOG_LIST);
    SetWindowLongA(list, GWL_STYLE, GetWindowLongA(list, GWL_STYLE) | LIST_STYLE_BITS);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LIST_EX_STYLE);
    SendMessageA(list, LVM_SETBKCOLOR, 0, LIST_BACK_COLOUR);
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, LIST_BACK_COLOUR);
    SendMessageA(list, LVM_SETTEXTCOLOR, 0, LIST_TEXT_COLOUR);
    SendMessageA(list, LVM_SETOUTLINECOLOR, 0, 0);
    window_center(dialog);
    // SWP_FRAMECHANGED applies the style changes made above, and SWP_SHOWWINDOW shows the dialog
    // without moving or resizing it.
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    return 1;
}

int stream_dialog_refresh(void)
{
    if (dialog_is_open())
        stream_dialog_fill(g_dialog);
    return 1;
}

int stream_dialog_update_selection(void)
{
    if (!dialog_is_open() || g_ui.player == nullptr)
        return 1;
    HWND list = GetDlgItem(g_dialog, STREAM_DIALOG_LIST);
    const int current = player_get_subtitle_track(g_ui.player);
    const int rows = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    // A negative index means no track is chosen, so every row is deselected.
    if (current < 0) {
        for (int row = 0; row < rows; row++)
            set_row_selected(list, row, 0);
    } else {
        // The track index is used as the row index, matching the order in which stream_dialog_fill
        // adds rows.
        set_row_selected(list, current, 1);
    }
    return 1;
}

int stream_dialog_init(HWND dialog)
{
    SetWindowTextA(dialog, ui_text(TEXT_SELECT_SUBTITLE));
    SetDlgItemTextA(dialog, STREAM_DIALOG_CLOSE, ui_text(TEXT_CLOSE));
    HWND list = GetDlgItem(dialog, STREAM_DIALOG_LIST);
    while (SendMessageA(list, LVM_DELETECOLUMN, 0, 0)) {
    }
    RECT client = {};
    GetClientRect(list, &client);
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = client.right - client.left;
    column.pszText = (LPSTR)ui_text(TEXT_SELECT_SUBTITLE);
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, (LPARAM)&column);
    stream_dialog_fill(dialog);
    return 1;
}

int stream_dialog_fill(HWND dialog)
{
    HWND list = GetDlgItem(dialog, STREAM_DIALOG_LIST);
    // Rows are cleared first, so with no Player the list is left empty.
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    if (g_ui.player == nullptr)
        return 1;
    const int count = player_get_subtitle_count(g_ui.player);
    const int current = player_get_subtitle_track(g_ui.player);
    for (int i = 0; i < count; i++) {
        char text[STREAM_TEXT_SIZE];
        stream_item_text(i, player_get_subtitle_language(g_ui.player, i), text, sizeof text);
        listview_append_row(list, 2, -1, text);
        if (i == current)
            set_row_selected(list, i, 1);
    }
    return 1;
}

int stream_dialog_on_notify(const NMHDR* header)
{
    if (header == nullptr || header->code != LVN_ITEMCHANGED)
        return 0;
    const NMLISTVIEW* change = (const NMLISTVIEW*)header;
    // Only a row that has just become selected picks a track; the previous row's deselection is
    // ignored.
    if (!(change->uChanged & LVIF_STATE) || !(change->uNewState & LVIS_SELECTED) || change->iItem < 0)
        return 0;
    if (main_network_waiting())
        return 0; // the Player is the waiting thread's
    player_select_subtitle(g_ui.player, change->iItem);
    subtitle_menu_update_checks();
    return 1;
}

INT_PTR stream_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG:
        stream_dialog_init(dialog);
        // Returning 0 from WM_INITDIALOG tells the dialog manager not to set the default focus.
        return 0;
    case WM_NOTIFY: {
        const NMHDR* header = (const NMHDR*)lparam;
        if (header != nullptr && header->idFrom == STREAM_DIALOG_LIST)
            return stream_dialog_on_notify(header);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == STREAM_DIALOG_CLOSE)
            DestroyWindow(dialog);
        return 0;
    case WM_CLOSE:
        DestroyWindow(dialog);
        return 0;
    case WM_DESTROY:
        // The handle is cleared only when it still names this dialog.
        if (g_dialog == dialog)
            g_dialog = nullptr;
        return 0;
    default:
        return 0;
    }
}

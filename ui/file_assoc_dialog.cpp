#include "ui/file_assoc_dialog.h"

#include "ui/file_assoc_registry.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"
#include "ui/window_helpers.h"

#include <cstring>

int assoc_state_at_open[MEDIA_EXTENSION_COUNT];
int assoc_state_on_ok[MEDIA_EXTENSION_COUNT];

namespace
{

#define STATE_IMAGE_UNCHECKED 1
#define STATE_IMAGE_CHECKED 2

void set_text_if_present(HWND dialog, int id, const char* text)
{
    if (GetDlgItem(dialog, id) != nullptr)
        SetDlgItemTextA(dialog, id, text);
}

void set_row_check(HWND list, int row, int checked)
{
    LVITEMA item = {};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? STATE_IMAGE_CHECKED : STATE_IMAGE_UNCHECKED);
    SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)&item);
}

// Only the checked box counts as checked: a row without a box (image 0) is not a yes.
int row_checked(HWND list, int row)
{
    const UINT state = (UINT)SendMessageA(list, LVM_GETITEMSTATE, (WPARAM)row, LVIS_STATEIMAGEMASK);
    return ((state & LVIS_STATEIMAGEMASK) >> 12) == STATE_IMAGE_CHECKED;
}

} // namespace

int assoc_dialog_show(HWND owner)
{
    assoc_registration_open();
    DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(IDD_FILE_ASSOCIATION), owner, assoc_dialog_proc, 0);
    assoc_registration_release();
    return 1;
}

INT_PTR assoc_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        window_center(dialog);
        assoc_dialog_init(dialog);
        return 0;
    case WM_COMMAND:
        assoc_dialog_on_command(dialog, wparam);
        return 0;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return 0;
    default:
        return 0;
    }
}

int assoc_dialog_init(HWND dialog)
{
    SetWindowTextA(dialog, ui_text(TEXT_FILE_ASSOCIATION));
    set_text_if_present(dialog, IDOK, ui_text(TEXT_OK));
    set_text_if_present(dialog, IDCANCEL, ui_text(TEXT_CANCEL));
    set_text_if_present(dialog, IDC_ASSOC_SELECT_ALL, ui_text(TEXT_SELECT_ALL));
    set_text_if_present(dialog, IDC_ASSOC_CLEAR_ALL, ui_text(TEXT_CLEAR_ALL));
    memset(assoc_state_at_open, 0, sizeof assoc_state_at_open);
    memset(assoc_state_on_ok, 0, sizeof assoc_state_on_ok);

    HWND list = GetDlgItem(dialog, IDC_ASSOC_LIST);
    if (list == nullptr)
        return 0;
    const LRESULT ex_style = SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 (LPARAM)(ex_style | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT));
    for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++) {
        listview_append_row(list, 2, -1, MediaExtensionTable[i]);
        const int ours = assoc_is_ours(ASSOC_APP_NAME, MediaExtensionTable[i]);
        assoc_state_at_open[i] = ours;
        assoc_state_on_ok[i] = ours;
        set_row_check(list, i, ours);
    }
    return 1;
}

int assoc_dialog_on_command(HWND dialog, WPARAM wparam)
{
    switch (LOWORD(wparam)) {
    case IDOK:
        assoc_dialog_apply(dialog);
        EndDialog(dialog, 1);
        break;
    case IDCANCEL:
        EndDialog(dialog, 0);
        break;
    case IDC_ASSOC_SELECT_ALL:
        assoc_dialog_set_all_checks(dialog, 1);
        break;
    case IDC_ASSOC_CLEAR_ALL:
        assoc_dialog_set_all_checks(dialog, 0);
        break;
    default:
        break;
    }
    return 1;
}

int assoc_dialog_set_all_checks(HWND dialog, int checked)
{
    HWND list = GetDlgItem(dialog, IDC_ASSOC_LIST);
    if (list == nullptr)
        return 1;
    for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++)
        set_row_check(list, i, checked);
    return 1;
}

int assoc_dialog_apply(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_ASSOC_LIST);
    if (list == nullptr)
        return 0;
    // Row i stands for extension i only while the list holds exactly the rows it was filled
    // with; otherwise a box could associate an extension the user never saw.
    if (SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) != MEDIA_EXTENSION_COUNT)
        return 0;
    int changed = 0;
    for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++) {
        assoc_state_on_ok[i] = row_checked(list, i);
        changed += assoc_state_on_ok[i] != assoc_state_at_open[i];
    }
    int saved = 1;
    if (changed > 0) {
        // One apply: the store is written once for all the rows, and no other player's apply
        // runs in between.
        int refused[MEDIA_EXTENSION_COUNT] = {};
        if (assoc_apply_begin()) {
            for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++)
                if (assoc_state_on_ok[i] != assoc_state_at_open[i])
                    refused[i] =
                        !assoc_set_extension(ASSOC_APP_NAME, ASSOC_APP_DESCRIPTION, MediaExtensionTable[i],
                                             ASSOC_ICON_INDEX, assoc_state_on_ok[i]);
        }
        saved = assoc_apply_end();
        // What stands now is what counts: through the registry, every changed row must read
        // as the user left it (an extension another program took meanwhile reads as not ours,
        // as asked). The association object's own answers are not looked at.
        const int through_registry = assoc_registration_object() == nullptr;
        for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++) {
            if (assoc_state_on_ok[i] == assoc_state_at_open[i])
                continue;
            if (through_registry
                    ? assoc_is_ours(ASSOC_APP_NAME, MediaExtensionTable[i]) != assoc_state_on_ok[i]
                    : refused[i])
                saved = 0;
        }
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    if (!saved)
        MessageBoxA(dialog, ui_text(TEXT_ASSOC_NOT_SAVED), ui_text(TEXT_ERROR), MB_OK | MB_ICONERROR);
    return saved;
}

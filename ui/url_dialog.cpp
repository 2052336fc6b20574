/*
 * Runs a modal dialog that reads one line of text into the shared url_text buffer and copies it to
 * the caller. url_dialog_show clears the shared state and runs url_dialog_proc through
 * DialogBoxParamA. On WM_INITDIALOG the proc centres the dialog and localizes its buttons; on OK,
 * url_dialog_on_command notes whether the field overflowed url_text, then copies it.
 * url_dialog_ask reads that flag after show returns, so it must run after show and before the
 * dialog opens again.
 */
#include "ui/url_dialog.h"

#include "ui/ui_state.h"
#include "ui/ui_strings.h"
#include "ui/window_helpers.h"

#include <cstring>

char url_text[URL_TEXT_SIZE];
// 1 when the confirmed field held more than url_text takes.
static int url_text_cut = 0;

int url_dialog_init_texts(HWND dialog)
{
    if (GetDlgItem(dialog, IDOK) != nullptr)
        SetDlgItemTextA(dialog, IDOK, ui_text(TEXT_OK));
    if (GetDlgItem(dialog, IDCANCEL) != nullptr)
        SetDlgItemTextA(dialog, IDCANCEL, ui_text(TEXT_CANCEL));
    return 1;
}

int url_dialog_on_command(HWND dialog, WPARAM wparam)
{
    switch (LOWORD(wparam)) {
    case IDOK:
        // The length is read before the copy: 1024 or more characters cannot fit with the
        // terminator, e.g. 1500 typed gives 1.
        url_text_cut = GetWindowTextLengthA(GetDlgItem(dialog, URL_DIALOG_EDIT)) >= URL_TEXT_SIZE ? 1 : 0;
        GetWindowTextA(GetDlgItem(dialog, URL_DIALOG_EDIT), url_text, URL_TEXT_SIZE);
        url_text[URL_TEXT_SIZE - 1] = 0;
        EndDialog(dialog, 1);
        break;
    case IDCANCEL:
        EndDialog(dialog, 0);
        break;
    default:
        break;
    }
    return 1;
}

INT_PTR url_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        window_center(dialog);
        url_dialog_init_texts(dialog);
        return 0;
    case WM_COMMAND:
        url_dialog_on_command(dialog, wparam);
        return 0;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return 0;
    default:
        return 0;
    }
}

int url_dialog_show(HWND owner, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    // Emptied before the dialog runs, so every path that returns 0 leaves buffer empty.
    buffer[0] = 0;
    url_text[0] = 0;
    url_text_cut = 0;
    const INT_PTR result =
        DialogBoxParamA(g_ui.instance, MAKEINTRESOURCEA(URL_DIALOG_ID), owner, url_dialog_proc, 0);
    // DialogBoxParamA gives -1 when the dialog cannot be made and 0 on cancel or close; only OK
    // ends with 1.
    if (result != 1)
        return 0;
    copy_bounded(buffer, url_text, size);
    return 1;
}

int url_dialog_ask(HWND owner, char* buffer, size_t size)
{
    const int confirmed = url_dialog_show(owner, buffer, size);
    if (confirmed != 1)
        return confirmed;
    // copy_bounded has already cut the text, so a long one is emptied here. For example, size 256
    // and 300 characters typed gives strlen 300 ≥ 256, so -1.
    if (url_text_cut || strlen(url_text) >= size) {
        buffer[0] = 0;
        return -1;
    }
    return 1;
}

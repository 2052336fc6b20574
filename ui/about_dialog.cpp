/*
 * Fills and runs the About box. On creation it centres the box, localizes the caption, notice and
 * buttons, and writes the web and mail addresses onto the two link labels. A click on a label
 * arrives as WM_NOTIFY and opens the stored address through the shell. OK, Cancel or the close box
 * ends the modal loop.
 */
#include "ui/about_dialog.h"

#include "ui/custom_controls.h"
#include "ui/settings.h"
#include "ui/ui_state.h"
#include "ui/ui_strings.h"
#include "ui/window_helpers.h"

#include <cstring>

static void set_text_if_present(HWND dialog, int id, const char* text)
{
    // A control missing from the template is skipped, so the box still initializes without it.
    if (GetDlgItem(dialog, id) != nullptr)
        SetDlgItemTextA(dialog, id, text);
}

int about_init_texts(HWND dialog)
{
    SetWindowTextA(dialog, ui_text(TEXT_ABOUT));
    set_text_if_present(dialog, ABOUT_NOTICE, ui_text(TEXT_NOTICE));
    set_text_if_present(dialog, IDOK, ui_text(TEXT_OK));
    set_text_if_present(dialog, IDCANCEL, ui_text(TEXT_CANCEL));
    // The labels show the addresses they open; the mail label without its scheme.
    const char* mail = settings_mail_link();
    // "mailto:" is 7 characters. Only the label loses it; about_on_link still opens the full link
    // with its scheme.
    if (strncmp(mail, "mailto:", 7) == 0)
        mail += 7;
    set_text_if_present(dialog, ABOUT_WEB_LINK, settings_web_page());
    set_text_if_present(dialog, ABOUT_MAIL_LINK, mail);
    return 1;
}

int about_on_link(const NMHDR* notification)
{
    if (notification == nullptr)
        return 1;
    if (notification->code != NM_CLICK && notification->code != NM_RETURN)
        return 1;
    // Only the two labels send a link record; anything else may send a bare header, so the
    // sender is checked before the record is read.
    const UINT_PTR sender = notification->idFrom;
    if (sender != ABOUT_WEB_LINK && sender != ABOUT_MAIL_LINK)
        return 1;
    const NMLINK* link = (const NMLINK*)notification;
    // Only link index 0 opens. The link label's own notification is zero-filled, so a click on it
    // carries index 0.
    if (link->item.iLink != 0)
        return 1;
    const char* target = sender == ABOUT_WEB_LINK ? settings_web_page() : settings_mail_link();
    ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOW);
    return 1;
}

INT_PTR about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG:
        window_center(dialog);
        about_init_texts(dialog);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK)
            EndDialog(dialog, 1);
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, 0);
        return 0;
    case WM_NOTIFY:
        about_on_link((const NMHDR*)lparam);
        return 0;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return 0;
    default:
        return 0;
    }
}

int about_dialog_show(HWND owner)
{
    // The modal result is discarded; the caller gets 1 however the box ended.
    DialogBoxParamW(g_ui.instance, MAKEINTRESOURCEW(ABOUT_DIALOG_ID), owner, about_dialog_proc, 0);
    return 1;
}

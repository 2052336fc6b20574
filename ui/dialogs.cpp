/*
 * Gives the About, Open URL and media information dialogs their smallest forms: a message box with
 * the product line, notice and two addresses, a cancelled answer, and nothing.
 */
#include "ui/dialogs.h"

#include "ui/settings.h"
#include "ui/ui_strings.h"

#include <cstdio>

int about_dialog_show(HWND owner)
{
    // snprintf cuts a longer text at 1023 characters, always terminated.
    char text[1024];
    snprintf(text, sizeof text, "%s\r\n%s\r\n%s\r\n%s", PRODUCT_LINE, ui_text(TEXT_NOTICE),
             settings_web_page(), settings_mail_link());
    MessageBoxA(owner, text, ui_text(TEXT_ABOUT), MB_OK);
    return 1;
}

int url_dialog_show(HWND, char* buffer, size_t size)
{
    // Empties the buffer so that a caller reading it after the 0 finds no text.
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    return 0;
}

int media_info_dialog_show(HWND)
{
    return 1;
}

// The dialog templates: Open URL (110), About (115), media information (140) and the subtitle
// list (141). Texts are English; the window code relabels what it localizes when a dialog opens.
#include "resources/resource_tables.h"

#include "ui/about_dialog.h"
#include "ui/custom_controls.h"
#include "ui/media_info_dialog.h"
#include "ui/stream_dialog.h"
#include "ui/url_dialog.h"

// Popup, caption, system menu, modal frame, font set with the shell font.
#define DIALOG_STYLE 0x80C800C8
#define DEFAULT_BUTTON 0x50010001 // child, visible, tab stop, default push button
#define PUSH_BUTTON 0x50010000
#define LEFT_STATIC 0x50000000
#define GROUP_STATIC 0x50020000
#define URL_EDIT 0x50810080      // child, visible, border, tab stop, automatic horizontal scrolling
#define LINK_LABEL 0x50010000    // child, visible, tab stop
#define SUBTITLE_LIST 0x50810805 // child, visible, border, tab stop, align left, single selection, report

static const DialogItemTemplate url_items[] = {
    {WC_BUTTONA, "OK", IDOK, 139, 80, 50, 14, DEFAULT_BUTTON, 0},
    {WC_BUTTONA, "Cancel", IDCANCEL, 189, 80, 50, 14, PUSH_BUTTON, 0},
    {WC_STATICA, "URL:", -1, 19, 23, 21, 8, LEFT_STATIC, 0},
    {WC_EDITA, "", URL_DIALOG_EDIT, 45, 21, 305, 13, URL_EDIT, 0},
};
static const DialogTemplate url_dialog = {
    DIALOG_STYLE, 0, 0, 0, 378, 101, "Open URL", "MS Shell Dlg", 8, url_items, 4,
};

// The interface face is wider than the one these boxes were laid out for: "Email:" and the mail
// address get the room they need (the address up to the box's right margin).
#define ABOUT_EMAIL_WIDTH 25
#define ABOUT_MAIL_WIDTH 176
static const DialogItemTemplate about_items[] = {
    {WC_BUTTONA, "OK", IDOK, 83, 126, 50, 14, DEFAULT_BUTTON, 0},
    {WC_STATICA, PRODUCT_LINE, -1, 7, 7, 118, 8, LEFT_STATIC, 0},
    {WC_STATICA, "A small video player.", ABOUT_NOTICE, 7, 25, 181, 8, LEFT_STATIC, 0},
    {WC_STATICA, "Email:", -1, 7, 67, ABOUT_EMAIL_WIDTH, 9, LEFT_STATIC, 0},
    {WC_STATICA, "Credit:", -1, 7, 56, 24, 9, LEFT_STATIC, 0},
    {WC_STATICA, "Qv team", -1, 38, 56, 34, 9, LEFT_STATIC, 0},
    {LINK_LABEL_CLASS, "web page", ABOUT_WEB_LINK, 7, 37, 178, 8, LINK_LABEL, 0},
    {LINK_LABEL_CLASS, "mail", ABOUT_MAIL_LINK, 33, 67, ABOUT_MAIL_WIDTH, 8, LINK_LABEL, 0},
};
static const DialogTemplate about_dialog = {
    DIALOG_STYLE, 0, 0, 0, 216, 147, "About", "MS Shell Dlg", 8, about_items, 8,
};

static const DialogItemTemplate media_info_items[] = {
    {WC_BUTTONA, "OK", IDOK, 80, 182, 50, 14, DEFAULT_BUTTON, 0},
    {WC_STATICA, "Media Information", -1, 7, 7, 65, 8, GROUP_STATIC, 0},
    {WC_STATICA, "", MEDIA_INFO_REPORT_ID, 7, 7, 191, 169, GROUP_STATIC, 0},
};
static const DialogTemplate media_info_dialog = {
    DIALOG_STYLE, 0, 0, 0, 205, 203, "Media Information", "MS Shell Dlg", 8, media_info_items, 3,
};

static const DialogItemTemplate stream_items[] = {
    {WC_BUTTONA, "Close", STREAM_DIALOG_CLOSE, 48, 192, 50, 14, DEFAULT_BUTTON, 0},
    {WC_LISTVIEWA, "", STREAM_DIALOG_LIST, 7, 7, 131, 181, SUBTITLE_LIST, 0},
};
static const DialogTemplate stream_dialog = {
    DIALOG_STYLE, 0, 0, 0, 145, 214, "Dialog", "MS Shell Dlg", 8, stream_items, 2,
};

const ResourceDialogTable ResourceDialogs[] = {
    {URL_DIALOG_ID, &url_dialog},
    {ABOUT_DIALOG_ID, &about_dialog},
    {MEDIA_INFO_DIALOG_ID, &media_info_dialog},
    {STREAM_DIALOG_ID, &stream_dialog},
};
const int ResourceDialogCount = (int)(sizeof ResourceDialogs / sizeof ResourceDialogs[0]);

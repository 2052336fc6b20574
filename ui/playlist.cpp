/*
 * Lists the media files of one folder in a list view, keeps the current file's row selected, and
 * turns a newly selected row into an open request for its full path. A path is split into folder
 * and name, the folder is scanned through a "*.*" pattern and filtered by the extension table, and
 * rows are matched back by exact name. playlist_show_folder_of runs these three steps in that
 * order and stores the parts in g_ui.
 */
#include "ui/playlist.h"

#include "ui/ui_state.h"
#include "ui/window_helpers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// The part sizes the splitter is given, terminator included: any part of a path fits.
#define DRIVE_PART 3
#define FOLDER_PART PATH_BUFFER_SIZE
#define NAME_PART PATH_BUFFER_SIZE
#define EXTENSION_PART PATH_BUFFER_SIZE

const char* const MediaExtensionTable[MEDIA_EXTENSION_COUNT] = {
    ".3g2",  ".3gp",  ".3gp2", ".3gpp", ".amv", ".asf",  ".avi",  ".bik", ".d2v",   ".divx", ".dsm",  ".dsa",
    ".dsv",  ".dss",  ".evo",  ".f4v",  ".fli", ".flic", ".flc",  ".flv", ".hdmov", ".ivf",  ".m1v",  ".m2p",
    ".m2t",  ".m2ts", ".m2v",  ".m4v",  ".mkv", ".mov",  ".mp2v", ".mp4", ".mp4v",  ".mpe",  ".mpeg", ".mpg",
    ".mpv2", ".mpv4", ".mts",  ".ogm",  ".ogv", ".pva",  ".ram",  ".rec", ".rm",    ".rmm",  ".rmvb", ".smk",
    ".swf",  ".ts",   ".tp",   ".trp",  ".vob", ".webm", ".wm",   ".wmp", ".wmv",
};

int is_media_extension(const char* extension)
{
    if (extension == nullptr)
        return 0;
    // Linear scan: ".MKV" matches ".mkv", but "mkv" without its dot matches nothing.
    for (const char* entry : MediaExtensionTable) {
        if (strcasecmp(extension, entry) == 0)
            return 1;
    }
    return 0;
}

void path_extension(const char* name, char* out)
{
    out[0] = 0;
    char ext[EXTENSION_PART];
    // Any splitter error, such as a name too long for a part, leaves out empty.
    if (_splitpath_s(name, nullptr, 0, nullptr, 0, nullptr, 0, ext, sizeof ext) == 0)
        copy_bounded(out, ext, 256);
}

void split_folder_and_name(const char* path, char* folder, char* name)
{
    char drive[DRIVE_PART];
    char dir[FOLDER_PART];
    char file[NAME_PART];
    char ext[EXTENSION_PART];
    if (_splitpath_s(path, drive, sizeof drive, dir, sizeof dir, file, sizeof file, ext, sizeof ext) != 0)
        drive[0] = dir[0] = file[0] = ext[0] = 0;
    // The directory part keeps its trailing separator, so "C:\Videos\a.mkv" gives folder
    // "C:\Videos\" and name "a.mkv", ready to take a name or "*.*" after it.
    snprintf(folder, PATH_BUFFER_SIZE, "%s%s", drive, dir);
    snprintf(name, PATH_BUFFER_SIZE, "%s%s", file, ext);
}

int playlist_fill_from_folder(HWND list, const char* folder)
{
    // The four extra bytes fit the "*.*" suffix and its terminator after a folder of
    // PATH_BUFFER_SIZE - 1 characters.
    char pattern[PATH_BUFFER_SIZE + 4];
    snprintf(pattern, sizeof pattern, "%s*.*", folder != nullptr ? folder : "");
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE || search == nullptr) {
        // No stale row may stay: it would name a file of another folder.
        SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
        return 0;
    }
    RECT client = {};
    GetClientRect(list, &client);
    // Deleting column 0 until the call fails removes every column, so a refill never stacks a
    // second title column.
    while (SendMessageA(list, LVM_DELETECOLUMN, 0, 0)) {
    }
    char title[] = PLAYLIST_TITLE;
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = client.right - client.left;
    column.pszText = title;
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, (LPARAM)&column);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    int count = 0;
    // This is a do-while because FindFirstFileA has already filled entry with the first match.
    do {
        if (strcasecmp(entry.cFileName, ".") == 0 || strcasecmp(entry.cFileName, "..") == 0)
            continue;
        char ext[256];
        path_extension(entry.cFileName, ext);
        if (is_media_extension(ext)) {
            listview_append_row(list, 2, -1, entry.cFileName);
            count++;
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return count;
}

static int row_text(HWND list, int row, char* text, int size)
{
    text[0] = 0;
    LVITEMA item = {};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = size;
    SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)&item);
    // Forces a terminator even when the list view filled the whole buffer.
    text[size - 1] = 0;
    return text[0] != 0; // every listed name has at least its extension
}

int playlist_select_name(HWND list, const char* name, int select)
{
    if (name == nullptr)
        return 0;
    const int rows = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < rows; i++) {
        char text[PATH_BUFFER_SIZE];
        if (!row_text(list, i, text, (int)sizeof text))
            continue;
        // Names are compared exactly: on a case-sensitive file system a.mkv and A.mkv are two.
        if (strcmp(text, name) == 0) {
            // Only the selected bit is touched, through stateMask; the row's other state bits are
            // left as they are.
            LVITEMA item = {};
            item.stateMask = LVIS_SELECTED;
            item.state = select ? LVIS_SELECTED : 0;
            SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)i, (LPARAM)&item);
            return 1;
        }
    }
    return 0;
}

int playlist_show_folder_of(const char* path)
{
    // The folder must be stored before the fill, and the list filled before its row can be
    // selected.
    split_folder_and_name(path, g_ui.current_folder, g_ui.current_name);
    playlist_fill_from_folder(g_ui.playlist_window, g_ui.current_folder);
    playlist_select_name(g_ui.playlist_window, g_ui.current_name, 1);
    return 1;
}

int playlist_on_notify(HWND list, const NMHDR* notification, const char* folder)
{
    if (notification == nullptr)
        return 0;
    if (notification->code != (UINT)LVN_ITEMCHANGED)
        return 0;
    const NMLISTVIEW* change = (const NMLISTVIEW*)notification;
    // Only a row that has just become selected counts; the previous row's deselection also arrives
    // here and is ignored.
    if (!(change->uChanged & LVIF_STATE) || !(change->uNewState & LVIS_SELECTED) || change->iItem < 0)
        return 0;
    char text[PATH_BUFFER_SIZE];
    if (!row_text(list, change->iItem, text, (int)sizeof text))
        return 0;
    // Whole, even when longer than a path buffer: the open refuses such a path, never a cut one.
    const std::string path = std::string(folder != nullptr ? folder : "") + text;
    // SendMessage is synchronous, so the string's buffer stays valid while the parent handles the
    // command; the control ID is the low word and the notification code is 0.
    SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), 0), (LPARAM)path.c_str());
    return 1;
}

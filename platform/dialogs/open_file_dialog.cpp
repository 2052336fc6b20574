// The Open dialog: a folder's entries in a list view, a file-name field, OK and Cancel, run by
// the dialog manager's modal loop. The folder is read with the C library; names are UTF-8.
#include "platform/controls/commctrl.h"
#include "platform/dialogs/commdlg.h"
#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/dlgs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Shows a modal Open dialog over the platform's dialog manager and hands the chosen path back
// through the caller's OPENFILENAMEA. GetOpenFileNameA checks the structure, picks the filter and
// the starting folder and lists it before the dialog exists, so WM_INITDIALOG only has to fill the
// controls. While the dialog runs, the list view and on_ok share the OpenDialog record reached
// through DWLP_USER: entries holds the rows in list order, so a row index is also an entries
// index. finish writes the result and ends the dialog with 1; Cancel or an oversized path ends it
// with 0, and last_error, kept per thread, records why for CommDlgExtendedError.
thread_local DWORD last_error = 0;

// Dialog units; the dialog opens centred on its owner (or the screen).
const DialogItemTemplate open_items[] = {
    {WC_STATICA, "Look in:", -1, 7, 8, 50, 10, WS_VISIBLE | SS_LEFTNOWORDWRAP, 0},
    {WC_STATICA, "", stc1, 58, 8, 245, 10, WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_PATHELLIPSIS, 0},
    {WC_LISTVIEWA, "", lst1, 7, 20, 296, 150,
     WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
         LVS_NOCOLUMNHEADER,
     0},
    {WC_STATICA, "File name:", stc3, 7, 178, 50, 10, WS_VISIBLE | SS_LEFTNOWORDWRAP, 0},
    {WC_EDITA, "", edt1, 58, 176, 245, 12, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
    {WC_STATICA, "Files of type:", -1, 7, 194, 50, 10, WS_VISIBLE | SS_LEFTNOWORDWRAP, 0},
    {WC_STATICA, "", stc2, 58, 194, 245, 10, WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS,
     0},
    {WC_BUTTONA, "&Open", IDOK, 199, 208, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {WC_BUTTONA, "Cancel", IDCANCEL, 253, 208, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0},
};
const DialogTemplate open_template = {
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
    0,
    0,
    0,
    310,
    228,
    "Open",
    "MS Shell Dlg",
    8,
    open_items,
    (int)(sizeof open_items / sizeof open_items[0]),
};

// One listed row; folder is 1 for folders (and ".."), 0 for files that passed the filter.
struct Entry {
    std::string name;
    int folder;
};

struct OpenDialog {
    OPENFILENAMEA* ofn;
    // Every path built for the dialog starts from this folder through join.
    std::string folder; // absolute, without a trailing '/' (except the root)
    std::vector<std::string> patterns;
    std::string filter_text;
    std::vector<Entry> entries;
    // Left 0 on Cancel, so CommDlgExtendedError reports 0 then.
    DWORD error;
    DWORD needed; // FNERR_BUFFERTOOSMALL: the size the path needs
};

OpenDialog* open_dialog(HWND dialog)
{
    // Null until WM_INITDIALOG stores the record, so handlers for earlier messages must check.
    return (OpenDialog*)GetWindowLongPtrA(dialog, DWLP_USER);
}

// '/'-joined and with "." and ".." worked out, without touching the disk.
std::string normalize(const std::string& path)
{
    // Splits at '/', drops empty parts and ".", and lets ".." remove the previous part but never
    // climb above the root; the result always starts with '/'. Example: "/a/./b//../c/" gives
    // parts {a, c} and "/a/c"; "/.." gives "/".
    std::vector<std::string> parts;
    size_t i = 0;
    // "<=" makes the text after the last '/' a part too; an empty path runs once with an empty
    // part.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string join(const std::string& folder, const std::string& name)
{
    // An absolute name replaces the folder instead of being appended to it.
    if (!name.empty() && name[0] == '/')
        return normalize(name);
    return normalize(folder + "/" + name);
}

int is_folder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The folder as the system resolves it (links followed), or the lexical form when it cannot.
std::string resolve_folder(const std::string& path)
{
    // With a null buffer realpath allocates the result, which is freed after copying.
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return normalize(path);
    std::string out = real;
    free(real);
    return out;
}

int matches(const OpenDialog* od, const std::string& name)
{
    // With no patterns (no filter given) every file shows.
    if (od->patterns.empty())
        return 1;
    for (const std::string& p : od->patterns) {
        // "*.*" means every file, dot or not, as on the platform.
        if (p == "*.*" || p == "*")
            return 1;
        // FNM_CASEFOLD ignores case; FNM_PERIOD makes a leading dot match only a literal dot, so
        // "*.txt" does not pick up ".notes.txt".
        if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0)
            return 1;
    }
    return 0;
}

// The filter pair in use: its patterns (split at ';', blanks trimmed) and its name.
void choose_filter(OpenDialog* od)
{
    const OPENFILENAMEA* ofn = od->ofn;
    od->patterns.clear();
    od->filter_text = "All Files";
    if (!ofn->lpstrFilter || !ofn->lpstrFilter[0])
        return;
    std::vector<std::pair<std::string, std::string>> pairs;
    // lpstrFilter is a run of name and pattern strings, each ended by a zero byte, with an extra
    // zero byte at the end; a name with no pattern after it stops the scan.
    const char* p = ofn->lpstrFilter;
    while (*p) {
        std::string name = p;
        p += name.size() + 1;
        if (!*p)
            break;
        std::string pattern = p;
        p += pattern.size() + 1;
        pairs.emplace_back(name, pattern);
    }
    if (pairs.empty())
        return;
    // nFilterIndex counts from 1; an out-of-range value falls back to the first pair and is
    // written back to the caller.
    DWORD index = ofn->nFilterIndex;
    if (index < 1 || index > pairs.size())
        index = 1;
    od->ofn->nFilterIndex = index;
    od->filter_text = pairs[index - 1].first;
    const std::string& list = pairs[index - 1].second;
    // Example: the pattern string "*.png; *.jpg;" gives {"*.png", "*.jpg"}; the empty piece after
    // the last ';' is dropped.
    size_t i = 0;
    while (i <= list.size()) {
        size_t j = list.find(';', i);
        if (j == std::string::npos)
            j = list.size();
        std::string one = list.substr(i, j - i);
        // A piece of blanks only is emptied entirely here, and the next erase starts at 0, so it
        // is skipped below.
        one.erase(0, one.find_first_not_of(' '));
        one.erase(one.find_last_not_of(' ') + 1);
        if (!one.empty())
            od->patterns.push_back(one);
        i = j + 1;
    }
}

void list_entries(OpenDialog* od)
{
    od->entries.clear();
    // ".." always comes first except at the root, where there is nothing above.
    if (od->folder != "/")
        od->entries.push_back(Entry{"..", 1});
    std::vector<Entry> folders, files;
    // A folder that cannot be opened lists only "..".
    if (DIR* d = opendir(od->folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            if (name[0] == '.' && !(od->ofn->Flags & OFN_FORCESHOWHIDDEN))
                continue;
            // Folders are listed whatever the filter; only plain files must match it.
            if (is_folder(join(od->folder, name)))
                folders.push_back(Entry{name, 1});
            else if (matches(od, name))
                files.push_back(Entry{name, 0});
        }
        closedir(d);
    }
    auto by_name = [](const Entry& a, const Entry& b) {
        int c = strcasecmp(a.name.c_str(), b.name.c_str());
        // Case is ignored first; names equal but for case are then ordered bytewise, so "Readme"
        // comes before "readme" every time.
        return c != 0 ? c < 0 : a.name < b.name;
    };
    std::sort(folders.begin(), folders.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    // Folders before files, which keeps row i equal to entries[i].
    od->entries.insert(od->entries.end(), folders.begin(), folders.end());
    od->entries.insert(od->entries.end(), files.begin(), files.end());
}

void fill_list(HWND dialog, OpenDialog* od)
{
    HWND list = GetDlgItem(dialog, lst1);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < od->entries.size(); i++) {
        // Folders end in '/', so they read as folders without pictures.
        std::string label =
            od->entries[i].name + (od->entries[i].folder && od->entries[i].name != ".." ? "/" : "");
        LVITEMA item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = (int)i;
        item.pszText = label.data();
        // lParam carries the entries index as well as the row position.
        item.lParam = (LPARAM)i;
        SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    }
    SetDlgItemTextA(dialog, stc1, od->folder.c_str());
}

void enter_folder(HWND dialog, OpenDialog* od, const std::string& path)
{
    od->folder = resolve_folder(path);
    list_entries(od);
    fill_list(dialog, od);
}

int selected_entry(HWND dialog)
{
    // Searching from -1 gives the first selected row, or -1 when none is selected.
    return (int)SendDlgItemMessageA(dialog, lst1, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
}

void say(HWND dialog, const std::string& path, const char* what)
{
    char caption[256] = {0};
    // The warning box takes the dialog's own title, so a caller's lpstrTitle shows there too.
    GetWindowTextA(dialog, caption, sizeof caption);
    std::string text = path + "\n" + what;
    MessageBoxA(dialog, text.c_str(), caption, MB_OK | MB_ICONWARNING);
}

// The chosen path goes back to the caller, or the call fails when it does not fit.
void finish(HWND dialog, OpenDialog* od, const std::string& path)
{
    OPENFILENAMEA* ofn = od->ofn;
    // nMaxFile counts the terminator: "/home/u/a.txt" has 13 characters and needs 14.
    if (path.size() + 1 > ofn->nMaxFile) {
        od->error = FNERR_BUFFERTOOSMALL;
        od->needed = (DWORD)path.size() + 1;
        EndDialog(dialog, 0);
        return;
    }
    memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.rfind('/');
    size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // Offsets are WORDs, so they are capped at 0xFFFF.
    ofn->nFileOffset = (WORD)std::min<size_t>(name_at, 0xFFFF);
    // The extension counts only when a dot lies inside the name after its first character:
    // "/x/a.tar.gz" gives the offset of "gz", while "/x/.bashrc" and "/x.d/file" give 0.
    ofn->nFileExtension =
        dot != std::string::npos && dot > name_at ? (WORD)std::min<size_t>(dot + 1, 0xFFFF) : 0;
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        // The title is the name part, cut to fit nMaxFileTitle with its terminator.
        size_t n = std::min<size_t>(path.size() - name_at, ofn->nMaxFileTitle - 1);
        memcpy(ofn->lpstrFileTitle, path.c_str() + name_at, n);
        ofn->lpstrFileTitle[n] = 0;
    }
    EndDialog(dialog, 1);
}

// OK, Enter, or a double click on a file: enter a folder, take a filter, or choose a file.
void on_ok(HWND dialog, OpenDialog* od)
{
    int sel = selected_entry(dialog);
    const Entry* selected =
        sel >= 0 && (size_t)sel < od->entries.size() ? &od->entries[(size_t)sel] : nullptr;
    // Enter on a highlighted folder opens it, but only while the list has the focus; from the name
    // field or the button the typed text wins.
    if (selected && selected->folder && GetFocus() == GetDlgItem(dialog, lst1)) {
        enter_folder(dialog, od, join(od->folder, selected->name));
        return;
    }
    char typed[4096] = {0};
    GetDlgItemTextA(dialog, edt1, typed, sizeof typed);
    std::string name = typed;
    // With nothing typed, OK opens a selected folder; a selected file has already put its name in
    // the field.
    if (name.empty()) {
        if (selected && selected->folder)
            enter_folder(dialog, od, join(od->folder, selected->name));
        return;
    }
    // "~" and "~/..." become the home folder only when HOME is an absolute path; otherwise the
    // text is kept as typed.
    if (name == "~" || name.rfind("~/", 0) == 0) {
        const char* home = getenv("HOME");
        if (home && home[0] == '/')
            name = std::string(home) + name.substr(1);
    }
    // A pattern typed alone becomes the filter.
    if (name.find('/') == std::string::npos && name.find_first_of("*?") != std::string::npos) {
        od->patterns = {name};
        od->filter_text = name;
        SetDlgItemTextA(dialog, stc2, name.c_str());
        list_entries(od);
        fill_list(dialog, od);
        SetDlgItemTextA(dialog, edt1, "");
        return;
    }
    std::string path = join(od->folder, name);
    if (is_folder(path)) {
        enter_folder(dialog, od, path);
        SetDlgItemTextA(dialog, edt1, "");
        return;
    }
    DWORD flags = od->ofn->Flags;
    if (!exists(path)) {
        // A missing file is refused only with OFN_FILEMUSTEXIST; otherwise a new name is allowed.
        if (flags & OFN_FILEMUSTEXIST) {
            say(dialog, name, "File not found.\nCheck the file name and try again.");
            return;
        }
        // join always gives an absolute path, so a '/' is found; max(…, 1) keeps the root:
        // "/new.txt" gives the parent "/", "/a/new.txt" gives "/a".
        std::string parent = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
        if ((flags & OFN_PATHMUSTEXIST) && !is_folder(parent)) {
            say(dialog, name, "Path does not exist.\nCheck the path and try again.");
            return;
        }
    }
    finish(dialog, od, path);
}

void on_notify(HWND dialog, OpenDialog* od, const NMHDR* hdr)
{
    if (!hdr || hdr->idFrom != (UINT_PTR)lst1)
        return;
    if (hdr->code == LVN_ITEMCHANGED) {
        const NMLISTVIEW* nm = (const NMLISTVIEW*)hdr;
        // Only a row that has just become selected counts, and only a file row fills the name
        // field; choosing a folder leaves the typed name alone.
        if ((nm->uChanged & LVIF_STATE) && (nm->uNewState & LVIS_SELECTED) &&
            !(nm->uOldState & LVIS_SELECTED) && nm->iItem >= 0 && (size_t)nm->iItem < od->entries.size() &&
            !od->entries[(size_t)nm->iItem].folder)
            SetDlgItemTextA(dialog, edt1, od->entries[(size_t)nm->iItem].name.c_str());
        return;
    }
    if (hdr->code == NM_DBLCLK) {
        const NMITEMACTIVATE* nm = (const NMITEMACTIVATE*)hdr;
        if (nm->iItem < 0 || (size_t)nm->iItem >= od->entries.size())
            return;
        Entry e = od->entries[(size_t)nm->iItem];
        if (e.folder) {
            enter_folder(dialog, od, join(od->folder, e.name));
            return;
        }
        // A double-clicked file goes through on_ok like a typed name, so the existence checks and
        // finish apply to it.
        SetDlgItemTextA(dialog, edt1, e.name.c_str());
        on_ok(dialog, od);
    }
}

INT_PTR open_dialog_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam)
{
    OpenDialog* od = open_dialog(dialog);
    switch (msg) {
    case WM_INITDIALOG: {
        // lparam is the OpenDialog passed to DialogBoxIndirectParamA; it is stored before anything
        // else can look it up.
        od = (OpenDialog*)lparam;
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
        if (od->ofn->lpstrTitle)
            SetWindowTextA(dialog, od->ofn->lpstrTitle);
        HWND list = GetDlgItem(dialog, lst1);
        RECT r;
        GetClientRect(list, &r);
        LVCOLUMNA col = {};
        col.mask = LVCF_WIDTH | LVCF_FMT;
        col.fmt = LVCFMT_LEFT;
        // One header-less column as wide as the list fills each row.
        col.cx = r.right;
        SendMessageA(list, LVM_INSERTCOLUMNA, 0, (LPARAM)&col);
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        SetDlgItemTextA(dialog, stc2, od->filter_text.c_str());
        fill_list(dialog, od);
        // The initial name, if the caller gave one.
        const OPENFILENAMEA* ofn = od->ofn;
        // strnlen stops at nMaxFile, so a buffer without a terminator is not read past its end.
        std::string initial(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
        size_t slash = initial.rfind('/');
        // Only the name part is shown; its folder already chose where the dialog opens.
        SetDlgItemTextA(dialog, edt1, initial.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
        dialog_set_focus(dialog, GetDlgItem(dialog, edt1));
        // FALSE because the focus was set just above.
        return FALSE;
    }
    case WM_COMMAND:
        if (!od)
            return FALSE;
        if (LOWORD(wparam) == IDOK) {
            on_ok(dialog, od);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY:
        if (od)
            on_notify(dialog, od, (const NMHDR*)lparam);
        return FALSE;
    }
    return FALSE;
}

// The folder the dialog opens in: the caller's, the initial path's, or the working directory.
std::string starting_folder(const OPENFILENAMEA* ofn)
{
    // An initial folder is used only when it names an existing folder; otherwise the next choice
    // is tried.
    if (ofn->lpstrInitialDir && ofn->lpstrInitialDir[0] && is_folder(ofn->lpstrInitialDir))
        return resolve_folder(ofn->lpstrInitialDir);
    std::string initial(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    size_t slash = initial.rfind('/');
    if (slash != std::string::npos) {
        // The part up to and including the last '/': "/tmp/x.txt" gives "/tmp/".
        std::string dir = initial.substr(0, slash + 1);
        if (is_folder(dir))
            return resolve_folder(dir);
    }
    std::vector<char> cwd(PATH_MAX + 1);
    if (getcwd(cwd.data(), cwd.size()))
        return resolve_folder(cwd.data());
    // The root is the last resort when the working directory cannot be read.
    return "/";
}

} // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn)
{
    // Cleared first, so each call reports only its own failure.
    last_error = 0;
    if (!ofn) {
        last_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    // Both the full structure and the older, shorter size are accepted.
    if (ofn->lStructSize != sizeof(OPENFILENAMEA) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400A) {
        last_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        last_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    if (ofn->hwndOwner && !IsWindow(ofn->hwndOwner)) {
        last_error = CDERR_DIALOGFAILURE;
        return FALSE;
    }
    OpenDialog od = {};
    od.ofn = ofn;
    choose_filter(&od);
    od.folder = starting_folder(ofn);
    // Listed before the dialog starts, so WM_INITDIALOG only copies entries into the list view.
    list_entries(&od);
    INT_PTR r = DialogBoxIndirectParamA(ofn->hInstance, &open_template, ofn->hwndOwner, open_dialog_proc,
                                        (LPARAM)&od);
    // 1 comes only from finish; a negative result means the dialog itself failed, and 0 is Cancel
    // or a path too long.
    if (r == 1)
        return TRUE;
    if (r < 0)
        od.error = CDERR_DIALOGFAILURE;
    if (od.error == FNERR_BUFFERTOOSMALL && ofn->nMaxFile >= 3) {
        // As published: the size needed in the first two bytes (and, here, a terminator after them).
        WORD needed = (WORD)std::min<DWORD>(od.needed, 0xFFFF);
        memcpy(ofn->lpstrFile, &needed, sizeof needed);
        // A third byte is written, which is why at least three bytes are required.
        ofn->lpstrFile[2] = 0;
    }
    last_error = od.error;
    return FALSE;
}

DWORD CommDlgExtendedError(void)
{
    // The code stored by the last GetOpenFileNameA call on this thread; 0 after success or Cancel.
    return last_error;
}

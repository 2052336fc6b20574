// Stand-ins for the layer services whose headers are not in the tree yet (see
// layer_services.h). Menus, controls and dialogs fail quietly; the path splitter, the folder
// search and the locale behave as published, so that the playlist and the language choice
// work before the shell's own versions arrive.
#include "ui/layer_services.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#ifdef QV_PENDING_RESOURCES
// Resource registration keeps nothing and returns 0.
int resource_strings_add(const ResourceString*, int)
{
    return 0;
}
int resource_menu_add(int, const ResourceMenuItem*, int)
{
    return 0;
}
// Leaves an empty, terminated text in any non-empty buffer and returns 0 characters, so a caller
// printing the buffer prints nothing.
int LoadStringA(HINSTANCE, UINT, LPSTR buffer, int size)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    return 0;
}
HMENU LoadMenuA(HINSTANCE, LPCSTR)
{
    return nullptr;
}
#endif

#ifdef QV_PENDING_MENUS
// Each menu call here does nothing and answers as a failed call does: null handles, FALSE, a count
// and state of -1, and empty texts.
HMENU CreatePopupMenu(void)
{
    return nullptr;
}
BOOL AppendMenuA(HMENU, UINT, UINT_PTR, LPCSTR)
{
    return FALSE;
}
BOOL InsertMenuA(HMENU, UINT, UINT, UINT_PTR, LPCSTR)
{
    return FALSE;
}
BOOL DeleteMenu(HMENU, UINT, UINT)
{
    return FALSE;
}
HMENU GetSubMenu(HMENU, int)
{
    return nullptr;
}
int GetMenuItemCount(HMENU)
{
    return -1;
}
UINT GetMenuState(HMENU, UINT, UINT)
{
    return (UINT)-1;
}
int GetMenuStringA(HMENU, UINT, LPSTR buffer, int size, UINT)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    return 0;
}
BOOL SetMenuItemInfoA(HMENU, UINT, BOOL, const MENUITEMINFOA*)
{
    return FALSE;
}
BOOL SetMenu(HWND, HMENU)
{
    return FALSE;
}
HMENU GetMenu(HWND)
{
    return nullptr;
}
BOOL DrawMenuBar(HWND)
{
    return FALSE;
}
BOOL TrackPopupMenu(HMENU, UINT, int, int, int, HWND, const RECT*)
{
    return FALSE;
}
#endif

#ifdef QV_PENDING_CONTROLS
// Reports success without doing anything, so a start-up that checks it goes on.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*)
{
    return TRUE;
}
#endif

#ifdef QV_PENDING_DIALOGS
// Shows nothing and answers IDOK, so a caller that branches on the answer takes the OK path.
int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT)
{
    return IDOK;
}
#endif

#ifdef QV_PENDING_COMMDLG
// FALSE, as for a cancelled dialog, so no file is ever chosen.
BOOL GetOpenFileNameA(OPENFILENAMEA*)
{
    return FALSE;
}
#endif

#ifdef QV_PENDING_SHELLAPI
void DragAcceptFiles(HWND, BOOL) {}
// No dropped files: each query gives an empty name and a length of 0.
UINT DragQueryFileA(HDROP, UINT, LPSTR buffer, UINT size)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    return 0;
}
void DragFinish(HDROP) {}
HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT)
{
    return nullptr;
}
#endif

#ifdef QV_PENDING_FILES
namespace
{
// Copies length bytes of from into out and terminates them. A null out is a part the caller didn't
// ask for, and counts as done. A part that cannot fit with its terminator fails without writing;
// for example, length 4 into size 4 fails.
int put_part(char* out, size_t size, const char* from, size_t length)
{
    if (out == nullptr)
        return 1;
    if (length + 1 > size)
        return 0;
    memcpy(out, from, length);
    out[length] = 0;
    return 1;
}

// The state behind a find handle: the open directory stream, owned by the handle until FindClose.
struct FolderSearch {
    DIR* dir;
};
} // namespace

int _splitpath_s(const char* path, char* drive, size_t drive_size, char* dir, size_t dir_size, char* name,
                 size_t name_size, char* ext, size_t ext_size)
{
    auto clear = [&] {
        if (drive != nullptr && drive_size > 0)
            drive[0] = 0;
        if (dir != nullptr && dir_size > 0)
            dir[0] = 0;
        if (name != nullptr && name_size > 0)
            name[0] = 0;
        if (ext != nullptr && ext_size > 0)
            ext[0] = 0;
    };
    // Every requested part starts empty, so the early error return leaves no stale text.
    clear();
    // A null path returns 22.
    if (path == nullptr)
        return 22;
    // Only '/' separates folders. The name starts after the last one, or at the start of path when
    // there is none.
    const char* slash = strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    // The extension starts at the name's last dot, so "x.tar.gz" gives name "x.tar" and extension
    // ".gz". With no dot, the extension is empty.
    const char* dot = strrchr(base, '.');
    if (dot == nullptr)
        dot = base + strlen(base);
    // The drive is always empty; the folder keeps its trailing slash and the extension keeps its
    // dot. For example, "/a/b.mkv" gives "/a/", "b" and ".mkv". If any requested part doesn't fit,
    // all parts are cleared again and 34 is returned.
    if (!put_part(drive, drive_size, path, 0) || !put_part(dir, dir_size, path, (size_t)(base - path)) ||
        !put_part(name, name_size, base, (size_t)(dot - base)) ||
        !put_part(ext, ext_size, dot, strlen(dot))) {
        clear();
        return 34;
    }
    return 0;
}

// Serves only patterns ending in "*.*". The text before it names the folder, and an empty text
// means the current one. Every entry readdir yields is reported, unfiltered. The first entry is
// read here, so an empty or unreadable folder gives INVALID_HANDLE_VALUE and the search is freed.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data)
{
    if (pattern == nullptr || data == nullptr)
        return INVALID_HANDLE_VALUE;
    size_t length = strlen(pattern);
    if (length < 3 || strcmp(pattern + length - 3, "*.*") != 0)
        return INVALID_HANDLE_VALUE;
    // The folder text must fit in 1024 bytes with its terminator, or the search fails.
    char folder[1024];
    if (length - 3 >= sizeof folder)
        return INVALID_HANDLE_VALUE;
    memcpy(folder, pattern, length - 3);
    folder[length - 3] = 0;
    DIR* dir = opendir(folder[0] != 0 ? folder : ".");
    if (dir == nullptr)
        return INVALID_HANDLE_VALUE;
    FolderSearch* search = new FolderSearch{dir};
    if (!FindNextFileA((HANDLE)search, data)) {
        FindClose((HANDLE)search);
        return INVALID_HANDLE_VALUE;
    }
    return (HANDLE)search;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || data == nullptr)
        return FALSE;
    FolderSearch* search = (FolderSearch*)handle;
    dirent* entry = readdir(search->dir);
    if (entry == nullptr)
        return FALSE;
    // Only cFileName is filled, cut to fit and terminated by the zeroing. Every other field stays
    // 0, so attributes and sizes tell nothing.
    memset(data, 0, sizeof *data);
    strncpy(data->cFileName, entry->d_name, sizeof data->cFileName - 1);
    return TRUE;
}

// Closes the directory and frees the search; the handle must not be used after this.
BOOL FindClose(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return FALSE;
    FolderSearch* search = (FolderSearch*)handle;
    closedir(search->dir);
    delete search;
    return TRUE;
}

// No drives are reported: an empty drive mask, no root directory, no volume information and an
// empty mount folder.
DWORD GetLogicalDrives(void)
{
    return 0;
}
UINT GetDriveTypeA(LPCSTR)
{
    return DRIVE_NO_ROOT_DIR;
}
BOOL GetVolumeInformationA(LPCSTR, LPSTR, DWORD, DWORD*, DWORD*, DWORD*, LPSTR, DWORD)
{
    return FALSE;
}
int drive_mount_folder(LPCSTR, char* folder, size_t size)
{
    if (folder != nullptr && size > 0)
        folder[0] = 0;
    return 0;
}
#endif

#ifdef QV_PENDING_LOCALE
LCID GetSystemDefaultLCID(void)
{
    // The first non-empty variable among LC_ALL, LC_MESSAGES and LANG is used; with none, the
    // result is 0x0409.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const char* value = nullptr;
    for (const char* name : names) {
        value = getenv(name);
        if (value != nullptr && value[0] != 0)
            break;
        value = nullptr;
    }
    if (value == nullptr)
        return 0x0409;
    struct {
        const char* prefix;
        LCID lcid;
    } table[] = {
        {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404}};
    for (const auto& row : table) {
        // Compares exactly five characters, so "zh_TW.UTF-8" matches the zh_TW row. A bare "zh",
        // or any other language, falls through to 0x0409.
        if (strncmp(value, row.prefix, 5) == 0)
            return row.lcid;
    }
    return 0x0409;
}
#endif

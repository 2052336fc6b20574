// The layer services the window code calls beyond the window system and drawing: resources,
// menus, common controls, dialogs and message boxes, the shell, files, drives and locale.
//
// Each service comes from its own header in platform/. While a service's header is not in the
// tree yet, this header declares its calls with their published names, signatures and values,
// and layer_services.cpp gives them a stand-in that fails quietly (no menu, no control, no box,
// no file), so that the window code builds and runs; the stand-in goes away by itself the
// moment the service's header exists.
#pragma once

#include "platform/windows.h"

#include <cstddef>

// ---- Resources: string table and menus ----
#if __has_include("platform/resources/resources.h")
#include "platform/resources/resources.h"
#else
#define QV_PENDING_RESOURCES 1
struct ResourceString {
    UINT id;
    const char* utf8;
};
struct ResourceMenuItem {
    int depth;
    UINT flags;
    UINT id;
    const char* text;
};
int resource_strings_add(const ResourceString* rows, int count);
int resource_menu_add(int id, const ResourceMenuItem* items, int count);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
#endif

// ---- Menus ----
#if __has_include("platform/menus/menus.h")
#include "platform/menus/menus.h"
#else
#define QV_PENDING_MENUS 1
#define MF_STRING 0x0000
#define MF_ENABLED 0x0000
#define MF_BYCOMMAND 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_UNCHECKED 0x0000
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
#define MFS_ENABLED 0x0000
#define MFS_GRAYED 0x0003
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED 0x0008
#define MFS_UNCHECKED 0x0000
#define MIIM_STATE 0x0001
#define MIIM_ID 0x0002
#define MIIM_SUBMENU 0x0004
#define MIIM_STRING 0x0040
#define MIIM_FTYPE 0x0100
#define TPM_LEFTALIGN 0x0000
#define TPM_TOPALIGN 0x0000
#define TPM_LEFTBUTTON 0x0000
#define TPM_RETURNCMD 0x0100
struct MENUITEMINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    void* hbmpChecked;
    void* hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPSTR dwTypeData;
    UINT cch;
    void* hbmpItem;
};
HMENU CreatePopupMenu(void);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOA* info);
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
#endif

// ---- Common controls: buttons, list view ----
#if __has_include("platform/controls/commctrl.h")
#include "platform/controls/commctrl.h"
#else
#define QV_PENDING_CONTROLS 1
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
#define WC_LISTVIEWA "SysListView32"
#define BS_PUSHBUTTON 0x00000000L
#define BS_ICON 0x00000040L
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BN_CLICKED 0
#define LVS_REPORT 0x0001
#define LVS_LIST 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_ONECLICKACTIVATE 0x00000040
#define LVS_EX_INFOTIP 0x00000400
#define LVS_EX_UNDERLINEHOT 0x00000800
#define LVM_FIRST 0x1000
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_SETOUTLINECOLOR (LVM_FIRST + 177)
#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVNI_SELECTED 0x0002
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCFMT_LEFT 0x0000
#define NM_FIRST (0U - 0U)
#define NM_CLICK (NM_FIRST - 2)
#define NM_RETURN (NM_FIRST - 4)
#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
struct LVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
};
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
#endif

// ---- Dialogs, message boxes, the open-file dialog ----
#if __has_include("platform/dialogs/dialogs.h")
#include "platform/dialogs/dialogs.h"
#else
#define QV_PENDING_DIALOGS 1
#define MB_OK 0x00000000L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONERROR 0x00000010L
#define IDOK 1
#define IDCANCEL 2
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#endif
#if __has_include("platform/dialogs/commdlg.h")
#include "platform/dialogs/commdlg.h"
#else
#define QV_PENDING_COMMDLG 1
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_LONGNAMES 0x00200000
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
};
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
#endif

// ---- Shell: dropped files, opening a web page ----
#if __has_include("platform/shell/shellapi.h")
#include "platform/shell/shellapi.h"
#else
#define QV_PENDING_SHELLAPI 1
QV_DECLARE_HANDLE(HDROP);
void DragAcceptFiles(HWND hwnd, BOOL accept);
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
void DragFinish(HDROP drop);
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
#endif

// ---- Files, folders and drives ----
#if __has_include("platform/shell/files.h")
#include "platform/shell/files.h"
#else
#define QV_PENDING_FILES 1
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    CHAR cFileName[MAX_PATH];
};
int _splitpath_s(const char* path, char* drive, size_t drive_size, char* dir, size_t dir_size, char* name,
                 size_t name_size, char* ext, size_t ext_size);
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);
DWORD GetLogicalDrives(void);
UINT GetDriveTypeA(LPCSTR root);
BOOL GetVolumeInformationA(LPCSTR root, LPSTR name, DWORD name_size, DWORD* serial, DWORD* max_component,
                           DWORD* flags, LPSTR fs_name, DWORD fs_name_size);
// The folder a drive letter ("D:") stands for: the mount folder of that optical drive.
int drive_mount_folder(LPCSTR root, char* folder, size_t size);
#endif

// ---- Locale ----
#if __has_include("platform/shell/locale.h")
#include "platform/shell/locale.h"
#else
#define QV_PENDING_LOCALE 1
typedef DWORD LCID;
LCID GetSystemDefaultLCID(void);
#endif

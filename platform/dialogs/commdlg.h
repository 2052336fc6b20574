// The common Open dialog: GetOpenFileNameA with OPENFILENAMEA, its flags and its error codes, by
// their published names and values. The dialog is our own, built from the common controls: the
// current folder's entries in a list view (a ".." entry first, then the folders, then the files
// that match the chosen filter), a file-name field, OK and Cancel.
//
// Threads: window thread only. The call is modal like DialogBoxParamA (the owner's top-level
// window is disabled, every other message of the thread keeps flowing, the modal-loop callback
// is told the dialog). Paths are UTF-8, '/' separated.
#pragma once

#include "platform/dialogs/dialogs.h"
#include "platform/win_types.h"

typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
    DWORD lStructSize; // sizeof(OPENFILENAMEA) or OPENFILENAME_SIZE_VERSION_400A
    HWND hwndOwner;    // may be null
    HINSTANCE hInstance;
    LPCSTR lpstrFilter; // pairs of texts "name\0patterns\0...\0\0"; patterns split by ';'; null: all files
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;   // 1-based; 0 or out of range: the first pair. Set to the one in use.
    LPSTR lpstrFile;      // in: an initial name (may be empty); out: the chosen full path
    DWORD nMaxFile;       // size of lpstrFile in bytes, terminator included
    LPSTR lpstrFileTitle; // optional: receives the chosen name without its folder
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir; // null: the folder of lpstrFile's initial path, else the working directory
    LPCSTR lpstrTitle;      // null: "Open"
    DWORD Flags;
    WORD nFileOffset;    // out: offset of the name in lpstrFile
    WORD nFileExtension; // out: offset of the extension after the dot, 0 without one
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
typedef OPENFILENAMEA* LPOPENFILENAMEA;
#define OPENFILENAME_SIZE_VERSION_400A ((DWORD) __builtin_offsetof(OPENFILENAMEA, pvReserved))

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_SHAREAWARE 0x00004000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_NONETWORKBUTTON 0x00020000
#define OFN_NOLONGNAMES 0x00040000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLEINCLUDENOTIFY 0x00400000
#define OFN_ENABLESIZING 0x00800000
#define OFN_DONTADDTORECENT 0x02000000
#define OFN_FORCESHOWHIDDEN 0x10000000

// CommDlgExtendedError codes.
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_GENERALCODES 0x0000
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_NOHINSTANCE 0x0004
#define CDERR_LOADSTRFAILURE 0x0005
#define CDERR_FINDRESFAILURE 0x0006
#define CDERR_LOADRESFAILURE 0x0007
#define CDERR_LOCKRESFAILURE 0x0008
#define CDERR_MEMALLOCFAILURE 0x0009
#define CDERR_MEMLOCKFAILURE 0x000A
#define CDERR_NOHOOK 0x000B
#define FNERR_FILENAMECODES 0x3000
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

// Runs the Open dialog. Returns TRUE with the chosen file's full path in lpstrFile (and
// nFileOffset, nFileExtension, lpstrFileTitle set), FALSE when the user cancelled (error 0) or
// the call failed (CommDlgExtendedError tells why). A chosen path that does not fit in
// nMaxFile - 1 bytes fails with FNERR_BUFFERTOOSMALL; lpstrFile then holds the size needed (bytes,
// terminator included) in its first two bytes followed by a terminator when nMaxFile is at least
// 3, and is never written past nMaxFile. With OFN_FILEMUSTEXIST (or OFN_PATHMUSTEXIST) a name
// that does not exist (or whose folder does not) keeps the dialog open and says so in a message
// box. Typed names may be absolute or relative to the folder shown; a typed folder is entered.
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
// The reason the last GetOpenFileNameA on this thread returned FALSE (0 for a cancel).
DWORD CommDlgExtendedError(void);

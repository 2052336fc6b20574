// Shell services: files dropped on a window, opening a document or web page with the desktop's
// handler, and the change notice sent after file associations changed.
//
// Dropped files: DragAcceptFiles sets a window's WS_EX_ACCEPTFILES style (and, on the x11
// display, announces the top-level window as an XDND target). A drop goes to the deepest
// visible window under the point (a disabled child passes it to its parent, as WindowFromPoint
// does); a window that does not accept files passes the drop to its nearest accepting ancestor.
// A drop that no window accepts, or whose receiver sits in a disabled window (a modal dialog is
// up), is refused. The target gets WM_DROPFILES posted, wParam the HDROP; the receiver reads
// the names with DragQueryFileA and frees the handle with DragFinish. Names are the local paths
// exactly as the file system spells them (bytes, not necessarily valid UTF-8). Window thread.
//
// ShellExecuteA "open" starts `xdg-open` with posix_spawnp and the target as its one argument,
// never through a shell; it does not wait for it.
#pragma once

#include "platform/win_types.h"

QV_DECLARE_HANDLE(HDROP);

#ifndef WM_DROPFILES
#define WM_DROPFILES 0x0233
#endif

// Published results of ShellExecuteA: above 32 is success; these are the failures.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNF_IDLIST 0x0000
#define SHCNF_PATHA 0x0001
#define SHCNF_FLUSH 0x1000

// accept non-zero sets WS_EX_ACCEPTFILES, zero clears it. A dead window is ignored.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// file 0xFFFFFFFF: the number of names. buffer null: the length of name `file` in bytes,
// without its terminator. Otherwise copies at most size - 1 bytes of the name, terminates, and
// returns the bytes copied (terminator not counted). 0 for a dead handle, an index past the
// end or a size of 0.
UINT DragQueryFileA(HDROP drop, UINT file, LPSTR buffer, UINT size);
// The drop point in the client coordinates of the window that received it; TRUE when it lies
// in the client area, FALSE otherwise (and for a dead handle, with *point left alone).
BOOL DragQueryPoint(HDROP drop, POINT* point);
// Frees the handle; a null or dead handle is ignored.
void DragFinish(HDROP drop);

// verb "open" or null opens `file` (a path or a URL) with xdg-open. parameters are not passed
// on (a document takes none); directory, when given, is the opener's working folder; show is
// not used. Returns a value above 32 when the opener was started, SE_ERR_FNF for an empty file
// or one that begins with '-' (it would read as an option), SE_ERR_NOASSOC for another verb or
// an opener that cannot be started, SE_ERR_PNF for a directory that does not exist.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);

// Nothing on this desktop listens for association changes: accepted and ignored.
void SHChangeNotify(LONG event_id, UINT flags, const void* item1, const void* item2);

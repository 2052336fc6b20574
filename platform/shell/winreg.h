// The registry: hives of keys and values kept in files of our own.
//
// Keys are paths of names separated by backslashes below a hive (HKEY_CLASSES_ROOT,
// HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE); names compare without regard to ASCII letter case and
// keep the case they were created with. A value has a name (null or "" is the key's default
// value), a type and raw data bytes with their exact size: a REG_SZ of size 0 and one holding a
// lone NUL are different values. Nothing is added to or taken from the data.
//
// Storage: one file per hive in the registry folder: $QV_REGISTRY_DIR when set, else
// $XDG_CONFIG_HOME/qvmediaplayer/, else ~/.config/qvmediaplayer/ (made on the first write).
// A save rewrites the hive's file atomically (a temporary file in the same folder, written,
// flushed to disk, then renamed over the old one), so a crash leaves the old or the new file,
// never a mix; the temporary files of a save cut short are removed by the next save.
//
// Batches: while the process holds any key handle open (RegOpenKeyExA, RegCreateKeyExA),
// changes stay in memory and are saved once, when the last handle is closed (RegCloseKey then
// answers the save's result) or by RegFlushKey; a change made with no handle open is saved at
// once and answers the save's result. A failed save drops every change of that hive since the
// last save: the file stays as it was and is read again. Between processes, the store is
// locked (flock on "registry.lock" in the folder) from the first write of a batch, or the
// opening of a handle with write rights, until the batch is saved, and a hive file replaced
// by another process is read again: two processes never lose each other's writes. A write
// waits at most 10 s for another process's batch (ERROR_LOCK_VIOLATION). Close handles
// promptly: a handle with write rights keeps other processes from writing (a process that
// exits with handles open saves its batch on the way out; one that is killed leaves the old
// files).
//
// Faults: a hive file that was read whole and fails its checksum or its parse is damaged: it
// reads as an empty hive, with one line on standard error, and is renamed aside (name.damaged)
// before anything is written in its place. A file that exists but cannot be opened or read
// (no descriptors left, no permission, an I/O error) is left as it is: every read and write of
// that hive fails (ERROR_TOO_MANY_OPEN_FILES, ERROR_ACCESS_DENIED, ERROR_OUTOFMEMORY,
// ERROR_REGISTRY_IO_FAILED) until it can be read, with one line on standard error. A missing
// file is an empty hive. A save that fails answers ERROR_DISK_FULL, ERROR_ACCESS_DENIED,
// ERROR_TOO_MANY_OPEN_FILES or ERROR_REGISTRY_IO_FAILED.
//
// Rights: a hive whose file or folder is not writable (no write permission bits, or the
// process may not write it) is read-only: opening or creating a key with any write right
// (KEY_SET_VALUE, KEY_CREATE_SUB_KEY) fails with ERROR_ACCESS_DENIED, as keys of the machine
// hive do for a user without the rights. A handle without KEY_SET_VALUE refuses
// RegSetValueExA and RegDeleteValueA, one without KEY_QUERY_VALUE refuses RegQueryValueExA, and
// one without KEY_CREATE_SUB_KEY refuses to create a key that does not exist yet, all with
// ERROR_ACCESS_DENIED. The predefined hive handles carry every right.
//
// Handles are checked: a null, dead or closed handle gives ERROR_INVALID_HANDLE; a handle
// whose key was deleted gives ERROR_KEY_DELETED. Window thread (calls are serialised by a lock,
// so other threads are safe, but nothing needs them).
#pragma once

#include "platform/win_types.h"

QV_DECLARE_HANDLE(HKEY);
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

// Results (the platform's system error codes).
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0L
#endif
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_KEY_DELETED 1018L
#define ERROR_REGISTRY_IO_FAILED 1016L

// Access rights.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define SYNCHRONIZE 0x00100000L
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ                                                                                             \
    ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                       \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS |  \
      KEY_NOTIFY | KEY_CREATE_LINK) &                                                                        \
     ~SYNCHRONIZE)

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// Creation options and dispositions.
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Limits: a key name of at most 255 characters, a value name of at most 16383.
#define REG_MAX_KEY_NAME 255
#define REG_MAX_VALUE_NAME 16383

// Opens or creates subkey (missing keys along the path are created too) with the rights asked
// for. subkey "" or null opens key itself anew. disposition, when given, receives
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. Volatile keys are kept like others. class_name
// and security are not used.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR class_name, DWORD options, REGSAM sam,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
// Opens an existing subkey; ERROR_FILE_NOT_FOUND when it (or a key on its path) is missing.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM sam, PHKEY result);
// Stores size bytes of data (null data only with size 0) under name (null or "": the default).
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Reads a value. type and size are optional; data needs size. With data null and size given,
// *size receives the data's size. When *size is too small: ERROR_MORE_DATA, *size the size
// needed, *type set, the buffer untouched. ERROR_FILE_NOT_FOUND for a missing value.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// Removes one value; ERROR_FILE_NOT_FOUND when there is none.
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);
// Removes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some); its values go with
// it, and handles open on it answer ERROR_KEY_DELETED from then on.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subkey);
// Saves the changes of key's hive now, though handles stay open: ERROR_SUCCESS, or the save's
// error (the changes are then dropped and the file is as it was).
LSTATUS RegFlushKey(HKEY key);
// Frees a handle (the predefined hive handles are never freed). Closing the process's last
// open handle saves what the batch changed: ERROR_SUCCESS, or the save's error.
LSTATUS RegCloseKey(HKEY key);

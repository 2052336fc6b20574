// Files, folders and drives: the C run-time's path splitter, the program's own path, folder
// listing, and the drive calls over the mount table.
//
// Paths are Linux paths: '/' separates folders and there are no drive letters in them. The
// drive calls give optical drives letters of their own (below) so that a search over drive
// letters finds a mounted disc; drive_mount_folder turns a letter back into the folder where
// the disc's files are. Window thread (nothing here keeps state a thread could race on but the
// test hooks' settings).
#pragma once

#include "platform/win_types.h"

#include <cerrno>
#include <cstddef>

typedef int errno_t;

// Splits path into its drive, folder, file name and extension, each into a caller buffer of the
// given size (a null buffer with size 0 skips that part):
// - drive: always "" on Linux (a path has no drive letter);
// - folder: everything up to and including the last '/';
// - name: from there up to the last '.' of the last component;
// - extension: from that '.' on, dot included ("" when the last component has no dot).
// Returns 0. When a part does not fit its buffer (size - 1 characters plus the terminator),
// every part is emptied and ERANGE (34) is returned, as the platform does: a folder cut at its
// buffer would name another folder, so no part is ever cut. A null path, or a null buffer with
// a non-zero size (or the reverse), empties what it can and returns EINVAL (22). Never writes
// past a buffer.
errno_t _splitpath_s(const char* path, char* drive, size_t drive_size, char* dir, size_t dir_size, char* name,
                     size_t name_size, char* ext, size_t ext_size);

// The program's own path (from /proc/self/exe); module is null or the program's instance (the
// program is the only module). Copies at
// most size - 1 characters and terminates; returns the characters copied, or size when the
// path was cut (the platform's truncation result), 0 on failure or size 0.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// ---- Folder listing ----
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080

struct FILETIME {
    DWORD dwLowDateTime; // 100-ns intervals since 1601-01-01 UTC
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime; // the status-change time: Linux keeps no creation time here
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

// pattern is a folder and a name pattern: "folder/*.*", "*.*" (the working folder),
// "folder/*.avi". '*' and '?' match as on the platform, ASCII letters without regard to case;
// "*.*" and "*" match every entry, "." and ".." included. The folder is read once, when the
// search starts; its names come in order: "." and "..", then the others compared with ASCII
// letters in upper case, names that are equal so by their bytes (A.mkv before a.mkv).
// Entries are described as they are, links followed (a dangling link as itself): folders have
// FILE_ATTRIBUTE_DIRECTORY, names beginning with '.' (but "." and "..") FILE_ATTRIBUTE_HIDDEN,
// entries without write permission FILE_ATTRIBUTE_READONLY, other files FILE_ATTRIBUTE_NORMAL.
// Returns a search handle with the first match in *data, or INVALID_HANDLE_VALUE when the
// folder cannot be read or nothing matches.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
// The next match; FALSE at the end or for a dead handle.
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
// Ends a search; FALSE for a dead handle.
BOOL FindClose(HANDLE search);
// The attributes above for a path, INVALID_FILE_ATTRIBUTES when it does not exist.
DWORD GetFileAttributesA(LPCSTR path);

// ---- Drives ----
// Letters: C is the root folder "/" (a fixed drive); every optical device in the mount table
// (/dev/sr*, /dev/scd*, /dev/cdrom*, /dev/dvd*, links to them included) gets the next letter from
// D on, in mount-table order, up to Z. A drive without a medium is not mounted and has no
// letter. A root text is "D:", "D:\" or "D:/"; a mounted folder's own path is accepted too.
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

#define FILE_CASE_SENSITIVE_SEARCH 0x00000001
#define FILE_CASE_PRESERVED_NAMES 0x00000002
#define FILE_UNICODE_ON_DISK 0x00000004
#define FILE_READ_ONLY_VOLUME 0x00080000

// Bit 0 is A: a bit for every letter that names a drive now.
DWORD GetLogicalDrives(void);
// DRIVE_CDROM, DRIVE_FIXED...; DRIVE_NO_ROOT_DIR for a letter without a drive or a bad text.
UINT GetDriveTypeA(LPCSTR root);
// Succeeds (TRUE) when the drive's folder can be read: the volume answers. Every out-argument is
// optional: the volume name is the mount folder's last component (cut at its size - 1), the
// serial a number of the file system's id, the longest name 255, the flags case-sensitive and
// case-preserving names and UTF-8 (plus FILE_READ_ONLY_VOLUME for a read-only mount), the file
// system name the mount's type in capitals ("UDF", "ISO9660"). FALSE for an unknown drive or a
// folder that cannot be read (no medium, no rights).
BOOL GetVolumeInformationA(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size);

// The mount folder of the drive with this letter (any case) into folder: 1, or 0 when the letter
// names no drive or the folder does not fit size - 1 characters (folder is then "").
int drive_mount_folder(char letter, char* folder, int size);
// Turns a path on a drive ("D:\BDMV", "d:/BDMV/index.bdmv") into the local path below its mount
// folder ("/media/disc/BDMV"), backslashes becoming '/': 1, or 0 when the letter names no drive
// or the result does not fit (local is then ""). A path without a drive letter is copied as it is.
int drive_path_to_local(const char* path, char* local, int size);

// Text conversion between the "ANSI" code page and UTF-16. Here the ANSI code page is UTF-8
// (CP_ACP, CP_OEMCP, CP_THREAD_ACP and CP_UTF8 all mean UTF-8); any other code page is refused.
//
// Size rules, as published:
// - A length of -1 means a NUL-terminated source; the terminator is converted and counted.
//   Any other length converts exactly that many units, with no terminator added.
// - An output size of 0 asks for the count only: the result is the number of units the
//   conversion would write, nothing is written.
// - An output too small for the whole result writes nothing useful and returns 0 (the platform
//   calls it ERROR_INSUFFICIENT_BUFFER); so does a null source, a length of 0 or below -1, or a
//   source and destination that overlap.
// Invalid input never reads or writes out of bounds: an invalid UTF-8 sequence (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate or a value above U+10FFFF)
// becomes U+FFFD, one per maximal bad subsequence, or makes the call fail with 0 when
// MB_ERR_INVALID_CHARS is given; an unpaired surrogate in UTF-16 becomes U+FFFD in UTF-8 (the
// call fails with WC_ERR_INVALID_CHARS). Pure functions: any thread.
#pragma once

#include "platform/win_types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

typedef BOOL* LPBOOL;

// Returns the number of UTF-16 units written (or needed, with wide_size 0), 0 on failure.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wide_size);
// Returns the number of bytes written (or needed, with size 0), 0 on failure. default_char must
// be null and used_default, when given, is set to FALSE, as the platform demands for UTF-8.
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size,
                        LPCSTR default_char, LPBOOL used_default);

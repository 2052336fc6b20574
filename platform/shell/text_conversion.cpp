// UTF-8 <-> UTF-16 conversion under the platform's MultiByteToWideChar / WideCharToMultiByte
// rules: counting with a zero output size, -1 for NUL-terminated input, 0 for every failure.
#include "platform/shell/strings.h"

#include <cstdint>
#include <cstring>

namespace
{

// Written for each invalid UTF-8 sequence or unpaired surrogate when the caller did not ask the
// call to fail.
const uint32_t REPLACEMENT = 0xFFFD;

// Every code page that means UTF-8 here; any other makes both conversions return 0.
int code_page_is_utf8(UINT code_page)
{
    return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_THREAD_ACP || code_page == CP_UTF8;
}

// Decodes one code point from s[0..n); returns the bytes it took (at least 1) and sets *cp, or
// sets *bad and takes the maximal invalid subsequence (the Unicode "substitution of maximal
// subparts" practice), so that every byte is consumed exactly once.
int utf8_decode(const unsigned char* s, int n, uint32_t* cp, int* bad)
{
    *bad = 0;
    unsigned char b = s[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    int need;
    uint32_t value;
    unsigned char lo = 0x80, hi = 0xBF; // the range allowed for the second byte
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF match no branch and are consumed alone as one bad
    // byte; 0xC0 and 0xC1 could only begin overlong forms.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        value = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (b == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        value = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        *bad = 1;
        return 1;
    }
    int i = 1;
    for (; i <= need; i++) {
        // Input that ends mid-sequence is one bad result covering the bytes present: F0 9F at the
        // end gives a single U+FFFD.
        if (i >= n) {
            *bad = 1;
            return i;
        }
        unsigned char c = s[i];
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        // On a bad continuation byte, i counts the lead and the good continuations before it. The
        // offending byte is not consumed and starts the next decode, so E2 82 41 gives one U+FFFD
        // and then 'A'.
        if (c < l || c > h) {
            *bad = 1;
            return i;
        }
        value = (value << 6) | (c & 0x3F);
    }
    *cp = value;
    return i;
}

// The half-open ranges overlap when each begins before the other ends; ranges that only touch do
// not overlap.
int ranges_overlap(const void* a, size_t a_bytes, const void* b, size_t b_bytes)
{
    uintptr_t a0 = (uintptr_t)a, b0 = (uintptr_t)b;
    return a0 < b0 + b_bytes && b0 < a0 + a_bytes;
}

} // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR wide, int wide_size)
{
    if (!code_page_is_utf8(code_page) || !text || length == 0 || length < -1 || wide_size < 0 ||
        (wide_size > 0 && !wide))
        return 0;
    if (flags & ~(DWORD)(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS))
        return 0;
    // With -1, the terminator is counted in n and converted like any other byte, so the result
    // includes it.
    size_t n = length == -1 ? strlen(text) + 1 : (size_t)length;
    if (n > 0x7fffffff)
        return 0;
    // Overlap is checked only when output will be written; a count-only call never touches wide.
    if (wide_size > 0 && ranges_overlap(text, n, wide, (size_t)wide_size * sizeof(WCHAR)))
        return 0;
    const unsigned char* s = (const unsigned char*)text;
    int in = 0, total = (int)n;
    // out is a long long so that each sum can be checked against the int result limit before it
    // overflows.
    long long out = 0;
    while (in < total) {
        uint32_t cp = 0;
        int bad = 0;
        in += utf8_decode(s + in, total - in, &cp, &bad);
        if (bad) {
            if (flags & MB_ERR_INVALID_CHARS)
                return 0;
            cp = REPLACEMENT;
        }
        int units = cp >= 0x10000 ? 2 : 1;
        if (out + units > 0x7fffffff)
            return 0;
        if (wide_size > 0) {
            // The size check comes before any write for this code point, so a surrogate pair is
            // never split at the buffer's end.
            if (out + units > wide_size)
                return 0; // too small: the platform's ERROR_INSUFFICIENT_BUFFER
            // U+1F600 minus 0x10000 is 0xF600: its upper ten bits give 0xD83D and its lower ten
            // give 0xDE00.
            if (units == 2) {
                cp -= 0x10000;
                wide[out] = (WCHAR)(0xD800 + (cp >> 10));
                wide[out + 1] = (WCHAR)(0xDC00 + (cp & 0x3FF));
            } else {
                wide[out] = (WCHAR)cp;
            }
        }
        out += units;
    }
    return (int)out;
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int length, LPSTR text, int size,
                        LPCSTR default_char, LPBOOL used_default)
{
    if (!code_page_is_utf8(code_page) || !wide || length == 0 || length < -1 || size < 0 ||
        (size > 0 && !text) || default_char)
        return 0;
    if (flags & ~(DWORD)WC_ERR_INVALID_CHARS)
        return 0;
    // Set before any conversion, so it reads FALSE even when the call later fails.
    if (used_default)
        *used_default = FALSE;
    size_t n = 0;
    if (length == -1) {
        while (wide[n])
            n++;
        n++;
    } else {
        n = (size_t)length;
    }
    if (n > 0x7fffffff)
        return 0;
    if (size > 0 && ranges_overlap(wide, n * sizeof(WCHAR), text, (size_t)size))
        return 0;
    long long out = 0;
    for (size_t i = 0; i < n;) {
        uint32_t cp = wide[i++];
        // A high surrogate joins only a low surrogate that follows it at once: D83D DE00 becomes
        // 0x10000 + (0x3D << 10) + 0x200, which is U+1F600. A high surrogate at the end, or a low
        // one alone, is unpaired.
        if (cp >= 0xD800 && cp <= 0xDBFF && i < n && wide[i] >= 0xDC00 && wide[i] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t)(wide[i] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (flags & WC_ERR_INVALID_CHARS)
                return 0;
            cp = REPLACEMENT;
        }
        unsigned char buf[4];
        int k;
        // The UTF-8 length follows the range: U+1F600 becomes F0 9F 98 80, and U+FFFD becomes EF
        // BF BD.
        if (cp < 0x80) {
            buf[0] = (unsigned char)cp;
            k = 1;
        } else if (cp < 0x800) {
            buf[0] = (unsigned char)(0xC0 | (cp >> 6));
            buf[1] = (unsigned char)(0x80 | (cp & 0x3F));
            k = 2;
        } else if (cp < 0x10000) {
            buf[0] = (unsigned char)(0xE0 | (cp >> 12));
            buf[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = (unsigned char)(0x80 | (cp & 0x3F));
            k = 3;
        } else {
            buf[0] = (unsigned char)(0xF0 | (cp >> 18));
            buf[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = (unsigned char)(0x80 | (cp & 0x3F));
            k = 4;
        }
        if (out + k > 0x7fffffff)
            return 0;
        if (size > 0) {
            if (out + k > size)
                return 0;
            memcpy(text + out, buf, (size_t)k);
        }
        out += k;
    }
    return (int)out;
}

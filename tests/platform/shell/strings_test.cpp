// Text conversion: round trips, the size rules and invalid input.
#include "platform/shell/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The first call passes no buffer and returns the number of UTF-16 units needed; the second fills
// a string of exactly that size. Because the length is explicit, no terminator is counted. For
// empty input n is 0 and the second call is skipped.
std::u16string to_wide(const std::string& s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), nullptr, 0);
    std::u16string w((size_t)n, u'\0');
    if (n) {
        EXPECT_EQ(n, MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), w.data(), n));
    }
    return w;
}

// This is the same two-call pattern in the other direction, where n counts UTF-8 bytes.
std::string to_utf8(const std::u16string& w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)n, '\0');
    if (n) {
        EXPECT_EQ(n, WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), s.data(), n, nullptr, nullptr));
    }
    return s;
}

} // namespace

TEST(Strings, RoundTripsEveryPlane)
{
    // The last entry has length 3 with an embedded zero byte, which shows that explicit lengths
    // convert past a null.
    const std::string texts[] = {"QvMediaPlayer.avi", "关于 确定", "naïve ünïcödé", "\xF0\x9F\x8E\xAC clip",
                                 std::string("a\0b", 3)};
    for (const std::string& t : texts) {
        std::u16string w = to_wide(t);
        EXPECT_EQ(t, to_utf8(w)) << t;
    }
    // A single code point above U+FFFF becomes two UTF-16 units.
    EXPECT_EQ(u"\U0001F3AC", to_wide("\xF0\x9F\x8E\xAC")); // a surrogate pair
    EXPECT_EQ(u"关于", to_wide("关于"));
}

TEST(Strings, SizeRules)
{
    // -1: the terminator is converted and counted.
    EXPECT_EQ(5, MultiByteToWideChar(CP_ACP, 0, ".avi", -1, nullptr, 0));
    // The 0x7777 fill shows which units the call wrote and which it left alone.
    WCHAR w[512];
    std::fill(std::begin(w), std::end(w), (WCHAR)0x7777);
    // Four characters plus the terminator give 5.
    EXPECT_EQ(5, MultiByteToWideChar(CP_ACP, 0, ".avi", -1, w, 512));
    // Building a u16string from w stops at the written terminator, which proves the terminator was
    // stored.
    EXPECT_EQ(std::u16string(u".avi"), std::u16string(w));
    // An explicit length adds no terminator.
    std::fill(std::begin(w), std::end(w), (WCHAR)0x7777);
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, ".avi", 4, w, 512));
    EXPECT_EQ((WCHAR)0x7777, w[4]);
    // Too small: 0, and nothing past the buffer.
    std::fill(std::begin(w), std::end(w), (WCHAR)0x7777);
    // Five units are needed but only four fit, so the call fails instead of truncating, and w[4]
    // stays untouched.
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, ".avi", -1, w, 4));
    EXPECT_EQ((WCHAR)0x7777, w[4]);
    // Length 0, below -1, a null source, another code page: failures.
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "x", 0, w, 512));
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "x", -2, w, 512));
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, nullptr, -1, w, 512));
    EXPECT_EQ(0, MultiByteToWideChar(936, 0, "x", -1, w, 512));
    // A null output buffer with a non-zero size is also a failure.
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "x", -1, nullptr, 5));

    char out[8];
    memset(out, 'Z', sizeof out);
    // Here CP_ACP converts as UTF-8: two CJK characters at three bytes each plus the terminator
    // give 7.
    EXPECT_EQ(7, WideCharToMultiByte(CP_ACP, 0, u"关于", -1, nullptr, 0, nullptr, nullptr));
    // A 6-byte buffer is one byte short, so the call returns 0 and out[6] keeps its 'Z'.
    EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, u"关于", -1, out, 6, nullptr, nullptr));
    EXPECT_EQ('Z', out[6]);
    EXPECT_EQ(7, WideCharToMultiByte(CP_ACP, 0, u"关于", -1, out, 8, nullptr, nullptr));
    EXPECT_STREQ("关于", out);
    // Passing a default character fails, even for plain ASCII input.
    EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, u"x", -1, out, 8, "?", nullptr));
}

TEST(Strings, InvalidInputIsReplacedOrRefused)
{
    // Lengths are given explicitly so that each byte sequence is converted exactly as listed.
    struct Case {
        const char* bytes;
        int length;
        std::u16string expect;
    } cases[] = {
        {"\x80", 1, u"\uFFFD"},                               // a stray continuation byte
        {"a\xC3", 2, u"a\uFFFD"},                             // cut at the end
        {"\xC0\xAF", 2, u"\uFFFD\uFFFD"},                     // overlong '/'
        {"\xE0\x80\xAF", 3, u"\uFFFD\uFFFD\uFFFD"},           // overlong, three bytes
        {"\xED\xA0\x80", 3, u"\uFFFD\uFFFD\uFFFD"},           // a surrogate
        {"\xF4\x90\x80\x80", 4, u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE4\xBD x", 4, u"\uFFFD x"},                       // a cut sequence inside the text
        {"\xFF\xFE", 2, u"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        std::string s(c.bytes, (size_t)c.length);
        // Without flags, bad input becomes U+FFFD, but the counts differ: the two-byte overlong
        // gives two replacements, while the cut sequence before " x" gives one.
        EXPECT_EQ(c.expect, to_wide(s)) << c.length;
        WCHAR w[16];
        // With MB_ERR_INVALID_CHARS the same input makes the call fail with 0 instead of being
        // replaced.
        EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), (int)s.size(), w, 16));
    }
    // A lone surrogate in UTF-16.
    const WCHAR lone[] = {u'a', (WCHAR)0xD800, u'b'};
    // The unpaired 0xD800 is replaced between 'a' and 'b', not dropped.
    EXPECT_EQ("a\xEF\xBF\xBD"
              "b",
              to_utf8(std::u16string(lone, 3)));
    char out[16];
    // With WC_ERR_INVALID_CHARS the lone surrogate makes the conversion fail with 0.
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, out, 16, nullptr, nullptr));
}

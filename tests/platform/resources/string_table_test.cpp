// The string table: registered texts loaded into bounded buffers.
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

TEST(StringTable, LoadsIntoBoundedBuffersWithoutSplittingCharacters)
{
    // Rows 301 and 302 carry no text, yet the add still succeeds; loading either id gives "" and
    // 0, the same as an id never registered.
    static const ResourceString rows[] = {
        {124, "OK"},   {125, "确定"},      // two characters of three bytes each
        {119, "关闭"}, {300, "a\xC3\xA9"}, // "aé": one byte, then a two-byte character
        {301, ""},     {302, nullptr},     // skipped
    };
    ASSERT_TRUE(resource_strings_add(rows, (int)(sizeof rows / sizeof rows[0])));
    // A zero count and a null table are both refused.
    EXPECT_FALSE(resource_strings_add(rows, 0));
    EXPECT_FALSE(resource_strings_add(nullptr, 3));

    struct Case {
        UINT id;
        int size;
        const char* expected;
    };
    // The size includes the terminator, so at most size - 1 bytes are copied, cut back to a whole
    // UTF-8 character. Take "确定", 6 bytes: size 7 copies everything, size 6 leaves 5 bytes of room
    // and keeps only "确", and size 3 leaves 2 bytes, which hold no whole character, so the result
    // is "".
    const Case cases[] = {
        {124, 1024, "OK"},     {124, 3, "OK"}, {124, 2, "O"},  {124, 1, ""},   {125, 1024, "确定"},
        {125, 7, "确定"},      {125, 6, "确"}, {125, 4, "确"}, {125, 3, ""},   {300, 3, "a"},
        {300, 4, "a\xC3\xA9"}, {301, 16, ""},  {302, 16, ""},  {9999, 16, ""},
    };
    for (const Case& c : cases) {
        char buffer[1100];
        // The 'x' fill lets the check on buffer[c.size] show that nothing was written beyond the
        // terminator's slot.
        memset(buffer, 'x', sizeof buffer);
        int n = LoadStringA(nullptr, c.id, buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << "id " << c.id << " size " << c.size;
        // The return value counts the bytes copied, without the terminator.
        EXPECT_EQ(n, (int)strlen(c.expected)) << "id " << c.id << " size " << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer";
    }

    char untouched[4] = {'x', 'x', 'x', 'x'};
    // A zero size returns 0 without touching the buffer, and a null buffer also returns 0.
    EXPECT_EQ(LoadStringA(nullptr, 124, untouched, 0), 0);
    EXPECT_EQ(untouched[0], 'x') << "a zero-sized buffer is not written";
    EXPECT_EQ(LoadStringA(nullptr, 124, nullptr, 16), 0);
}

TEST(StringTable, ALongTextIsCutAt1023BytesAndALaterRowReplacesAnEarlierOne)
{
    std::string long_text(1500, 'L');
    // A three-byte character straddling the cut at 1023 goes whole.
    std::string chinese = std::string(1021, 'c') + "确定";
    const ResourceString rows[] = {{400, long_text.c_str()}, {401, chinese.c_str()}, {402, "first"}};
    ASSERT_TRUE(resource_strings_add(rows, 3));
    const ResourceString again[] = {{402, "second"}};
    // Adding id 402 again replaces "first", and the later load returns "second", 6 bytes.
    ASSERT_TRUE(resource_strings_add(again, 1));

    char buffer[1024];
    EXPECT_EQ(LoadStringA(nullptr, 400, buffer, sizeof buffer), 1023);
    EXPECT_EQ(std::string(buffer), long_text.substr(0, 1023));
    EXPECT_EQ(LoadStringA(nullptr, 401, buffer, sizeof buffer), 1021);
    EXPECT_EQ(std::string(buffer), std::string(1021, 'c'));
    EXPECT_EQ(LoadStringA(nullptr, 402, buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "second");
}

} // namespace

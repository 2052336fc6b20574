// The language table and its lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/media_info.h"
#include "ui/language_table.h"

// The table ends at the first row whose English name is null; the loop walks up to it, checks each
// row's codes and counts rows, bibliographic codes and native names on the way.
TEST(LanguageTable, RowsCodesAndNames)
{
    int rows = 0;
    int with_b_code = 0;
    int with_native = 0;
    while (LanguageTable[rows].english_name != nullptr) {
        const LanguageEntry& row = LanguageTable[rows];
        // Each terminology code must be exactly three lowercase ASCII letters.
        EXPECT_EQ(strlen(row.code_639_2t), 3u) << rows;
        for (const char* c = row.code_639_2t; *c; c++)
            EXPECT_TRUE(*c >= 'a' && *c <= 'z') << rows;
        // A bibliographic code is optional and null when absent; when present it must differ from
        // the terminology code.
        if (row.code_639_2b != nullptr) {
            with_b_code++;
            EXPECT_STRNE(row.code_639_2b, row.code_639_2t) << rows;
        }
        // An empty native name counts as having none.
        if (row.native_name[0] != 0)
            with_native++;
        rows++;
    }
    // The counted rows must match LANGUAGE_TABLE_ROWS, and the two totals pin the table's
    // contents, so a row added or dropped fails here.
    EXPECT_EQ(rows, LANGUAGE_TABLE_ROWS);
    EXPECT_EQ(with_b_code, 22);
    EXPECT_EQ(with_native, 14);
    // Row 0 is the unknown-language row, with empty two-letter code and native name.
    EXPECT_STREQ(LanguageTable[0].english_name, "Unknown");
    EXPECT_STREQ(LanguageTable[0].code_639_2t, "und");
    EXPECT_STREQ(LanguageTable[0].code_639_1, "");
    EXPECT_STREQ(LanguageTable[0].native_name, "");
    EXPECT_STREQ(LanguageTable[177].english_name, "Volap\xC3\xBCk"); // UTF-8
    EXPECT_STREQ(LanguageTable[177].code_639_2t, "vol");
    EXPECT_STREQ(LanguageTable[109].code_639_1, "mo");
    EXPECT_STREQ(LanguageTable[118].english_name, "Norwegian Bokm?l");
    EXPECT_STREQ(LanguageTable[185].english_name, "Zulu");
}

TEST(LanguageTable, LookupByTerminologicalOrBibliographicCodeInAnyCase)
{
    // A null English name in a case means the lookup must return null.
    const struct {
        const char* tag;
        const char* english; // null: not found
    } cases[] = {
        {"eng", "English"}, {"ENG", "English"},
        {"EnG", "English"}, {"fre", "French"},
        {"fra", "French"},  {"ger", "German"},
        {"deu", "German"},  {"scc", "Serbian"},
        {"und", "Unknown"}, {"vol", "Volap\xC3\xBCk"},
        {"zul", "Zulu"},    {"engx", "English"}, // only the first three characters count
        {"en", nullptr},                         // two-letter codes are never matched
        {"e", nullptr},     {"", nullptr},
        {"xyz", nullptr},   {"\xC3\xA9ng", nullptr},
    };
    // Either three-letter code matches in any letter case, so "fre" and "fra" both give French and
    // "EnG" gives English.
    for (const auto& c : cases) {
        const LanguageEntry* row = language_lookup_text(c.tag);
        if (c.english == nullptr) {
            EXPECT_EQ(row, nullptr) << c.tag;
        } else {
            ASSERT_NE(row, nullptr) << c.tag;
            EXPECT_STREQ(row->english_name, c.english) << c.tag;
        }
    }
    // Null input gives null from both lookups.
    EXPECT_EQ(language_lookup(nullptr), nullptr);
    EXPECT_EQ(language_lookup_text(nullptr), nullptr);
    // The four copied bytes include the terminating NUL; the mixed-case "Fre" must reach the same
    // row as "fre".
    LanguageTag tag;
    memcpy(tag.text, "Fre", 4);
    ASSERT_NE(language_lookup(&tag), nullptr);
    EXPECT_STREQ(language_lookup(&tag)->native_name, "Francais");
}

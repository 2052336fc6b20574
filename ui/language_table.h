// The ISO 639 language table through which the stream menus and the subtitle list name a track
// by its language tag. Constant data; any thread may read it.
#pragma once

struct LanguageTag;

// One language. Codes are lower-case ASCII; names are UTF-8.
struct LanguageEntry {
    const char* english_name; // null only in the terminating row
    const char* native_name;  // "" when the table has none
    const char* code_639_1;   // two letters; "" for "Unknown"; never compared
    const char* code_639_2t;  // three letters, the terminological code
    const char* code_639_2b;  // the bibliographic code, null where it equals the T code
};

#define LANGUAGE_TABLE_ROWS 186

// 186 rows, row 0 "Unknown" (und), then a terminating row whose English name is null.
extern const LanguageEntry LanguageTable[LANGUAGE_TABLE_ROWS + 1];

// The first row whose T code, or B code where it has one, equals the tag's first three
// characters in lower case; null for a null tag or a tag that no row has.
const LanguageEntry* language_lookup(const LanguageTag* tag);
// The same from a text (at most its first three characters are read).
const LanguageEntry* language_lookup_text(const char* tag);

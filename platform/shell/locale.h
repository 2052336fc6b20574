// The system locale as the platform's locale identifier, from the environment's locale:
// LC_ALL, else LC_MESSAGES, else LANG (the first one set and not empty). Chinese locales map to
// their identifiers (zh_CN 0x0804, zh_TW 0x0404, zh_HK 0x0C04, zh_SG 0x1004, zh_MO 0x1404; a
// codeset or modifier after the region, as in "zh_CN.UTF-8", does not matter); every other
// locale, and none at all, is English (United States), 0x0409. Any thread.
#pragma once

#include "platform/win_types.h"

typedef DWORD LCID;
typedef WORD LANGID;

LCID GetSystemDefaultLCID(void);
// The identifier for one locale name ("zh_TW.Big5"); 0x0409 for null or any other name.
LCID locale_name_to_lcid(const char* name);

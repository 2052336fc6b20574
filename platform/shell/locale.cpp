// The system locale's identifier from the environment's locale name.
#include "platform/shell/locale.h"

#include "platform/test_hooks.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{

struct LocaleId {
    const char* region; // after "zh_"
    LCID id;
};

// The Chinese locales the player tells apart; everything else reads as English.
const LocaleId CHINESE_LOCALES[] = {
    {"CN", 0x0804}, {"TW", 0x0404}, {"HK", 0x0C04}, {"SG", 0x1004}, {"MO", 0x1404},
};

const LCID ENGLISH_US = 0x0409;

std::mutex fake_lock;
int fake_set = 0;
std::string fake_name;

int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

} // namespace

LCID locale_name_to_lcid(const char* name)
{
    // language "_" region, then optionally "." codeset and "@" modifier: "zh_CN.UTF-8".
    if (!name || lower(name[0]) != 'z' || lower(name[1]) != 'h' || (name[2] != '_' && name[2] != '-'))
        return ENGLISH_US;
    const char* region = name + 3;
    size_t n = strcspn(region, ".@");
    if (n != 2)
        return ENGLISH_US;
    for (const LocaleId& l : CHINESE_LOCALES)
        if (lower(region[0]) == lower(l.region[0]) && lower(region[1]) == lower(l.region[1]))
            return l.id;
    return ENGLISH_US;
}

LCID GetSystemDefaultLCID(void)
{
    {
        std::lock_guard<std::mutex> guard(fake_lock);
        if (fake_set)
            return locale_name_to_lcid(fake_name.c_str());
    }
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = getenv(var);
        if (v && *v)
            return locale_name_to_lcid(v);
    }
    return ENGLISH_US;
}

void test_shell_set_locale(const char* name)
{
    std::lock_guard<std::mutex> guard(fake_lock);
    fake_set = name != nullptr;
    fake_name = name ? name : "";
}

// The locale identifier from the environment's locale.
#include "platform/shell/locale.h"
#include "platform/test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The cases show that a name counts by what comes before any '.' or '@', with letters compared
// without case, so "zh_cn.utf8" still gives 0x0804. Anything else, including null, "", "zh" and
// "zh_CNX", gives 0x0409.
TEST(Locale, NamesToIdentifiers)
{
    struct Case {
        const char* name;
        LCID id;
    } cases[] = {
        {"zh_CN", 0x0804},        {"zh_CN.UTF-8", 0x0804}, {"zh_CN.GB18030", 0x0804}, {"zh_TW.Big5", 0x0404},
        {"zh_HK.UTF-8", 0x0C04},  {"zh_SG", 0x1004},       {"zh_MO.UTF-8", 0x1404},   {"zh_cn.utf8", 0x0804},
        {"zh_CN@pinyin", 0x0804}, {"en_US.UTF-8", 0x0409}, {"de_DE", 0x0409},         {"zh", 0x0409},
        {"zh_CNX", 0x0409},       {"C", 0x0409},           {"POSIX", 0x0409},         {"", 0x0409},
        {nullptr, 0x0409},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.id, locale_name_to_lcid(c.name)) << (c.name ? c.name : "null");
}

TEST(Locale, EnvironmentPrecedence)
{
    // The override is cleared first so that the environment variables decide.
    test_shell_set_locale(nullptr);
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        LCID id;
    } cases[] = {
        {"zh_TW.UTF-8", "en_US.UTF-8", "zh_CN.UTF-8", 0x0404},
        {nullptr, "zh_HK.UTF-8", "en_US.UTF-8", 0x0C04},
        {"", "", "zh_CN.UTF-8", 0x0804}, // empty variables do not count
        {"en_GB.UTF-8", nullptr, "zh_CN.UTF-8", 0x0409},
        {nullptr, nullptr, nullptr, 0x0409},
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty one is passed over. A set
    // LC_ALL that maps to nothing still wins: the "en_GB" case gives 0x0409 despite LANG.
    for (const Case& c : cases) {
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        const char* values[] = {c.lc_all, c.lc_messages, c.lang};
        for (int i = 0; i < 3; i++) {
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        EXPECT_EQ(c.id, GetSystemDefaultLCID());
    }
    // The override beats the environment, since the last case left all three variables unset.
    test_shell_set_locale("zh_SG.UTF-8");
    EXPECT_EQ(0x1004u, GetSystemDefaultLCID());
    test_shell_set_locale(nullptr);
    EXPECT_EQ(0x0409u, GetSystemDefaultLCID());
}

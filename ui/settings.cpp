/*
 * Returns each address from its environment variable, or the built-in default when that variable
 * is unset or empty.
 */
#include "ui/settings.h"

#include <cstdlib>

static const char* setting(const char* name, const char* fallback)
{
    const char* value = getenv(name);
    return value != nullptr && value[0] != 0 ? value : fallback;
}

const char* settings_web_page(void)
{
    return setting("QV_WEB_PAGE", SETTINGS_DEFAULT_WEB_PAGE);
}

const char* settings_mail_link(void)
{
    return setting("QV_MAIL_LINK", SETTINGS_DEFAULT_MAIL_LINK);
}

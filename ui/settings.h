// The product's addresses: the web page that "Update..." and the About box's first link open,
// and the mail link of its second. Each can be set through the environment (QV_WEB_PAGE,
// QV_MAIL_LINK); the defaults are placeholders until the product has real ones.
#pragma once

#define SETTINGS_DEFAULT_WEB_PAGE "https://qvmediaplayer.example.org/"
#define SETTINGS_DEFAULT_MAIL_LINK "mailto:support@qvmediaplayer.example.org"

const char* settings_web_page(void);
const char* settings_mail_link(void);

// The shell services in one include: dropped files and the shell open, the registry, files and
// drives, the locale, text conversion and the association object.
#pragma once

#include "platform/shell/com.h"
#include "platform/shell/files.h"
#include "platform/shell/locale.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/strings.h"
#include "platform/shell/winreg.h"

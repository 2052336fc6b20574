// The common controls' start-up call and the registration of every built-in control class.
#include "platform/controls/commctrl.h"
#include "platform/controls/controls_register.h"

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    controls_register_classes();
    return TRUE;
}

void InitCommonControls(void)
{
    controls_register_classes();
}

void controls_register_classes(void)
{
}

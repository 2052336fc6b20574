// The common controls' start-up call and the registration of every built-in control class.
#include "platform/controls/commctrl.h"
#include "platform/controls/control_common.h"
#include "platform/controls/controls_register.h"

// Only the record and its size are checked. dwICC is never read, so any mask yields TRUE once the
// four classes are registered.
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

// This may be called any number of times, because control_register_class skips a name that already
// exists. A background of -1 gives these classes no class brush.
void controls_register_classes(void)
{
    control_register_class(WC_BUTTONA, button_window_proc(), CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, IDC_ARROW,
                           -1);
    control_register_class(WC_STATICA, static_window_proc(), CS_DBLCLKS, IDC_ARROW, -1);
    control_register_class(WC_EDITA, edit_window_proc(), CS_DBLCLKS, IDC_IBEAM, -1);
    control_register_class(WC_LISTVIEWA, list_view_window_proc(), CS_DBLCLKS, IDC_ARROW, -1);
}

// EDIT: a single-line text field (being written).
#include "platform/controls/control_common.h"

WNDPROC edit_window_proc(void)
{
    return DefWindowProcA;
}

// SysListView32 (being written).
#include "platform/controls/control_common.h"

WNDPROC list_view_window_proc(void)
{
    return DefWindowProcA;
}

#include "ui/stream_dialog.h"

int stream_dialog_show(HWND)
{
    return 1;
}

int stream_dialog_refresh(void)
{
    return 1;
}

int stream_dialog_update_selection(void)
{
    return 1;
}

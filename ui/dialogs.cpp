#include "ui/dialogs.h"

int assoc_dialog_show(HWND)
{
    return 1;
}

// Stand-in for the open-file dialog until the layer builds it: a weak definition that reports
// a cancelled dialog. The layer's own definition replaces it; this file goes once it is in.
#include "ui/layer_services.h"

__attribute__((weak)) BOOL GetOpenFileNameA(OPENFILENAMEA*)
{
    return FALSE;
}

#include "output/video_renderer.h"

// Interim: the renderer's interface, so that its callers build; the device work follows.
VideoRenderer* renderer_create(HWND, int, int, int)
{
    return nullptr;
}

int renderer_destroy(VideoRenderer* renderer)
{
    return renderer ? 1 : 0;
}

int renderer_draw_picture(VideoRenderer* renderer, const RECT*, const PictureBuffer* picture, const RECT*)
{
    return renderer && picture ? 1 : 0;
}

int renderer_clear(VideoRenderer* renderer, const RECT*, DWORD)
{
    return renderer ? 1 : 0;
}

int renderer_request_present(VideoRenderer* renderer)
{
    return renderer ? 1 : 0;
}

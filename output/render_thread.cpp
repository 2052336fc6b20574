// The render thread: on each request it draws the scene and presents it, on vertical sync.
#include <chrono>

#include "output/video_renderer_record.h"

int renderer_request_present(VideoRenderer* renderer)
{
    if (!renderer)
        return 0;
    present_event_set(renderer->present_event);
    // Hands the processor to the render thread at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

int renderer_present(VideoRenderer* renderer)
{
    if (!renderer)
        return 0;
    std::lock_guard<std::mutex> guard(renderer->present_lock);
    renderer->device->Present(nullptr, nullptr, nullptr, nullptr);
    return 1;
}

int render_thread(VideoRenderer* renderer)
{
    if (!renderer)
        return 0;
    while (!renderer->stop.load()) {
        present_event_wait(renderer->present_event);
        // Reset before drawing: a request that arrives during this pass leaves the event set,
        // so its picture gets a pass of its own instead of being absorbed by this one.
        present_event_reset(renderer->present_event);
        renderer_draw_scene(renderer);
        renderer_present(renderer);
    }
    return 1;
}

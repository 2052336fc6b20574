// The render thread: on each request it draws the scene and presents it, on vertical sync.
#include <chrono>
#include <pthread.h>

#include "output/video_renderer_record.h"

int renderer_request_present(VideoRenderer* renderer)
{
    if (!renderer)
        return 0;
    renderer->requests.fetch_add(1);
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
    pthread_setname_np(pthread_self(), "qv-render");
    while (!renderer->stop.load()) {
        present_event_wait(renderer->present_event);
        // Reset before drawing: a request that arrives during this pass leaves the event set,
        // so its picture gets a pass of its own instead of being absorbed by this one.
        present_event_reset(renderer->present_event);
        // Every request counted by now asked for a picture composed before this scene.
        const uint64_t seen = renderer->requests.load();
        renderer_draw_scene(renderer);
        renderer_present(renderer);
        {
            std::lock_guard<std::mutex> guard(renderer->served_lock);
            renderer->presented = seen;
        }
        renderer->served.notify_all();
    }
    return 1;
}

int renderer_wait_presented(VideoRenderer* renderer, int timeout_ms)
{
    if (!renderer)
        return 1;
    const uint64_t wanted = renderer->requests.load();
    std::unique_lock<std::mutex> guard(renderer->served_lock);
    return renderer->served.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                     [&] { return renderer->presented >= wanted || renderer->stop.load(); })
               ? 1
               : 0;
}

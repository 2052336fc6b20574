// The render thread: on each request it draws the scene and presents it, on vertical sync.
#include <algorithm>
#include <chrono>
#include <pthread.h>

#include "output/video_renderer_record.h"

// Counts a request (for a first present: remembers which one it is), then wakes the render thread.
static int request_present(VideoRenderer* renderer, int first)
{
    if (!renderer)
        return 0;
    const uint64_t request = renderer->requests.fetch_add(1) + 1;
    if (first)
        renderer->before_blank.store(request);
    present_event_set(renderer->present_event);
    // Hands the processor to the render thread at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

int renderer_request_present(VideoRenderer* renderer)
{
    return request_present(renderer, 0);
}

int renderer_request_first_present(VideoRenderer* renderer)
{
    return request_present(renderer, 1);
}

int renderer_present(VideoRenderer* renderer)
{
    if (!renderer)
        return 0;
    std::lock_guard<std::mutex> guard(renderer->present_lock);
    renderer->device->Present(nullptr, nullptr, nullptr, nullptr);
    return 1;
}

// How long a repaint waits for a picture to present with.
static const int REPAINT_WAIT_MS = 20;

// A first picture is drawn this long before the display's blank: time for its present's
// drawing, after which the present ends on that blank.
static const int FIRST_PRESENT_LEAD_MS = 6;

// Render thread. Sleeps until FIRST_PRESENT_LEAD_MS before the display's next blank, by the scan
// the device reports; returns at once when it reports none. A blank nearer than that leaves too
// little time to draw for it: the present would end a whole period after its picture went up, so
// the blank after it is taken instead.
static void sleep_until_before_blank(VideoRenderer* renderer)
{
    IDirect3DDevice9* device = renderer->device;
    D3DDISPLAYMODE mode{};
    D3DRASTER_STATUS scan{};
    if (device->GetDisplayMode(0, &mode) != D3D_OK || mode.RefreshRate == 0 || mode.Height == 0 ||
        device->GetRasterStatus(0, &scan) != D3D_OK)
        return;
    const int64_t period = 1000000000LL / mode.RefreshRate;
    // The next blank begins once the lines left are scanned (the blank's own few lines are
    // left out: less than a millisecond).
    const UINT left = mode.Height - std::min(scan.ScanLine, mode.Height);
    int64_t to_blank = scan.InVBlank ? period : (int64_t)left * period / mode.Height;
    if (to_blank < FIRST_PRESENT_LEAD_MS * 1000000LL)
        to_blank += period;
    const int64_t sleep = to_blank - FIRST_PRESENT_LEAD_MS * 1000000LL;
    if (sleep > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(sleep));
}

static int64_t steady_ns(void)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int render_thread(VideoRenderer* renderer)
{
    if (!renderer)
        return 0;
    pthread_setname_np(pthread_self(), "qv-render");
    while (!renderer->stop.load()) {
        present_event_wait(renderer->present_event);
        // Reset before looking: a request that arrives after this pass has read the count
        // leaves the event set, so its picture gets a pass of its own.
        present_event_reset(renderer->present_event);
        // Requests that an earlier pass already served (they came while it drew its scene) ask
        // for nothing more: another present would only take the next blank from the picture
        // after them. The last pass before a stop is always made.
        if (!renderer->stop.load() && renderer->requests.load() <= renderer->presented)
            continue;
        // A repaint alone (nothing composed since the last present) waits a little for a
        // picture to go up with it: while pictures come, a present of its own would take the
        // blank that the next one needs, as the window's first paint would at the start of a
        // play.
        if (!renderer->stop.load() && renderer->composed.load() == renderer->presented_composed &&
            present_event_wait_for(renderer->present_event, REPAINT_WAIT_MS))
            present_event_reset(renderer->present_event);
        // Only while the first present's request is still to be served: a pass already under
        // way when it came may have served it, and the picture after it must not wait.
        if (renderer->before_blank.load() > renderer->presented)
            sleep_until_before_blank(renderer);
        renderer_draw_scene(renderer);
        // The scene only refers to the texture, which the present samples: every composition
        // counted by now is in it, and so is the picture of every request counted by now (a
        // picture is composed before its request). A request that came while the scene was
        // drawn (this pass waited for the drawing lock while a picture was composed) is served
        // by this present rather than one a blank later.
        const uint64_t composed = renderer->composed.load();
        const uint64_t seen = renderer->requests.load();
        const int64_t began_ns = steady_ns();
        renderer_present(renderer);
        {
            std::lock_guard<std::mutex> guard(renderer->served_lock);
            renderer->presented = seen;
            renderer->presented_composed = composed;
            renderer->presented_began_ns = began_ns;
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

int renderer_mark(VideoRenderer* renderer, RendererMark* mark)
{
    if (!renderer || !mark)
        return 0;
    mark->composed = renderer->composed.load();
    mark->requests = renderer->requests.load();
    return 1;
}

int renderer_wait_shown(VideoRenderer* renderer, const RendererMark* mark, int timeout_ms, int64_t* began_ns)
{
    if (!renderer)
        return 1;
    if (!mark)
        return 0;
    std::unique_lock<std::mutex> guard(renderer->served_lock);
    const int shown = renderer->served.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] {
        return renderer->presented_composed >= mark->composed || renderer->presented >= mark->requests ||
               renderer->stop.load();
    });
    if (shown && began_ns)
        *began_ns = renderer->presented_began_ns;
    return shown ? 1 : 0;
}

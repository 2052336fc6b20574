// VideoRenderer: shows PictureBuffers in one window (the video window) on one monitor, through
// the Direct3D 9 layer. A picture reaches the screen in two steps:
//   1. renderer_draw_picture composes it, on the caller's thread, into the renderer's
//      render-target texture (video size): one row-by-row copy into an offscreen surface of
//      the picture's kind, then a linear stretch into a destination rectangle of the texture.
//   2. renderer_request_present wakes the renderer's own render thread, which draws the
//      texture over the back buffer (the monitor's size) and presents it into the window's
//      client area on vertical sync. Every request made after a composition is followed by a
//      pass that shows it: no composed picture is lost.
//
// Threads: renderer_create and renderer_destroy run on the window thread. renderer_draw_picture
// and renderer_clear run on the video thread, or on the window thread while the player's threads
// are parked; they hold the renderer's drawing lock. renderer_request_present takes no lock and
// may be called from any thread at any time while the renderer lives. Nothing may use the
// renderer once renderer_destroy has begun (the window code destroys the Player, and with it the
// video thread, first).
//
// Ownership: the renderer owns its device, texture, surfaces, render thread, event and locks;
// the window stays the window code's. It never keeps a pointer to a PictureBuffer after
// renderer_draw_picture returns.
#pragma once

#include "output/picture_buffer.h"
#include "platform/win_types.h"

struct VideoRenderer; // defined in output/video_renderer_record.h, for the renderer's own files

// Window thread. Makes a renderer presenting into `window` on monitor `monitor_index` of the
// MonitorTable (its primary index at start-up), with a render-target texture of video_width x
// video_height (the window code limits each to the monitor's size), starts its render thread
// and registers it in the monitor's entry. Null, with nothing left allocated and the entry
// untouched, when there is no table, the index is outside it, the monitor has no Direct3D 9
// adapter or already has a renderer, or the device, texture, event or thread cannot be made.
VideoRenderer* renderer_create(HWND window, int monitor_index, int video_width, int video_height);

// Window thread. Stops the render thread (after it has drawn and presented once more), waits for
// it without a time limit, releases everything, unregisters the renderer from its monitor entry
// and frees it. Returns 1; a null renderer changes nothing and returns 0.
int renderer_destroy(VideoRenderer* renderer);

// Video thread or parked window thread; takes the drawing lock. Composes the `source` rectangle
// of `picture` (null: the whole picture; it must lie inside the picture) into the `dest`
// rectangle of the texture (null: the whole texture, 0, 0, video width, video height); the rest
// of the texture becomes black. YUY2 and YV12 source rectangles are truncated to even
// coordinates. The pixels are copied before it returns. Returns 1 once it has taken the lock,
// whatever the device did; 0 without doing anything for a null renderer or picture, or for a
// source rectangle that is inverted or does not lie inside the picture. Does not ask for a
// present.
int renderer_draw_picture(VideoRenderer* renderer, const RECT* dest, const PictureBuffer* picture,
                          const RECT* source);

// Video thread or window thread; takes the drawing lock. Fills `rect` of the texture (null: the
// whole texture) with `colour`, a D3DCOLOR 0xAARRGGBB (0 is black). Returns 1; 0 for a null
// renderer. Does not ask for a present: the filled texture shows with the next one.
int renderer_clear(VideoRenderer* renderer, const RECT* rect, DWORD colour);

// Any thread, no lock. Wakes the render thread to draw and present the texture as it is now,
// then sleeps 1 ms so that the render thread runs at once. A request with nothing composed since
// the last present (a repaint) waits up to 20 ms for one, and goes up with it. Returns 1; a null
// renderer changes nothing and returns 0 at once.
int renderer_request_present(VideoRenderer* renderer);

// Any thread, no lock. As renderer_request_present, but the pass that serves it draws just
// before the display's next blank (6 ms before it, by the scan the device reports, or before the
// blank after it when the next is nearer than that; at once when it reports none), so that its
// present ends soon after the picture went up: for the first picture of a play, whose present's
// end starts the clock. It may wait up to one refresh period.
int renderer_request_first_present(VideoRenderer* renderer);

// Any thread but the render thread, no drawing or present lock. Waits until every request made
// before the call has been served by a pass that drew and presented after it, or the render
// thread is stopping, for at most timeout_ms. 1 when so (at once for a null renderer), 0 when
// the time ran out.
int renderer_wait_presented(VideoRenderer* renderer, int timeout_ms);

// What had been composed and asked for at one moment, for renderer_wait_shown.
struct RendererMark {
    uint64_t composed;
    uint64_t requests;
};

// Any thread. Fills *mark with what has been composed and asked for so far. 0 for a null
// renderer or mark.
int renderer_mark(VideoRenderer* renderer, RendererMark* mark);

// Any thread but the render thread, no drawing or present lock. Waits until every composition
// counted in *mark is on the screen (a pass presented after it), or every request counted in it
// has been served, or the render thread is stopping, for at most timeout_ms. Unlike
// renderer_wait_presented, a request made after the mark (a repaint of the window) is not
// waited for, and a composition shown by a pass that came before its own request's counts as
// shown. 1 when so, with the steady-clock time (ns) at which the last pass began presenting in
// *began_ns when it is not null (0 before any pass); 0 when the time ran out. 1 at once for a
// null renderer. The video thread calls it before it replaces a picture it asked to show.
int renderer_wait_shown(VideoRenderer* renderer, const RendererMark* mark, int timeout_ms, int64_t* began_ns);

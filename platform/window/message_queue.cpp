// The message queue: posted and input messages, the quit message, paint and timer messages made
// when asked for, sending, dispatching, translating keys, and waiting for the display.
#include "platform/test_hooks.h"
#include "platform/window/window_system.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

// Adds one to the wake counter that wait_for_input polls and drains, so a sleeping message loop
// returns from poll.
void queue_wake(void)
{
    uint64_t one = 1;
    // Nonblocking: a full counter only means the loop is already due to wake.
    ssize_t r = write(window_system()->wake_fd, &one, sizeof one);
    (void)r;
}

void display_event_wake(void)
{
    queue_wake();
}

// Only a message still at time 0 is stamped with the window clock; one that already carries a time
// keeps it.
static void queue_stamp(QueuedMessage* m)
{
    if (!m->msg.time)
        m->msg.time = (DWORD)window_clock_ms();
}

// Copies, stamps, queues under the lock, then wakes outside the lock so the woken loop does not
// block on it.
static void queue_add(const QueuedMessage& m0, int at_front)
{
    WindowSystem* ws = window_system();
    QueuedMessage m = m0;
    queue_stamp(&m);
    {
        std::lock_guard<std::mutex> guard(ws->queue_lock);
        // The front is used by TranslateMessage so that characters are retrieved before anything
        // already queued.
        if (at_front)
            ws->queue.push_front(m);
        else
            ws->queue.push_back(m);
    }
    queue_wake();
}

void queue_post(const QueuedMessage& m0)
{
    queue_add(m0, 0);
}

void queue_post_front(const QueuedMessage& m0)
{
    queue_add(m0, 1);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    WindowSystem* ws = window_system();
    // A null window is allowed (a message for the thread); a dead one is refused. The time is
    // always the current clock.
    if (hwnd && !IsWindow(hwnd))
        return FALSE;
    QueuedMessage m;
    memset(&m, 0, sizeof m);
    m.msg.hwnd = hwnd;
    m.msg.message = msg;
    m.msg.wParam = wparam;
    m.msg.lParam = lparam;
    m.msg.time = (DWORD)window_clock_ms();
    {
        std::lock_guard<std::mutex> guard(ws->queue_lock);
        ws->queue.push_back(m);
    }
    queue_wake();
    return TRUE;
}

// The quit is a flag rather than a queued message: retrieval reports it only once no matching
// queued message is left, and a second call keeps one quit with the newer code.
void PostQuitMessage(int exit_code)
{
    WindowSystem* ws = window_system();
    {
        std::lock_guard<std::mutex> guard(ws->queue_lock);
        ws->quit_pending = 1;
        ws->quit_code = exit_code;
    }
    queue_wake();
}

int test_quit_pending(int* exit_code)
{
    WindowSystem* ws = window_system();
    std::lock_guard<std::mutex> guard(ws->queue_lock);
    // exit_code is written only while a quit is pending.
    if (ws->quit_pending && exit_code)
        *exit_code = ws->quit_code;
    return ws->quit_pending;
}

// Sending skips the queue: the procedure runs at once on the caller's stack, and a dead handle
// gives 0.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    Window* w = window_from_handle(hwnd);
    if (!w)
        return 0;
    return window_call(w, msg, wparam, lparam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (!proc)
        return 0;
    Window* w = window_from_handle(hwnd);
    // With no live window the procedure is still called, without the count of calls in progress.
    if (!w)
        return proc(hwnd, msg, wparam, lparam);
    // The count of calls in progress is raised around the procedure and window_release_if_done
    // runs once it falls, so a window destroyed inside its own procedure is not released beneath
    // it.
    w->calls++;
    LRESULT r = proc(hwnd, msg, wparam, lparam);
    w->calls--;
    window_release_if_done(w);
    return r;
}

// ---- Timers ----

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc)
{
    WindowSystem* ws = window_system();
    if (hwnd && !IsWindow(hwnd))
        return 0;
    // SetTimer(h, 1, 0, p) therefore fires every 10 ms, not continuously.
    if (elapse_ms < 10)
        elapse_ms = 10; // the platform's minimum
    uint64_t due = window_clock_ms() + elapse_ms;
    // For a thread timer the given id is ignored and a fresh one is drawn from 0x7000 upward, so
    // each such call makes a new timer.
    if (!hwnd) {
        // A thread timer: the system picks the identifier.
        static UINT_PTR next_id = 0x7000;
        id = next_id++;
    }
    // The same window and id replace the existing timer, restarting its period from now.
    for (Timer& t : ws->timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse_ms;
            t.proc = proc;
            t.due = due;
            // A window timer with id 0 still returns 1, since 0 reports failure; KillTimer still
            // needs id 0.
            return id ? id : 1;
        }
    ws->timers.push_back(Timer{hwnd, id, elapse_ms, proc, due});
    return id ? id : 1;
}

// A thread timer is killed with a null window and the id SetTimer returned.
BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    WindowSystem* ws = window_system();
    for (size_t i = 0; i < ws->timers.size(); i++)
        if (ws->timers[i].hwnd == hwnd && ws->timers[i].id == id) {
            ws->timers.erase(ws->timers.begin() + (long)i);
            return TRUE;
        }
    return FALSE;
}

void timers_remove_window(HWND hwnd)
{
    WindowSystem* ws = window_system();
    // The index advances only when nothing was erased, so adjacent timers of the window are all
    // removed.
    for (size_t i = 0; i < ws->timers.size();)
        if (ws->timers[i].hwnd == hwnd)
            ws->timers.erase(ws->timers.begin() + (long)i);
        else
            i++;
}

// ---- Retrieval ----

static int in_range(UINT msg, UINT min, UINT max)
{
    // min and max both 0 mean no range filter.
    if (min == 0 && max == 0)
        return 1;
    return msg >= min && msg <= max;
}

static int for_window(HWND hwnd, HWND filter)
{
    // A null filter takes every message; otherwise the filter window itself or any window IsChild
    // reports under it.
    if (!filter)
        return 1;
    if (hwnd == filter)
        return 1;
    return IsChild(filter, hwnd);
}

// The first window of the tree (parents before children, lower before upper siblings) that
// has something to paint and can be seen.
static Window* paint_find(Window* w)
{
    // A hidden or dying window hides its whole subtree from painting.
    if (!(w->style & WS_VISIBLE) || w->destroying)
        return nullptr;
    if (!region_is_empty(w->update))
        return w;
    for (Window* k : w->children)
        if (Window* f = paint_find(k))
            return f;
    return nullptr;
}

// Kept above the PM_ flags; PeekMessageA masks callers down to PM_REMOVE, so only the test pump
// can set it.
enum { PEEK_SKIP_QUIT = 0x100 };

// Retrieval priority: queued messages, then the quit, then paint, then due timers, so paint and
// timer messages come only once no matching queued message is left. The display is pumped first so
// its input is queued before the scan.
static BOOL peek_internal(LPMSG out, HWND filter, UINT min, UINT max, UINT flags)
{
    WindowSystem* ws = window_system();
    if (ws->backend_open)
        ws->backend->pump();
    int remove = (flags & PM_REMOVE) != 0;
    // Posted and input messages, in order; those for windows gone since are dropped.
    {
        std::unique_lock<std::mutex> guard(ws->queue_lock);
        for (size_t i = 0; i < ws->queue.size();) {
            QueuedMessage& q = ws->queue[i];
            // Messages for dead windows are dropped even when outside the filter.
            if (q.msg.hwnd && !IsWindow(q.msg.hwnd)) {
                ws->queue.erase(ws->queue.begin() + (long)i);
                continue;
            }
            if (!in_range(q.msg.message, min, max) || !for_window(q.msg.hwnd, filter)) {
                i++;
                continue;
            }
            *out = q.msg;
            if (remove) {
                // Removing a key press saves the text the display gave it, so TranslateMessage can
                // post that text rather than guess it from the key code.
                if (q.msg.message == WM_KEYDOWN || q.msg.message == WM_SYSKEYDOWN) {
                    memcpy(ws->last_key_text, q.text, sizeof q.text);
                    ws->last_key_hwnd = q.msg.hwnd;
                    ws->last_key_vkey = q.msg.wParam;
                }
                ws->queue.erase(ws->queue.begin() + (long)i);
            }
            ws->current = *out;
            return TRUE;
        }
        // With PM_NOREMOVE the quit stays pending and is reported again by the next retrieval.
        if (ws->quit_pending && !(flags & PEEK_SKIP_QUIT) && in_range(WM_QUIT, min, max)) {
            memset(out, 0, sizeof *out);
            out->message = WM_QUIT;
            out->wParam = (WPARAM)ws->quit_code;
            out->time = (DWORD)window_clock_ms();
            if (remove)
                ws->quit_pending = 0;
            return TRUE;
        }
    }
    // A paint message is never removed: the window is reported until its update region is
    // validated, whatever the flags.
    if (in_range(WM_PAINT, min, max)) {
        Window* found = nullptr;
        if (filter) {
            Window* f = window_from_handle(filter);
            if (f && window_is_visible(f))
                found = paint_find(f);
        } else {
            // Top-level windows are searched in ws->top_levels order; the first with something
            // visible to paint wins.
            for (Window* top : ws->top_levels)
                if ((found = paint_find(top)))
                    break;
        }
        if (found) {
            memset(out, 0, sizeof *out);
            out->hwnd = found->handle;
            out->message = WM_PAINT;
            out->time = (DWORD)window_clock_ms();
            out->pt = ws->cursor;
            ws->current = *out;
            return TRUE;
        }
    }
    if (in_range(WM_TIMER, min, max)) {
        uint64_t now = window_clock_ms();
        // The first due timer in list order wins. Example: elapse 100, due at 1000, retrieved with
        // removal at 1350: one message, next due at 1450. Without removal its due time stays and
        // it is reported again.
        for (Timer& t : ws->timers) {
            if (t.due > now || !for_window(t.hwnd, filter))
                continue;
            memset(out, 0, sizeof *out);
            out->hwnd = t.hwnd;
            out->message = WM_TIMER;
            out->wParam = t.id;
            // lParam carries the timer procedure so DispatchMessageA can call it.
            out->lParam = (LPARAM)t.proc;
            out->time = (DWORD)now;
            out->pt = ws->cursor;
            // Coalesced: however late, one message, and the next one a full period later.
            if (remove)
                t.due = now + t.elapse;
            ws->current = *out;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove)
{
    if (!msg)
        return FALSE;
    if (peek_internal(msg, hwnd, min, max, remove & PM_REMOVE))
        return TRUE;
    // Changed rectangles are shown only when nothing is ready.
    window_flush_dirty();
    return FALSE;
}

// Waits until something may have arrived: a post, display input, or the next timer.
static void wait_for_input(void)
{
    WindowSystem* ws = window_system();
    // The timeout is the nearest timer's remaining time: timers due in 30 ms and 5 ms give 5, an
    // overdue one gives 0, and no timers give -1, waiting with no limit.
    int timeout = -1;
    uint64_t now = window_clock_ms();
    for (const Timer& t : ws->timers) {
        int left = t.due <= now ? 0 : (int)(t.due - now);
        if (timeout < 0 || left < timeout)
            timeout = left;
    }
    pollfd fds[2];
    int n = 0;
    fds[n++] = pollfd{ws->wake_fd, POLLIN, 0};
    int dfd = ws->backend_open ? ws->backend->event_fd() : -1;
    if (dfd >= 0)
        fds[n++] = pollfd{dfd, POLLIN, 0};
    int r = poll(fds, (nfds_t)n, timeout);
    // The counter is drained so the next poll sleeps again; the display descriptor is not read
    // here but by the pump at the next retrieval.
    if (r > 0 && (fds[0].revents & POLLIN)) {
        uint64_t drain;
        while (read(ws->wake_fd, &drain, sizeof drain) > 0) {
        }
    }
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max)
{
    // -1 is the error result, distinct from 0 for the quit.
    if (!msg)
        return -1;
    window_display();
    // The second retrieval after the flush, then sleeping, repeats until a message arrives; only
    // WM_QUIT makes the result 0.
    for (;;) {
        if (peek_internal(msg, hwnd, min, max, PM_REMOVE))
            return msg->message != WM_QUIT;
        window_flush_dirty();
        // Check once more after the flush so a post that raced it is not slept over.
        if (peek_internal(msg, hwnd, min, max, PM_REMOVE))
            return msg->message != WM_QUIT;
        wait_for_input();
    }
}

BOOL WaitMessage(void)
{
    MSG m;
    window_display();
    // Anything ready, including a paint, a due timer or the quit, returns at once without being
    // removed; otherwise it sleeps once and may return with nothing ready.
    if (peek_internal(&m, nullptr, 0, 0, PM_NOREMOVE))
        return TRUE;
    window_flush_dirty();
    wait_for_input();
    return TRUE;
}

DWORD GetMessageTime(void)
{
    return window_system()->current.time;
}

DWORD GetMessagePos(void)
{
    // Reported from the last message retrieved, packed as two 16-bit halves; posted messages carry
    // 0, 0 since PostMessageA zeroes them.
    POINT p = window_system()->current.pt;
    return (DWORD)MAKELONG((WORD)p.x, (WORD)p.y);
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    // A timer with a procedure calls it directly, not the window procedure, passing the current
    // clock as the last argument.
    if (msg->message == WM_TIMER && msg->lParam) {
        TIMERPROC proc = (TIMERPROC)msg->lParam;
        proc(msg->hwnd, WM_TIMER, msg->wParam, (DWORD)window_clock_ms());
        return 0;
    }
    Window* w = window_from_handle(msg->hwnd);
    if (!w)
        return 0;
    if (msg->message == WM_PAINT) {
        HWND hwnd = msg->hwnd;
        // The flag is cleared before the call and checked after; the handle is looked up again
        // because the procedure may have destroyed the window.
        w->painted = 0;
        LRESULT r = window_call(w, WM_PAINT, msg->wParam, msg->lParam);
        // A procedure that neither painted nor validated would be asked forever.
        w = window_from_handle(hwnd);
        if (w && !w->painted)
            ValidateRect(hwnd, nullptr);
        return r;
    }
    return window_call(w, msg->message, msg->wParam, msg->lParam);
}

// The text a key types when the display gave none.
static int key_text_from_vkey(WPARAM vk, char* out)
{
    WindowSystem* ws = window_system();
    int shift = (ws->key_down[VK_SHIFT] & 0x80) != 0;
    int ctrl = (ws->key_down[VK_CONTROL] & 0x80) != 0;
    char c = 0;
    // Ctrl gives the control code (Ctrl+C is 3), Shift the upper-case letter, otherwise lower case
    // ('A' 65 becomes 'a' 97). Digits ignore Shift; space, Enter, Escape, Backspace and Tab type
    // their own codes; any other key types nothing.
    if (vk >= 'A' && vk <= 'Z')
        c = ctrl ? (char)(vk - 'A' + 1) : (char)(shift ? vk : vk + 32);
    else if (vk >= '0' && vk <= '9')
        c = (char)vk;
    else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB)
        c = (char)vk;
    if (!c)
        return 0;
    out[0] = c;
    out[1] = 0;
    return 1;
}

BOOL TranslateMessage(const MSG* msg)
{
    WindowSystem* ws = window_system();
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    char text[32] = {0};
    // The saved text applies only to the key press removed last (same window and key code); it is
    // cleared after one use, so translating the same message again falls back to the key code.
    if (ws->last_key_hwnd == msg->hwnd && ws->last_key_vkey == msg->wParam && ws->last_key_text[0])
        memcpy(text, ws->last_key_text, sizeof text);
    else if (!key_text_from_vkey(msg->wParam, text))
        return FALSE;
    ws->last_key_text[0] = 0;
    size_t n = strnlen(text, sizeof text);
    if (n == 0)
        return FALSE;
    UINT char_msg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // The characters come next, ahead of what is already queued, one message per UTF-8 byte.
    for (size_t i = n; i-- > 0;) {
        QueuedMessage m;
        memset(&m, 0, sizeof m);
        m.msg = *msg;
        m.msg.message = char_msg;
        m.msg.wParam = (unsigned char)text[i];
        queue_post_front(m);
    }
    return TRUE;
}

int test_pump_until_idle(void)
{
    window_display();
    int count = 0;
    MSG m;
    // A generous bound: a window that invalidates itself from WM_PAINT must not hang a test.
    while (count < 100000 && peek_internal(&m, nullptr, 0, 0, PM_REMOVE | PEEK_SKIP_QUIT)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
        count++;
    }
    window_flush_dirty();
    return count;
}

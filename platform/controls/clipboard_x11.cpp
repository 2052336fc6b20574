// The X clipboard: the CLIPBOARD selection, owned through a small unmapped window on a
// connection of its own. A helper thread serves that connection: it answers other programs'
// requests for the text we own (TARGETS, UTF8_STRING, STRING, TEXT) and hands the window thread
// the answer to its own requests. The window thread never touches the connection without
// `lock`, and the helper holds `lock` only while it handles events, never while it waits.
#include "platform/controls/clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace
{

struct X11Clipboard {
    std::mutex lock;
    std::condition_variable answered;
    Display* dpy = nullptr;
    ::Window win = 0;
    Atom clipboard = 0, utf8 = 0, targets = 0, text_atom = 0, property = 0;
    int failed = 0;
    std::string owned; // what we offer while we own the selection
    int owner = 0;
    // The window thread's request: a serial, and the answer once it came.
    uint64_t request = 0;
    uint64_t answer_for = 0;
    int answer_ok = 0;
    std::string answer;
    int wake_fd = -1;
};

X11Clipboard& cb(void)
{
    // Never destroyed: the helper thread may run until the process ends.
    static X11Clipboard* c = new X11Clipboard();
    return *c;
}

void answer_request(X11Clipboard& c, const XSelectionRequestEvent& req)
{
    XSelectionEvent ev = {};
    ev.type = SelectionNotify;
    ev.display = req.display;
    ev.requestor = req.requestor;
    ev.selection = req.selection;
    ev.target = req.target;
    ev.time = req.time;
    Atom prop = req.property ? req.property : req.target; // obsolete clients name no property
    ev.property = None;
    if (c.owner && req.selection == c.clipboard) {
        if (req.target == c.targets) {
            Atom list[4] = {c.targets, c.utf8, XA_STRING, c.text_atom};
            XChangeProperty(c.dpy, req.requestor, prop, XA_ATOM, 32, PropModeReplace, (unsigned char*)list,
                            4);
            ev.property = prop;
        } else if (req.target == c.utf8 || req.target == XA_STRING || req.target == c.text_atom) {
            Atom type = req.target == c.text_atom ? c.utf8 : req.target;
            XChangeProperty(c.dpy, req.requestor, prop, type, 8, PropModeReplace,
                            (const unsigned char*)c.owned.data(), (int)c.owned.size());
            ev.property = prop;
        }
    }
    XSendEvent(c.dpy, req.requestor, False, NoEventMask, (XEvent*)&ev);
}

void read_answer(X11Clipboard& c, const XSelectionEvent& sel)
{
    c.answer.clear();
    c.answer_ok = 0;
    if (sel.property != None) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // Texts of up to 4 MB; larger transfers (INCR) are not taken.
        if (XGetWindowProperty(c.dpy, c.win, sel.property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 8 && (type == c.utf8 || type == XA_STRING)) {
            c.answer.assign((const char*)data, count);
            c.answer_ok = 1;
        }
        if (data)
            XFree(data);
    }
    c.answer_for = c.request;
}

void serve(void)
{
    X11Clipboard& c = cb();
    int xfd = ConnectionNumber(c.dpy);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(c.lock);
            int notify = 0;
            while (XPending(c.dpy)) {
                XEvent e;
                XNextEvent(c.dpy, &e);
                if (e.type == SelectionRequest) {
                    answer_request(c, e.xselectionrequest);
                } else if (e.type == SelectionClear) {
                    if (e.xselectionclear.selection == c.clipboard)
                        c.owner = 0;
                } else if (e.type == SelectionNotify && e.xselection.requestor == c.win) {
                    read_answer(c, e.xselection);
                    notify = 1;
                }
            }
            XFlush(c.dpy);
            if (notify)
                c.answered.notify_all();
        }
        pollfd fds[2] = {{xfd, POLLIN, 0}, {c.wake_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            ssize_t r = read(c.wake_fd, &v, sizeof v);
            (void)r;
        }
    }
}

// Opens the connection and starts the helper on first use. Caller holds c.lock.
int ensure_open(X11Clipboard& c)
{
    if (c.dpy)
        return 1;
    if (c.failed)
        return 0;
    c.dpy = XOpenDisplay(nullptr);
    c.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!c.dpy || c.wake_fd < 0) {
        if (c.dpy)
            XCloseDisplay(c.dpy);
        c.dpy = nullptr;
        c.failed = 1;
        return 0;
    }
    c.win = XCreateSimpleWindow(c.dpy, DefaultRootWindow(c.dpy), 0, 0, 1, 1, 0, 0, 0);
    c.clipboard = XInternAtom(c.dpy, "CLIPBOARD", False);
    c.utf8 = XInternAtom(c.dpy, "UTF8_STRING", False);
    c.targets = XInternAtom(c.dpy, "TARGETS", False);
    c.text_atom = XInternAtom(c.dpy, "TEXT", False);
    c.property = XInternAtom(c.dpy, "QV_CLIPBOARD", False);
    XFlush(c.dpy);
    std::thread(serve).detach();
    return 1;
}

void wake(X11Clipboard& c)
{
    uint64_t one = 1;
    ssize_t r = write(c.wake_fd, &one, sizeof one);
    (void)r;
}

} // namespace

int clipboard_x11_set_text(const std::string& utf8)
{
    X11Clipboard& c = cb();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!ensure_open(c))
        return 0;
    c.owned = utf8;
    XSetSelectionOwner(c.dpy, c.clipboard, c.win, CurrentTime);
    c.owner = XGetSelectionOwner(c.dpy, c.clipboard) == c.win;
    XFlush(c.dpy);
    wake(c);
    return c.owner;
}

int clipboard_x11_get_text(std::string* out)
{
    X11Clipboard& c = cb();
    std::unique_lock<std::mutex> guard(c.lock);
    if (!ensure_open(c))
        return 0;
    // Ask the server who owns it: another program may have taken it a moment ago, before the
    // helper saw the news.
    ::Window owner = XGetSelectionOwner(c.dpy, c.clipboard);
    c.owner = owner == c.win;
    // Events read with that reply now wait in Xlib's queue, where the helper's poll cannot see
    // them: have it look as soon as the lock is free.
    wake(c);
    if (c.owner) {
        *out = c.owned;
        return 1;
    }
    if (owner == None)
        return 0;
    uint64_t mine = ++c.request;
    XConvertSelection(c.dpy, c.clipboard, c.utf8, c.property, c.win, CurrentTime);
    XFlush(c.dpy);
    wake(c);
    // A program that never answers must not hang the window thread.
    if (!c.answered.wait_for(guard, std::chrono::seconds(1), [&] { return c.answer_for == mine; }))
        return 0;
    if (!c.answer_ok)
        return 0;
    *out = c.answer;
    return 1;
}

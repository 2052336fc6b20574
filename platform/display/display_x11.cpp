// The X11 display: one X window per top-level window, pixels put with MIT-SHM (plain XPutImage
// where shared memory cannot be attached), monitors from XRandR, input and close requests from X
// events. X errors are recorded and never fatal.
//
// One connection serves the window thread (events, window changes) and whichever thread
// presents; `x_lock` guards every Xlib call, and nothing here calls back into the window system
// while holding it.
#include "platform/display/display_backend.h"

#include "platform/window/winuser.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

struct BackendWindow {
    HWND hwnd;
    ::Window xwin;
    GC gc;
    XIC ic; // null without an input method
    DisplayWindowState state;
    int mapped;
    int fullscreen_set;
    int decorated_set;
    // The shared-memory image the store is copied into; recreated when the store's size changes.
    XImage* image;
    XShmSegmentInfo shm;
    int image_width;
    int image_height;
    // Parts of the shared image put since the server was last waited for: it may still be
    // reading them, so they are not written again before a sync.
    std::vector<RECT>* unsynced;
    // The serial of our latest geometry request. A ConfigureNotify the server made before it
    // took that request is superseded by it (or, under a window manager, answered after it):
    // not news. One made after it is the server's word on where the window is now.
    unsigned long geometry_serial;
    ::Window parent; // the root, or the window manager's frame once it reparents the window
    // The XDND drag over this window, when one is: its source, whether it offers a file list,
    // where it was last (window coordinates) and what we last told the source.
    ::Window dnd_source;
    int dnd_version;
    int dnd_has_uri_list;
    int dnd_x;
    int dnd_y;
    int dnd_accept;
    int dnd_dropping; // the drop came: waiting for the file list
    int dnd_incr;     // the list comes in increments (INCR), gathered here
    std::string* dnd_incr_data;
    int gone; // destroyed from outside: no request may name xwin any more
};

namespace
{

// The XDND protocol version spoken here (the one in use by today's desktops).
const int XDND_VERSION = 5;

struct X11State {
    std::mutex x_lock;
    Display* dpy = nullptr;
    int screen = 0;
    ::Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    int use_shm = 0;
    Atom wm_protocols = 0, wm_delete = 0, net_wm_name = 0, utf8_string = 0, net_wm_state = 0,
         net_wm_state_fullscreen = 0, net_wm_icon = 0, motif_wm_hints = 0, net_workarea = 0;
    // Drag and drop (XDND), receiving side.
    Atom xdnd_aware = 0, xdnd_enter = 0, xdnd_position = 0, xdnd_status = 0, xdnd_leave = 0, xdnd_drop = 0,
         xdnd_finished = 0, xdnd_selection = 0, xdnd_type_list = 0, xdnd_action_copy = 0, uri_list = 0,
         drop_property = 0;
    Cursor cursors[4] = {0, 0, 0, 0};
    std::vector<BackendWindow*> windows; // window thread
    std::vector<DisplayMonitor> monitors;
    int shm_failed = 0;
    int shm_major = 0;
    XIM im = nullptr; // the input method: compose sequences, other scripts' keyboards
    // Window thread only. The serial from which the server's focus events tell of the program's
    // latest focus request: FocusIn events older than it answer requests the program has since
    // overtaken (without a window manager, the server reports each one in turn), and taking
    // them as news would hand the activation back and forth between two windows for ever.
    unsigned long focus_serial = 0;
    // The window whose FocusIn is being reported: the server already gave it the keyboard, so
    // its activation sends no request back (one would undo any later change from outside).
    ::Window focus_reported = 0;
};

X11State& xs()
{
    static X11State s;
    return s;
}

int x_error_handler(Display*, XErrorEvent* e)
{
    // Never fatal: a request on a window the window manager just destroyed, a focus request
    // on an unmapped window, a shared-memory attach refused by a remote server.
    if (xs().shm_major && e->request_code == xs().shm_major)
        xs().shm_failed = 1;
    return 0;
}

void x11_read_monitors(void)
{
    X11State& s = xs();
    s.monitors.clear();
    int event_base, error_base;
    if (XRRQueryExtension(s.dpy, &event_base, &error_base)) {
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(s.dpy, s.root);
        if (res) {
            RROutput primary = XRRGetOutputPrimary(s.dpy, s.root);
            for (int i = 0; i < res->noutput; i++) {
                XRROutputInfo* out = XRRGetOutputInfo(s.dpy, res, res->outputs[i]);
                if (!out)
                    continue;
                if (out->connection == RR_Connected && out->crtc) {
                    XRRCrtcInfo* crtc = XRRGetCrtcInfo(s.dpy, res, out->crtc);
                    if (crtc && crtc->width > 0 && crtc->height > 0) {
                        DisplayMonitor m;
                        memset(&m, 0, sizeof m);
                        m.left = crtc->x;
                        m.top = crtc->y;
                        m.width = (int)crtc->width;
                        m.height = (int)crtc->height;
                        m.state_flags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
                        if (res->outputs[i] == primary)
                            m.state_flags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
                        snprintf(m.device_string, sizeof m.device_string, "%s", out->name);
                        m.bits_per_pixel = 32;
                        m.frequency = 60;
                        for (int k = 0; k < res->nmode; k++)
                            if (res->modes[k].id == crtc->mode && res->modes[k].hTotal &&
                                res->modes[k].vTotal)
                                m.frequency = (int)(res->modes[k].dotClock / ((double)res->modes[k].hTotal *
                                                                              res->modes[k].vTotal) +
                                                    0.5);
                        m.work = RECT{m.left, m.top, m.left + m.width, m.top + m.height};
                        s.monitors.push_back(m);
                    }
                    if (crtc)
                        XRRFreeCrtcInfo(crtc);
                }
                XRRFreeOutputInfo(out);
                if (s.monitors.size() >= 16)
                    break;
            }
            XRRFreeScreenResources(res);
        }
    }
    if (s.monitors.empty()) {
        DisplayMonitor m;
        memset(&m, 0, sizeof m);
        m.width = DisplayWidth(s.dpy, s.screen);
        m.height = DisplayHeight(s.dpy, s.screen);
        m.state_flags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
        snprintf(m.device_string, sizeof m.device_string, "X screen %d", s.screen);
        m.bits_per_pixel = 32;
        m.frequency = 60;
        m.work = RECT{0, 0, m.width, m.height};
        s.monitors.push_back(m);
    }
    // The primary one gets the work area the window manager publishes, when it does.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(s.dpy, s.root, s.net_workarea, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count >= 4) {
        long* v = (long*)data;
        for (DisplayMonitor& m : s.monitors)
            if (m.state_flags & DISPLAY_DEVICE_PRIMARY_DEVICE) {
                RECT work = {(LONG)v[0], (LONG)v[1], (LONG)(v[0] + v[2]), (LONG)(v[1] + v[3])};
                RECT full = {m.left, m.top, m.left + m.width, m.top + m.height};
                RECT in = {std::max(work.left, full.left), std::max(work.top, full.top),
                           std::min(work.right, full.right), std::min(work.bottom, full.bottom)};
                if (in.right > in.left && in.bottom > in.top)
                    m.work = in;
            }
    }
    if (data)
        XFree(data);
    for (size_t i = 0; i < s.monitors.size(); i++)
        snprintf(s.monitors[i].device_name, sizeof s.monitors[i].device_name, "\\\\.\\DISPLAY%d", (int)i + 1);
}

int x11_open(void)
{
    X11State& s = xs();
    if (s.dpy)
        return 1;
    XInitThreads();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 0;
    s.dpy = dpy;
    XSetErrorHandler(x_error_handler);
    s.screen = DefaultScreen(dpy);
    s.root = RootWindow(dpy, s.screen);
    s.visual = DefaultVisual(dpy, s.screen);
    s.depth = DefaultDepth(dpy, s.screen);
    // The backing store is 32-bit BGRX: the display must take it as it is.
    if ((s.depth != 24 && s.depth != 32) || s.visual->red_mask != 0xff0000 ||
        s.visual->green_mask != 0xff00 || s.visual->blue_mask != 0xff) {
        XCloseDisplay(dpy);
        s.dpy = nullptr;
        return 0;
    }
    s.use_shm = XShmQueryExtension(dpy) ? 1 : 0;
    int shm_event, shm_error;
    if (!XQueryExtension(dpy, "MIT-SHM", &s.shm_major, &shm_event, &shm_error))
        s.shm_major = 0;
    // QV_X11_NO_SHM=1 takes the plain path, as on a remote display.
    if (getenv("QV_X11_NO_SHM"))
        s.use_shm = 0;
    s.wm_protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    s.wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    s.net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    s.utf8_string = XInternAtom(dpy, "UTF8_STRING", False);
    s.net_wm_state = XInternAtom(dpy, "_NET_WM_STATE", False);
    s.net_wm_state_fullscreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    s.net_wm_icon = XInternAtom(dpy, "_NET_WM_ICON", False);
    s.motif_wm_hints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    s.net_workarea = XInternAtom(dpy, "_NET_WORKAREA", False);
    s.xdnd_aware = XInternAtom(dpy, "XdndAware", False);
    s.xdnd_enter = XInternAtom(dpy, "XdndEnter", False);
    s.xdnd_position = XInternAtom(dpy, "XdndPosition", False);
    s.xdnd_status = XInternAtom(dpy, "XdndStatus", False);
    s.xdnd_leave = XInternAtom(dpy, "XdndLeave", False);
    s.xdnd_drop = XInternAtom(dpy, "XdndDrop", False);
    s.xdnd_finished = XInternAtom(dpy, "XdndFinished", False);
    s.xdnd_selection = XInternAtom(dpy, "XdndSelection", False);
    s.xdnd_type_list = XInternAtom(dpy, "XdndTypeList", False);
    s.xdnd_action_copy = XInternAtom(dpy, "XdndActionCopy", False);
    s.uri_list = XInternAtom(dpy, "text/uri-list", False);
    s.drop_property = XInternAtom(dpy, "QV_DROPPED_FILES", False);
    s.cursors[DISPLAY_CURSOR_ARROW] = XCreateFontCursor(dpy, 68);  // left_ptr
    s.cursors[DISPLAY_CURSOR_HAND] = XCreateFontCursor(dpy, 60);   // hand2
    s.cursors[DISPLAY_CURSOR_IBEAM] = XCreateFontCursor(dpy, 152); // xterm
    s.cursors[DISPLAY_CURSOR_WAIT] = XCreateFontCursor(dpy, 150);  // watch
    // Text comes through an input method where one can be opened; plain keysyms otherwise.
    XSetLocaleModifiers("");
    s.im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    // Held keys repeat as presses only, as on the platform.
    Bool supported;
    XkbSetDetectableAutoRepeat(dpy, True, &supported);
    x11_read_monitors();
    XFlush(dpy);
    return 1;
}

void image_free(BackendWindow* w)
{
    X11State& s = xs();
    if (!w->image)
        return;
    if (w->shm.shmaddr) {
        XShmDetach(s.dpy, &w->shm);
        XSync(s.dpy, False);
        w->unsynced->clear();
        shmdt(w->shm.shmaddr);
        w->shm.shmaddr = nullptr;
    }
    XDestroyImage(w->image);
    w->image = nullptr;
    w->image_width = w->image_height = 0;
}

void x11_close(void)
{
    X11State& s = xs();
    std::lock_guard<std::mutex> guard(s.x_lock);
    if (!s.dpy)
        return;
    for (BackendWindow* w : s.windows) {
        image_free(w);
        if (w->ic)
            XDestroyIC(w->ic);
        XFreeGC(s.dpy, w->gc);
        XDestroyWindow(s.dpy, w->xwin);
        delete w->unsynced;
        delete w->dnd_incr_data;
        delete w;
    }
    s.windows.clear();
    if (s.im)
        XCloseIM(s.im);
    s.im = nullptr;
    XCloseDisplay(s.dpy);
    s.dpy = nullptr;
}

int x11_get_monitors(DisplayMonitor* out, int max)
{
    X11State& s = xs();
    int n = std::min((int)s.monitors.size(), max);
    for (int i = 0; i < n; i++)
        out[i] = s.monitors[(size_t)i];
    return n;
}

// Caller holds x_lock.
void set_decorations(BackendWindow* w, int decorated)
{
    X11State& s = xs();
    long hints[5] = {2, 0, decorated ? 1 : 0, 0, 0}; // flags: decorations
    XChangeProperty(s.dpy, w->xwin, s.motif_wm_hints, s.motif_wm_hints, 32, PropModeReplace,
                    (unsigned char*)hints, 5);
    w->decorated_set = decorated;
}

// Caller holds x_lock.
void set_fullscreen(BackendWindow* w, int on)
{
    X11State& s = xs();
    if (w->mapped) {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w->xwin;
        e.xclient.message_type = s.net_wm_state;
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0; // add / remove
        e.xclient.data.l[1] = (long)s.net_wm_state_fullscreen;
        e.xclient.data.l[3] = 1;
        XSendEvent(s.dpy, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else if (on) {
        XChangeProperty(s.dpy, w->xwin, s.net_wm_state, XA_ATOM, 32, PropModeReplace,
                        (unsigned char*)&s.net_wm_state_fullscreen, 1);
    } else {
        XDeleteProperty(s.dpy, w->xwin, s.net_wm_state);
    }
    w->fullscreen_set = on;
}

// Caller holds x_lock.
void set_geometry(BackendWindow* w, const DisplayWindowState* st)
{
    X11State& s = xs();
    XSizeHints hints;
    memset(&hints, 0, sizeof hints);
    // Static gravity: the window manager puts its frame around the window where it stands, so
    // positions mean the same with or without one.
    hints.flags = USPosition | USSize | PPosition | PSize | PWinGravity;
    hints.win_gravity = StaticGravity;
    hints.x = st->x;
    hints.y = st->y;
    hints.width = std::max(st->width, 1);
    hints.height = std::max(st->height, 1);
    XSetWMNormalHints(s.dpy, w->xwin, &hints);
    XMoveResizeWindow(s.dpy, w->xwin, st->x, st->y, (unsigned)std::max(st->width, 1),
                      (unsigned)std::max(st->height, 1));
    w->geometry_serial = NextRequest(s.dpy) - 1;
}

BackendWindow* x11_window_create(HWND hwnd, const DisplayWindowState* st)
{
    X11State& s = xs();
    BackendWindow* w = new BackendWindow();
    memset(w, 0, sizeof *w);
    w->hwnd = hwnd;
    w->state = *st;
    w->unsynced = new std::vector<RECT>();
    std::lock_guard<std::mutex> guard(s.x_lock);
    XSetWindowAttributes a;
    memset(&a, 0, sizeof a);
    a.background_pixmap = None; // our store paints every pixel: no flash of a background
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                   PointerMotionMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
    a.colormap = DefaultColormap(s.dpy, s.screen);
    a.override_redirect = st->unmanaged ? True : False;
    w->xwin = XCreateWindow(s.dpy, s.root, st->x, st->y, (unsigned)std::max(st->width, 1),
                            (unsigned)std::max(st->height, 1), 0, s.depth, InputOutput, s.visual,
                            CWBackPixmap | CWBitGravity | CWEventMask | CWColormap | CWOverrideRedirect, &a);
    w->parent = s.root;
    w->gc = XCreateGC(s.dpy, w->xwin, 0, nullptr);
    XSetWMProtocols(s.dpy, w->xwin, &s.wm_delete, 1);
    XClassHint cls = {(char*)"qvmediaplayer", (char*)"QvMediaPlayer"};
    XSetClassHint(s.dpy, w->xwin, &cls);
    if (s.im) {
        w->ic = XCreateIC(s.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w->xwin,
                          XNFocusWindow, w->xwin, nullptr);
        long im_events = 0;
        if (w->ic && !XGetICValues(w->ic, XNFilterEvents, &im_events, nullptr) && im_events)
            XSelectInput(s.dpy, w->xwin, a.event_mask | im_events);
    }
    set_geometry(w, st);
    if (!st->decorated)
        set_decorations(w, 0);
    else
        w->decorated_set = 1;
    XDefineCursor(s.dpy, w->xwin, s.cursors[DISPLAY_CURSOR_ARROW]);
    XFlush(s.dpy);
    s.windows.push_back(w);
    return w;
}

void x11_window_destroy(BackendWindow* w)
{
    X11State& s = xs();
    std::lock_guard<std::mutex> guard(s.x_lock);
    auto it = std::find(s.windows.begin(), s.windows.end(), w);
    if (it != s.windows.end())
        s.windows.erase(it);
    image_free(w);
    if (w->ic)
        XDestroyIC(w->ic);
    XFreeGC(s.dpy, w->gc);
    if (!w->gone)
        XDestroyWindow(s.dpy, w->xwin);
    XFlush(s.dpy);
    delete w->unsynced;
    delete w->dnd_incr_data;
    delete w;
}

void x11_window_update(BackendWindow* w, const DisplayWindowState* st)
{
    X11State& s = xs();
    std::lock_guard<std::mutex> guard(s.x_lock);
    if (st->decorated != w->decorated_set)
        set_decorations(w, st->decorated);
    if (st->fullscreen != w->fullscreen_set)
        set_fullscreen(w, st->fullscreen);
    if (st->x != w->state.x || st->y != w->state.y || st->width != w->state.width ||
        st->height != w->state.height)
        set_geometry(w, st);
    if (st->visible && !w->mapped) {
        XMapRaised(s.dpy, w->xwin);
        // Window managers may drop the position of a window mapped for the first time.
        XMoveWindow(s.dpy, w->xwin, st->x, st->y);
        w->geometry_serial = NextRequest(s.dpy) - 1;
        w->mapped = 1;
    } else if (!st->visible && w->mapped) {
        XUnmapWindow(s.dpy, w->xwin);
        w->mapped = 0;
    }
    w->state = *st;
    XFlush(s.dpy);
}

// The length of the well-formed UTF-8 character at p (at most left bytes), or 0 when the
// bytes there are not one; *bad is then the length of the broken part (the lead byte and the
// continuation bytes that could still have belonged to it), which stands for one character.
size_t utf8_char_length(const unsigned char* p, size_t left, size_t* bad)
{
    *bad = 1;
    const unsigned c = p[0];
    if (c < 0x80)
        return 1;
    size_t need = 0;
    unsigned low = 0x80, high = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        else if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t i = 1; i < need; i++) {
        const unsigned b = i < left ? p[i] : 0;
        const unsigned lo = i == 1 ? low : 0x80;
        const unsigned hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return 0;
        *bad = i + 1;
    }
    return need;
}

// Text for the window manager, which takes UTF-8 only: each broken part becomes U+FFFD. (A file
// name need not be UTF-8; the window's own text keeps its bytes.)
std::string utf8_for_display(const char* text)
{
    std::string out;
    const unsigned char* p = (const unsigned char*)text;
    size_t left = strlen(text);
    out.reserve(left);
    while (left > 0) {
        size_t bad = 1;
        const size_t n = utf8_char_length(p, left, &bad);
        if (n > 0)
            out.append((const char*)p, n);
        else
            out += "\xEF\xBF\xBD"; // never longer than what is left: a missing byte ends it
        const size_t step = n > 0 ? n : bad;
        p += step;
        left -= step;
    }
    return out;
}

void x11_window_set_title(BackendWindow* w, const char* text)
{
    X11State& s = xs();
    const std::string utf8 = utf8_for_display(text);
    std::lock_guard<std::mutex> guard(s.x_lock);
    XChangeProperty(s.dpy, w->xwin, s.net_wm_name, s.utf8_string, 8, PropModeReplace,
                    (const unsigned char*)utf8.data(), (int)utf8.size());
    XStoreName(s.dpy, w->xwin, utf8.c_str());
    XFlush(s.dpy);
}

void x11_window_set_owner(BackendWindow* w, BackendWindow* owner)
{
    X11State& s = xs();
    std::lock_guard<std::mutex> guard(s.x_lock);
    if (owner)
        XSetTransientForHint(s.dpy, w->xwin, owner->xwin);
    else
        XDeleteProperty(s.dpy, w->xwin, XA_WM_TRANSIENT_FOR);
    XFlush(s.dpy);
}

void x11_window_set_icon(BackendWindow* w, const uint32_t* bgra, int width, int height)
{
    X11State& s = xs();
    std::lock_guard<std::mutex> guard(s.x_lock);
    if (!bgra || width <= 0 || height <= 0) {
        XDeleteProperty(s.dpy, w->xwin, s.net_wm_icon);
        XFlush(s.dpy);
        return;
    }
    // Format-32 properties travel as longs: width, height, then ARGB pixels.
    std::vector<unsigned long> data(2 + (size_t)width * (size_t)height);
    data[0] = (unsigned long)width;
    data[1] = (unsigned long)height;
    for (size_t i = 0; i < (size_t)width * (size_t)height; i++)
        data[2 + i] = bgra[i];
    XChangeProperty(s.dpy, w->xwin, s.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    (unsigned char*)data.data(), (int)data.size());
    XFlush(s.dpy);
}

void x11_window_set_cursor(BackendWindow* w, DisplayCursor cursor)
{
    X11State& s = xs();
    std::lock_guard<std::mutex> guard(s.x_lock);
    XDefineCursor(s.dpy, w->xwin, s.cursors[cursor]);
    XFlush(s.dpy);
}

void x11_window_focus(BackendWindow* w)
{
    X11State& s = xs();
    std::lock_guard<std::mutex> guard(s.x_lock);
    int reported = s.focus_reported == w->xwin;
    s.focus_reported = 0;
    if (reported)
        return;
    // The query is a round trip: every focus event of an earlier request comes before it.
    s.focus_serial = NextRequest(s.dpy);
    XWindowAttributes a;
    if (XGetWindowAttributes(s.dpy, w->xwin, &a) && a.map_state == IsViewable)
        XSetInputFocus(s.dpy, w->xwin, RevertToParent, CurrentTime);
    // A window not shown yet takes the keyboard on MapNotify.
    XFlush(s.dpy);
}

// Caller holds x_lock. A shared-memory image of the store's size, or null when shared memory
// cannot be had (the plain path is used then).
XImage* image_for(BackendWindow* w, int width, int height)
{
    X11State& s = xs();
    if (!s.use_shm || s.shm_failed)
        return nullptr;
    if (w->image && w->image_width == width && w->image_height == height)
        return w->image;
    image_free(w);
    XImage* img = XShmCreateImage(s.dpy, s.visual, (unsigned)s.depth, ZPixmap, nullptr, &w->shm,
                                  (unsigned)width, (unsigned)height);
    if (!img)
        return nullptr;
    w->shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
    if (w->shm.shmid < 0) {
        XDestroyImage(img);
        s.use_shm = 0;
        return nullptr;
    }
    w->shm.shmaddr = img->data = (char*)shmat(w->shm.shmid, nullptr, 0);
    w->shm.readOnly = False;
    s.shm_failed = 0;
    XShmAttach(s.dpy, &w->shm);
    XSync(s.dpy, False);
    // Marked for removal now: it goes away with the last detach, even if we crash.
    shmctl(w->shm.shmid, IPC_RMID, nullptr);
    if (s.shm_failed || img->bits_per_pixel != 32) {
        shmdt(w->shm.shmaddr);
        w->shm.shmaddr = nullptr;
        img->data = nullptr;
        XDestroyImage(img);
        s.use_shm = 0;
        return nullptr;
    }
    w->image = img;
    w->image_width = width;
    w->image_height = height;
    return img;
}

// Waits for the server to finish reading a part of the segment that is about to be written.
// Caller holds x_lock.
void wait_before_write(BackendWindow* w, const RECT& r)
{
    X11State& s = xs();
    for (const RECT& u : *w->unsynced)
        if (u.left < r.right && r.left < u.right && u.top < r.bottom && r.top < u.bottom) {
            XSync(s.dpy, False);
            w->unsynced->clear();
            // Waiting read whatever events had arrived; the loop sleeping on the socket must know.
            if (XEventsQueued(s.dpy, QueuedAlready) > 0)
                display_event_wake();
            return;
        }
}

uint32_t* x11_store_alloc(BackendWindow* w, int width, int height)
{
    X11State& s = xs();
    std::lock_guard<std::mutex> guard(s.x_lock);
    image_free(w);
    XImage* img = image_for(w, width, height);
    if (!img || img->bytes_per_line != width * 4) {
        image_free(w);
        return nullptr;
    }
    // A new shared-memory segment reads as zeros already; clearing it would only touch (and so
    // commit) every page of it before anything is drawn.
    return (uint32_t*)img->data;
}

void x11_store_write(BackendWindow* w, RECT r)
{
    X11State& s = xs();
    std::lock_guard<std::mutex> guard(s.x_lock);
    wait_before_write(w, r);
}

void x11_present(BackendWindow* w, const uint32_t* store, int stride, int store_width, int store_height,
                 RECT r)
{
    X11State& s = xs();
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, store_width);
    r.bottom = std::min<LONG>(r.bottom, store_height);
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    std::lock_guard<std::mutex> guard(s.x_lock);
    int rw = r.right - r.left, rh = r.bottom - r.top;
    if (w->image && w->image->data == (const char*)store) {
        // The store is the shared segment: nothing to copy; writers waited (x11_store_write).
        XShmPutImage(s.dpy, w->xwin, w->gc, w->image, r.left, r.top, r.left, r.top, (unsigned)rw,
                     (unsigned)rh, False);
        XFlush(s.dpy);
        w->unsynced->push_back(r);
        return;
    }
    // The server reads the segment asynchronously: before a part it may still be reading is
    // written again, wait for it. A frame put in bands waits once, at the next frame.
    wait_before_write(w, r);
    if (XImage* img = image_for(w, store_width, store_height)) {
        for (int y = r.top; y < r.bottom; y++)
            memcpy(img->data + (size_t)y * (size_t)img->bytes_per_line + (size_t)r.left * 4,
                   (const char*)store + (size_t)y * (size_t)stride + (size_t)r.left * 4, (size_t)rw * 4);
        XShmPutImage(s.dpy, w->xwin, w->gc, img, r.left, r.top, r.left, r.top, (unsigned)rw, (unsigned)rh,
                     False);
        // The server reads the segment asynchronously: wait, so the next copy cannot race it.
        XSync(s.dpy, False);
        // Waiting read whatever events had arrived; the loop sleeping on the socket must know.
        if (XEventsQueued(s.dpy, QueuedAlready) > 0)
            display_event_wake();
        return;
    }
    // Plain path: an image over the store itself; Xlib copies it into the request at once.
    XImage* img = XCreateImage(s.dpy, s.visual, (unsigned)s.depth, ZPixmap, 0, (char*)store,
                               (unsigned)store_width, (unsigned)store_height, 32, stride);
    if (!img)
        return;
    XPutImage(s.dpy, w->xwin, w->gc, img, r.left, r.top, r.left, r.top, (unsigned)rw, (unsigned)rh);
    img->data = nullptr;
    XDestroyImage(img);
    XFlush(s.dpy);
    if (XEventsQueued(s.dpy, QueuedAlready) > 0)
        display_event_wake();
}

// Announces the window as an XDND target (version 5) or withdraws it.
void x11_window_set_drop_target(BackendWindow* w, int accept)
{
    X11State& s = xs();
    std::lock_guard<std::mutex> guard(s.x_lock);
    if (accept) {
        Atom version = XDND_VERSION;
        XChangeProperty(s.dpy, w->xwin, s.xdnd_aware, XA_ATOM, 32, PropModeReplace, (unsigned char*)&version,
                        1);
    } else {
        XDeleteProperty(s.dpy, w->xwin, s.xdnd_aware);
    }
    XFlush(s.dpy);
}

int x11_event_fd(void)
{
    X11State& s = xs();
    return s.dpy ? ConnectionNumber(s.dpy) : -1;
}

int vkey_from_keysym(KeySym k)
{
    if (k >= XK_a && k <= XK_z)
        return (int)(k - XK_a + 'A');
    if (k >= XK_A && k <= XK_Z)
        return (int)(k - XK_A + 'A');
    if (k >= XK_0 && k <= XK_9)
        return (int)(k - XK_0 + '0');
    if (k >= XK_F1 && k <= XK_F12)
        return (int)(k - XK_F1 + VK_F1);
    if (k >= XK_KP_0 && k <= XK_KP_9)
        return (int)(k - XK_KP_0 + VK_NUMPAD0);
    switch (k) {
    case XK_Escape:
        return VK_ESCAPE;
    case XK_Return:
    case XK_KP_Enter:
        return VK_RETURN;
    case XK_Tab:
    case XK_ISO_Left_Tab:
        return VK_TAB;
    case XK_BackSpace:
        return VK_BACK;
    case XK_space:
        return VK_SPACE;
    case XK_Left:
        return VK_LEFT;
    case XK_Right:
        return VK_RIGHT;
    case XK_Up:
        return VK_UP;
    case XK_Down:
        return VK_DOWN;
    case XK_Home:
        return VK_HOME;
    case XK_End:
        return VK_END;
    case XK_Prior:
        return VK_PRIOR;
    case XK_Next:
        return VK_NEXT;
    case XK_Insert:
        return VK_INSERT;
    case XK_Delete:
        return VK_DELETE;
    case XK_Pause:
        return VK_PAUSE;
    case XK_Shift_L:
        return VK_LSHIFT;
    case XK_Shift_R:
        return VK_RSHIFT;
    case XK_Control_L:
        return VK_LCONTROL;
    case XK_Control_R:
        return VK_RCONTROL;
    case XK_Alt_L:
        return VK_LMENU;
    case XK_Alt_R:
        return VK_RMENU;
    case XK_KP_Add:
        return VK_ADD;
    case XK_KP_Subtract:
        return VK_SUBTRACT;
    case XK_KP_Multiply:
        return VK_MULTIPLY;
    case XK_KP_Divide:
        return VK_DIVIDE;
    case XK_KP_Decimal:
        return VK_DECIMAL;
    case XK_plus:
    case XK_equal:
        return VK_OEM_PLUS;
    case XK_minus:
        return VK_OEM_MINUS;
    case XK_comma:
        return VK_OEM_COMMA;
    case XK_period:
        return VK_OEM_PERIOD;
    }
    return 0;
}

// UTF-8 of the keysym's character: Latin-1 keysyms are their code points, Unicode keysyms carry
// theirs in the low 24 bits.
int utf8_from_keysym(KeySym k, char* out)
{
    unsigned long cp = 0;
    if ((k >= 0x20 && k <= 0x7e) || (k >= 0xa0 && k <= 0xff))
        cp = k;
    else if ((k & 0xff000000) == 0x01000000)
        cp = k & 0xffffff;
    else if (k == XK_Return || k == XK_KP_Enter)
        cp = '\r';
    else if (k == XK_Escape)
        cp = 0x1b;
    else if (k == XK_BackSpace)
        cp = 8;
    else if (k == XK_Tab)
        cp = 9;
    if (!cp || cp > 0x10ffff)
        return 0;
    int n = 0;
    if (cp < 0x80) {
        out[n++] = (char)cp;
    } else if (cp < 0x800) {
        out[n++] = (char)(0xc0 | (cp >> 6));
        out[n++] = (char)(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out[n++] = (char)(0xe0 | (cp >> 12));
        out[n++] = (char)(0x80 | ((cp >> 6) & 0x3f));
        out[n++] = (char)(0x80 | (cp & 0x3f));
    } else {
        out[n++] = (char)(0xf0 | (cp >> 18));
        out[n++] = (char)(0x80 | ((cp >> 12) & 0x3f));
        out[n++] = (char)(0x80 | ((cp >> 6) & 0x3f));
        out[n++] = (char)(0x80 | (cp & 0x3f));
    }
    out[n] = 0;
    return n;
}

BackendWindow* window_of(::Window xwin)
{
    for (BackendWindow* w : xs().windows)
        if (w->xwin == xwin)
            return w;
    return nullptr;
}

enum DndStep { DND_NONE = 0, DND_POSITION, DND_DROP, DND_DROP_DATA };

// Caller holds x_lock. An XDND message from this window to the drag's source.
void dnd_send(BackendWindow* w, Atom type, long l1, long l2, long l3, long l4)
{
    X11State& s = xs();
    if (!w->dnd_source)
        return;
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = s.dpy;
    e.xclient.window = w->dnd_source;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)w->xwin;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(s.dpy, w->dnd_source, False, NoEventMask, &e);
    XFlush(s.dpy);
}

// Caller holds x_lock. Tells the source the drop is over, taken or not, and forgets the drag.
void dnd_finish(BackendWindow* w, int accepted)
{
    X11State& s = xs();
    dnd_send(w, s.xdnd_finished, accepted ? 1 : 0, accepted ? (long)s.xdnd_action_copy : (long)None, 0, 0);
    w->dnd_source = 0;
    w->dnd_dropping = 0;
    w->dnd_accept = 0;
    w->dnd_incr = 0;
    if (w->dnd_incr_data)
        w->dnd_incr_data->clear();
}

// Caller holds x_lock. Whether the drag offers text/uri-list: in the message itself, or in the
// source's XdndTypeList when it offers more than three types.
int dnd_offers_uri_list(const XClientMessageEvent& m)
{
    X11State& s = xs();
    if (!(m.data.l[1] & 1)) {
        for (int i = 2; i < 5; i++)
            if ((Atom)m.data.l[i] == s.uri_list)
                return 1;
        return 0;
    }
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    int found = 0;
    if (XGetWindowProperty(s.dpy, (::Window)m.data.l[0], s.xdnd_type_list, 0, 256, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        for (unsigned long i = 0; i < count; i++)
            if (((Atom*)data)[i] == s.uri_list)
                found = 1;
    }
    if (data)
        XFree(data);
    return found;
}

// A dropped file list larger than this is refused (a million long paths).
const size_t DND_MAX_LIST = 256u << 20;

enum DndRead { DND_READ_FAILED = 0, DND_READ_DONE, DND_READ_MORE };

// Caller holds x_lock. Reads (and deletes) the converted file list from our window's property:
// done with the list in out, failed, or more to come: the source sends a large list in
// increments (INCR), each one a new value of the property, ended by an empty one.
DndRead dnd_read_list(BackendWindow* w, std::string* out)
{
    X11State& s = xs();
    long offset = 0;
    Atom incr = XInternAtom(s.dpy, "INCR", False);
    for (;;) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(s.dpy, w->xwin, s.drop_property, offset, 1 << 20, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) != Success) {
            return DND_READ_FAILED;
        }
        if (type == incr && !w->dnd_incr) {
            // Deleting the property asks for the first increment.
            if (data)
                XFree(data);
            w->dnd_incr = 1;
            if (!w->dnd_incr_data)
                w->dnd_incr_data = new std::string();
            w->dnd_incr_data->clear();
            XDeleteProperty(s.dpy, w->xwin, s.drop_property);
            XFlush(s.dpy);
            return DND_READ_MORE;
        }
        int ok = data && format == 8 && type != incr && out->size() + count <= DND_MAX_LIST;
        if (ok)
            out->append((const char*)data, count);
        if (data)
            XFree(data);
        if (!ok)
            break;
        if (!after) {
            XDeleteProperty(s.dpy, w->xwin, s.drop_property);
            XFlush(s.dpy);
            return DND_READ_DONE;
        }
        offset += (long)(count / 4);
    }
    XDeleteProperty(s.dpy, w->xwin, s.drop_property);
    XFlush(s.dpy);
    return DND_READ_FAILED;
}

// Caller holds x_lock. One increment of a list sent with INCR: done when the empty one came.
DndRead dnd_read_increment(BackendWindow* w)
{
    std::string chunk;
    DndRead r = dnd_read_list(w, &chunk);
    if (r != DND_READ_DONE || w->dnd_incr_data->size() + chunk.size() > DND_MAX_LIST)
        return DND_READ_FAILED;
    if (!chunk.empty()) {
        w->dnd_incr_data->append(chunk);
        return DND_READ_MORE;
    }
    return DND_READ_DONE;
}

// A finished event, ready to be reported without the X lock.
struct PendingEvent {
    XEvent e;
    HWND hwnd;
    int root_x, root_y; // ConfigureNotify: the window's position on the root
    KeySym keysym;
    char text[32];
    std::string long_text; // a commit too long for one key message
    int stale;             // ConfigureNotify made before our latest geometry request was taken
    DndStep dnd;           // an XDND step for this window
    int dnd_ok;            // DND_DROP_DATA: the file list could be read
};

void x11_pump(void)
{
    X11State& s = xs();
    std::vector<PendingEvent> events;
    {
        std::lock_guard<std::mutex> guard(s.x_lock);
        if (!s.dpy)
            return;
        while (XPending(s.dpy)) {
            PendingEvent p{};
            memset(&p.e, 0, sizeof p.e);
            memset(p.text, 0, sizeof p.text);
            XNextEvent(s.dpy, &p.e);
            // The input method sees every event first and may keep it.
            if (s.im && XFilterEvent(&p.e, None))
                continue;
            BackendWindow* w = window_of(p.e.xany.window);
            if (!w)
                continue;
            p.hwnd = w->hwnd;
            if (w->ic && (p.e.type == FocusIn || p.e.type == FocusOut)) {
                if (p.e.type == FocusIn)
                    XSetICFocus(w->ic);
                else
                    XUnsetICFocus(w->ic);
            }
            if (p.e.type == MotionNotify) {
                // Only the latest position of a run of moves matters.
                while (XCheckTypedWindowEvent(s.dpy, w->xwin, MotionNotify, &p.e)) {
                }
            } else if (p.e.type == ReparentNotify) {
                w->parent = p.e.xreparent.parent;
                continue;
            } else if (p.e.type == DestroyNotify) {
                // Only a window destroyed from outside is still listed (our own destruction
                // takes it off the list first). Taken off now, so no later request names it.
                if (p.e.xdestroywindow.window != w->xwin)
                    continue;
                w->gone = 1;
                auto it = std::find(s.windows.begin(), s.windows.end(), w);
                if (it != s.windows.end())
                    s.windows.erase(it);
            } else if (p.e.type == ConfigureNotify) {
                // Coordinates on the root: a window manager's synthetic notice and a window still
                // on the root give them; inside a frame, the frame's place now is the best known.
                if (p.e.xconfigure.send_event || w->parent == s.root) {
                    p.root_x = p.e.xconfigure.x;
                    p.root_y = p.e.xconfigure.y;
                } else {
                    ::Window child;
                    XTranslateCoordinates(s.dpy, w->xwin, s.root, 0, 0, &p.root_x, &p.root_y, &child);
                }
                p.stale = p.e.xconfigure.serial < w->geometry_serial;
            } else if (p.e.type == ClientMessage && (Atom)p.e.xclient.message_type == s.xdnd_enter) {
                const XClientMessageEvent& m = p.e.xclient;
                w->dnd_source = (::Window)m.data.l[0];
                w->dnd_version = (int)((unsigned long)m.data.l[1] >> 24);
                w->dnd_has_uri_list = dnd_offers_uri_list(m);
                w->dnd_accept = 0;
                w->dnd_dropping = 0;
                w->dnd_incr = 0;
                continue;
            } else if (p.e.type == ClientMessage && (Atom)p.e.xclient.message_type == s.xdnd_leave) {
                if ((::Window)p.e.xclient.data.l[0] == w->dnd_source && !w->dnd_dropping)
                    w->dnd_source = 0;
                continue;
            } else if (p.e.type == ClientMessage && (Atom)p.e.xclient.message_type == s.xdnd_position) {
                const XClientMessageEvent& m = p.e.xclient;
                if ((::Window)m.data.l[0] != w->dnd_source || w->dnd_dropping)
                    continue;
                // Only the latest position of a run matters; the root point in the window.
                int rx = (int)(((unsigned long)m.data.l[2] >> 16) & 0xffff);
                int ry = (int)((unsigned long)m.data.l[2] & 0xffff);
                ::Window child;
                XTranslateCoordinates(s.dpy, s.root, w->xwin, rx, ry, &w->dnd_x, &w->dnd_y, &child);
                p.dnd = DND_POSITION;
            } else if (p.e.type == ClientMessage && (Atom)p.e.xclient.message_type == s.xdnd_drop) {
                const XClientMessageEvent& m = p.e.xclient;
                if ((::Window)m.data.l[0] != w->dnd_source || w->dnd_dropping)
                    continue;
                if (!w->dnd_accept || !w->dnd_has_uri_list) {
                    dnd_finish(w, 0);
                    continue;
                }
                w->dnd_dropping = 1;
                XDeleteProperty(s.dpy, w->xwin, s.drop_property);
                XConvertSelection(s.dpy, s.xdnd_selection, s.uri_list, s.drop_property, w->xwin,
                                  m.data.l[2] ? (Time)m.data.l[2] : CurrentTime);
                XFlush(s.dpy);
                continue;
            } else if (p.e.type == SelectionNotify && p.e.xselection.selection == s.xdnd_selection) {
                if (!w->dnd_dropping)
                    continue;
                w->dnd_incr = 0;
                DndRead r =
                    p.e.xselection.property != None ? dnd_read_list(w, &p.long_text) : DND_READ_FAILED;
                if (r == DND_READ_MORE)
                    continue;
                p.dnd = DND_DROP_DATA;
                p.dnd_ok = r == DND_READ_DONE;
                p.root_x = w->dnd_x;
                p.root_y = w->dnd_y;
            } else if (p.e.type == PropertyNotify) {
                if (!w->dnd_dropping || !w->dnd_incr || p.e.xproperty.atom != s.drop_property ||
                    p.e.xproperty.state != PropertyNewValue)
                    continue;
                DndRead r = dnd_read_increment(w);
                if (r == DND_READ_MORE)
                    continue;
                w->dnd_incr = 0;
                p.dnd = DND_DROP_DATA;
                p.dnd_ok = r == DND_READ_DONE;
                if (p.dnd_ok)
                    p.long_text.swap(*w->dnd_incr_data);
                w->dnd_incr_data->clear();
                p.root_x = w->dnd_x;
                p.root_y = w->dnd_y;
            } else if (p.e.type == KeyPress || p.e.type == KeyRelease) {
                p.keysym = XLookupKeysym(&p.e.xkey, 0);
                if (p.e.type == KeyPress && w->ic) {
                    char buf[256];
                    KeySym typed = 0;
                    Status status = 0;
                    int n = Xutf8LookupString(w->ic, &p.e.xkey, buf, sizeof buf - 1, &typed, &status);
                    if ((status == XLookupChars || status == XLookupBoth) && n > 0 &&
                        !(p.e.xkey.state & ControlMask)) {
                        buf[n] = 0;
                        if ((size_t)n < sizeof p.text && p.e.xkey.keycode)
                            memcpy(p.text, buf, (size_t)n + 1);
                        else
                            p.long_text = buf;
                    }
                } else if (p.e.type == KeyPress) {
                    KeySym typed = 0;
                    char latin[8];
                    XLookupString(&p.e.xkey, latin, sizeof latin, &typed, nullptr);
                    if (!(p.e.xkey.state & ControlMask))
                        utf8_from_keysym(typed, p.text);
                }
            }
            events.push_back(p);
        }
    }
    for (PendingEvent& p : events) {
        RECT wr;
        GetWindowRect(p.hwnd, &wr);
        if (p.dnd == DND_DROP_DATA) {
            // The file list arrived (or could not be had): the drop is delivered, then finished.
            int taken = p.dnd_ok && display_event_drop(wr.left + p.root_x, wr.top + p.root_y,
                                                       p.long_text.data(), p.long_text.size());
            std::lock_guard<std::mutex> guard(s.x_lock);
            if (BackendWindow* w = window_of(p.e.xany.window))
                dnd_finish(w, taken);
            continue;
        }
        switch (p.e.type) {
        case DestroyNotify:
            display_event_destroyed(p.hwnd);
            break;
        case Expose: {
            RECT r = {p.e.xexpose.x, p.e.xexpose.y, p.e.xexpose.x + p.e.xexpose.width,
                      p.e.xexpose.y + p.e.xexpose.height};
            display_event_expose(p.hwnd, r);
            break;
        }
        case ConfigureNotify: {
            // The window manager's (or another client's) word is taken as it is and never asked
            // back. The window's geometry is brought up to this notice only as it is reported,
            // not when it is read: reporting an earlier notice of the same batch must not look
            // like a request to go back to it. A request of ours made since it was read makes it
            // stale too.
            int take = 0;
            {
                std::lock_guard<std::mutex> guard(s.x_lock);
                BackendWindow* w = window_of(p.e.xany.window);
                if (w && !p.stale && p.e.xconfigure.serial >= w->geometry_serial) {
                    w->state.x = p.root_x;
                    w->state.y = p.root_y;
                    w->state.width = p.e.xconfigure.width;
                    w->state.height = p.e.xconfigure.height;
                    take = 1;
                }
            }
            if (take)
                display_event_configure(p.hwnd, p.root_x, p.root_y, p.e.xconfigure.width,
                                        p.e.xconfigure.height);
            break;
        }
        case ClientMessage:
            if ((Atom)p.e.xclient.message_type == s.wm_protocols &&
                (Atom)p.e.xclient.data.l[0] == s.wm_delete)
                display_event_close_request(p.hwnd);
            if (p.dnd == DND_POSITION) {
                int x, y;
                {
                    std::lock_guard<std::mutex> guard(s.x_lock);
                    BackendWindow* w = window_of(p.e.xany.window);
                    if (!w || w->dnd_dropping)
                        break;
                    x = wr.left + w->dnd_x;
                    y = wr.top + w->dnd_y;
                }
                int accept = display_event_drop_query(x, y);
                std::lock_guard<std::mutex> guard(s.x_lock);
                BackendWindow* w = window_of(p.e.xany.window);
                if (!w || w->dnd_dropping)
                    break;
                w->dnd_accept = accept && w->dnd_has_uri_list;
                // Bit 1: send positions again as the pointer moves, everywhere over the window.
                dnd_send(w, s.xdnd_status, (w->dnd_accept ? 1 : 0) | 2, 0, 0,
                         w->dnd_accept ? (long)s.xdnd_action_copy : (long)None);
            }
            break;
        case MotionNotify:
            display_event_mouse_move(wr.left + p.e.xmotion.x, wr.top + p.e.xmotion.y);
            break;
        case ButtonPress:
        case ButtonRelease: {
            int x = wr.left + p.e.xbutton.x, y = wr.top + p.e.xbutton.y;
            int down = p.e.type == ButtonPress;
            switch (p.e.xbutton.button) {
            case Button1:
                display_event_mouse_button(0, down, x, y);
                break;
            case Button2:
                display_event_mouse_button(2, down, x, y);
                break;
            case Button3:
                display_event_mouse_button(1, down, x, y);
                break;
            case Button4:
            case Button5:
                if (down)
                    display_event_mouse_wheel(p.e.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, x,
                                              y);
                break;
            }
            break;
        }
        case KeyPress:
        case KeyRelease: {
            int vk = vkey_from_keysym(p.keysym);
            if (vk)
                display_event_key(vk, p.e.type == KeyPress, p.e.type == KeyPress ? p.text : nullptr);
            else if (p.text[0])
                display_event_text(p.text);
            if (!p.long_text.empty())
                display_event_text(p.long_text.c_str());
            break;
        }
        case FocusIn:
            // Activates only when someone chose the window: not a grab's passing focus, not the
            // focus coming back from a window inside it, not the pointer's window while the focus
            // follows the pointer, and not the answer to a request the program has overtaken.
            if (p.e.xfocus.mode == NotifyGrab || p.e.xfocus.mode == NotifyUngrab ||
                p.e.xfocus.detail == NotifyInferior || p.e.xfocus.detail == NotifyPointer ||
                p.e.xfocus.serial < s.focus_serial)
                break;
            s.focus_reported = p.e.xfocus.window;
            display_event_activate(p.hwnd, 1);
            s.focus_reported = 0;
            break;
        case FocusOut:
            // Only a real move of the keyboard elsewhere, not a grab's passing one.
            if (p.e.xfocus.mode == NotifyNormal && p.e.xfocus.detail != NotifyInferior)
                display_event_activate(p.hwnd, 0);
            break;
        case MapNotify:
            // The active window takes the keyboard once the server shows it (focus can only
            // go to a viewable window).
            if (GetActiveWindow() == p.hwnd) {
                std::lock_guard<std::mutex> guard(s.x_lock);
                if (window_of(p.e.xmap.window)) {
                    s.focus_serial = NextRequest(s.dpy);
                    XSetInputFocus(s.dpy, p.e.xmap.window, RevertToParent, CurrentTime);
                }
                XFlush(s.dpy);
            }
            break;
        }
    }
}

const DisplayBackend x11_backend = {
    "x11",
    x11_open,
    x11_close,
    x11_get_monitors,
    x11_window_create,
    x11_window_destroy,
    x11_window_update,
    x11_window_set_title,
    x11_window_set_owner,
    x11_window_set_icon,
    x11_window_set_cursor,
    x11_window_focus,
    x11_present,
    x11_store_alloc,
    x11_store_write,
    x11_event_fd,
    x11_pump,
    x11_window_set_drop_target,
};

} // namespace

const DisplayBackend* display_backend_x11(void)
{
    return &x11_backend;
}

unsigned long display_x11_window_id(BackendWindow* w)
{
    return w ? (unsigned long)w->xwin : 0;
}

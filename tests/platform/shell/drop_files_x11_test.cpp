// A real XDND exchange under an X server: a second client plays the drag's source (it owns
// XdndSelection, sends XdndEnter / XdndPosition / XdndDrop and answers the request for the file
// list), and the window that accepts files gets WM_DROPFILES with the paths.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>

namespace
{

// A second X client plays the drag's source. It owns XdndSelection, sends the XDND client
// messages, records the target's status and finished replies, and answers the request for the list
// either whole or in INCR increments.
struct Source {
    Display* dpy = nullptr;
    ::Window win = 0;
    // The atoms are interned once in open() on this connection.
    Atom aware, enter, position, status, leave, drop, finished, selection, uri_list, copy;
    std::string list; // the text/uri-list it hands over
    // When chunk is 0 the whole list goes out in a single property.
    size_t chunk = 0; // non-zero: sent in increments (INCR) of this many bytes
    ::Window incr_window = 0;
    Atom incr_property = None;
    size_t incr_sent = 0;
    int incr_done = 0;
    int requests = 0; // selection requests answered
    int status_seen = 0;
    // Stays at -1 until a status arrives, then holds the last status's data.l[1], whose bit 0
    // means accepted; finished_flags works the same way.
    long status_flags = -1;
    int finished_seen = 0;
    long finished_flags = -1;

    void open()
    {
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, dpy);
        // A 1x1 window that is never mapped; it serves as the source id in data.l[0] and as the
        // selection owner.
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        aware = XInternAtom(dpy, "XdndAware", False);
        enter = XInternAtom(dpy, "XdndEnter", False);
        position = XInternAtom(dpy, "XdndPosition", False);
        status = XInternAtom(dpy, "XdndStatus", False);
        leave = XInternAtom(dpy, "XdndLeave", False);
        drop = XInternAtom(dpy, "XdndDrop", False);
        finished = XInternAtom(dpy, "XdndFinished", False);
        selection = XInternAtom(dpy, "XdndSelection", False);
        uri_list = XInternAtom(dpy, "text/uri-list", False);
        copy = XInternAtom(dpy, "XdndActionCopy", False);
        // Ownership is taken before any drag so that the target's conversion request reaches this
        // client, and XSync makes sure it is in place before the first message goes out.
        XSetSelectionOwner(dpy, selection, win, CurrentTime);
        XSync(dpy, False);
    }
    void close()
    {
        if (dpy) {
            XDestroyWindow(dpy, win);
            XCloseDisplay(dpy);
        }
        dpy = nullptr;
    }
    // Each message is a format-32 client message with the source window in l[0] and the caller's
    // four fields after it. XFlush sends it at once, because the loop only waits on the source's
    // own connection.
    void send(::Window target, Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)win;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(dpy, target, False, NoEventMask, &e);
        XFlush(dpy);
    }
    // Handles what the target sent: status and finish messages, the request for the list.
    void handle_events()
    {
        // XPending lets the loop drain everything queued without ever blocking.
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == ClientMessage && (Atom)e.xclient.message_type == status) {
                status_seen++;
                status_flags = e.xclient.data.l[1];
            } else if (e.type == ClientMessage && (Atom)e.xclient.message_type == finished) {
                finished_seen++;
                finished_flags = e.xclient.data.l[1];
            } else if (e.type == SelectionRequest) {
                XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply;
                memset(&reply, 0, sizeof reply);
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = None;
                // Only a text/uri-list request with a property gets data. Any other request is
                // answered with property None, which refuses it.
                if (r.target == uri_list && r.property != None && chunk) {
                    // Increments: announce the size; each deletion by the requestor asks for the next.
                    XSelectInput(dpy, r.requestor, PropertyChangeMask);
                    long size = (long)list.size();
                    // The INCR property holds the total size as a single 32-bit item. The
                    // requestor reads it, sees the INCR type, and deletes it to start the
                    // transfer.
                    XChangeProperty(dpy, r.requestor, r.property, XInternAtom(dpy, "INCR", False), 32,
                                    PropModeReplace, (const unsigned char*)&size, 1);
                    incr_window = r.requestor;
                    incr_property = r.property;
                    incr_sent = 0;
                    incr_done = 0;
                    reply.xselection.property = r.property;
                } else if (r.target == uri_list && r.property != None) {
                    XChangeProperty(dpy, r.requestor, r.property, uri_list, 8, PropModeReplace,
                                    (const unsigned char*)list.data(), (int)list.size());
                    reply.xselection.property = r.property;
                }
                XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
                XFlush(dpy);
                // Every answered request is counted, refused ones included.
                requests++;
            } else if (e.type == PropertyNotify && e.xproperty.window == incr_window &&
                       e.xproperty.atom == incr_property && e.xproperty.state == PropertyDelete &&
                       !incr_done) {
                // The next increment; an empty one ends the list.
                size_t n = std::min(chunk, list.size() - incr_sent);
                XChangeProperty(dpy, incr_window, incr_property, uri_list, 8, PropModeReplace,
                                (const unsigned char*)list.data() + incr_sent, (int)n);
                XFlush(dpy);
                incr_sent += n;
                if (n == 0)
                    incr_done = 1;
            }
        }
    }
};

// Runs both sides until done() or a generous watchdog; waits on the two connections.
template <typename Done> bool run_until(Source& src, Done done)
{
    // The deadline is 30 seconds. Each round pumps the application's queue, handles the source's
    // events and checks done(), then waits at most 5 ms on the source's connection, so the
    // application side is serviced at that pace too.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        test_pump_until_idle();
        src.handle_events();
        if (done())
            return true;
        pollfd fds[1] = {{ConnectionNumber(src.dpy), POLLIN, 0}};
        poll(fds, 1, 5);
    }
    return false;
}

// Scans the whole log and points *target at the last WM_DROPFILES window, leaving it untouched if
// there was none. It collects each name into a 1024-byte buffer and finishes every handle.
std::vector<std::string> dropped_names(HWND* target)
{
    std::vector<std::string> names;
    for (const LoggedMessage& m : message_log()) {
        if (m.msg != WM_DROPFILES)
            continue;
        *target = m.hwnd;
        HDROP d = (HDROP)m.wparam;
        UINT n = DragQueryFileA(d, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < n; i++) {
            char name[1024];
            DragQueryFileA(d, i, name, sizeof name);
            names.push_back(name);
        }
        DragFinish(d);
    }
    return names;
}

} // namespace

TEST(DropFilesX11, XdndExchangeDeliversWmDropFiles)
{
    // The test is skipped when no X server is reachable.
    if (!test_use_x11_display())
        GTEST_SKIP() << "no X server";
    log_clear();
    register_test_class("drop", 0, (HBRUSH)GetStockObject(BLACK_BRUSH));
    HWND top = make_top("drop", 50, 60, 400, 300);
    HWND list = make_child("drop", top, 0, 0, 100, 300);
    HWND video = make_child("drop", top, 100, 0, 300, 300);
    DragAcceptFiles(video, TRUE);
    test_pump_until_idle();
    ::Window xwin = (::Window)test_x11_window(top);
    ASSERT_NE(0u, xwin);

    Source src;
    src.open();
    // Mapping is asynchronous: wait for the window on screen, announced as a drop target.
    ASSERT_TRUE(run_until(src, [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(src.dpy, xwin, &a) && a.map_state == IsViewable;
    }));
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(Success, XGetWindowProperty(src.dpy, xwin, src.aware, 0, 1, False, XA_ATOM, &type, &format,
                                          &count, &after, &data));
    ASSERT_NE(nullptr, data);
    // XdndAware holds the protocol version, 5, as a single atom.
    EXPECT_EQ(5u, (unsigned)*(Atom*)data);
    XFree(data);

    // Where the window really is on the root (a window manager may have moved it).
    int rx, ry;
    ::Window child;
    // rx and ry are the window's origin on the root. A point 50 in from it falls in the list (x 0
    // to 100), and one 250 in falls in the video window (x 100 to 400).
    XTranslateCoordinates(src.dpy, xwin, DefaultRootWindow(src.dpy), 0, 0, &rx, &ry, &child);

    src.list = "# dragged from a file manager\r\nfile:///media/clips/first%20movie.mkv\r\n"
               "file://otherhost/remote.avi\r\nfile:///media/clips/%E5%85%B3%E4%BA%8E.mp4\r\n";
    // XdndEnter puts version 5 in the top byte of l1 and leaves bit 0 clear, meaning three types
    // at most; l2 holds the first type.
    src.send(xwin, src.enter, 5L << 24, (long)src.uri_list, 0, 0);
    // Over the list first: not taken there.
    src.send(xwin, src.position, 0, ((long)(rx + 50) << 16) | (ry + 50), CurrentTime, (long)src.copy);
    ASSERT_TRUE(run_until(src, [&] { return src.status_seen >= 1; }));
    // Bit 0 clear in the status means the target will not take a drop at that point.
    EXPECT_EQ(0, src.status_flags & 1);
    // Then over the video window: taken.
    src.send(xwin, src.position, 0, ((long)(rx + 250) << 16) | (ry + 150), CurrentTime, (long)src.copy);
    ASSERT_TRUE(run_until(src, [&] { return src.status_seen >= 2; }));
    EXPECT_EQ(1, src.status_flags & 1);
    src.send(xwin, src.drop, 0, CurrentTime, 0, 0);
    ASSERT_TRUE(run_until(src, [&] { return src.finished_seen >= 1; }));
    EXPECT_EQ(1, src.finished_flags & 1);
    // Exactly one request shows the list was fetched once, at the drop.
    EXPECT_EQ(1, src.requests);
    test_pump_until_idle();
    HWND target = nullptr;
    std::vector<std::string> names = dropped_names(&target);
    EXPECT_EQ(video, target);
    // The comment line and the other-host URI are left out, and %20 and the escaped UTF-8 bytes
    // are decoded.
    EXPECT_EQ((std::vector<std::string>{"/media/clips/first movie.mkv", "/media/clips/关于.mp4"}), names);

    // A drop over the list is refused at once: no request for the files, no WM_DROPFILES.
    log_clear();
    src.send(xwin, src.enter, 5L << 24, (long)src.uri_list, 0, 0);
    src.send(xwin, src.position, 0, ((long)(rx + 50) << 16) | (ry + 50), CurrentTime, (long)src.copy);
    ASSERT_TRUE(run_until(src, [&] { return src.status_seen >= 3; }));
    src.send(xwin, src.drop, 0, CurrentTime, 0, 0);
    ASSERT_TRUE(run_until(src, [&] { return src.finished_seen >= 2; }));
    EXPECT_EQ(0, src.finished_flags & 1);
    // The refused drop triggers no new request, so the count stays at 1.
    EXPECT_EQ(1, src.requests);
    test_pump_until_idle();
    EXPECT_TRUE(dropped_names(&target).empty());

    // Leaving without a drop changes nothing.
    src.send(xwin, src.enter, 5L << 24, (long)src.uri_list, 0, 0);
    // XdndLeave after an enter, with no position or drop, ends the drag with nothing delivered.
    src.send(xwin, src.leave, 0, 0, 0, 0);
    test_pump_until_idle();
    EXPECT_TRUE(dropped_names(&target).empty());

    // A large list sent in increments (as toolkits send lists of more than 256 KiB).
    log_clear();
    std::string big;
    std::vector<std::string> want;
    for (int i = 0; i < 6000; i++) {
        want.push_back("/media/a folder with a rather long name/clip number " + std::to_string(i) + ".mkv");
        big += "file:///media/a%20folder%20with%20a%20rather%20long%20name/clip%20number%20" +
               std::to_string(i) + ".mkv\r\n";
    }
    // The list is made larger than 256 KiB so that it is sent in increments.
    ASSERT_GT(big.size(), 256u * 1024);
    src.list = big;
    src.chunk = 64 * 1024;
    src.send(xwin, src.enter, 5L << 24, (long)src.uri_list, 0, 0);
    src.send(xwin, src.position, 0, ((long)(rx + 250) << 16) | (ry + 150), CurrentTime, (long)src.copy);
    ASSERT_TRUE(run_until(src, [&] { return src.status_seen >= 4; }));
    src.send(xwin, src.drop, 0, CurrentTime, 0, 0);
    ASSERT_TRUE(run_until(src, [&] { return src.finished_seen >= 3; }));
    EXPECT_EQ(1, src.finished_flags & 1);
    // incr_done shows that the empty closing increment was sent, meaning the target deleted the
    // property after every chunk.
    EXPECT_TRUE(src.incr_done);
    test_pump_until_idle();
    EXPECT_EQ(want, dropped_names(&target));
    EXPECT_EQ(video, target);

    src.close();
    (void)list;
    DestroyWindow(top);
    // The memory display is restored for the tests that run after this one.
    test_use_memory_display();
}

// The controls on the x11 display: a window with every control in English and in Chinese (what
// X shows is what the layer drew, and every Chinese glyph has a face), and the edit field's
// clipboard against another X client in both directions.
#include "controls_test_support.h"

#include "platform/resources/resource_icons.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Holds one set of strings per language; rows fills the list's six items, and rows[0] also titles
// its single column.
struct Texts {
    const char* ok;
    const char* cancel;
    const char* label;
    const char* edit;
    const char* rows[6];
};

// The label mixes CR LF breaks, indented lines and one long line that must wrap inside 220 pixels,
// which together give the five or more inked lines check_gallery expects.
const Texts ENGLISH = {"&OK",
                       "Cancel",
                       "Media Information\r\n     Format: matroska,webm\r\n     Duration: 00:01:30\r\n A "
                       "long line that wraps at word boundaries inside the static.",
                       "http://example.com/video.mkv",
                       {".3g2", ".avi", ".mkv", "holiday 2024.mp4", "concert.ts", "lecture.webm"}};
// Same shapes as ENGLISH but in CJK text, so the same checks also prove that every glyph has a
// face.
const Texts CHINESE = {
    "确定",
    "取消",
    "媒体信息\r\n     格式: matroska,webm\r\n     时长: 00:01:30\r\n 一行很长的中文文字 会在静态控件里 "
    "换行显示。",
    "http://例子.com/视频.mkv",
    {"电影 第一集.mkv", "音乐会.ts", "讲座.avi", "假期 2024.mp4", "字幕测试.mkv", "新闻.webm"}};

// The gallery: a dark list view with check boxes, buttons (one default, one with an icon), a
// wrapped static and an edit field.
HWND build_gallery(const Texts& t, HWND* list, HWND* edit, HWND* label)
{
    // Builds on whichever display the fixture selected, the X11 one here, without resetting to
    // memory.
    HWND top = controls_test_setup_on_current_display();
    *list =
        make_control(WC_LISTVIEWA, "Play list", WS_CLIPSIBLINGS | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS,
                     top, 10, 10, 260, 200, 106);
    // With wParam 0, lParam is applied as the whole extended style.
    SendMessageA(*list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | 0xC40);
    // The same dark COLORREF is used for the background and the text background; check_gallery
    // reads 0x303030 back from an empty area of the list.
    SendMessageA(*list, LVM_SETBKCOLOR, 0, 0x303030);
    SendMessageA(*list, LVM_SETTEXTBKCOLOR, 0, 0x303030);
    SendMessageA(*list, LVM_SETTEXTCOLOR, 0, 0xFFFFFF);
    LVCOLUMNA col = {};
    col.mask = LVCF_WIDTH | LVCF_TEXT;
    // One column 236 wide inside the 260-wide list.
    col.cx = 236;
    col.pszText = (LPSTR)t.rows[0];
    SendMessageA(*list, LVM_INSERTCOLUMNA, 0, (LPARAM)&col);
    for (int i = 0; i < 6; i++) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = (LPSTR)t.rows[i];
        SendMessageA(*list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    }
    LVITEMA st = {};
    // State image 2 is the checked box for LVS_EX_CHECKBOXES; items 1 and 3 get it, and box_ink
    // later looks for the tick.
    st.state = INDEXTOSTATEIMAGEMASK(2);
    st.stateMask = LVIS_STATEIMAGEMASK;
    SendMessageA(*list, LVM_SETITEMSTATE, 1, (LPARAM)&st);
    SendMessageA(*list, LVM_SETITEMSTATE, 3, (LPARAM)&st);
    // Reusing st with state and mask both LVIS_SELECTED selects item 2 and leaves its check state
    // alone.
    st.state = st.stateMask = LVIS_SELECTED;
    SendMessageA(*list, LVM_SETITEMSTATE, 2, (LPARAM)&st);
    *label = make_control(WC_STATICA, t.label, SS_LEFT, top, 290, 10, 220, 120, -1);
    *edit = make_control(WC_EDITA, t.edit, WS_BORDER | ES_AUTOHSCROLL, top, 290, 140, 220, 22, 1007);
    make_control(WC_BUTTONA, t.ok, BS_DEFPUSHBUTTON, top, 290, 176, 75, 23, 1);
    make_control(WC_BUTTONA, t.cancel, BS_PUSHBUTTON, top, 375, 176, 75, 23, 2);
    std::vector<uint32_t> px(16 * 16, 0);
    // The image starts fully transparent (all zero) and gets an opaque triangle over rows 2..13
    // starting at x = 4. It is 1 pixel wide in row 2, 6 in row 7, 7 in row 8 and 2 in row 13.
    for (int y = 2; y < 14; y++)
        for (int x = 4; x < 4 + (y < 8 ? y - 1 : 15 - y); x++)
            px[(size_t)y * 16 + (size_t)x] = 0xFF000000u; // a play triangle
    // Registered under id 137 so that the LoadImageA call below finds it.
    resource_icon_add(137, 16, 16, px.data());
    HWND icon = make_control(WC_BUTTONA, "", WS_CLIPSIBLINGS | BS_ICON, top, 460, 180, 16, 16, 102);
    SendMessageA(icon, BM_SETIMAGE, IMAGE_ICON,
                 (LPARAM)LoadImageA(nullptr, MAKEINTRESOURCEA(137), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    SetFocus(*edit);
    // Selects characters 7 to 14, end exclusive, which in the English URL is "example", so the
    // highlight shows in the window.
    SendMessageA(*edit, EM_SETSEL, 7, 14);
    test_pump_until_idle();
    return top;
}

// Skips when DISPLAY is unset or empty, or when no connection opens after 100 tries 20 ms apart,
// about two seconds. peer is a second client connection that plays another application. TearDown
// closes it and returns the layer to the memory display.
class ControlsX11 : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY") || !getenv("DISPLAY")[0])
            GTEST_SKIP() << "no X server";
        for (int tries = 0; tries < 100 && !peer; tries++) {
            peer = XOpenDisplay(nullptr);
            if (!peer)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!peer)
            GTEST_SKIP() << "no X server answers";
        // Unlike the checks above, a layer that cannot use the server fails the test instead of
        // skipping it.
        ASSERT_TRUE(test_use_x11_display());
    }
    void TearDown() override
    {
        if (peer)
            XCloseDisplay(peer);
        test_use_memory_display();
    }

  public:
    // Keeps the window on the screen for a while when asked (to take a screenshot by hand).
    static void hold(void)
    {
        // Milliseconds to keep the window alive; unset returns at once. atoi turns a non-number
        // into 0, which also ends the wait at once. Pumping inside the loop keeps the window
        // painted while it waits.
        const char* ms = getenv("QV_CONTROLS_HOLD_MS");
        if (!ms)
            return;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(ms));
        while (std::chrono::steady_clock::now() < until) {
            test_pump_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  protected:
    Display* peer = nullptr;
};

void check_gallery(const Texts& t)
{
    HWND list, edit, label;
    HWND top = build_gallery(t, &list, &edit, &label);
    // A nonzero X window id shows the top-level window exists on the server.
    ASSERT_NE(test_x11_window(top), 0u);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(test_text_missing_glyphs(nullptr, t.rows[i]), 0) << t.rows[i];
    EXPECT_EQ(test_text_missing_glyphs(nullptr, t.label), 0);
    EXPECT_EQ(test_text_missing_glyphs(nullptr, t.edit), 0);
    // The list is dark with light text; the selected row shows the selection colour.
    EXPECT_EQ(test_pixel(list, 200, 150), (COLORREF)0x303030);
    // LVM_GETITEMRECT reads the rectangle kind from left on input, so LVIR_BOUNDS goes there; on
    // return r holds row 2's bounds.
    RECT r = {LVIR_BOUNDS, 0, 0, 0};
    SendMessageA(list, LVM_GETITEMRECT, 2, (LPARAM)&r);
    // Row 2 is the selected row; one pixel below its top, at x = 200, it must show COLOR_BTNFACE
    // rather than the dark background.
    EXPECT_EQ(test_pixel(list, 200, r.top + 1), GetSysColor(COLOR_BTNFACE));
    // Rows 1 and 3 show a tick in their boxes, row 0 an empty box.
    auto box_ink = [&](int row) {
        RECT b = {LVIR_BOUNDS, 0, 0, 0};
        SendMessageA(list, LVM_GETITEMRECT, (WPARAM)row, (LPARAM)&b);
        int dark = 0;
        for (int y = b.top + 3; y < b.bottom - 3; y++)
            for (int x = b.left + 5; x < b.left + 14; x++)
                dark += (test_pixel(list, x, y) & 0xFF) < 0x40;
        return dark;
    };
    EXPECT_GT(box_ink(1), 5);
    EXPECT_GT(box_ink(3), 5);
    EXPECT_EQ(box_ink(0), 0);
    // The static wrapped its long line: ink on at least five separate lines.
    std::vector<uint32_t> px(220 * 120);
    test_read_pixels(label, 0, 0, 220, 120, px.data());
    // A row has ink when any pixel's middle byte is below 0x60; lines counts each change from an
    // ink-free row to an inked one, so each text line counts once however tall its glyphs are.
    int lines = 0, was = 0;
    for (int y = 0; y < 120; y++) {
        int ink = 0;
        for (int x = 0; x < 220; x++)
            ink |= ((px[(size_t)y * 220 + (size_t)x] >> 8) & 0xFF) < 0x60;
        lines += ink && !was;
        was = ink;
    }
    EXPECT_GE(lines, 5);
    // Returns at once unless QV_CONTROLS_HOLD_MS is set.
    ControlsX11::hold();
    DestroyWindow(top);
}

TEST_F(ControlsX11, GalleryInEnglish)
{
    check_gallery(ENGLISH);
}

TEST_F(ControlsX11, GalleryInChinese)
{
    check_gallery(CHINESE);
}

// Reads the CLIPBOARD selection as another client would; "" when nobody answers in time.
std::string peer_read_clipboard(Display* d)
{
    ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    // XConvertSelection asks the current CLIPBOARD owner to store the text as UTF8_STRING in
    // PEER_PASTE on w; the reply arrives as a SelectionNotify on w.
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
         prop = XInternAtom(d, "PEER_PASTE", False);
    XConvertSelection(d, clipboard, utf8, prop, w, CurrentTime);
    XFlush(d);
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        // The owner can be the layer in this same process, so its messages must be pumped while
        // waiting; otherwise the request is never served and the wait runs out after ten seconds.
        test_pump_until_idle(); // the owner may be busy on the window thread
        XEvent e;
        if (XCheckTypedWindowEvent(d, w, SelectionNotify, &e)) {
            // None means the owner refused the conversion, so out stays empty.
            if (e.xselection.property != None) {
                Atom type;
                int format;
                unsigned long count, after;
                unsigned char* data = nullptr;
                // The length argument counts 32-bit units; passing True deletes the property after
                // reading. For 8-bit data, count is the number of bytes.
                XGetWindowProperty(d, w, prop, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count,
                                   &after, &data);
                if (data) {
                    out.assign((const char*)data, count);
                    XFree(data);
                }
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XDestroyWindow(d, w);
    return out;
}

TEST_F(ControlsX11, CopyReachesOtherClientsAndTheirTextPastes)
{
    HWND top = controls_test_setup_on_current_display();
    HWND edit =
        make_control(WC_EDITA, "rtsp://例子/stream", WS_BORDER | ES_AUTOHSCROLL, top, 10, 10, 300, 22, 1007);
    SetFocus(edit);
    // Start 0 and end -1 select all the text, so WM_COPY offers the whole string.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, WM_COPY, 0, 0);
    EXPECT_EQ(peer_read_clipboard(peer), "rtsp://例子/stream");

    // Another client takes the clipboard; the edit pastes its text.
    ::Window w = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(peer, "CLIPBOARD", False), utf8 = XInternAtom(peer, "UTF8_STRING", False);
    // Making peer's window the owner takes CLIPBOARD away from the layer, so the paste must ask
    // peer.
    XSetSelectionOwner(peer, clipboard, w, CurrentTime);
    XSync(peer, False); // the server knows the new owner before we paste
    const std::string offered = "http://peer.example/视频.mkv";
    std::atomic<int> served{0};
    // Serves requests on its own thread while the test thread sits inside WM_PASTE. It answers the
    // first SelectionRequest and then stops, giving up after ten seconds.
    std::thread owner([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!served && std::chrono::steady_clock::now() < until) {
            XEvent e;
            if (XCheckTypedWindowEvent(peer, w, SelectionRequest, &e)) {
                XSelectionRequestEvent& req = e.xselectionrequest;
                XSelectionEvent ev = {};
                ev.type = SelectionNotify;
                ev.requestor = req.requestor;
                ev.selection = req.selection;
                ev.target = req.target;
                ev.time = req.time;
                ev.property = None;
                // Any target other than UTF8_STRING gets property None, which tells the requestor
                // the conversion failed.
                if (req.target == utf8) {
                    XChangeProperty(peer, req.requestor, req.property, utf8, 8, PropModeReplace,
                                    (const unsigned char*)offered.data(), (int)offered.size());
                    ev.property = req.property;
                }
                XSendEvent(peer, req.requestor, False, NoEventMask, (XEvent*)&ev);
                XFlush(peer);
                served = 1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    });
    // Emptying the edit first makes its final text exactly the pasted string.
    SendMessageA(edit, WM_SETTEXT, 0, (LPARAM) "");
    SendMessageA(edit, WM_PASTE, 0, 0);
    // Returns once a reply was sent or the ten seconds ran out.
    owner.join();
    char buf[128];
    GetWindowTextA(edit, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), offered);
    XDestroyWindow(peer, w);
    DestroyWindow(top);
}

} // namespace

// Dialogs and message boxes on the x11 display, in English and in Chinese: X shows what the
// dialog's store holds, every character has a face, and the window manager's close request
// reaches the dialog as Cancel. With QV_DIALOG_SCREENSHOTS set to a folder, each dialog is also
// saved there as a picture of the whole screen, for a person to look at.
#include "dialog_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace
{

struct Language {
    const char* name;
    const char* caption;
    const char* product;
    const char* notice;
    const char* ok;
    const char* cancel;
    const char* box_text;
    const char* box_caption;
};

const Language english = {
    "english", "About",  "Qv Media Player 1.0",    "A small video player for files, URLs and discs.",
    "OK",      "Cancel", "Can not play this file", "Error"};
const Language chinese = {
    "chinese", "关于", "Qv Media Player 1.0", "一个小巧的视频播放器，播放文件、网址和光盘。",
    "确定",    "取消", "无法播放此文件",      "错误"};

class DialogsX11 : public DialogTest
{
  protected:
    Display* peer = nullptr;

    void SetUp() override
    {
        // An unset or empty DISPLAY means there is no server to talk to, so the test is skipped
        // rather than failed.
        if (!getenv("DISPLAY") || !getenv("DISPLAY")[0])
            GTEST_SKIP() << "no X server";
        // Up to 100 tries 20 ms apart gives a server that is still starting about two seconds to
        // answer.
        for (int tries = 0; tries < 100 && !peer; tries++) {
            peer = XOpenDisplay(nullptr);
            if (!peer)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!peer)
            GTEST_SKIP() << "no X server answers";
        // peer is opened before the base set-up runs, so a test that is skipped never builds the
        // owner window.
        DialogTest::SetUp(); // the owner and the probes, on the x11 display
    }

    void choose_display(void) override
    {
        // Failing here stops the set-up, because every check that follows reads the x11 display.
        ASSERT_TRUE(test_use_x11_display());
    }

    void TearDown() override
    {
        // peer stays null when SetUp skipped before a connection was opened.
        if (peer)
            XCloseDisplay(peer);
        DialogTest::TearDown();
    }

    // Waits until X shows the window, then compares X's pixels with the store's.
    void expect_shown_as_stored(HWND top, const char* what)
    {
        ::Window xwin = (::Window)test_x11_window(top);
        // A zero X window means the dialog has no X counterpart to read pixels from.
        ASSERT_NE(xwin, 0u) << what;
        RECT r;
        GetWindowRect(top, &r);
        // The whole outer rectangle is compared, frame and caption included, not only the client
        // area.
        int w = r.right - r.left, h = r.bottom - r.top;
        XImage* img = nullptr;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // This first loop only waits, for up to 20 seconds, until the window is mapped and
        // viewable and X returns an image of it.
        while (!img && std::chrono::steady_clock::now() < deadline) {
            test_pump_until_idle();
            XSync(peer, False);
            XWindowAttributes a;
            if (XGetWindowAttributes(peer, xwin, &a) && a.map_state == IsViewable)
                img = XGetImage(peer, xwin, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
            if (!img)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(img, nullptr) << what;
        // The first image may come from before the last paint, so it is thrown away and a fresh
        // one is taken after another pump and sync.
        test_pump_until_idle();
        XSync(peer, False);
        XDestroyImage(img);
        img = XGetImage(peer, xwin, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr) << what;
        std::vector<uint32_t> want((size_t)w * (size_t)h);
        POINT o = {0, 0};
        ClientToScreen(top, &o);
        // The offsets are measured from the client origin, so they are zero or negative: with the
        // client origin 4 pixels right of the window's left edge, the x offset is -4.
        test_read_pixels(top, r.left - o.x, r.top - o.y, w, h, want.data());
        int differ = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                differ += (XGetPixel(img, x, y) & 0xffffff) != want[(size_t)y * (size_t)w + (size_t)x];
        XDestroyImage(img);
        EXPECT_EQ(differ, 0) << what;
        // The screenshot is of the root window, which is the whole screen, and the file is named
        // after what; a failing import command fails the test.
        if (const char* dir = getenv("QV_DIALOG_SCREENSHOTS")) {
            std::string cmd = std::string("import -window root '") + dir + "/" + what + ".png'";
            EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
        }
    }

    // The window manager's close button, as X sends it.
    void close_from_x(HWND top)
    {
        // The event is zeroed so that any field of the client message not set below is sent as
        // zero.
        XEvent e = {};
        ::Window xwin = (::Window)test_x11_window(top);
        e.xclient.type = ClientMessage;
        e.xclient.window = xwin;
        // This is the standard WM_PROTOCOLS message with WM_DELETE_WINDOW in the first data slot,
        // the same message a window manager sends for its close button.
        e.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(peer, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        // With an event mask of NoEventMask, the event goes to the client that created the window,
        // which is the program's own connection.
        XSendEvent(peer, xwin, False, NoEventMask, &e);
        // The event is flushed so it leaves at once instead of waiting in peer's output buffer.
        XFlush(peer);
    }
};

// Fills the dialog from the Language passed in lparam and ends it with IDOK or IDCANCEL, whichever
// command arrives.
INT_PTR about_proc(HWND d, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_INITDIALOG) {
        const Language* lang = (const Language*)lparam;
        SetWindowTextA(d, lang->caption);
        SetDlgItemTextA(d, 1015, lang->notice);
        SetDlgItemTextA(d, IDOK, lang->ok);
        SetDlgItemTextA(d, IDCANCEL, lang->cancel);
        // Centred over the owner, as the program's dialogs place themselves.
        RECT o, r;
        GetWindowRect(GetWindow(d, GW_OWNER), &o);
        GetWindowRect(d, &r);
        // For example, an owner spanning x 0 to 640 and a dialog 324 wide give x = 320 - 162 =
        // 158.
        SetWindowPos(d, HWND_TOP, (o.left + o.right) / 2 - (r.right - r.left) / 2,
                     (o.top + o.bottom) / 2 - (r.bottom - r.top) / 2, 0, 0, SWP_NOSIZE);
        return FALSE;
    }
    if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        EndDialog(d, LOWORD(wparam));
        return TRUE;
    }
    return FALSE;
}

// Sizes are in dialog units. Item 1015 starts empty and gets the notice at WM_INITDIALOG, and the
// items with id -1 are never addressed.
const DialogItemTemplate about_items[] = {
    {"Button", "OK", IDOK, 56, 96, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {"Button", "Cancel", IDCANCEL, 110, 96, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
    {"Static", "Qv Media Player 1.0", -1, 7, 7, 200, 8, WS_VISIBLE | SS_LEFT, 0},
    {"Static", "", 1015, 7, 25, 200, 20, WS_VISIBLE | SS_LEFT, 0},
    {"Static", "Email:", -1, 7, 55, 30, 9, WS_VISIBLE | SS_LEFT, 0},
    {"Edit", "qv@example.org", 1014, 40, 53, 120, 12, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
     0},
};
// The size is 216 by 117 dialog units, and the final 6 is the number of entries in about_items.
const DialogTemplate about = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
                              0,
                              0,
                              0,
                              216,
                              117,
                              "About",
                              "MS Shell Dlg",
                              8,
                              about_items,
                              6};

TEST_F(DialogsX11, ADialogAndAMessageBoxShowTheirTextInEnglishAndChinese)
{
    SetWindowTextA(owner, "Qv Media Player");
    for (const Language* lang : {&english, &chinese}) {
        SCOPED_TRACE(lang->name);
        // The hook runs inside the dialog's modal loop once the dialog is up, so its checks see
        // the dialog while it is shown.
        modal_answer() = [&](HWND d) {
            HFONT font = (HFONT)SendMessageA(d, WM_GETFONT, 0, 0);
            EXPECT_EQ(test_text_missing_glyphs(font, lang->caption), 0);
            EXPECT_EQ(test_text_missing_glyphs(font, lang->notice), 0);
            EXPECT_EQ(test_text_missing_glyphs(font, lang->ok), 0);
            expect_shown_as_stored(d, (std::string("dialog_") + lang->name).c_str());
            close_from_x(d); // the window manager's close button: Cancel
        };
        // The close request from X must end the dialog as Cancel, which about_proc passes to
        // EndDialog as IDCANCEL.
        EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &about, owner, about_proc, (LPARAM)lang), IDCANCEL);

        modal_answer() = [&](HWND box) {
            char text[256] = {0};
            // The test reads the control with id 0xFFFF as the box's message text.
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            EXPECT_STREQ(text, lang->box_text);
            HFONT font = (HFONT)SendMessageA(box, WM_GETFONT, 0, 0);
            EXPECT_EQ(test_text_missing_glyphs(font, lang->box_text), 0);
            expect_shown_as_stored(box, (std::string("message_box_") + lang->name).c_str());
            close_from_x(box);
        };
        // An OK-only box has no Cancel button, and the test expects the close request from X to
        // answer it with IDOK.
        EXPECT_EQ(MessageBoxA(owner, lang->box_text, lang->box_caption, MB_OK | MB_ICONERROR), IDOK);
        // The owner was disabled while the box was up and must be enabled again once it returns.
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(DialogsX11, TheOpenDialogShowsEnglishAndChineseNames)
{
    // mkdtemp replaces the trailing X characters with a unique name and creates that folder.
    char tmpl[] = "/tmp/qv_open_x11_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string root = tmpl;
    // The Chinese folder and the mixed file names make the listing hold both scripts at once.
    mkdir((root + "/电影").c_str(), 0755);
    mkdir((root + "/Music").c_str(), 0755);
    for (const char* name : {"holiday 2024 - beach.mkv", "电影 第一集.mp4", "concert.ts", "讲座 07.avi"})
        fclose(fopen((root + "/" + name).c_str(), "w"));
    char file[1024] = {0};
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    // Each filter string ends in a NUL, and one more NUL ends the whole list.
    ofn.lpstrFilter = "All Files\0*.*\0\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = root.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST;
    for (const char* title : {"Open", "打开"}) {
        ofn.lpstrTitle = title;
        modal_answer() = [&](HWND d) {
            HFONT font = (HFONT)SendMessageA(d, WM_GETFONT, 0, 0);
            EXPECT_EQ(test_text_missing_glyphs(font, "电影 第一集.mp4 讲座 打开"), 0);
            // The Chinese name is typed into the name field so that it is on screen for the pixel
            // comparison and the screenshot.
            SetDlgItemTextA(d, 0x0480 /* edt1 */, "电影 第一集.mp4");
            expect_shown_as_stored(d, title[0] == 'O' ? "open_dialog_english" : "open_dialog_chinese");
            close_from_x(d);
        };
        // Closing from X counts as a cancel, so the call returns FALSE with no extended error.
        EXPECT_FALSE(GetOpenFileNameA(&ofn));
        EXPECT_EQ(CommDlgExtendedError(), 0u);
    }
    // The quoted temp folder is removed together with everything in it.
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

} // namespace

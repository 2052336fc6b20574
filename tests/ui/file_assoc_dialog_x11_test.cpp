// The File Association dialog on a real X server, in English and in Chinese: every label is
// drawn with glyphs the fonts have, and the check boxes show the associations.
// QV_ASSOC_HOLD_MS keeps the dialog on the screen that long, to take a screenshot by hand.
#include "file_assoc_test_support.h"
#include "ui_test_support.h"

#include "ui/file_assoc_dialog.h"
#include "ui/file_assoc_registry.h"
#include "ui/menus.h"

#include <algorithm>
#include <cerrno>

#include <X11/Xlib.h>

namespace
{

// Results that on_dialog gathers while the dialog is modal. They reach it through the user pointer
// that start() hands to the modal-loop callback, and the test reads them once the command returns.
struct Drawn {
    int opened = 0;
    // Keyed by label text, so two labels with the same text share one entry; the test expects five
    // entries, the title and four buttons.
    std::map<std::string, int> missing_glyphs; // label -> glyphs the fonts lack
    std::map<std::string, int> inked_pixels;   // label -> dark pixels inside its control
    // Rows whose state image is index 2, the checked box of a list view with check boxes.
    int checked_rows = 0;
    unsigned long x_window = 0;
    // The connection opened in SetUp, used here only to read window properties from the X server.
    Display* peer = nullptr;
    std::string title; // what the window manager is given to show in the title bar
};

// Reads the window's _NET_WM_NAME as UTF8_STRING; when the call fails or returns no data the
// result is an empty string, which no expected title equals.
std::string net_wm_name(Display* display, unsigned long window)
{
    Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // Offset 0 and length 1024 count 32-bit units, so up to 4096 bytes of title are read; False
    // leaves the property in place.
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // For 8-bit data count is the byte count, so the title is copied by length rather than up
        // to a terminator.
        text.assign((const char*)data, count);
        // The buffer belongs to Xlib and is given back with XFree.
        XFree(data);
    }
    return text;
}

// Does nothing unless QV_ASSOC_HOLD_MS is set; a value atoi cannot read gives 0 and so no wait at
// all.
void hold_for_screenshot(void)
{
    const char* ms = getenv("QV_ASSOC_HOLD_MS");
    if (ms == nullptr)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(ms));
    while (std::chrono::steady_clock::now() < until) {
        // Messages keep being handled while holding, so the window stays painted for the
        // screenshot.
        test_pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Dark pixels in the middle band of a control: its text, when the text was drawn.
int inked(HWND control)
{
    RECT r;
    GetClientRect(control, &r);
    const int w = r.right, h = r.bottom;
    // One 32-bit pixel per position, sized in size_t so that w * h is not computed in int.
    std::vector<uint32_t> pixels((size_t)w * h);
    // A control whose pixels cannot be read counts as having no ink, which then fails the test's
    // lower bounds.
    if (!test_read_pixels(control, 0, 0, w, h, pixels.data()))
        return 0;
    int dark = 0;
    // Only the middle half of the rows is counted, and only columns 4 pixels in from each side, to
    // leave out frames and edges. For an 80 by 24 control that is rows 6 to 17 and columns 4 to
    // 75, 864 pixels at most.
    for (int y = h / 4; y < h * 3 / 4; y++)
        for (int x = 4; x < w - 4; x++) {
            const uint32_t p = pixels[(size_t)y * w + x];
            // Read as 0x00RRGGBB: a pixel is dark when each of red, green and blue is below 96.
            if (((p >> 16) & 0xff) < 96 && ((p >> 8) & 0xff) < 96 && (p & 0xff) < 96)
                dark++;
        }
    return dark;
}

// Runs as the modal-loop callback while the File Association dialog is open. It records the title,
// each button's glyphs and ink, and the checked rows, then sends Escape so the modal loop and the
// command that opened it return.
void on_dialog(HWND dialog, void* user)
{
    Drawn* drawn = (Drawn*)user;
    drawn->opened++;
    // The pump runs first so the X window exists and the controls are painted before anything is
    // read.
    test_pump_until_idle();
    drawn->x_window = test_x11_window(dialog);
    drawn->title = net_wm_name(drawn->peer, drawn->x_window);
    // Every label is checked against the dialog's font, not against a font of each button.
    HFONT font = (HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0);
    char text[256];
    GetWindowTextA(dialog, text, sizeof text);
    drawn->missing_glyphs[text] = test_text_missing_glyphs(font, text);
    // Together with the title, these four buttons make the five entries the test expects.
    for (int id : {IDOK, IDCANCEL, IDC_ASSOC_SELECT_ALL, IDC_ASSOC_CLEAR_ALL}) {
        GetDlgItemTextA(dialog, id, text, sizeof text);
        drawn->missing_glyphs[text] = test_text_missing_glyphs(font, text);
        drawn->inked_pixels[text] = inked(GetDlgItem(dialog, id));
    }
    HWND list = GetDlgItem(dialog, IDC_ASSOC_LIST);
    for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++) {
        // The mask limits the returned state to the state-image bits.
        const UINT state = (UINT)SendMessageA(list, LVM_GETITEMSTATE, (WPARAM)i, LVIS_STATEIMAGEMASK);
        drawn->checked_rows += (state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
    }
    hold_for_screenshot();
    // A key press then its release; Escape cancels the dialog, so nothing is saved.
    test_inject_key(VK_ESCAPE, 1, nullptr);
    test_inject_key(VK_ESCAPE, 0, nullptr);
}

// The message box that tells of a failed save: its caption, its texts with the glyphs they
// need, and ink where its text is.
struct BoxDrawn {
    // How many times the callback saw the association dialog, and below, the message box.
    int dialogs = 0;
    int boxes = 0;
    Display* peer = nullptr;
    std::string title;
    std::vector<std::string> texts;
    // Summed over every child of the box.
    int missing_glyphs = 0;
    // Dark pixels of the child that carries the failure text.
    int inked_text = 0;
};

// Called for each modal window in turn. First comes the dialog, told apart by its list control,
// then the message box that the failed save opens over it.
void on_dialog_then_box(HWND modal, void* user)
{
    BoxDrawn* drawn = (BoxDrawn*)user;
    test_pump_until_idle();
    if (GetDlgItem(modal, IDC_ASSOC_LIST) != nullptr) {
        drawn->dialogs++;
        // Select all then OK makes the dialog save every extension, which the injected write
        // failure makes fail.
        SendMessageA(modal, WM_COMMAND, MAKEWPARAM(IDC_ASSOC_SELECT_ALL, BN_CLICKED), 0);
        SendMessageA(modal, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // No Escape here: OK is what ends the dialog.
        return;
    }
    drawn->boxes++;
    drawn->title = net_wm_name(drawn->peer, test_x11_window(modal));
    // Every child's text is kept, empty ones included, and its glyphs are counted with that
    // child's own font.
    for (HWND child = GetWindow(modal, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char text[1024];
        GetWindowTextA(child, text, sizeof text);
        drawn->texts.push_back(text);
        HFONT font = (HFONT)SendMessageA(child, WM_GETFONT, 0, 0);
        drawn->missing_glyphs += test_text_missing_glyphs(font, text);
        // Matches the failure text in either language; if more than one child matches, the last
        // one's ink is kept.
        if (strstr(text, "saved") != nullptr || strstr(text, "保存") != nullptr)
            drawn->inked_text = inked(child);
    }
    hold_for_screenshot();
    // Escape dismisses the message box.
    test_inject_key(VK_ESCAPE, 1, nullptr);
    test_inject_key(VK_ESCAPE, 0, nullptr);
}

// Each test runs once per locale string given in INSTANTIATE_TEST_SUITE_P.
class FileAssocDialogX11 : public ::testing::TestWithParam<const char*>
{
  protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY") || !getenv("DISPLAY")[0])
            GTEST_SKIP() << "no X server";
        // Up to 100 tries 20 ms apart, about two seconds, for an X server that is still starting.
        for (int tries = 0; tries < 100 && !peer; tries++) {
            peer = XOpenDisplay(nullptr);
            if (!peer)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!peer)
            GTEST_SKIP() << "no X server answers";
        // Three extensions are made the player's before start, with their default ProgIDs and open
        // commands, so the dialog opens with three checked rows.
        registry = new TempRegistry;
        reg_write(HKEY_CLASSES_ROOT, ".avi", nullptr, reg_text("QvMediaPlayer.avi"));
        reg_write(HKEY_CLASSES_ROOT, ".mkv", nullptr, reg_text("QvMediaPlayer.mkv"));
        reg_write(HKEY_CLASSES_ROOT, ".mp4", nullptr, reg_text("QvMediaPlayer.mp4"));
        for (const char* prog_id : {"QvMediaPlayer.avi", "QvMediaPlayer.mkv", "QvMediaPlayer.mp4"})
            reg_write_open_command(prog_id);
    }
    void TearDown() override
    {
        // Only what start set up is undone, since SetUp may skip before start runs; the app shuts
        // down before the hooks and the memory display are restored.
        if (started) {
            app_shutdown();
            ui_state_reset();
            test_set_modal_loop_callback(nullptr, nullptr);
            test_shell_set_locale(nullptr);
            test_shell_capture_execute(0);
            test_use_memory_display();
        }
        // The registry is deleted only after the app has shut down.
        delete registry;
        if (peer)
            XCloseDisplay(peer);
    }
    // Starts the window code on the X server as ui_start does on the memory display.
    void start(const char* locale)
    {
        // A failed assertion here returns from start only; the test itself goes on.
        ASSERT_TRUE(test_use_x11_display());
        // Set at once, so TearDown goes back to the memory display even when a later step in start
        // fails.
        started = true;
        qv_test_sound_set_sink("virtual");
        d3d9_test_set_vblank_hz(0);
        test_shell_set_locale(locale);
        test_shell_capture_execute(1);
        resources_register();
        ui_state_reset();
        ASSERT_EQ(1, app_init());
        drawn.peer = peer;
        // The callback is in place before any command opens a modal window.
        test_set_modal_loop_callback(on_dialog, &drawn);
    }

    Display* peer = nullptr;
    TempRegistry* registry = nullptr;
    bool started = false;
    Drawn drawn;
};

} // namespace

TEST_P(FileAssocDialogX11, LabelsAndBoxesAreDrawn)
{
    start(GetParam());
    ui_pump_for(100);
    // The dialog's modal loop, and with it on_dialog, runs inside this call.
    SendMessageA(g_ui.main_window, WM_COMMAND, CMD_FILE_ASSOCIATION, 0);
    app_pump_until_idle();
    ASSERT_EQ(1, drawn.opened);
    EXPECT_NE(0u, drawn.x_window);
    // The three extensions SetUp associated.
    EXPECT_EQ(3, drawn.checked_rows);
    EXPECT_EQ(strcmp(GetParam(), "zh_CN.UTF-8") == 0 ? "文件关联" : "File Association", drawn.title);
    // Fewer than five entries means two labels had the same text.
    ASSERT_EQ(5u, drawn.missing_glyphs.size());
    for (const auto& [label, missing] : drawn.missing_glyphs)
        EXPECT_EQ(0, missing) << label;
    // Each button must show more than 5 dark pixels where its text is.
    for (const auto& [label, dark] : drawn.inked_pixels)
        EXPECT_GT(dark, 5) << label;
    // The main window is enabled again once the modal dialog is gone.
    EXPECT_TRUE(IsWindowEnabled(g_ui.main_window));
}

// A save that fails (a full disk) is told in a message box over the dialog, in the
// interface's language, drawn with glyphs the fonts have.
TEST_P(FileAssocDialogX11, AFailedSaveIsToldInAMessageBox)
{
    start(GetParam());
    BoxDrawn box;
    box.peer = peer;
    // Replaces the callback that start installed, so the dialog is applied rather than cancelled.
    test_set_modal_loop_callback(on_dialog_then_box, &box);
    ui_pump_for(100);
    // Registry writes fail with ENOSPC, up to 1000 of them, while the dialog saves.
    test_registry_fail(TEST_REGISTRY_WRITE, ENOSPC, 1000);
    SendMessageA(g_ui.main_window, WM_COMMAND, CMD_FILE_ASSOCIATION, 0);
    app_pump_until_idle();
    // Writes work again before the checks below read the registry.
    test_registry_fail(TEST_REGISTRY_WRITE, 0, 0);
    const bool chinese = strcmp(GetParam(), "zh_CN.UTF-8") == 0;
    EXPECT_EQ(1, box.dialogs);
    ASSERT_EQ(1, box.boxes);
    EXPECT_EQ(chinese ? "错误" : "Error", box.title);
    const std::string text = chinese ? "无法保存文件关联。" : "The file associations could not be saved.";
    EXPECT_NE(box.texts.end(), std::find(box.texts.begin(), box.texts.end(), text));
    EXPECT_EQ(0, box.missing_glyphs);
    EXPECT_GT(box.inked_text, 20);
    // .wmv, which SetUp did not associate, must still not be ours after the failed save.
    EXPECT_EQ(0, assoc_is_ours(ASSOC_APP_NAME, ".wmv"));
    EXPECT_TRUE(IsWindowEnabled(g_ui.main_window));
}

INSTANTIATE_TEST_SUITE_P(Languages, FileAssocDialogX11, ::testing::Values("en_US.UTF-8", "zh_CN.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names take a fixed word per locale, chosen by the locale's
                             // first letter.
                             return std::string(info.param[0] == 'z' ? "Chinese" : "English");
                         });

// The dialog manager: creation order, dialog units, the modal loop (keys, close box, owner,
// messages that keep flowing, quit), modeless dialogs, the dialog procedure's results, and the
// calls that address controls.
#include "dialog_test_support.h"

#include <thread>

namespace
{

const DialogItemTemplate three_items[] = {
    {"probe", "first", 10, 7, 7, 50, 14, WS_VISIBLE, 0},
    {"probe", "edit", 11, 7, 25, 100, 12, WS_VISIBLE | WS_TABSTOP, 0},
    {"probe", "third", 12, 60, 7, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
};
const DialogTemplate three = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                              0,
                              10,
                              20,
                              200,
                              100,
                              "Three",
                              "MS Shell Dlg",
                              8,
                              three_items,
                              3};

// Shared state between each test body and record_proc. The tests set the int fields before
// creating a dialog and read the vectors afterwards. SetUp resets it, and any test that runs
// several dialogs resets it per case.
struct DlgRecord {
    std::vector<ProbeEvent> events;
    std::vector<WPARAM> commands;
    INT_PTR init_result = TRUE;
    // Nonzero makes each WM_COMMAND end the dialog with the command's id. The command id therefore
    // becomes the modal result, for example 102 when Enter presses the default button.
    int end_on_command = 1;   // EndDialog(LOWORD(wParam)) on WM_COMMAND
    int end_in_init = 0;      // EndDialog(77) from WM_INITDIALOG
    int destroy_on_close = 0; // DestroyWindow from WM_CLOSE, returning FALSE (a modeless dialog's way)
};
// A function-local static, because record_proc is passed as a plain function pointer with no
// context argument. This accessor is the only way the procedure can reach the current test's
// settings.
DlgRecord& dlg(void)
{
    static DlgRecord r;
    return r;
}

// Dialog procedure shared by most tests. It logs WM_INITDIALOG, WM_SETFONT, WM_COMMAND and
// WM_CLOSE with their parameters, and acts on each according to the DlgRecord switches.
INT_PTR record_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_INITDIALOG || msg == WM_SETFONT || msg == WM_COMMAND || msg == WM_CLOSE)
        dlg().events.push_back(ProbeEvent{hwnd, msg, wparam, lparam});
    switch (msg) {
    case WM_INITDIALOG:
        // Ending from WM_INITDIALOG happens before any modal loop runs.
        // EndDialogFromInitDialogNeverShowsIt expects 77 back, and expects the modal callback
        // never to fire.
        if (dlg().end_in_init)
            EndDialog(hwnd, 77);
        // TRUE lets the dialog manager put the focus on the control passed in wParam. FALSE leaves
        // the focus where it was, as InitDialogReturningFalseLeavesTheFocusAlone checks.
        return dlg().init_result;
    case WM_COMMAND:
        dlg().commands.push_back(wparam);
        if (dlg().end_on_command)
            EndDialog(hwnd, LOWORD(wparam));
        return TRUE;
    case WM_CLOSE:
        // Once the window is destroyed here, the default close handling must not follow up with an
        // IDCANCEL command. With the flag clear, returning FALSE is what lets the default turn
        // WM_CLOSE into IDCANCEL.
        if (dlg().destroy_on_close)
            DestroyWindow(hwnd);
        return FALSE;
    // Returning TRUE after storing DWLP_MSGRESULT makes SendMessage return the stored 4242 rather
    // than the procedure's own TRUE.
    case WM_APP + 5:
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 4242);
        return TRUE;
    }
    // Every other message reports unhandled. That is why SendMessage of WM_APP + 6 returns 0 in
    // ProcedureResultsAndWindowBytes.
    return FALSE;
}

class DialogManagerTest : public DialogTest
{
  protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // Runs after the base SetUp so each test starts with init_result TRUE, end_on_command set
        // and the other switches clear.
        dlg() = DlgRecord();
    }
};

TEST_F(DialogManagerTest, ControlsAreMadeInTableOrderWithTheFontThenInitDialogThenCreateReturns)
{
    HWND d = CreateDialogIndirectParamA(nullptr, &three, owner, record_proc, 1234);
    ASSERT_TRUE(d);
    // The dialog procedure saw the font first, then WM_INITDIALOG; nothing after (creation returned).
    ASSERT_EQ(dlg().events.size(), 2u);
    EXPECT_EQ(dlg().events[0].msg, (UINT)WM_SETFONT);
    EXPECT_EQ(dlg().events[1].msg, (UINT)WM_INITDIALOG);
    // The dialog's font reaches the procedure as the WM_SETFONT wParam. Every control's WM_SETFONT
    // and the dialog's WM_GETFONT are compared against this handle.
    HFONT font = (HFONT)dlg().events[0].wparam;
    LOGFONTA lf = {};
    ASSERT_GT(GetObjectA(font, sizeof lf, &lf), 0);
    EXPECT_STREQ(lf.lfFaceName, "MS Shell Dlg");
    // A negative height asks for character height: 8 points * 96 / 72 = 10.67, rounded to 11.
    EXPECT_EQ(lf.lfHeight, -11); // 8 points at 96 dots per inch
    EXPECT_EQ((HFONT)SendMessageA(d, WM_GETFONT, 0, 0), font);

    // Each control: created, then given the font, in table order.
    HWND c10 = GetDlgItem(d, 10), c11 = GetDlgItem(d, 11), c12 = GetDlgItem(d, 12);
    ASSERT_TRUE(c10 && c11 && c12);
    std::vector<std::pair<HWND, UINT>> seen;
    // probe_log only holds messages the probe controls received, so this keeps the creation
    // sequence of the three children.
    for (const ProbeEvent& e : probe_log())
        if (e.msg == WM_CREATE || e.msg == WM_SETFONT)
            seen.emplace_back(e.hwnd, e.msg);
    std::vector<std::pair<HWND, UINT>> want = {{c10, WM_CREATE},  {c10, WM_SETFONT}, {c11, WM_CREATE},
                                               {c11, WM_SETFONT}, {c12, WM_CREATE},  {c12, WM_SETFONT}};
    EXPECT_EQ(seen, want);
    for (const ProbeEvent& e : probe_events(WM_SETFONT))
        EXPECT_EQ((HFONT)e.wparam, font);

    // WM_INITDIALOG: the first tab stop and the init parameter; TRUE put the focus there (and
    // selected an edit field's text).
    EXPECT_EQ((HWND)dlg().events[1].wparam, c11);
    EXPECT_EQ(dlg().events[1].lparam, 1234);
    EXPECT_EQ(GetFocus(), c11);
    // 0x00B1 is EM_SETSEL. Only the "edit" probe answers WM_GETDLGCODE with DLGC_HASSETSEL, so
    // exactly one selection message is expected, on c11.
    ASSERT_EQ(probe_events(0x00B1).size(), 1u);
    EXPECT_EQ(probe_events(0x00B1)[0].hwnd, c11);

    // Class, owner, caption, ids; hidden because the template is not WS_VISIBLE.
    char name[16];
    GetClassNameA(d, name, sizeof name);
    EXPECT_STREQ(name, "#32770");
    EXPECT_EQ(GetWindow(d, GW_OWNER), owner);
    char caption[16];
    GetWindowTextA(d, caption, sizeof caption);
    EXPECT_STREQ(caption, "Three");
    EXPECT_EQ(GetDlgCtrlID(c12), 12);
    EXPECT_FALSE(IsWindowVisible(d));
    DestroyWindow(d);
    // Destroying the dialog also destroys its child controls.
    EXPECT_FALSE(IsWindow(c10));
}

TEST_F(DialogManagerTest, InitDialogReturningFalseLeavesTheFocusAlone)
{
    dlg().init_result = FALSE;
    HWND before = GetFocus();
    HWND d = CreateDialogIndirectParamA(nullptr, &three, owner, record_proc, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(GetFocus(), before);
    DestroyWindow(d);
}

TEST_F(DialogManagerTest, DialogUnitsMapToPixelsFromTheOwnersClientOrigin)
{
    HWND d = CreateDialogIndirectParamA(nullptr, &three, owner, record_proc, 0);
    ASSERT_TRUE(d);
    POINT origin = {0, 0};
    ClientToScreen(owner, &origin);
    RECT r;
    GetWindowRect(d, &r);
    // x * 6 / 4 across, y * 13 / 8 down (base units 6 x 13).
    EXPECT_EQ(r.left, origin.x + 10 * 6 / 4);
    EXPECT_EQ(r.top, origin.y + 20 * 13 / 8);
    EXPECT_EQ(r.right - r.left, 210 * 6 / 4 - 10 * 6 / 4);
    EXPECT_EQ(r.bottom - r.top, 120 * 13 / 8 - 20 * 13 / 8);
    RECT c;
    GetWindowRect(GetDlgItem(d, 12), &c);
    POINT dorigin = {0, 0};
    ClientToScreen(d, &dorigin);
    // Control 12 (x 60, y 7, cx 50, cy 14) lands at 90, 11, 165, 34 relative to the dialog's
    // client origin.
    EXPECT_EQ(c.left - dorigin.x, 60 * 6 / 4);
    EXPECT_EQ(c.top - dorigin.y, 7 * 13 / 8);
    EXPECT_EQ(c.right - dorigin.x, 110 * 6 / 4);
    EXPECT_EQ(c.bottom - dorigin.y, 21 * 13 / 8);
    // MapDialogRect uses the same base units: 4,8,8,16 becomes 6,13,12,26.
    RECT m = {4, 8, 8, 16};
    MapDialogRect(d, &m);
    EXPECT_EQ(m.left, 6);
    EXPECT_EQ(m.top, 13);
    EXPECT_EQ(m.right, 12);
    EXPECT_EQ(m.bottom, 26);
    DestroyWindow(d);

    // Without an owner the position is on the screen.
    d = CreateDialogIndirectParamA(nullptr, &three, nullptr, record_proc, 0);
    GetWindowRect(d, &r);
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 32);
    DestroyWindow(d);
}

// A modal dialog with a default button, a plain button and a field; keys come in through the
// modal-loop callback.
const DialogItemTemplate keyed_items[] = {
    {"probe", "edit", 100, 7, 7, 100, 12, WS_VISIBLE | WS_TABSTOP, 0},
    {"probe", "static", -1, 7, 20, 100, 8, WS_VISIBLE, 0},
    {"probe", "button", 101, 7, 30, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
    {"probe", "defbutton", 102, 60, 30, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
    {"probe", "hidden", 103, 60, 50, 50, 14, WS_TABSTOP, 0},
};
const DialogTemplate keyed = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                              0,
                              0,
                              0,
                              150,
                              80,
                              "Keys",
                              "MS Shell Dlg",
                              8,
                              keyed_items,
                              5};

// The controls in the order they received WM_SETFOCUS, which is the path the focus took.
std::vector<HWND> focus_order(void)
{
    std::vector<HWND> out;
    for (const ProbeEvent& e : probe_events(WM_SETFOCUS))
        out.push_back(e.hwnd);
    return out;
}

TEST_F(DialogManagerTest, TabAndShiftTabMoveBetweenVisibleTabStopsAndWrap)
{
    // The key state is the injected one, so Shift is held over a whole run of the dialog.
    for (int shift = 0; shift < 2; shift++) {
        SCOPED_TRACE(shift ? "Shift+Tab" : "Tab");
        std::vector<HWND> controls;
        // Runs inside the modal loop once the dialog is up. On entry the focus is already on
        // control 100, the first visible tab stop, since record_proc's WM_INITDIALOG returned
        // TRUE.
        modal_answer() = [&](HWND d) {
            controls = {GetDlgItem(d, 100), GetDlgItem(d, 101), GetDlgItem(d, 102)};
            EXPECT_EQ(GetFocus(), controls[0]);
            // Cleared so that only the focus changes made by the keys below are counted.
            probe_log().clear();
            if (shift)
                test_inject_key(VK_SHIFT, 1, nullptr);
            key_press(VK_TAB);
            key_press(VK_TAB);
            // From 102 the next tab stop is 103, but it is not visible, so Tab returns to 100.
            // Shift+Tab walks 100, 102, 101, 100.
            key_press(VK_TAB); // wraps past the hidden control
            key_press(VK_ESCAPE);
        };
        INT_PTR r = DialogBoxIndirectParamA(nullptr, &keyed, owner, record_proc, 0);
        // Release the injected Shift so the next iteration and later tests start with no modifier
        // held.
        if (shift)
            test_inject_key(VK_SHIFT, 0, nullptr);
        EXPECT_EQ(r, IDCANCEL);
        ASSERT_EQ(controls.size(), 3u);
        std::vector<HWND> want = {controls[1], controls[2], controls[0]};
        if (shift)
            want = {controls[2], controls[1], controls[0]};
        EXPECT_EQ(focus_order(), want);
        // The keys the dialog took never reached the controls as keys or characters.
        for (const ProbeEvent& e : probe_log()) {
            if (e.msg == WM_KEYDOWN || e.msg == WM_CHAR) {
                EXPECT_NE(e.wparam, (WPARAM)VK_TAB);
            }
        }
    }
}

TEST_F(DialogManagerTest, EnterAndEscapeGiveTheirCommands)
{
    // One Enter or Escape scenario: where the focus is, which key is pressed, an optional default
    // id and the expected modal result.
    struct Case {
        const char* what;
        int focus_id; // the control that has the focus when the key comes
        int vkey;
        int set_default; // DM_SETDEFID first (0: none)
        INT_PTR result;
    };
    const Case cases[] = {
        {"Enter in a field: the default button", 100, VK_RETURN, 0, 102},
        {"Enter on a plain push button: that button", 101, VK_RETURN, 0, 101},
        {"Enter with a default set by DM_SETDEFID", 100, VK_RETURN, 101, 101},
        {"Escape: IDCANCEL without a Cancel button", 100, VK_ESCAPE, 0, IDCANCEL},
        {"Escape on a button", 102, VK_ESCAPE, 0, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // dlg() persists across loop iterations, so each case resets the recorded commands before
        // asserting exactly one.
        dlg() = DlgRecord();
        modal_answer() = [&](HWND d) {
            if (c.set_default)
                SendMessageA(d, DM_SETDEFID, (WPARAM)c.set_default, 0);
            SetFocus(GetDlgItem(d, c.focus_id));
            key_press(c.vkey);
        };
        EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &keyed, owner, record_proc, 0), c.result);
        ASSERT_EQ(dlg().commands.size(), 1u);
        // The notification code in the high word is 0 for every case, whether the command came
        // from a button or from Escape.
        EXPECT_EQ(HIWORD(dlg().commands[0]), 0); // BN_CLICKED
    }
}

TEST_F(DialogManagerTest, EnterWithoutADefaultButtonGivesIdok)
{
    modal_answer() = [&](HWND) { key_press(VK_RETURN); };
    // The "three" controls answer WM_GETDLGCODE with 0 or DLGC_HASSETSEL, so none is a push button
    // and Enter falls back to IDOK.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &three, owner, record_proc, 0), IDOK);
}

TEST_F(DialogManagerTest, ControlsThatWantKeysKeepThem)
{
    const DialogItemTemplate items[] = {
        {"probe", "wantall", 1, 7, 7, 100, 12, WS_VISIBLE | WS_TABSTOP, 0},
        {"probe", "wanttab", 2, 7, 27, 100, 12, WS_VISIBLE | WS_TABSTOP, 0},
    };
    DialogTemplate t = keyed;
    t.items = items;
    t.item_count = 2;
    modal_answer() = [&](HWND d) {
        // "wantall" answers DLGC_WANTALLKEYS, so both Enter and Escape go to the control as
        // WM_KEYDOWN and no command is sent.
        key_press(VK_RETURN); // the first control has the focus and wants every key
        key_press(VK_ESCAPE);
        SetFocus(GetDlgItem(d, 2));
        key_press(VK_TAB); // kept by the second
        // "wanttab" only claims Tab, so this Escape is taken by the dialog and ends it with
        // IDCANCEL. That is the single command counted below.
        key_press(VK_ESCAPE);
    };
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, owner, record_proc, 0), IDCANCEL);
    std::vector<WPARAM> keys;
    for (const ProbeEvent& e : probe_events(WM_KEYDOWN))
        keys.push_back(e.wparam);
    std::vector<WPARAM> want = {VK_RETURN, VK_ESCAPE, VK_TAB};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(dlg().commands.size(), 1u);
}

TEST_F(DialogManagerTest, TheCloseBoxGivesIdcancelAndTheOwnerIsDisabledMeanwhile)
{
    HWND owner_child = CreateWindowExA(0, "probe", "x", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, owner, (HMENU)5,
                                       nullptr, nullptr);
    SetFocus(owner_child);
    // -1 marks that the modal callback never ran. 0 or 1 is what it observed while the dialog was
    // up.
    int owner_enabled_inside = -1;
    int dialog_active_inside = -1;
    modal_answer() = [&](HWND d) {
        owner_enabled_inside = IsWindowEnabled(owner);
        dialog_active_inside = GetActiveWindow() == d;
        EXPECT_TRUE(IsWindowVisible(d));
        // Delivers a close request to the dialog, which sends WM_CLOSE to the dialog procedure.
        // Because record_proc returns FALSE, the default handling turns it into IDCANCEL.
        test_request_close(d);
    };
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &keyed, owner, record_proc, 0), IDCANCEL);
    EXPECT_EQ(owner_enabled_inside, 0);
    EXPECT_EQ(dialog_active_inside, 1);
    // WM_CLOSE reached the procedure, which left it to the default: IDCANCEL.
    ASSERT_GE(dlg().events.size(), 1u);
    int saw_close = 0;
    for (const ProbeEvent& e : dlg().events)
        saw_close |= e.msg == WM_CLOSE;
    EXPECT_TRUE(saw_close);
    EXPECT_EQ(LOWORD(dlg().commands.at(0)), IDCANCEL);
    // Afterwards: the owner enabled, active, and its control has the focus back.
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(GetFocus(), owner_child);
    // The callback ran once, for this dialog only.
    EXPECT_EQ(modal_windows().size(), 1u);
}

TEST_F(DialogManagerTest, AnOwnerDisabledBeforeStaysDisabled)
{
    EnableWindow(owner, FALSE);
    modal_answer() = [&](HWND) { key_press(VK_ESCAPE); };
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &keyed, owner, record_proc, 0), IDCANCEL);
    // The modal loop only re-enables an owner it disabled itself. One already disabled on entry
    // stays disabled.
    EXPECT_FALSE(IsWindowEnabled(owner));
}

TEST_F(DialogManagerTest, PostedMessagesAndTimersKeepFlowingInsideTheModalLoop)
{
    HWND dialog = nullptr;
    int app_seen = 0;
    // The owner procedure forwards WM_APP, WM_APP + 1 and WM_TIMER here. The chain is a
    // same-thread post, then a cross-thread post, then a timer, and the timer ends the dialog.
    owner_record().on_message = [&](UINT msg, WPARAM) {
        if (msg == WM_APP)
            app_seen++;
        if (msg == WM_APP + 1) // from another thread, which also wakes the waiting loop
            SetTimer(owner, 9, 20, nullptr);
        // The check on dialog ignores timer messages that arrive before the modal callback has
        // recorded the handle.
        if (msg == WM_TIMER && dialog) {
            KillTimer(owner, 9);
            EndDialog(dialog, 55);
        }
    };
    std::thread poster;
    modal_answer() = [&](HWND d) {
        dialog = d;
        PostMessageA(owner, WM_APP, 0, 0);
        // Captures this only to read the owner member. The 20 ms sleep lets the loop go idle and
        // wait before the post arrives.
        poster = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            PostMessageA(owner, WM_APP + 1, 0, 0);
        });
    };
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &keyed, owner, record_proc, 0), 55);
    // Joined after the loop returns. The dialog cannot have ended before WM_APP + 1 arrived,
    // because the timer is only set from that message.
    poster.join();
    EXPECT_EQ(app_seen, 1);
}

TEST_F(DialogManagerTest, AQuitEndsTheLoopAndIsPostedAgain)
{
    modal_answer() = [&](HWND) { PostQuitMessage(5); };
    // A quit seen in the modal loop ends the dialog with 0.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &keyed, owner, record_proc, 0), 0);
    int code = 0;
    EXPECT_TRUE(test_quit_pending(&code));
    EXPECT_EQ(code, 5);
    EXPECT_TRUE(IsWindowEnabled(owner));
    MSG m;
    // The quit is posted again so the application's own message loop sees it: GetMessage returns 0
    // with the original exit code 5 in wParam.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 5u);
}

TEST_F(DialogManagerTest, EndDialogFromInitDialogNeverShowsIt)
{
    dlg().end_in_init = 1;
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &keyed, owner, record_proc, 0), 77);
    // The modal callback never ran, since no modal loop was entered for a dialog ended during
    // WM_INITDIALOG.
    EXPECT_TRUE(modal_windows().empty());
    EXPECT_TRUE(IsWindowEnabled(owner));
    // Nothing sits above the owner in the z-order, so no dialog window was left behind.
    EXPECT_EQ(GetWindow(owner, GW_HWNDPREV), nullptr); // no dialog left above the owner
}

TEST_F(DialogManagerTest, AProcedureThatDestroysItsDialogEndsTheLoop)
{
    dlg().destroy_on_close = 1;
    modal_answer() = [&](HWND d) { test_request_close(d); };
    // The loop stops when its dialog is destroyed. With no EndDialog call, the result is 0.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &keyed, owner, record_proc, 0), 0);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(dlg().commands.empty()); // no IDCANCEL for a dialog that is gone
}

TEST_F(DialogManagerTest, MissingTemplatesAndControlsFail)
{
    // 999 and "NAMED" were never registered with resource_dialog_add. DialogBoxParam reports
    // failure as -1, CreateDialogParam as nullptr.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE(999), owner, record_proc, 0), -1);
    EXPECT_EQ(DialogBoxParamA(nullptr, "NAMED", owner, record_proc, 0), -1);
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCE(999), owner, record_proc, 0), nullptr);
    // One control of an unregistered class makes the whole dialog fail unless the template has
    // DS_NOFAILCREATE.
    const DialogItemTemplate bad[] = {{"no such class", "", 1, 0, 0, 10, 10, WS_VISIBLE, 0}};
    DialogTemplate t = keyed;
    t.items = bad;
    t.item_count = 1;
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, owner, record_proc, 0), -1);
    EXPECT_EQ(CreateDialogIndirectParamA(nullptr, &t, owner, record_proc, 0), nullptr);
    EXPECT_TRUE(modal_windows().empty());
    EXPECT_EQ(GetWindow(owner, GW_HWNDPREV), nullptr);
    // A dead owner is refused.
    HWND gone = CreateWindowExA(0, "owner", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    // The handle refers to a window that no longer exists, so the owner is refused and -1 comes
    // back.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &keyed, gone, record_proc, 0), -1);
    // With DS_NOFAILCREATE the dialog is made without the control.
    t.style |= DS_NOFAILCREATE;
    HWND d = CreateDialogIndirectParamA(nullptr, &t, owner, record_proc, 0);
    EXPECT_TRUE(d);
    DestroyWindow(d);
}

TEST_F(DialogManagerTest, RegisteredTemplatesAreFoundByIdentifier)
{
    // resource_dialog_add returns 1 when it stores a template and 0 when it refuses an identifier.
    // The same registration then serves both the A and W lookups below.
    ASSERT_EQ(resource_dialog_add(140, &keyed), 1);
    EXPECT_EQ(resource_dialog_find(140), &keyed);
    EXPECT_EQ(resource_dialog_add(0, &keyed), 0);
    // 70000 does not fit the 16 bits of an integer resource identifier, and 0 is refused too.
    EXPECT_EQ(resource_dialog_add(70000, &keyed), 0);
    modal_answer() = [&](HWND) { key_press(VK_RETURN); };
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE(140), owner, record_proc, 0), 102);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(140), owner, record_proc, 0), 102);
    // Adding a null template removes the registration.
    resource_dialog_add(140, nullptr);
    EXPECT_EQ(resource_dialog_find(140), nullptr);
}

TEST_F(DialogManagerTest, AModelessDialogGetsNoDialogKeys)
{
    DialogTemplate t = keyed;
    t.style |= WS_VISIBLE;
    HWND d = CreateDialogIndirectParamA(nullptr, &t, owner, record_proc, 0);
    ASSERT_TRUE(d);
    EXPECT_TRUE(IsWindowVisible(d));
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(modal_windows().empty());
    HWND field = GetDlgItem(d, 100);
    SetFocus(field);
    probe_log().clear();
    // Pumped outside any modal loop, these keys go straight to the focused field: Tab, Enter and
    // Escape each arrive as WM_KEYDOWN and produce no command.
    key_press(VK_TAB);
    key_press(VK_RETURN);
    key_press(VK_ESCAPE);
    test_pump_until_idle();
    EXPECT_TRUE(dlg().commands.empty());
    std::vector<WPARAM> keys;
    for (const ProbeEvent& e : probe_events(WM_KEYDOWN)) {
        EXPECT_EQ(e.hwnd, field);
        keys.push_back(e.wparam);
    }
    std::vector<WPARAM> want = {VK_TAB, VK_RETURN, VK_ESCAPE};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(GetFocus(), field);
    // Its close box still gives IDCANCEL, which hides it here (EndDialog on a modeless dialog).
    test_request_close(d);
    test_pump_until_idle();
    ASSERT_EQ(dlg().commands.size(), 1u);
    EXPECT_EQ(LOWORD(dlg().commands[0]), IDCANCEL);
    EXPECT_FALSE(IsWindowVisible(d));
    EXPECT_TRUE(IsWindow(d));
    DestroyWindow(d);
}

TEST_F(DialogManagerTest, AModelessDialogThatDestroysItselfOnCloseGetsNothingAfter)
{
    dlg().destroy_on_close = 1;
    DialogTemplate t = keyed;
    t.style |= WS_VISIBLE;
    HWND d = CreateDialogIndirectParamA(nullptr, &t, owner, record_proc, 0);
    ASSERT_TRUE(d);
    test_request_close(d);
    test_pump_until_idle();
    // The procedure destroyed the window from WM_CLOSE, so no IDCANCEL command followed.
    EXPECT_FALSE(IsWindow(d));
    EXPECT_TRUE(dlg().commands.empty());
}

TEST_F(DialogManagerTest, ProcedureResultsAndWindowBytes)
{
    HWND d = CreateDialogIndirectParamA(nullptr, &three, owner, record_proc, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(SendMessageA(d, WM_APP + 5, 0, 0), 4242); // DWLP_MSGRESULT of a handled message
    EXPECT_EQ(SendMessageA(d, WM_APP + 6, 0, 0), 0);
    EXPECT_EQ((DLGPROC)GetWindowLongPtrA(d, DWLP_DLGPROC), record_proc);
    SetWindowLongPtrA(d, DWLP_USER, 99);
    EXPECT_EQ(GetWindowLongPtrA(d, DWLP_USER), 99);
    // DM_GETDEFID is 0 here because no control answers WM_GETDLGCODE with DLGC_DEFPUSHBUTTON.
    EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), 0); // no default button among the probes
    SendMessageA(d, DM_SETDEFID, 12, 0);
    // After DM_SETDEFID the id comes back in the low word with DC_HASDEFID in the high word.
    EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), MAKELONG(12, DC_HASDEFID));
    // WM_NEXTDLGCTL moves the focus like Tab.
    SetFocus(GetDlgItem(d, 11));
    // With lParam FALSE and wParam 0 the focus moves to the next tab stop, 11 to 12. With lParam
    // TRUE, wParam names the control to focus.
    SendMessageA(d, WM_NEXTDLGCTL, 0, FALSE);
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 12));
    SendMessageA(d, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(d, 10), TRUE);
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 10));
    // Only 11 and 12 are tab stops, since 10 lacks WS_TABSTOP. The previous tab stop from 11
    // therefore wraps to 12.
    EXPECT_EQ(GetNextDlgTabItem(d, GetDlgItem(d, 11), TRUE), GetDlgItem(d, 12));
    DestroyWindow(d);
}

TEST_F(DialogManagerTest, ItemTextAndMessageCalls)
{
    HWND d = CreateDialogIndirectParamA(nullptr, &three, owner, record_proc, 0);
    ASSERT_TRUE(d);
    EXPECT_TRUE(SetDlgItemTextA(d, 12, "中文 text"));
    char buf[64];
    // Lengths are counted in chars of the narrow string, the same measure strlen uses.
    EXPECT_EQ(GetDlgItemTextA(d, 12, buf, sizeof buf), strlen("中文 text"));
    EXPECT_STREQ(buf, "中文 text");
    // A four-char buffer holds three chars plus the terminator, and the return value counts only
    // the copied chars.
    EXPECT_EQ(GetDlgItemTextA(d, 12, buf, 4), 3u); // cut to fit, terminated
    EXPECT_EQ(strlen(buf), 3u);
    // A missing control gives 0 and an empty buffer rather than leaving the old contents in place.
    EXPECT_EQ(GetDlgItemTextA(d, 999, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(SetDlgItemTextA(d, 999, "x"));
    EXPECT_EQ(SendDlgItemMessageA(d, 12, WM_GETTEXTLENGTH, 0, 0), (LRESULT)strlen("中文 text"));
    EXPECT_EQ(SendDlgItemMessageA(d, 999, WM_GETTEXTLENGTH, 0, 0), 0);
    BOOL ok = FALSE;
    // With bSigned TRUE, -42 is written as text and parsed back as a signed value.
    SetDlgItemInt(d, 10, (UINT)-42, TRUE);
    EXPECT_EQ((int)GetDlgItemInt(d, 10, &ok, TRUE), -42);
    EXPECT_TRUE(ok);
    SetDlgItemTextA(d, 10, "12x");
    // "12x" is not wholly a number, so the success flag comes back FALSE.
    GetDlgItemInt(d, 10, &ok, FALSE);
    EXPECT_FALSE(ok);
    // Dead and null handles are refused quietly.
    DestroyWindow(d);
    EXPECT_FALSE(EndDialog(d, 1));
    // EndDialog refuses a window that is not a dialog, just as it refuses a destroyed one.
    EXPECT_FALSE(EndDialog(owner, 1)); // not a dialog
    EXPECT_EQ(GetDlgItemTextA(d, 12, buf, sizeof buf), 0u);
    EXPECT_EQ(GetNextDlgTabItem(nullptr, nullptr, FALSE), nullptr);
}

TEST_F(DialogManagerTest, TextTypedIntoAnEditFieldIsThereWhenEnterPressesTheDefaultButton)
{
    // The Open URL dialog's shape: OK (default), Cancel, a label and an edit field.
    const DialogItemTemplate items[] = {
        {"Button", "OK", IDOK, 139, 80, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
        {"Button", "Cancel", IDCANCEL, 189, 80, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
        {"Static", "URL:", -1, 19, 23, 21, 8, WS_VISIBLE | SS_LEFT, 0},
        {"Edit", "", 1007, 45, 21, 305, 13, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
    };
    const DialogTemplate t = {(DWORD)0x80C800C8, 0, 0, 0, 378, 101, "Open URL", "MS Shell Dlg", 8, items, 4};
    // Static because the lambda below must not capture anything: only a captureless lambda
    // converts to the plain procedure pointer DialogBoxIndirectParamA takes.
    static char typed[64];
    typed[0] = 0;
    // The procedure reads the field when IDOK arrives, before EndDialog, while the control still
    // exists. It returns FALSE throughout so every message also gets the default handling.
    auto proc = [](HWND d, UINT msg, WPARAM wparam, LPARAM) -> INT_PTR {
        if (msg == WM_COMMAND && LOWORD(wparam) == IDOK) {
            GetDlgItemTextA(d, 1007, typed, sizeof typed);
            EndDialog(d, 1);
        }
        if (msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL)
            EndDialog(d, 0);
        return FALSE;
    };
    modal_answer() = [&](HWND d) {
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK)); // the first tab stop, as the procedure set none
        // Input goes where the focus is when it comes in, so the field takes it first.
        SetFocus(GetDlgItem(d, 1007));
        // The second argument supplies the character text, so the field receives "h" and "i" as
        // typed characters.
        key_press('H', "h");
        key_press('I', "i");
        // Enter in the edit field presses the BS_DEFPUSHBUTTON OK button, so the procedure sees
        // IDOK and returns 1.
        key_press(VK_RETURN);
    };
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, &t, owner, proc, 0), 1);
    EXPECT_STREQ(typed, "hi");
}

} // namespace

// The File Association dialog on the memory display, opened through its command: what it
// shows at opening in both languages, and which extensions Select all, Clear all, the check
// boxes, OK, Cancel and the close box write.
#include "file_assoc_test_support.h"
#include "ui_test_support.h"

#include "ui/file_assoc_dialog.h"
#include "ui/file_assoc_registry.h"
#include "ui/menus.h"
#include "ui/window_helpers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// What the dialog showed when it opened.
struct DialogSeen {
    // How many times the callback met the association dialog; each test expects exactly 1 per
    // opening.
    int opened = 0;
    std::string caption;
    std::map<int, std::string> buttons; // id -> text
    std::vector<std::string> rows;
    // The state image index of each row, as row_checks reads it: 1 is an unchecked box and 2 a
    // checked one.
    std::vector<int> checked;
    LONG list_style = 0;
    LRESULT list_ex_style = 0;
    RECT dialog = {};
    RECT first_row = {};
    RECT last_row = {};
    // The registration object the code held while the dialog was up; compared against the one the
    // test installed.
    IApplicationAssociationRegistration* object = nullptr;
};

// Shared between the fixture and on_dialog through the callback's user pointer. act runs inside
// the dialog's modal loop, so its clicks land before send_command returns.
struct DialogRun {
    DialogSeen seen;
    std::function<void(HWND dialog)> act; // answers the dialog
    std::vector<int> checked_before_answer;
};

// The state image index sits in the item state bits covered by LVIS_STATEIMAGEMASK, starting at
// bit 12. In a check-box list, 1 means unchecked, 2 checked, and 0 no box at all.
std::vector<int> row_checks(HWND list)
{
    std::vector<int> checks;
    const int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        const UINT state = (UINT)SendMessageA(list, LVM_GETITEMSTATE, (WPARAM)i, LVIS_STATEIMAGEMASK);
        checks.push_back((int)((state & LVIS_STATEIMAGEMASK) >> 12));
    }
    return checks;
}

// Called for every modal window shown while the test runs. The association dialog is told apart
// from a message box by its list control.
void on_dialog(HWND dialog, void* user)
{
    DialogRun* run = (DialogRun*)user;
    // A message box over the dialog: noted in modal_log() and answered with Escape.
    if (GetDlgItem(dialog, IDC_ASSOC_LIST) == nullptr) {
        // Records the box in modal_log() and closes it, so tests can count error boxes.
        modal_record_and_close(dialog, nullptr);
        return;
    }
    DialogSeen& seen = run->seen;
    seen.opened++;
    char text[256];
    GetWindowTextA(dialog, text, sizeof text);
    seen.caption = text;
    // text[0] is cleared before each read, so a missing button records an empty string instead of
    // the previous button's text.
    for (int id : {IDOK, IDCANCEL, IDC_ASSOC_SELECT_ALL, IDC_ASSOC_CLEAR_ALL}) {
        text[0] = 0;
        GetDlgItemTextA(dialog, id, text, sizeof text);
        seen.buttons[id] = text;
    }
    GetWindowRect(dialog, &seen.dialog);
    seen.object = assoc_registration_object();
    HWND list = GetDlgItem(dialog, IDC_ASSOC_LIST);
    if (list != nullptr) {
        seen.list_style = GetWindowLongA(list, GWL_STYLE);
        seen.list_ex_style = SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
        const int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < count; i++) {
            LVITEMA item = {};
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            text[0] = 0;
            SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)i, (LPARAM)&item);
            seen.rows.push_back(text);
        }
        seen.checked = row_checks(list);
        // LVM_GETITEMRECT takes the wanted part from rect.left on input, so left is set to
        // LVIR_BOUNDS before each call.
        seen.first_row.left = LVIR_BOUNDS;
        SendMessageA(list, LVM_GETITEMRECT, 0, (LPARAM)&seen.first_row);
        seen.last_row.left = LVIR_BOUNDS;
        // The last row's rectangle; compared with the first row's to show that rows wrap into
        // further columns.
        SendMessageA(list, LVM_GETITEMRECT, (WPARAM)(count - 1), (LPARAM)&seen.last_row);
    }
    if (run->act)
        run->act(dialog);
}

// Takes client coordinates and turns them into screen ones, because injected mouse input is in
// screen coordinates. The press, release and pump together complete the click before returning.
void click_at(HWND window, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(window, &p);
    test_inject_mouse_button(0, 1, p.x, p.y);
    test_inject_mouse_button(0, 0, p.x, p.y);
    test_pump_until_idle();
}

// Presses a button of the dialog with the mouse, as the user does.
void click_button(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr);
    RECT r;
    GetClientRect(button, &r);
    click_at(button, r.right / 2, r.bottom / 2);
}

// Clicks a row's check box, scrolling it into view first.
void click_check(HWND dialog, int row)
{
    HWND list = GetDlgItem(dialog, IDC_ASSOC_LIST);
    // Rows flow in columns, so a later row may lie outside the visible area until the list scrolls
    // to it.
    SendMessageA(list, LVM_ENSUREVISIBLE, (WPARAM)row, FALSE);
    test_pump_until_idle();
    RECT r = {};
    r.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, (WPARAM)row, (LPARAM)&r));
    // Scans the row's bounds left to right along its vertical middle and clicks the first x that
    // hit-tests as this row's state icon, i.e. the check box.
    for (int x = r.left; x < r.right; x++) {
        LVHITTESTINFO hit = {};
        hit.pt = {x, (r.top + r.bottom) / 2};
        if (SendMessageA(list, LVM_HITTEST, 0, (LPARAM)&hit) == row && (hit.flags & LVHT_ONITEMSTATEICON)) {
            click_at(list, hit.pt.x, hit.pt.y);
            return;
        }
    }
    // FAIL returns only from this helper, so the caller's remaining steps still run.
    FAIL() << "no check box on row " << row;
}

// The index in MediaExtensionTable, which is also the list row, since the dialog fills rows in
// table order. Returns -1 when the extension is not in the table.
int extension_row(const char* extension)
{
    for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++)
        if (strcmp(MediaExtensionTable[i], extension) == 0)
            return i;
    return -1;
}

// Sorted so that comparing listings does not depend on the order the directory yields its entries.
std::vector<std::string> folder_listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string file_text(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Each test gets a fresh TempRegistry, deleted in TearDown after ui_stop.
struct FileAssocDialog : ::testing::Test {
    TempRegistry* registry = nullptr;
    DialogRun run;

    void SetUp() override
    {
        registry = new TempRegistry;
        // The result is discarded, so the counts the test later reads start from this test.
        test_shell_change_notify_count(1);
    }
    void start(const char* locale = "en_US.UTF-8")
    {
        ASSERT_EQ(ui_start(locale), 1);
        // From here on, every modal loop calls on_dialog with run.
        test_set_modal_loop_callback(on_dialog, &run);
    }
    void TearDown() override
    {
        ui_stop();
        test_shell_set_association_object(nullptr);
        delete registry;
    }
    // The store as the dialog found it: .avi and .mkv are the player's (.avi in another letter
    // case, with an earlier default in its backup), .mp4 is another program's.
    void store_with_some_ours(void)
    {
        // The default value names the player's ProgID in other letter case, and the backup value
        // keeps the default from before. Later tests expect .avi to show as checked, to be left
        // untouched by Select all and to go back to Older.avi when unchecked.
        reg_write(HKEY_CLASSES_ROOT, ".avi", nullptr, reg_text("qvmediaplayer.AVI"));
        reg_write(HKEY_CLASSES_ROOT, ".avi", "QvMediaPlayer.backup", reg_text("Older.avi"));
        reg_write(HKEY_CLASSES_ROOT, ".mkv", nullptr, reg_text("QvMediaPlayer.mkv"));
        reg_write(HKEY_CLASSES_ROOT, ".mp4", nullptr, reg_text("Other.mp4"));
        // Gives the machine hive content of its own, so hives() also detects writes there.
        reg_write(HKEY_LOCAL_MACHINE, "Software\\Unrelated", nullptr, reg_text("x"));
        // Gives both ProgIDs an open command; without one, an extension is shown unchecked (see
        // the repair test).
        reg_write_open_command("QvMediaPlayer.avi");
        reg_write_open_command("QvMediaPlayer.mkv");
    }
    // A byte snapshot of both hive files, joined with "|", so one comparison shows that nothing at
    // all was written.
    std::string hives(void)
    {
        return file_text(registry->hive("HKEY_CLASSES_ROOT")) + "|" +
               file_text(registry->hive("HKEY_LOCAL_MACHINE"));
    }
    // The dialog runs modally inside send_command, and on_dialog answers it there. The pump then
    // handles whatever was posted after it closed.
    void open_dialog(void)
    {
        send_command(CMD_FILE_ASSOCIATION);
        app_pump_until_idle();
    }
};

// All rows unchecked (1) except the listed extensions (2). For example, {".avi", ".mkv"} gives 2
// at those two rows and 1 everywhere else.
std::vector<int> expected_checks(std::initializer_list<const char*> ours)
{
    std::vector<int> checks(MEDIA_EXTENSION_COUNT, 1);
    for (const char* extension : ours)
        checks[(size_t)extension_row(extension)] = 2;
    return checks;
}

} // namespace

TEST_F(FileAssocDialog, OpensOverTheMainWindowWithEveryExtensionInTableOrderInBothLanguages)
{
    struct Language {
        const char* locale;
        const char* caption;
        const char* ok;
        const char* cancel;
        const char* select_all;
        const char* clear_all;
    } languages[] = {
        {"en_US.UTF-8", "File Association", "OK", "Cancel", "Select all", "Clear all"},
        {"zh_CN.UTF-8", "文件关联", "确定", "取消", "全选", "清除"},
    };
    store_with_some_ours();
    // Each language gets its own ui_start and ui_stop on the same store, which Cancel leaves
    // untouched.
    for (const Language& language : languages) {
        SCOPED_TRACE(language.locale);
        // A fresh run, so opened counts from 0 for this language.
        run = DialogRun();
        run.act = [](HWND dialog) { click_button(dialog, IDCANCEL); };
        start(language.locale);
        const std::string before = hives();
        open_dialog();
        const DialogSeen& seen = run.seen;
        ASSERT_EQ(1, seen.opened);
        EXPECT_EQ(language.caption, seen.caption);
        EXPECT_EQ(language.ok, seen.buttons.at(IDOK));
        EXPECT_EQ(language.cancel, seen.buttons.at(IDCANCEL));
        EXPECT_EQ(language.select_all, seen.buttons.at(IDC_ASSOC_SELECT_ALL)); // "Set all" in the template
        EXPECT_EQ(language.clear_all, seen.buttons.at(IDC_ASSOC_CLEAR_ALL));
        std::vector<std::string> table(MediaExtensionTable, MediaExtensionTable + MEDIA_EXTENSION_COUNT);
        EXPECT_EQ(table, seen.rows);
        EXPECT_EQ(".3g2", seen.rows.front());
        EXPECT_EQ(".wmv", seen.rows.back());
        // .avi counts as the player's despite the other letter case in its ProgID; .mp4 does not,
        // because it names another program's.
        EXPECT_EQ(expected_checks({".avi", ".mkv"}), seen.checked);
        // A list of check boxes whose rows flow in columns.
        EXPECT_EQ(LVS_LIST, seen.list_style & LVS_TYPEMASK);
        EXPECT_TRUE(seen.list_ex_style & LVS_EX_CHECKBOXES);
        EXPECT_TRUE(seen.list_ex_style & LVS_EX_FULLROWSELECT);
        EXPECT_GT(seen.last_row.left, seen.first_row.left);
        // Centred over the main window, 273 x 206 dialog units.
        RECT main;
        GetWindowRect(g_ui.main_window, &main);
        EXPECT_NEAR((main.left + main.right) / 2, (seen.dialog.left + seen.dialog.right) / 2, 1);
        EXPECT_NEAR((main.top + main.bottom) / 2, (seen.dialog.top + seen.dialog.bottom) / 2, 1);
        // Dialog units to pixels with integer division: 273 * 6 / 4 = 409 wide and 206 * 13 / 8 =
        // 334 high.
        EXPECT_EQ(273 * 6 / 4, seen.dialog.right - seen.dialog.left);
        EXPECT_EQ(206 * 13 / 8, seen.dialog.bottom - seen.dialog.top);
        // Cancel wrote nothing and told the shell nothing; the main window takes input again.
        EXPECT_EQ(before, hives());
        EXPECT_EQ(0, test_shell_change_notify_count(1));
        EXPECT_TRUE(IsWindowEnabled(g_ui.main_window));
        // The registration object is released once the dialog closes.
        EXPECT_EQ(nullptr, assoc_registration_object());
        ui_stop();
    }
}

TEST_F(FileAssocDialog, OkWithoutChangesWritesNothingButTellsTheShell)
{
    store_with_some_ours();
    start();
    const std::string before = hives();
    run.act = [](HWND dialog) { click_button(dialog, IDOK); };
    open_dialog();
    ASSERT_EQ(1, run.seen.opened);
    EXPECT_EQ(before, hives());
    EXPECT_EQ(1, test_shell_change_notify_count(1));
    std::vector<int> at_open(assoc_state_at_open, assoc_state_at_open + MEDIA_EXTENSION_COUNT);
    std::vector<int> on_ok(assoc_state_on_ok, assoc_state_on_ok + MEDIA_EXTENSION_COUNT);
    std::vector<int> ours(MEDIA_EXTENSION_COUNT, 0);
    // Both arrays mark the player's extensions with 1: .avi and .mkv, at opening and unchanged at
    // OK.
    ours[(size_t)extension_row(".avi")] = ours[(size_t)extension_row(".mkv")] = 1;
    EXPECT_EQ(ours, at_open);
    EXPECT_EQ(ours, on_ok);
}

TEST_F(FileAssocDialog, SelectAllThenClearAllRemovesExactlyTheAssociationsThatWereChecked)
{
    store_with_some_ours();
    start();
    run.act = [this](HWND dialog) {
        click_button(dialog, IDC_ASSOC_SELECT_ALL);
        // Select all leaves every row checked (2) before Clear all unchecks them again.
        EXPECT_EQ(std::vector<int>(MEDIA_EXTENSION_COUNT, 2), row_checks(GetDlgItem(dialog, IDC_ASSOC_LIST)));
        click_button(dialog, IDC_ASSOC_CLEAR_ALL);
        run.checked_before_answer = row_checks(GetDlgItem(dialog, IDC_ASSOC_LIST));
        click_button(dialog, IDOK);
    };
    open_dialog();
    ASSERT_EQ(1, run.seen.opened);
    EXPECT_EQ(expected_checks({}), run.checked_before_answer);
    // The two that were the player's went back to what they were before.
    EXPECT_EQ(reg_text("Older.avi"), reg_read(HKEY_CLASSES_ROOT, ".avi", nullptr));
    // .mkv had no backup, so its default becomes an empty REG_SZ instead of the key being removed.
    EXPECT_EQ(reg_raw(REG_SZ, ""), reg_read(HKEY_CLASSES_ROOT, ".mkv", nullptr));
    // The others were not touched: no key was made for them, .mp4 is still the other program's.
    EXPECT_EQ(reg_text("Other.mp4"), reg_read(HKEY_CLASSES_ROOT, ".mp4", nullptr));
    // .wmv was neither the player's nor checked at OK, so neither its extension key nor its ProgID
    // key was created.
    EXPECT_FALSE(reg_key_exists(HKEY_CLASSES_ROOT, ".wmv"));
    EXPECT_FALSE(reg_key_exists(HKEY_CLASSES_ROOT, "QvMediaPlayer.wmv"));
    EXPECT_EQ(1, test_shell_change_notify_count(1));
}

TEST_F(FileAssocDialog, SelectAllAssociatesOnlyTheRowsThatWereUnchecked)
{
    store_with_some_ours();
    start();
    run.act = [](HWND dialog) {
        click_button(dialog, IDC_ASSOC_SELECT_ALL);
        click_button(dialog, IDOK);
    };
    open_dialog();
    ASSERT_EQ(1, run.seen.opened);
    for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++)
        EXPECT_EQ(1, assoc_is_ours(ASSOC_APP_NAME, MediaExtensionTable[i])) << MediaExtensionTable[i];
    // .avi was checked at opening and was not written again (it keeps its letter case).
    EXPECT_EQ(reg_text("qvmediaplayer.AVI"), reg_read(HKEY_CLASSES_ROOT, ".avi", nullptr));
    EXPECT_EQ(reg_text("Older.avi"), reg_read(HKEY_CLASSES_ROOT, ".avi", "QvMediaPlayer.backup"));
    EXPECT_EQ(reg_absent(), reg_read(HKEY_CLASSES_ROOT, "QvMediaPlayer.avi", nullptr));
    EXPECT_EQ(reg_text(EARLIER_OPEN_COMMAND),
              reg_read(HKEY_CLASSES_ROOT, "QvMediaPlayer.avi\\shell\\open\\command", nullptr));
    // .mp4's earlier default, another program's ProgID, is kept in the backup value before the
    // player takes it.
    EXPECT_EQ(reg_text("Other.mp4"), reg_read(HKEY_CLASSES_ROOT, ".mp4", "QvMediaPlayer.backup"));
    EXPECT_EQ(1, test_shell_change_notify_count(1));
}

TEST_F(FileAssocDialog, ClickedBoxesChangeOnlyTheirExtensionsAndTheNextOpeningShowsThem)
{
    store_with_some_ours();
    start();
    // .mp4 goes from unchecked to checked and .avi from checked to unchecked. .wmv is clicked
    // twice and ends unchecked, so it must write nothing.
    run.act = [](HWND dialog) {
        click_check(dialog, extension_row(".mp4"));
        click_check(dialog, extension_row(".avi"));
        click_check(dialog, extension_row(".wmv"));
        click_check(dialog, extension_row(".wmv")); // changed and changed back
        click_button(dialog, IDOK);
    };
    open_dialog();
    ASSERT_EQ(1, run.seen.opened);
    EXPECT_EQ(reg_text("QvMediaPlayer.mp4"), reg_read(HKEY_CLASSES_ROOT, ".mp4", nullptr));
    EXPECT_EQ(reg_text("Other.mp4"), reg_read(HKEY_CLASSES_ROOT, ".mp4", "QvMediaPlayer.backup"));
    EXPECT_EQ(reg_text("Older.avi"), reg_read(HKEY_CLASSES_ROOT, ".avi", nullptr));
    EXPECT_EQ(reg_text("QvMediaPlayer.mkv"), reg_read(HKEY_CLASSES_ROOT, ".mkv", nullptr));
    EXPECT_FALSE(reg_key_exists(HKEY_CLASSES_ROOT, ".wmv"));

    // A second opening on the same UI reads the changed store: .mkv and .mp4 checked, .avi no
    // longer.
    run.seen = DialogSeen();
    run.act = [](HWND dialog) { click_button(dialog, IDCANCEL); };
    open_dialog();
    ASSERT_EQ(1, run.seen.opened);
    EXPECT_EQ(expected_checks({".mkv", ".mp4"}), run.seen.checked);
}

TEST_F(FileAssocDialog, CancelEscapeAndTheCloseBoxChangeNothing)
{
    struct Answer {
        const char* what;
        void (*answer)(HWND dialog);
    } answers[] = {
        {"Cancel", [](HWND dialog) { click_button(dialog, IDCANCEL); }},
        {"Escape",
         [](HWND) {
             test_inject_key(VK_ESCAPE, 1, nullptr);
             test_inject_key(VK_ESCAPE, 0, nullptr);
         }},
        {"close box", [](HWND dialog) { test_request_close(dialog); }},
    };
    store_with_some_ours();
    start();
    const std::string before = hives();
    // The same store is reopened for each answer. Each run changes many boxes first, and before
    // and after must still match.
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        run.seen = DialogSeen();
        run.act = [&a](HWND dialog) {
            click_button(dialog, IDC_ASSOC_SELECT_ALL);
            click_check(dialog, extension_row(".mkv"));
            click_button(dialog, IDC_ASSOC_CLEAR_ALL);
            click_check(dialog, extension_row(".ts"));
            a.answer(dialog);
        };
        open_dialog();
        ASSERT_EQ(1, run.seen.opened);
        EXPECT_TRUE(IsWindowEnabled(g_ui.main_window));
        EXPECT_EQ(before, hives());
        EXPECT_EQ(0, test_shell_change_notify_count(1));
    }
}

// Only a checked box is a yes: a row whose box image is gone is not associated.
TEST_F(FileAssocDialog, ARowWithoutACheckedBoxIsNotAssociated)
{
    store_with_some_ours();
    start();
    run.act = [](HWND dialog) {
        click_check(dialog, extension_row(".ts"));
        LVITEMA item = {};
        item.stateMask = LVIS_STATEIMAGEMASK;
        // A zero state image removes the box altogether, which is neither 1 nor 2.
        item.state = 0;
        SendMessageA(GetDlgItem(dialog, IDC_ASSOC_LIST), LVM_SETITEMSTATE, (WPARAM)extension_row(".wmv"),
                     (LPARAM)&item);
        click_button(dialog, IDOK);
    };
    open_dialog();
    ASSERT_EQ(1, run.seen.opened);
    EXPECT_EQ(1, assoc_is_ours(ASSOC_APP_NAME, ".ts"));
    EXPECT_FALSE(reg_key_exists(HKEY_CLASSES_ROOT, ".wmv"));
    EXPECT_FALSE(reg_key_exists(HKEY_CLASSES_ROOT, "QvMediaPlayer.wmv"));
}

// Row i stands for extension i only in the list the dialog filled: a list with a row missing
// or added applies nothing, so no extension the user never saw is associated.
TEST_F(FileAssocDialog, AListThatLostOrGainedARowAppliesNothing)
{
    struct Change {
        const char* what;
        void (*change)(HWND list);
    } changes[] = {
        {"first row gone", [](HWND list) { SendMessageA(list, LVM_DELETEITEM, 0, 0); }},
        {"last row gone",
         [](HWND list) { SendMessageA(list, LVM_DELETEITEM, MEDIA_EXTENSION_COUNT - 1, 0); }},
        {"a row added", [](HWND list) { listview_append_row(list, 2, -1, ".extra"); }},
    };
    store_with_some_ours();
    start();
    const std::string before = hives();
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        run.seen = DialogSeen();
        // Select all comes first, so applying the changed list would write many extensions if row
        // counts were not checked.
        run.act = [&c](HWND dialog) {
            click_button(dialog, IDC_ASSOC_SELECT_ALL);
            c.change(GetDlgItem(dialog, IDC_ASSOC_LIST));
            click_button(dialog, IDOK);
        };
        open_dialog();
        ASSERT_EQ(1, run.seen.opened);
        EXPECT_EQ(before, hives());
        EXPECT_EQ(0, test_shell_change_notify_count(1));
    }
}

TEST_F(FileAssocDialog, AReadOnlyStoreShowsTheAssociationsAndKeepsThem)
{
    store_with_some_ours();
    // Read-only before start, so the UI reads the store but cannot save it.
    ASSERT_EQ(0, chmod(registry->hive("HKEY_CLASSES_ROOT").c_str(), 0444));
    start();
    const std::string before = hives();
    // A second pass shows that the failed save did not alter what the next opening reads.
    for (int pass = 0; pass < 2; pass++) {
        run.seen = DialogSeen();
        // Cleared for each pass, so exactly one error box is expected each time.
        modal_log().clear();
        run.act = [](HWND dialog) {
            click_button(dialog, IDC_ASSOC_CLEAR_ALL);
            click_check(dialog, extension_row(".wmv"));
            click_button(dialog, IDOK);
        };
        open_dialog();
        ASSERT_EQ(1, run.seen.opened);
        // Both openings show what is associated, although nothing could be changed.
        EXPECT_EQ(expected_checks({".avi", ".mkv"}), run.seen.checked) << pass;
        EXPECT_EQ(before, hives());
        // The user is told that the changes were not saved.
        ASSERT_EQ(1u, modal_log().size()) << pass;
        EXPECT_EQ("Error", modal_log()[0].caption);
        EXPECT_TRUE(modal_seen_text("The file associations could not be saved."));
    }
}

// Faults of the store while OK applies Select all: the user is told in a message box over the
// dialog, in the interface's language, and every extension is left as it was.
TEST_F(FileAssocDialog, AFailedSaveIsToldInBothLanguagesAndChangesNothing)
{
    // make runs before the dialog opens and lift after it closes. checks_seen is what the opening
    // reads under the fault.
    struct Fault {
        const char* what;
        std::function<void(TempRegistry* registry)> make;
        std::function<void(TempRegistry* registry)> lift;
        std::vector<int> checks_seen; // what the dialog shows at opening
    } faults[] = {
        {"full disk", [](TempRegistry*) { test_registry_fail(TEST_REGISTRY_WRITE, ENOSPC, 1000); },
         [](TempRegistry*) { test_registry_fail(TEST_REGISTRY_WRITE, 0, 0); },
         expected_checks({".avi", ".mkv"})},
        {"I/O error at fsync", [](TempRegistry*) { test_registry_fail(TEST_REGISTRY_FSYNC, EIO, 1000); },
         [](TempRegistry*) { test_registry_fail(TEST_REGISTRY_FSYNC, 0, 0); },
         expected_checks({".avi", ".mkv"})},
        {"read-only folder", [](TempRegistry* r) { chmod(r->folder.c_str(), 0555); },
         [](TempRegistry* r) { chmod(r->folder.c_str(), 0755); }, expected_checks({".avi", ".mkv"})},
        {"a hive that cannot be read",
         [](TempRegistry* r) {
             // Replaces the classes hive file with a directory of the same name so it cannot be
             // read; lift puts the saved file back. With this fault nothing shows as checked at
             // opening.
             const std::string file = r->hive("HKEY_CLASSES_ROOT");
             rename(file.c_str(), (file + ".saved").c_str());
             mkdir(file.c_str(), 0755);
         },
         [](TempRegistry* r) {
             const std::string file = r->hive("HKEY_CLASSES_ROOT");
             rmdir(file.c_str());
             rename((file + ".saved").c_str(), file.c_str());
         },
         expected_checks({})},
    };
    struct Language {
        const char* locale;
        const char* caption;
        const char* text;
    } languages[] = {
        {"en_US.UTF-8", "Error", "The file associations could not be saved."},
        {"zh_CN.UTF-8", "错误", "无法保存文件关联。"},
    };
    store_with_some_ours();
    // Every fault in every language, each with its own ui_start and ui_stop.
    for (const Language& language : languages) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(language.locale) + ", " + fault.what);
            start(language.locale);
            const std::string before = hives();
            run = DialogRun();
            run.act = [](HWND dialog) {
                click_button(dialog, IDC_ASSOC_SELECT_ALL);
                click_button(dialog, IDOK);
            };
            // Error output from the failing store is captured and thrown away, so it does not mix
            // with the test report.
            testing::internal::CaptureStderr();
            fault.make(registry);
            open_dialog();
            fault.lift(registry);
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(1, run.seen.opened);
            EXPECT_EQ(fault.checks_seen, run.seen.checked);
            ASSERT_EQ(1u, modal_log().size());
            EXPECT_EQ(language.caption, modal_log()[0].caption);
            EXPECT_TRUE(modal_seen_text(language.text));
            EXPECT_TRUE(modal_log()[0].owner_visible); // over the dialog, still open
            EXPECT_EQ(before, hives());
            // Only the two hives and the lock remain, so a failed save leaves no temporary file
            // behind.
            const std::vector<std::string> files = {"HKEY_CLASSES_ROOT.reg", "HKEY_LOCAL_MACHINE.reg",
                                                    "registry.lock"};
            EXPECT_EQ(files, folder_listing(registry->folder));
            // After a fault is lifted, .wmv is still not the player's and .avi still is.
            EXPECT_EQ(0, assoc_is_ours(ASSOC_APP_NAME, ".wmv"));
            EXPECT_EQ(1, assoc_is_ours(ASSOC_APP_NAME, ".avi"));
            EXPECT_TRUE(IsWindowEnabled(g_ui.main_window));
            ui_stop();
        }
    }
}

// Select all and OK on a store where nothing fails: no message box, and the store is saved
// once per hive for the whole apply (one temporary file written, flushed and renamed).
TEST_F(FileAssocDialog, SelectAllAndClearAllSaveTheStoreOncePerApply)
{
    store_with_some_ours();
    start();
    for (int command : {IDC_ASSOC_SELECT_ALL, IDC_ASSOC_CLEAR_ALL}) {
        SCOPED_TRACE(command);
        run = DialogRun();
        run.act = [command](HWND dialog) {
            click_button(dialog, command);
            // Reset after the Select all or Clear all click, so only the save done by OK is
            // counted.
            test_registry_save_counts(nullptr, nullptr, 1);
            click_button(dialog, IDOK);
        };
        open_dialog();
        ASSERT_EQ(1, run.seen.opened);
        EXPECT_TRUE(modal_log().empty());
        int saves = -1;
        test_registry_save_counts(&saves, nullptr, 1);
        // The classes hive, and for associations the capabilities in the machine hive.
        EXPECT_EQ(command == IDC_ASSOC_SELECT_ALL ? 2 : 1, saves);
        for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++)
            EXPECT_EQ(command == IDC_ASSOC_SELECT_ALL, assoc_is_ours(ASSOC_APP_NAME, MediaExtensionTable[i]))
                << MediaExtensionTable[i];
    }
}

// An extension that names the player's ProgID while the ProgID lacks its open command (an
// association cut short) shows unchecked, and Select all makes it whole.
TEST_F(FileAssocDialog, SelectAllRepairsAnAssociationCutShort)
{
    store_with_some_ours();
    // .ts names the player's ProgID, and that ProgID has an icon but no open command, so it shows
    // unchecked.
    reg_write(HKEY_CLASSES_ROOT, ".ts", nullptr, reg_text("QvMediaPlayer.ts"));
    reg_write(HKEY_CLASSES_ROOT, "QvMediaPlayer.ts\\DefaultIcon", nullptr, reg_text("\"/x\",1"));
    start();
    run.act = [](HWND dialog) {
        click_button(dialog, IDC_ASSOC_SELECT_ALL);
        click_button(dialog, IDOK);
    };
    open_dialog();
    ASSERT_EQ(1, run.seen.opened);
    EXPECT_EQ(expected_checks({".avi", ".mkv"}), run.seen.checked);
    EXPECT_TRUE(modal_log().empty());
    // The test executable's own path, which is quoted and followed by "%1" in the open command
    // Select all writes.
    char module[1024] = {};
    GetModuleFileNameA(nullptr, module, sizeof module);
    EXPECT_EQ(reg_text("\"" + std::string(module) + "\" \"%1\""),
              reg_read(HKEY_CLASSES_ROOT, "QvMediaPlayer.ts\\shell\\open\\command", nullptr));
    EXPECT_EQ(reg_text("QvMediaPlayer.ts"), reg_read(HKEY_CLASSES_ROOT, ".ts", nullptr));
    // No backup is kept, since the earlier default was already the player's ProgID.
    EXPECT_EQ(reg_absent(), reg_read(HKEY_CLASSES_ROOT, ".ts", "QvMediaPlayer.backup"));
    EXPECT_EQ(1, assoc_is_ours(ASSOC_APP_NAME, ".ts"));
}

TEST_F(FileAssocDialog, TheAssociationObjectIsHeldWhileTheDialogIsOpenAndServesIt)
{
    // Which extension is the player's is decided here by the defaults map rather than by the
    // registry default values.
    StandInAssociations object;
    object.defaults[".avi"] = "QvMediaPlayer.avi";
    object.defaults[".mp4"] = "Other.mp4";
    // The extensions' own default values are not what counts here, and are not written.
    reg_write(HKEY_CLASSES_ROOT, ".avi", nullptr, reg_text("Registry.avi"));
    reg_write(HKEY_CLASSES_ROOT, ".mkv", nullptr, reg_text("QvMediaPlayer.mkv"));
    test_shell_set_association_object(&object);
    start();
    int refs_while_open = 0;
    run.act = [&refs_while_open, &object](HWND dialog) {
        refs_while_open = object.refs;
        click_check(dialog, extension_row(".avi"));
        click_check(dialog, extension_row(".mp4"));
        click_button(dialog, IDOK);
    };
    open_dialog();
    ASSERT_EQ(1, run.seen.opened);
    EXPECT_EQ(&object, run.seen.object);
    // Two references while open: the test's own and the one the dialog held; back to one after
    // closing.
    EXPECT_EQ(2, refs_while_open);
    EXPECT_EQ(1, object.refs);
    EXPECT_EQ(nullptr, assoc_registration_object());
    EXPECT_EQ(expected_checks({".avi"}), run.seen.checked);
    // In table order: .avi given back (no backup: an empty name), .mp4 made the player's.
    ASSERT_EQ(2u, object.set_calls.size());
    EXPECT_EQ("", object.set_calls[0].app);
    EXPECT_EQ(".avi", object.set_calls[0].extension);
    EXPECT_EQ(ASSOC_APP_NAME, object.set_calls[1].app);
    EXPECT_EQ(".mp4", object.set_calls[1].extension);
    EXPECT_EQ("QvMediaPlayer.mp4", object.defaults[".mp4"]);
    // .mp4's earlier default is read from the object and saved in the backup value, while its
    // registry default is still not written.
    EXPECT_EQ(reg_text("Other.mp4"), reg_read(HKEY_CLASSES_ROOT, ".mp4", "QvMediaPlayer.backup"));
    EXPECT_EQ(reg_absent(), reg_read(HKEY_CLASSES_ROOT, ".mp4", nullptr));
    EXPECT_EQ(reg_text("Registry.avi"), reg_read(HKEY_CLASSES_ROOT, ".avi", nullptr));
    EXPECT_EQ(1, test_shell_change_notify_count(1));
}

TEST(FileAssocResources, TheDialogTemplateAndTheDocumentIcon)
{
    test_use_memory_display();
    resources_register();
    const DialogTemplate* t = resource_dialog_find(IDD_FILE_ASSOCIATION);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0x80C800C8u, (unsigned)t->style);
    EXPECT_EQ(0, t->x);
    EXPECT_EQ(0, t->y);
    EXPECT_EQ(273, t->cx);
    EXPECT_EQ(206, t->cy);
    EXPECT_STREQ("File Association", t->caption);
    EXPECT_STREQ("MS Shell Dlg", t->font_name);
    EXPECT_EQ(8, t->font_size);
    struct Item {
        const char* class_name;
        const char* text;
        int id, x, y, cx, cy;
        unsigned style;
    } const expected[] = {
        {"Button", "OK", 1, 86, 185, 50, 14, 0x50010001},
        {"Button", "Cancel", 2, 143, 185, 50, 14, 0x50010000},
        {"SysListView32", "", 1010, 7, 7, 259, 154, 0x50810807},
        {"Button", "Set all", 1011, 6, 161, 50, 14, 0x50010000},
        {"Button", "Clear all", 1012, 61, 161, 50, 14, 0x50010000},
    };
    // The template's items are compared one by one in template order, including their pixel-free
    // dialog-unit positions.
    ASSERT_EQ(5, t->item_count);
    for (int i = 0; i < 5; i++) {
        const DialogItemTemplate& got = t->items[i];
        const Item& want = expected[i];
        SCOPED_TRACE(want.id);
        EXPECT_STREQ(want.class_name, got.class_name);
        EXPECT_STREQ(want.text, got.text != nullptr ? got.text : "");
        EXPECT_EQ(want.id, got.id);
        EXPECT_EQ(want.x, got.x);
        EXPECT_EQ(want.y, got.y);
        EXPECT_EQ(want.cx, got.cx);
        EXPECT_EQ(want.cy, got.cy);
        EXPECT_EQ(want.style, (unsigned)got.style);
    }
    // The document icon resource must load at 48 x 48.
    HICON icon = (HICON)LoadImageA(nullptr, MAKEINTRESOURCEA(ASSOC_DOCUMENT_ICON_ID), IMAGE_ICON, 48, 48, 0);
    ASSERT_NE(nullptr, icon);
    DestroyIcon(icon);
}

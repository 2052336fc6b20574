// SysListView32 on the memory display: notifications (programmatic and by mouse and keyboard),
// check boxes, report and list modes switched by style, columns, texts cut to the caller's
// buffer, scrolling, and a parent that runs a modal loop inside a notification.
#include "controls_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The playlist's styles: report view, single selection, selection always shown, no header.
const DWORD PLAYLIST_STYLE =
    WS_CLIPSIBLINGS | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER;

class ListViewTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        top = controls_test_setup();
    }
    HWND make_list(DWORD style, int rows, int w = 200, int h = 200)
    {
        HWND lv = make_control(WC_LISTVIEWA, "Play list", style, top, 10, 10, w, h, 106);
        LVCOLUMNA col = {};
        col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        col.cx = w - 20;
        col.pszText = (LPSTR) "Play list";
        SendMessageA(lv, LVM_INSERTCOLUMNA, 0, (LPARAM)&col);
        for (int i = 0; i < rows; i++)
            append(lv, ("row " + std::to_string(i)).c_str());
        test_pump_until_idle();
        parent_events().clear();
        return lv;
    }
    // Appends a row the way the program's helper does: a placeholder, then the text.
    static void append(HWND lv, const char* text)
    {
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = (int)SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0);
        item.pszText = (LPSTR) " ";
        int at = (int)SendMessageA(lv, LVM_INSERTITEMA, 0, (LPARAM)&item);
        item.iItem = at;
        item.pszText = (LPSTR)text;
        SendMessageA(lv, LVM_SETITEMA, 0, (LPARAM)&item);
    }
    static void set_state(HWND lv, int i, UINT state, UINT mask)
    {
        LVITEMA item = {};
        item.state = state;
        item.stateMask = mask;
        SendMessageA(lv, LVM_SETITEMSTATE, (WPARAM)i, (LPARAM)&item);
    }
    static RECT row_rect(HWND lv, int i)
    {
        RECT r = {LVIR_BOUNDS, 0, 0, 0};
        SendMessageA(lv, LVM_GETITEMRECT, (WPARAM)i, (LPARAM)&r);
        return r;
    }
    void click_row(HWND lv, int i, int x = 40)
    {
        RECT r = row_rect(lv, i);
        click_at(lv, r.left + x, (r.top + r.bottom) / 2);
    }
    // The list's notifications as (code, item, old, new), focus notifications left out.
    struct Note {
        UINT code;
        int item;
        UINT old_state;
        UINT new_state;
        bool operator==(const Note& o) const
        {
            return code == o.code && item == o.item && old_state == o.old_state && new_state == o.new_state;
        }
    };
    std::vector<Note> notes()
    {
        std::vector<Note> out;
        for (const ParentEvent& e : parent_events()) {
            EXPECT_NE(e.msg, (UINT)WM_COMMAND) << "a list view never sends WM_COMMAND";
            if (e.msg != WM_NOTIFY || e.code == NM_SETFOCUS || e.code == NM_KILLFOCUS)
                continue;
            if (e.code == LVN_ITEMCHANGED) {
                EXPECT_EQ(e.changed, (UINT)LVIF_STATE);
            }
            out.push_back(Note{e.code, e.item, e.code == LVN_ITEMCHANGED ? e.old_state : 0,
                               e.code == LVN_ITEMCHANGED ? e.new_state : 0});
        }
        return out;
    }
    HWND top = nullptr;
};

const UINT SEL = LVIS_SELECTED;
const UINT FOC = LVIS_FOCUSED;

TEST_F(ListViewTest, ProgrammaticStateChangesNotifyOncePerRowOldSelectionFirst)
{
    HWND lv = make_list(PLAYLIST_STYLE, 5);
    set_state(lv, 1, SEL, SEL);
    set_state(lv, 1, SEL, SEL); // no change, no notification
    set_state(lv, 3, SEL, SEL);
    set_state(lv, -1, 0, SEL);
    std::vector<Note> want = {
        {LVN_ITEMCHANGED, 1, 0, SEL},
        {LVN_ITEMCHANGED, 1, SEL, 0},
        {LVN_ITEMCHANGED, 3, 0, SEL},
        {LVN_ITEMCHANGED, 3, SEL, 0},
    };
    EXPECT_EQ(notes(), want);
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), -1);
    set_state(lv, 2, SEL | FOC, SEL | FOC);
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), 2);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMSTATE, 2, SEL), (LRESULT)SEL);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMSTATE, 2, SEL | FOC), (LRESULT)(SEL | FOC));
    // Deleting rows, the selected one included, sends no change notification.
    parent_events().clear();
    EXPECT_TRUE(SendMessageA(lv, LVM_DELETEITEM, 2, 0));
    EXPECT_FALSE(SendMessageA(lv, LVM_DELETEITEM, 7, 0));
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_TRUE(SendMessageA(lv, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_TRUE(notes().empty());
}

TEST_F(ListViewTest, ItemChangedCarriesTheRowDataAndSingleSelectionHoldsForSetItem)
{
    HWND lv = make_list(PLAYLIST_STYLE, 3);
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = 2;
    item.lParam = 77;
    EXPECT_TRUE(SendMessageA(lv, LVM_SETITEMA, 0, (LPARAM)&item));
    item.mask = LVIF_STATE;
    item.state = item.stateMask = SEL;
    item.iItem = 0;
    SendMessageA(lv, LVM_SETITEMA, 0, (LPARAM)&item);
    item.iItem = 2;
    SendMessageA(lv, LVM_SETITEMA, 0, (LPARAM)&item);
    std::vector<Note> want = {
        {LVN_ITEMCHANGED, 0, 0, SEL}, {LVN_ITEMCHANGED, 0, SEL, 0}, {LVN_ITEMCHANGED, 2, 0, SEL}};
    EXPECT_EQ(notes(), want);
    // A list without LVS_SINGLESEL keeps both.
    HWND multi = make_list(WS_BORDER | LVS_REPORT, 3);
    set_state(multi, 0, SEL, SEL);
    set_state(multi, 2, SEL, SEL);
    EXPECT_EQ(SendMessageA(multi, LVM_GETSELECTEDCOUNT, 0, 0), 2);
}

TEST_F(ListViewTest, ClicksSelectNotifyAndActivate)
{
    HWND lv = make_list(PLAYLIST_STYLE, 5);
    SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_INFOTIP | LVS_EX_UNDERLINEHOT);
    EXPECT_EQ(SendMessageA(lv, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0xC60);
    click_row(lv, 2);
    EXPECT_EQ(GetFocus(), lv);
    std::vector<Note> want = {
        {LVN_ITEMCHANGED, 2, 0, SEL | FOC}, {NM_CLICK, 2, 0, 0}, {LVN_ITEMACTIVATE, 2, 0, 0}};
    EXPECT_EQ(notes(), want);
    parent_events().clear();
    click_row(lv, 4);
    want = {{LVN_ITEMCHANGED, 2, SEL | FOC, 0},
            {LVN_ITEMCHANGED, 4, 0, SEL | FOC},
            {NM_CLICK, 4, 0, 0},
            {LVN_ITEMACTIVATE, 4, 0, 0}};
    EXPECT_EQ(notes(), want);
    // Clicking the selected row again (not so soon that it makes a double click) changes nothing
    // but still clicks.
    test_advance_clock(1000);
    parent_events().clear();
    click_row(lv, 4);
    want = {{NM_CLICK, 4, 0, 0}, {LVN_ITEMACTIVATE, 4, 0, 0}};
    EXPECT_EQ(notes(), want);
    // Below the last row: the selection goes, the click names no row.
    test_advance_clock(1000);
    parent_events().clear();
    click_at(lv, 40, 190);
    want = {{LVN_ITEMCHANGED, 4, SEL | FOC, FOC}, {NM_CLICK, -1, 0, 0}};
    EXPECT_EQ(notes(), want);
}

TEST_F(ListViewTest, OneClickActivationShowsTheHandOverRows)
{
    HWND lv = make_list(PLAYLIST_STYLE, 3);
    SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0xC60);
    RECT r = row_rect(lv, 1);
    POINT p = {40, (r.top + r.bottom) / 2};
    ClientToScreen(lv, &p);
    test_inject_mouse_move(p.x, p.y);
    test_pump_until_idle();
    EXPECT_EQ(SendMessageA(lv, LVM_GETHOTITEM, 0, 0), 1);
    test_inject_mouse_move(p.x, p.y); // the shape is chosen as the pointer moves
    test_pump_until_idle();
    EXPECT_EQ(test_cursor_shape(lv), 1);
    POINT below = {40, 190};
    ClientToScreen(lv, &below);
    test_inject_mouse_move(below.x, below.y);
    test_pump_until_idle();
    test_inject_mouse_move(below.x, below.y);
    test_pump_until_idle();
    EXPECT_EQ(test_cursor_shape(lv), 0);
    EXPECT_EQ(SendMessageA(lv, LVM_GETHOTITEM, 0, 0), -1);
    // Hot again, then the pointer leaves the list for its parent: the row goes cold soon after.
    test_inject_mouse_move(p.x, p.y);
    test_pump_until_idle();
    EXPECT_EQ(SendMessageA(lv, LVM_GETHOTITEM, 0, 0), 1);
    POINT outside = {300, 100};
    ClientToScreen(top, &outside);
    test_inject_mouse_move(outside.x, outside.y);
    test_pump_until_idle();
    test_advance_clock(300);
    test_pump_until_idle();
    EXPECT_EQ(SendMessageA(lv, LVM_GETHOTITEM, 0, 0), -1);
}

TEST_F(ListViewTest, KeyboardMovesTheSelectionAndScrolls)
{
    HWND lv = make_list(PLAYLIST_STYLE, 100);
    int page = (int)SendMessageA(lv, LVM_GETCOUNTPERPAGE, 0, 0);
    ASSERT_GT(page, 3);
    ASSERT_LT(page, 20);
    SetFocus(lv);
    auto selected = [&] { return (int)SendMessageA(lv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED); };
    key_press(VK_DOWN);
    EXPECT_EQ(selected(), 0);
    key_press(VK_DOWN);
    EXPECT_EQ(selected(), 1);
    key_press(VK_END);
    EXPECT_EQ(selected(), 99);
    EXPECT_EQ(SendMessageA(lv, LVM_GETTOPINDEX, 0, 0), 100 - page);
    key_press(VK_HOME);
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(SendMessageA(lv, LVM_GETTOPINDEX, 0, 0), 0);
    key_press(VK_NEXT);
    EXPECT_EQ(selected(), page - 1);
    key_press(VK_UP);
    EXPECT_EQ(selected(), page - 2);
    EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    // The wheel scrolls three rows a notch; Ensure-visible brings a row back.
    POINT p = {40, 40};
    ClientToScreen(lv, &p);
    test_inject_mouse_wheel(-WHEEL_DELTA, p.x, p.y);
    test_pump_until_idle();
    EXPECT_EQ(SendMessageA(lv, LVM_GETTOPINDEX, 0, 0), 3);
    EXPECT_TRUE(SendMessageA(lv, LVM_ENSUREVISIBLE, 50, FALSE));
    EXPECT_EQ(SendMessageA(lv, LVM_GETTOPINDEX, 0, 0), 50 - page + 1);
    EXPECT_FALSE(SendMessageA(lv, LVM_ENSUREVISIBLE, 100, FALSE));
    // A click on the scroll bar's lower arrow scrolls one row.
    int before = (int)SendMessageA(lv, LVM_GETTOPINDEX, 0, 0);
    RECT c;
    GetClientRect(lv, &c);
    click_at(lv, c.right - 4, c.bottom - 4);
    EXPECT_EQ(SendMessageA(lv, LVM_GETTOPINDEX, 0, 0), before + 1);
}

TEST_F(ListViewTest, CheckBoxesToggleByClickAndSpace)
{
    // The File Association list: list mode, check boxes, 57 rows.
    HWND lv =
        make_control(WC_LISTVIEWA, "", WS_BORDER | WS_TABSTOP | LVS_ALIGNLEFT | LVS_SINGLESEL | LVS_LIST, top,
                     10, 10, 380, 260, 1010);
    DWORD ex = (DWORD)SendMessageA(lv, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    for (int i = 0; i < 57; i++)
        append(lv, (".ext" + std::to_string(i)).c_str());
    for (int i = 0; i < 57; i++)
        EXPECT_EQ(SendMessageA(lv, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK),
                  (LRESULT)INDEXTOSTATEIMAGEMASK(1));
    test_pump_until_idle();
    parent_events().clear();
    set_state(lv, 5, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMSTATE, 5, LVIS_STATEIMAGEMASK), (LRESULT)INDEXTOSTATEIMAGEMASK(2));
    // The box sits at the row's left: a click there toggles it and selects nothing.
    RECT r = row_rect(lv, 30);
    click_at(lv, r.left + 8, (r.top + r.bottom) / 2);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMSTATE, 30, LVIS_STATEIMAGEMASK), (LRESULT)INDEXTOSTATEIMAGEMASK(2));
    std::vector<Note> want = {{LVN_ITEMCHANGED, 5, INDEXTOSTATEIMAGEMASK(1), INDEXTOSTATEIMAGEMASK(2)},
                              {LVN_ITEMCHANGED, 30, INDEXTOSTATEIMAGEMASK(1), INDEXTOSTATEIMAGEMASK(2)},
                              {NM_CLICK, 30, 0, 0}};
    EXPECT_EQ(notes(), want);
    EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    // A click on the label selects; Space then toggles the focused row's box, twice back.
    click_row(lv, 7, 60);
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), 7);
    key_press(VK_SPACE);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMSTATE, 7, LVIS_STATEIMAGEMASK), (LRESULT)INDEXTOSTATEIMAGEMASK(2));
    key_press(VK_SPACE);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMSTATE, 7, LVIS_STATEIMAGEMASK), (LRESULT)INDEXTOSTATEIMAGEMASK(1));
    // Checking every row at once (index -1).
    parent_events().clear();
    set_state(lv, -1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    EXPECT_EQ(notes().size(), 55u); // rows 5 and 30 were checked already
    for (int i = 0; i < 57; i++)
        EXPECT_EQ(SendMessageA(lv, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK),
                  (LRESULT)INDEXTOSTATEIMAGEMASK(2));
}

TEST_F(ListViewTest, ListAndReportModesFollowTheStyle)
{
    HWND lv = make_list(WS_BORDER | LVS_LIST | LVS_SINGLESEL, 30, 300, 120);
    RECT r0 = row_rect(lv, 0), r1 = row_rect(lv, 1);
    int rh = r0.bottom - r0.top;
    int per_column = 116 / rh; // rows flow down, then into the next column
    EXPECT_EQ(r1.left, r0.left);
    EXPECT_EQ(r1.top, r0.bottom);
    RECT next = row_rect(lv, per_column);
    EXPECT_GT(next.left, r0.left);
    EXPECT_EQ(next.top, r0.top);
    click_row(lv, per_column, 20);
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), per_column);

    // Report mode with a header: rows start below it.
    SetWindowLongA(lv, GWL_STYLE, (LONG)((GetWindowLongA(lv, GWL_STYLE) & ~LVS_TYPEMASK) | LVS_REPORT));
    RECT h0 = row_rect(lv, 0), h1 = row_rect(lv, 1);
    EXPECT_EQ(h1.left, h0.left);
    EXPECT_EQ(h1.top, h0.bottom);
    EXPECT_GT(h0.top, 0);
    // ... and without it, at the top.
    SetWindowLongA(lv, GWL_STYLE, (LONG)(GetWindowLongA(lv, GWL_STYLE) | LVS_NOCOLUMNHEADER));
    EXPECT_EQ(row_rect(lv, 0).top, 0);
    EXPECT_EQ(row_rect(lv, per_column).left, 0);
    InvalidateRect(lv, nullptr, TRUE);
    test_pump_until_idle();
    parent_events().clear();
    click_row(lv, 3);
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), 3);
}

TEST_F(ListViewTest, ColumnsDeleteUntilNoneAndWidths)
{
    HWND lv = make_control(WC_LISTVIEWA, "", PLAYLIST_STYLE, top, 10, 10, 200, 200, 106);
    EXPECT_FALSE(SendMessageA(lv, LVM_DELETECOLUMN, 0, 0)); // none yet
    LVCOLUMNA col = {};
    col.mask = LVCF_WIDTH | LVCF_TEXT;
    col.cx = 150;
    col.pszText = (LPSTR) "Play list";
    EXPECT_EQ(SendMessageA(lv, LVM_INSERTCOLUMNA, 0, (LPARAM)&col), 0);
    EXPECT_EQ(SendMessageA(lv, LVM_INSERTCOLUMNA, 5, (LPARAM)&col), 1);
    EXPECT_TRUE(SendMessageA(lv, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(80, 0)));
    EXPECT_EQ(SendMessageA(lv, LVM_GETCOLUMNWIDTH, 1, 0), 80);
    int deleted = 0;
    while (SendMessageA(lv, LVM_DELETECOLUMN, 0, 0))
        deleted++;
    EXPECT_EQ(deleted, 2);
    EXPECT_FALSE(SendMessageA(lv, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(80, 0)));
}

TEST_F(ListViewTest, TextsAreCutToTheCallersBuffer)
{
    HWND lv = make_list(PLAYLIST_STYLE, 0);
    std::string longname(1030, 'x');
    longname += ".mkv";
    append(lv, longname.c_str());
    append(lv, "电影.mkv");
    char buf[1024];
    LVITEMA item = {};
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMTEXTA, 0, (LPARAM)&item), 1023);
    EXPECT_EQ(std::string(buf), longname.substr(0, 1023));
    item.cchTextMax = 5;
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMTEXTA, 1, (LPARAM)&item), 4);
    EXPECT_EQ(std::string(buf), std::string("电影.mkv").substr(0, 4));
    item.mask = LVIF_TEXT;
    item.iItem = 1;
    item.cchTextMax = sizeof buf;
    EXPECT_TRUE(SendMessageA(lv, LVM_GETITEMA, 0, (LPARAM)&item));
    EXPECT_STREQ(buf, "电影.mkv");
    // A row that does not exist gives an empty text.
    strcpy(buf, "junk");
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMTEXTA, 9, (LPARAM)&item), 0);
    EXPECT_STREQ(buf, "");
    item.iItem = 9;
    EXPECT_FALSE(SendMessageA(lv, LVM_GETITEMA, 0, (LPARAM)&item));
    // Texts changed in place.
    item.iSubItem = 0;
    item.pszText = (LPSTR) "renamed.avi";
    EXPECT_TRUE(SendMessageA(lv, LVM_SETITEMTEXTA, 0, (LPARAM)&item));
    item.pszText = buf;
    SendMessageA(lv, LVM_GETITEMTEXTA, 0, (LPARAM)&item);
    EXPECT_STREQ(buf, "renamed.avi");
}

// A plain modal loop of the test's own: runs until the thread message WM_APP + 1 arrives.
void run_modal_loop(void)
{
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
        if (!m.hwnd && m.message == WM_APP + 1)
            return;
        if (!m.hwnd && m.message == WM_APP) {
            // Work posted for the loop: m.lParam is a function to run.
            ((void (*)(void))m.lParam)();
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

HWND g_list = nullptr;

TEST_F(ListViewTest, AModalLoopInsideANotificationMayEmptyTheList)
{
    g_list = make_list(PLAYLIST_STYLE, 10);
    set_state(g_list, 2, SEL | FOC, SEL | FOC);
    parent_events().clear();
    int runs = 0;
    parent_notify_hook() = [&](const NMHDR* h) {
        if (h->code != LVN_ITEMCHANGED || runs++)
            return;
        // The old row's change arrives first; while the parent shows its box the list is
        // refilled with three rows, so the row clicked no longer exists.
        PostMessageA(
            nullptr, WM_APP, 0, (LPARAM) + [] {
                SendMessageA(g_list, LVM_DELETEALLITEMS, 0, 0);
                for (int i = 0; i < 3; i++) {
                    LVITEMA item = {};
                    item.mask = LVIF_TEXT;
                    item.iItem = i;
                    item.pszText = (LPSTR) "again";
                    SendMessageA(g_list, LVM_INSERTITEMA, 0, (LPARAM)&item);
                }
            });
        PostMessageA(nullptr, WM_APP + 1, 0, 0);
        run_modal_loop();
    };
    click_row(g_list, 7);
    EXPECT_EQ(SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(g_list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), -1);
    auto n = notes();
    ASSERT_GE(n.size(), 1u);
    EXPECT_EQ(n[0], (Note{LVN_ITEMCHANGED, 2, SEL | FOC, 0}));
    for (const Note& x : n)
        EXPECT_FALSE(x.code == LVN_ITEMCHANGED && x.item == 7);
    parent_notify_hook() = nullptr;
}

TEST_F(ListViewTest, AModalLoopInsideANotificationMayDestroyTheList)
{
    g_list = make_list(PLAYLIST_STYLE, 10);
    set_state(g_list, -1, SEL, SEL); // not single-selection for -1: every row is selected
    parent_events().clear();
    parent_notify_hook() = [&](const NMHDR* h) {
        if (h->code != LVN_ITEMCHANGED)
            return;
        PostMessageA(
            nullptr, WM_APP, 0, (LPARAM) + [] { DestroyWindow(g_list); });
        PostMessageA(nullptr, WM_APP + 1, 0, 0);
        run_modal_loop();
    };
    // Clearing every row: the first notification's loop destroys the list; nothing follows.
    set_state(g_list, -1, 0, SEL);
    EXPECT_FALSE(IsWindow(g_list));
    EXPECT_EQ(notes().size(), 1u);
    parent_notify_hook() = nullptr;
    // A click into a list that dies in its first notification.
    g_list = make_list(PLAYLIST_STYLE, 10);
    set_state(g_list, 1, SEL, SEL);
    parent_events().clear();
    parent_notify_hook() = [&](const NMHDR* h) {
        if (h->code == LVN_ITEMCHANGED)
            DestroyWindow(g_list);
    };
    click_row(g_list, 4);
    EXPECT_FALSE(IsWindow(g_list));
    parent_notify_hook() = nullptr;
}

TEST_F(ListViewTest, ColoursAndSelectionAreDrawn)
{
    HWND lv = make_list(PLAYLIST_STYLE, 5);
    SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0xC60);
    SendMessageA(lv, LVM_SETBKCOLOR, 0, 0x303030);
    SendMessageA(lv, LVM_SETTEXTBKCOLOR, 0, 0x303030);
    SendMessageA(lv, LVM_SETTEXTCOLOR, 0, 0xFFFFFF);
    SendMessageA(lv, LVM_SETOUTLINECOLOR, 0, 0);
    EXPECT_EQ(SendMessageA(lv, LVM_GETBKCOLOR, 0, 0), 0x303030);
    EXPECT_EQ(SendMessageA(lv, LVM_GETTEXTCOLOR, 0, 0), 0xFFFFFF);
    set_state(lv, 1, SEL, SEL);
    test_pump_until_idle();
    RECT r0 = row_rect(lv, 0), r1 = row_rect(lv, 1);
    EXPECT_EQ(test_pixel(lv, 150, r0.top + 1), (COLORREF)0x303030);
    EXPECT_EQ(test_pixel(lv, 150, 190), (COLORREF)0x303030);
    // Not focused: the selection shows all the same (LVS_SHOWSELALWAYS), across the row.
    EXPECT_EQ(test_pixel(lv, 150, r1.top + 1), GetSysColor(COLOR_BTNFACE));
    SetFocus(lv);
    test_pump_until_idle();
    EXPECT_EQ(test_pixel(lv, 150, r1.top + 1), GetSysColor(COLOR_HIGHLIGHT));
    // White text on row 0.
    std::vector<uint32_t> px(180 * (size_t)(r0.bottom - r0.top));
    test_read_pixels(lv, 0, r0.top, 180, r0.bottom - r0.top, px.data());
    int white = 0;
    for (uint32_t p : px)
        white += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0;
    EXPECT_GT(white, 5);
}

void refill_twelve(void)
{
    SendMessageA(g_list, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < 12; i++) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = (LPSTR) "other";
        SendMessageA(g_list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    }
}

TEST_F(ListViewTest, RowsReplacedInsideANotificationAreNotSelectedByTheOldClick)
{
    // While the parent handles the old row's change it refills the list with other rows: the
    // index clicked now names another row, which must not be selected, clicked or activated.
    g_list = make_list(PLAYLIST_STYLE, 10);
    SendMessageA(g_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0xC60);
    set_state(g_list, 2, SEL | FOC, SEL | FOC);
    parent_events().clear();
    int runs = 0;
    parent_notify_hook() = [&](const NMHDR* h) {
        if (h->code != LVN_ITEMCHANGED || runs++)
            return;
        PostMessageA(nullptr, WM_APP, 0, (LPARAM)&refill_twelve);
        PostMessageA(nullptr, WM_APP + 1, 0, 0);
        run_modal_loop();
    };
    click_row(g_list, 7);
    parent_notify_hook() = nullptr;
    EXPECT_EQ(SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0), 12);
    EXPECT_EQ(SendMessageA(g_list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), -1);
    std::vector<Note> want = {{LVN_ITEMCHANGED, 2, SEL | FOC, 0}};
    EXPECT_EQ(notes(), want);
    // The next click works on the new rows as usual.
    test_advance_clock(1000);
    parent_events().clear();
    click_row(g_list, 7);
    EXPECT_EQ(SendMessageA(g_list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), 7);
}

void answer_box_with_enter(HWND, void* seen)
{
    ++*(int*)seen;
    key_press(VK_RETURN);
}

TEST_F(ListViewTest, AMessageBoxInsideTheSelectionNotification)
{
    // As the playlist does when the file it asks to open cannot be played: an error box runs
    // its modal loop while the list is telling of the new selection.
    g_list = make_list(PLAYLIST_STYLE, 10);
    SendMessageA(g_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0xC60);
    set_state(g_list, 2, SEL, SEL);
    parent_events().clear();
    int boxes = 0, results = 0;
    test_set_modal_loop_callback(answer_box_with_enter, &boxes);
    parent_notify_hook() = [&](const NMHDR* h) {
        const NMLISTVIEW* nm = (const NMLISTVIEW*)h;
        if (h->code == LVN_ITEMCHANGED && (nm->uNewState & LVIS_SELECTED))
            results += MessageBoxA(top, "Can not play this file", "Error", MB_OK | MB_ICONERROR) == IDOK;
    };
    click_row(g_list, 6);
    parent_notify_hook() = nullptr;
    test_set_modal_loop_callback(nullptr, nullptr);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(results, 1);
    EXPECT_EQ(SendMessageA(g_list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED), 6);
    std::vector<Note> want = {{LVN_ITEMCHANGED, 2, SEL, 0},
                              {LVN_ITEMCHANGED, 6, 0, SEL | FOC},
                              {NM_CLICK, 6, 0, 0},
                              {LVN_ITEMACTIVATE, 6, 0, 0}};
    EXPECT_EQ(notes(), want);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(top));
}

TEST_F(ListViewTest, DraggingTheThumbScrollsTheWholeRange)
{
    HWND lv = make_list(PLAYLIST_STYLE, 1000);
    int page = (int)SendMessageA(lv, LVM_GETCOUNTPERPAGE, 0, 0);
    RECT c;
    GetClientRect(lv, &c);
    int x = c.right - 8;
    // The thumb sits just below the upper arrow while the list is at its top.
    POINT a = {x, GetSystemMetrics(SM_CXVSCROLL) + 3}, b = {x, c.bottom + 50};
    ClientToScreen(lv, &a);
    ClientToScreen(lv, &b);
    test_inject_mouse_button(0, 1, a.x, a.y);
    test_pump_until_idle();
    test_inject_mouse_move(b.x, b.y); // past the bottom: the last page
    test_pump_until_idle();
    EXPECT_EQ(SendMessageA(lv, LVM_GETTOPINDEX, 0, 0), 1000 - page);
    test_inject_mouse_move(a.x, a.y); // back where it started
    test_pump_until_idle();
    EXPECT_EQ(SendMessageA(lv, LVM_GETTOPINDEX, 0, 0), 0);
    test_inject_mouse_button(0, 0, a.x, a.y);
    test_pump_until_idle();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(notes().empty()); // scrolling selects nothing
    // A press on the track below the thumb pages down.
    click_at(lv, x, c.bottom - GetSystemMetrics(SM_CXVSCROLL) - 4);
    EXPECT_EQ(SendMessageA(lv, LVM_GETTOPINDEX, 0, 0), page);
}

TEST_F(ListViewTest, DoubleClickActivatesWithoutOneClickActivation)
{
    HWND lv = make_list(PLAYLIST_STYLE, 5);
    click_row(lv, 1);
    click_row(lv, 1);
    std::vector<Note> want = {{LVN_ITEMCHANGED, 1, 0, SEL | FOC},
                              {NM_CLICK, 1, 0, 0},
                              {NM_DBLCLK, 1, 0, 0},
                              {LVN_ITEMACTIVATE, 1, 0, 0}};
    EXPECT_EQ(notes(), want);
    parent_events().clear();
    SetFocus(lv);
    key_press(VK_RETURN);
    want = {{NM_RETURN, -2, 0, 0}, {LVN_ITEMACTIVATE, 1, 0, 0}};
    EXPECT_EQ(notes(), want);
}

} // namespace

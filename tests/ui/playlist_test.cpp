// The playlist: rows of a folder, the selection of the current file, open requests, the
// context menu's places.
#include "ui_test_support.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/menus.h"
#include "ui/open_source.h"
#include "ui/playlist.h"

// Writes a single byte, so the file exists but holds no media; only its name matters to the
// listing.
static void touch(const std::string& path)
{
    std::ofstream(path) << "x";
}

// Copies the fixture byte for byte, so first.mkv and second.mp4 in the temp folder open with a
// real player.
static void copy_file(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

// Reads every row's text and sorts the result, so comparisons do not depend on the order the list
// view keeps; note that "A.mkv" and "MOVIE.AVI" sort before "a.mkv" because the sort compares
// bytes.
static std::vector<std::string> rows(void)
{
    std::vector<std::string> out;
    const int count = (int)SendMessageA(g_ui.playlist_window, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[1024] = {};
        LVITEMA item = {};
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(g_ui.playlist_window, LVM_GETITEMTEXTA, (WPARAM)i, (LPARAM)&item);
        out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// LVM_GETNEXTITEM from -1 with LVNI_SELECTED gives the first selected row, or -1 when no row is
// selected.
static int selected_row(void)
{
    return (int)SendMessageA(g_ui.playlist_window, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
}

// Returns the index in the list view's own order, not in the sorted order of rows(), using an
// exact, case-sensitive comparison; -1 when no row has that text.
static int row_of(const char* name)
{
    const int count = (int)SendMessageA(g_ui.playlist_window, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[1024] = {};
        LVITEMA item = {};
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(g_ui.playlist_window, LVM_GETITEMTEXTA, (WPARAM)i, (LPARAM)&item);
        if (strcmp(text, name) == 0)
            return i;
    }
    return -1;
}

TEST(MediaExtensions, Table)
{
    EXPECT_STREQ(MediaExtensionTable[0], ".3g2");
    EXPECT_STREQ(MediaExtensionTable[MEDIA_EXTENSION_COUNT - 1], ".wmv");
    // Matching ignores case and needs the leading dot and an exact known extension: ".mk", "mkv"
    // and ".mkv." are rejected.
    struct {
        const char* extension;
        int media;
    } cases[] = {{".mkv", 1},  {".MKV", 1}, {".Avi", 1}, {".wmp", 1}, {".3g2", 1}, {".mk", 0},
                 {".mkv.", 0}, {"", 0},     {".", 0},    {"mkv", 0},  {".txt", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(is_media_extension(c.extension), c.media) << c.extension;
    char out[256];
    path_extension("a.b.mkv", out);
    EXPECT_STREQ(out, ".mkv");
    path_extension("dir.d/file", out);
    EXPECT_STREQ(out, "");
    path_extension("movie.", out);
    EXPECT_STREQ(out, ".");
    path_extension(("/" + std::string(300, 'n') + ".mkv").c_str(), out); // only the extension is asked for
    EXPECT_STREQ(out, ".mkv");
}

// Builds a folder, kept with a trailing slash, where seven entries end in a media extension and
// four do not (movie.avi.txt, movie, movie., notes.txt).
struct PlaylistTest : UiTest {
    std::string folder;
    void SetUp() override
    {
        UiTest::SetUp();
        folder = qv_make_temp_dir("ui_playlist") + "/";
        for (const char* name :
             {"MOVIE.AVI", "movie.Avi", "a.mkv", "A.mkv", "movie.avi.txt", "movie", "movie.", "notes.txt"})
            touch(folder + name);
        // A directory whose name ends in .mkv; the listing checks names only, so it counts among
        // the seven rows.
        mkdir((folder + "clips.mkv").c_str(), 0755);
        copy_file(qv_fixture("ui_640x480.mkv"), folder + "first.mkv");
        copy_file(qv_fixture("ui_720x576.mkv"), folder + "second.mp4");
    }
    void TearDown() override
    {
        UiTest::TearDown();
        qv_remove_tree(folder);
    }
};

TEST_F(PlaylistTest, ListsTheMediaFilesOfTheFolder)
{
    // Seven comes from MOVIE.AVI, movie.Avi, a.mkv, A.mkv, clips.mkv, first.mkv and second.mp4,
    // since names differing only in case are kept as separate rows.
    EXPECT_EQ(playlist_fill_from_folder(g_ui.playlist_window, folder.c_str()), 7);
    std::vector<std::string> expected = {"A.mkv",     "MOVIE.AVI", "a.mkv",     "clips.mkv",
                                         "first.mkv", "movie.Avi", "second.mp4"};
    EXPECT_EQ(rows(), expected);
    RECT client;
    GetClientRect(g_ui.playlist_window, &client);
    // The single column spans the whole client width.
    EXPECT_EQ(SendMessageA(g_ui.playlist_window, LVM_GETCOLUMNWIDTH, 0, 0), client.right);
    EXPECT_EQ(SendMessageA(g_ui.playlist_window, LVM_DELETECOLUMN, 1, 0), 0); // one column only
    // Names are matched exactly.
    EXPECT_EQ(playlist_select_name(g_ui.playlist_window, "a.mkv", 1), 1);
    EXPECT_EQ(selected_row(), row_of("a.mkv"));
    // Passing 0 as the last argument still finds the name, but leaves no row selected.
    EXPECT_EQ(playlist_select_name(g_ui.playlist_window, "a.MKV", 1), 0);
    EXPECT_EQ(playlist_select_name(g_ui.playlist_window, "a.mkv", 0), 1);
    EXPECT_EQ(selected_row(), -1);
    // A folder that cannot be listed empties the list: no stale row can name a missing file.
    EXPECT_EQ(playlist_fill_from_folder(g_ui.playlist_window, (folder + "missing/").c_str()), 0);
    EXPECT_TRUE(rows().empty());
}

TEST_F(PlaylistTest, CommandLineFileIsSelectedAndRowsOpenOtherFiles)
{
    app_open_argument((folder + "first.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    // Opening a file from the command line selects its row in the listed folder.
    EXPECT_EQ(selected_row(), row_of("first.mkv"));
    Player* player = g_ui.player;
    // Selecting the current row again opens nothing.
    playlist_select_name(g_ui.playlist_window, "first.mkv", 1);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.player, player);
    // Another row opens its file.
    playlist_select_name(g_ui.playlist_window, "second.mp4", 1);
    app_pump_until_idle();
    ASSERT_NE(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), folder + "second.mp4");
    EXPECT_STREQ(g_ui.current_name, "second.mp4");
    EXPECT_TRUE(modal_log().empty());
    // A click on a row opens it too.
    RECT row = {};
    // LVM_GETITEMRECT reads which rectangle to return from the left field, so LVIR_BOUNDS must be
    // stored there before the call.
    row.left = LVIR_BOUNDS;
    SendMessageA(g_ui.playlist_window, LVM_GETITEMRECT, (WPARAM)row_of("first.mkv"), (LPARAM)&row);
    // Five pixels into the row at its vertical middle, converted to screen coordinates, which the
    // injected mouse events take.
    POINT p = {row.left + 5, (row.top + row.bottom) / 2};
    ClientToScreen(g_ui.playlist_window, &p);
    // A press and release of button 0; the right_click helper below uses button 1 the same way.
    test_inject_mouse_button(0, 1, p.x, p.y);
    test_inject_mouse_button(0, 0, p.x, p.y);
    app_pump_until_idle();
    EXPECT_EQ(std::string(g_ui.current_path), folder + "first.mkv");
    EXPECT_NE(g_ui.player, nullptr);
}

TEST_F(PlaylistTest, AFolderNamedLikeAMediaFileFailsToOpen)
{
    app_open_argument((folder + "first.mkv").c_str());
    playlist_select_name(g_ui.playlist_window, "clips.mkv", 1);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    EXPECT_EQ(std::string(g_ui.current_path), folder + "clips.mkv");
    // The player stays usable for the next file.
    playlist_select_name(g_ui.playlist_window, "second.mp4", 1);
    app_pump_until_idle();
    EXPECT_NE(g_ui.player, nullptr);
}

TEST_F(PlaylistTest, AFileRemovedAfterListingFailsToOpen)
{
    app_open_argument((folder + "first.mkv").c_str());
    // The row for second.mp4 stays in the list after the file is gone, so selecting it reaches the
    // open and its error box.
    unlink((folder + "second.mp4").c_str());
    playlist_select_name(g_ui.playlist_window, "second.mp4", 1);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
}

TEST_F(PlaylistTest, WithoutArgumentTheWorkingDirectoryIsListed)
{
    // The working directory is saved and restored, because app_open_argument(nullptr) lists the
    // current directory and later tests must not run inside the temp folder.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    app_open_argument(nullptr);
    // Seven media rows and no selection, since no file was opened.
    EXPECT_EQ(rows().size(), 7u);
    EXPECT_EQ(selected_row(), -1);
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(PlaylistTest, ClosingClearsTheSelectionAndKeepsTheList)
{
    app_open_argument((folder + "first.mkv").c_str());
    send_command(CMD_CLOSE_FILE);
    EXPECT_EQ(selected_row(), -1);
    EXPECT_EQ(rows().size(), 7u);
    // The folder is kept exactly as given, including the trailing slash.
    EXPECT_EQ(std::string(g_ui.current_folder), folder);
}

TEST_F(PlaylistTest, TenThousandFilesAreListed)
{
    const std::string big = folder + "big/";
    mkdir(big.c_str(), 0755);
    // Zero-padded names run from clip00000.mkv to clip09999.mkv, so the last one selected below is
    // the 10000th row.
    for (int i = 0; i < 10000; i++) {
        char name[64];
        snprintf(name, sizeof name, "clip%05d.mkv", i);
        touch(big + name);
    }
    EXPECT_EQ(playlist_fill_from_folder(g_ui.playlist_window, big.c_str()), 10000);
    EXPECT_EQ(SendMessageA(g_ui.playlist_window, LVM_GETITEMCOUNT, 0, 0), 10000);
    EXPECT_EQ(playlist_select_name(g_ui.playlist_window, "clip09999.mkv", 1), 1);
}

TEST_F(PlaylistTest, ContextMenuOnTheVideoOnly)
{
    app_open_argument((folder + "first.mkv").c_str());
    // Presses and releases button 1 at the window's centre in screen coordinates, then pumps
    // messages so any menu gets its chance to open.
    auto right_click = [](HWND window) {
        RECT r;
        GetWindowRect(window, &r);
        const int x = (r.left + r.right) / 2;
        const int y = (r.top + r.bottom) / 2;
        test_inject_mouse_button(1, 1, x, y);
        test_inject_mouse_button(1, 0, x, y);
        app_pump_until_idle();
    };
    right_click(g_ui.playlist_window);
    right_click(g_ui.toolbar_window);
    // Neither the playlist nor the toolbar opened a modal loop on a right click.
    EXPECT_TRUE(modal_log().empty());
    right_click(g_ui.video_window);
    ASSERT_EQ(modal_log().size(), 1u); // the menu's modal loop, cancelled by the test
    EXPECT_NE(g_ui.player, nullptr);   // nothing was chosen
}

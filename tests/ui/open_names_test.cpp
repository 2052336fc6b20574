// What the window code opens for the names it is given: a name from the file system is always a
// local file (never a URL, whatever its characters), and no path or locator is ever cut and
// then opened: paths take up to 4095 bytes, and a longer one is refused with the error box.
#include "tests/common/loopback_http_server.h"
#include "ui_test_support.h"

#include "ui/commands.h"
#include "ui/menus.h"
#include "ui/playlist.h"
#include "ui/url_dialog.h"
#include "ui/video_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace
{

void copy_file(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
}

// Makes folders under `base` until the path is exactly `length` bytes long; returns it.
std::string make_deep_folder(const std::string& base, size_t length)
{
    std::string path = base;
    while (length - path.size() > 210) {
        path += "/" + std::string(200, 'd');
        mkdir(path.c_str(), 0755);
    }
    path += "/" + std::string(length - path.size() - 1, 'e');
    mkdir(path.c_str(), 0755);
    return path;
}

int playlist_rows(void)
{
    return (int)SendMessageA(g_ui.playlist_window, LVM_GETITEMCOUNT, 0, 0);
}

// Runs the program's start-up again, for one case of a table.
void restart_ui(void)
{
    ui_stop();
    ASSERT_EQ(ui_start(), 1);
}

} // namespace

TEST_F(UiTest, ALocalNameNeverChoosesAProtocol)
{
    LoopbackHttpOptions options;
    options.never_answer = true;
    LoopbackHttpServer server(options);
    const std::string folder = qv_make_temp_dir("ui_url_name");
    const std::string name = "http:127.0.0.1:" + std::to_string(server.port()) + "?x.mp4";
    copy_file(qv_fixture("ui_640x480.mkv"), folder + "/" + name);
    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);

    // The playlist of the working directory: the row opens the local file.
    app_open_argument(nullptr);
    ASSERT_EQ(playlist_rows(), 1);
    EXPECT_EQ(playlist_select_name(g_ui.playlist_window, name.c_str(), 1), 1);
    EXPECT_NE(g_ui.player, nullptr) << "the row did not open the local file";
    EXPECT_EQ(std::string(g_ui.current_path), name);

    // The same name as a command-line argument.
    restart_ui();
    app_open_argument(name.c_str());
    EXPECT_NE(g_ui.player, nullptr) << "the argument did not open the local file";

    // Dropped, with its folder.
    restart_ui();
    app_open_argument(nullptr);
    const std::string dropped = folder + "/" + name;
    const char* names[] = {dropped.c_str()};
    RECT video;
    GetWindowRect(g_ui.video_window, &video);
    ASSERT_EQ(test_drop_files(names, 1, video.left + 10, video.top + 10), 1);
    app_pump_until_idle();
    EXPECT_NE(g_ui.player, nullptr) << "the drop did not open the local file";

    EXPECT_TRUE(modal_log().empty());
    EXPECT_EQ(server.connections(), 0) << "a local name reached the network";
    ASSERT_EQ(chdir(before), 0);
    qv_remove_tree(folder);
}

TEST_F(UiTest, APathLongerThanTheOldBufferIsNeitherCutNorAnotherFile)
{
    // The first 1023 bytes of a 1123-byte argument name an existing file: cut, the argument would
    // play it.
    const std::string base = qv_make_temp_dir("ui_long_path");
    const std::string folder = make_deep_folder(base, 1023 - 6);
    const std::string file = folder + "/v.mp4";
    ASSERT_EQ(file.size(), 1023u);
    copy_file(qv_fixture("ui_640x480.mkv"), file);
    const std::string argument = file + std::string(100, 'x');
    app_open_argument(argument.c_str());
    EXPECT_EQ(g_ui.player, nullptr) << "another file than the one named was opened";
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    EXPECT_EQ(std::string(g_ui.current_path), argument);
    qv_remove_tree(base);
}

TEST_F(UiTest, ADeepFolderGetsItsOwnPlaylist)
{
    const std::string base = qv_make_temp_dir("ui_deep_folder");
    const std::string folder = make_deep_folder(base, 600);
    copy_file(qv_fixture("ui_640x480.mkv"), folder + "/clip.mkv");
    copy_file(qv_fixture("ui_640x480.mkv"), folder + "/other.mkv");
    app_open_argument((folder + "/clip.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_folder), folder + "/");
    EXPECT_STREQ(g_ui.current_name, "clip.mkv");
    EXPECT_EQ(playlist_rows(), 2) << "the playlist does not list the file's own folder";
    // Its other row opens that folder's file, not one of the working directory.
    EXPECT_EQ(playlist_select_name(g_ui.playlist_window, "other.mkv", 1), 1);
    EXPECT_EQ(std::string(g_ui.current_path), folder + "/other.mkv");
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_TRUE(modal_log().empty());
    qv_remove_tree(base);
}

TEST_F(UiTest, NamesLongerThanAnyPathAreRefusedWhole)
{
    // An argument whose first 4095 bytes name an existing file.
    const std::string base = qv_make_temp_dir("ui_too_long");
    const std::string folder = make_deep_folder(base, 4095 - 6);
    const std::string file = folder + "/v.mp4";
    ASSERT_EQ(file.size(), 4095u);
    copy_file(qv_fixture("ui_640x480.mkv"), file);
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    const std::string argument = file + "/more.mkv";
    app_open_argument(argument.c_str());
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    EXPECT_STREQ(g_ui.current_path, "");

    // The file itself, 4095 bytes, opens.
    restart_ui();
    app_open_argument(file.c_str());
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), file);

    // A dropped name that does not fit.
    modal_log().clear();
    const char* names[] = {argument.c_str()};
    RECT video;
    GetWindowRect(g_ui.video_window, &video);
    ASSERT_EQ(test_drop_files(names, 1, video.left + 10, video.top + 10), 1);
    app_pump_until_idle();
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    EXPECT_STREQ(g_ui.current_path, "");

    // A playlist row whose folder and name together do not fit.
    modal_log().clear();
    std::string row_path = folder + "/" + std::string(200, 'r') + ".mkv";
    send_command(CMD_OPEN_FROM_PLAYLIST, (LPARAM)row_path.c_str());
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    EXPECT_STREQ(g_ui.current_path, "");
    qv_remove_tree(base);
}

namespace
{

struct TypedUrl {
    std::string text;
    int loops = 0;
};

// Types the text into the Open URL dialog and confirms it; closes any later box.
void answer_url(HWND dialog, void* user)
{
    TypedUrl* typed = (TypedUrl*)user;
    if (typed->loops++ > 0) {
        modal_record_and_close(dialog, nullptr);
        return;
    }
    SetDlgItemTextA(dialog, URL_DIALOG_EDIT, typed->text.c_str());
    test_inject_key(VK_RETURN, 1, nullptr);
    test_inject_key(VK_RETURN, 0, nullptr);
}

} // namespace

TEST_F(UiTest, AnOpenUrlTextLongerThanItsFieldIsRefused)
{
    LoopbackHttpServer server;
    server.add_file_from_disk("/clip.mkv", qv_fixture("ui_640x480.mkv"));
    app_open_argument(nullptr);
    // Cut at 1023 characters this would still be a URL of the server.
    TypedUrl typed;
    typed.text = server.url("/clip.mkv?") + std::string(1100, 'a');
    test_set_modal_loop_callback(answer_url, &typed);
    send_command(CMD_OPEN_URL);
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
    EXPECT_EQ(typed.loops, 2) << "the dialog, then the error box";
    EXPECT_TRUE(modal_seen_text("Can not play this file"));
    EXPECT_EQ(g_ui.player, nullptr);
    EXPECT_STREQ(g_ui.current_path, "");
    EXPECT_EQ(server.connections(), 0) << "a cut URL was fetched";

    // One that fits opens.
    TypedUrl fits;
    fits.text = server.url("/clip.mkv");
    test_set_modal_loop_callback(answer_url, &fits);
    send_command(CMD_OPEN_URL);
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), fits.text);
}

TEST_F(UiTest, ABlurayMountFolderThatDoesNotFitIsNoDrive)
{
    app_open_argument(nullptr);
    const std::string base = qv_make_temp_dir("ui_long_mount");
    const std::string folder = make_deep_folder(base, 300);
    const std::string mount = folder + "/disc";
    ASSERT_EQ(symlink(qv_fixture("bluray_main").c_str(), mount.c_str()), 0);
    const TestDrive drives[] = {{'E', DRIVE_CDROM, mount.c_str(), "udf"}};
    test_shell_set_drives(drives, 1);
    char small[256];
    EXPECT_EQ(bluray_find_disc_drive(sizeof small, small), 0) << "a cut mount folder was reported found";
    char whole[PATH_BUFFER_SIZE];
    ASSERT_EQ(bluray_find_disc_drive(sizeof whole, whole), 1);
    EXPECT_EQ(std::string(whole), mount);
    send_command(CMD_OPEN_BLURAY);
    EXPECT_EQ(std::string(g_ui.current_path), "bluray:" + mount);
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_TRUE(modal_log().empty());
    test_shell_set_drives(nullptr, -1);
    qv_remove_tree(base);
}

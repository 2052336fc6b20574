// Two players with the File Association dialog open at once, pressing OK at the same moment:
// every extension ends fully associated or fully given back, and neither player reports a
// failure. Each player is a process of its own (fork), on the memory display.
#include "file_assoc_test_support.h"
#include "ui_test_support.h"

#include "ui/file_assoc_dialog.h"
#include "ui/file_assoc_registry.h"
#include "ui/menus.h"

#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct Player {
    int command; // the button pressed before OK
    int ready;   // written once the button was pressed
    int go;      // read before OK is pressed
};

void press_then_wait_then_ok(HWND modal, void* user)
{
    Player* player = (Player*)user;
    if (GetDlgItem(modal, IDC_ASSOC_LIST) == nullptr) {
        modal_record_and_close(modal, nullptr); // a message box: a failure was reported
        return;
    }
    SendMessageA(modal, WM_COMMAND, MAKEWPARAM(player->command, BN_CLICKED), 0);
    char byte = 'r';
    if (write(player->ready, &byte, 1) != 1 || read(player->go, &byte, 1) != 1)
        _exit(20);
    SendMessageA(modal, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// Runs one player in a child process: 0 when its apply ended without a message box.
pid_t start_player(int command, int ready, int go)
{
    pid_t child = fork();
    if (child != 0)
        return child;
    if (ui_start() != 1)
        _exit(21);
    Player player = {command, ready, go};
    test_set_modal_loop_callback(press_then_wait_then_ok, &player);
    SendMessageA(g_ui.main_window, WM_COMMAND, CMD_FILE_ASSOCIATION, 0);
    test_pump_until_idle();
    const int boxes = (int)modal_log().size();
    ui_stop();
    _exit(boxes == 0 ? 0 : 30 + boxes);
}

// Both players press their button, then OK as close together as the two processes allow.
void apply_at_once(int first_command, int second_command)
{
    int ready[2], go[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(go));
    pid_t players[2] = {start_player(first_command, ready[1], go[0]),
                        start_player(second_command, ready[1], go[0])};
    ASSERT_GT(players[0], 0);
    ASSERT_GT(players[1], 0);
    char bytes[2];
    for (int got = 0; got < 2;) {
        ssize_t n = read(ready[0], bytes, (size_t)(2 - got));
        ASSERT_GT(n, 0);
        got += (int)n;
    }
    ASSERT_EQ(2, write(go[1], "gg", 2));
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
    for (pid_t player : players) {
        int status = 0;
        ASSERT_EQ(player, waitpid(player, &status, 0));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status)) << "30 and above: message boxes, above 30";
    }
}

std::string module_path(void)
{
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

// The extension fully associated: its default, the ProgID with its icon and open command, and
// its capabilities entry.
void expect_associated(const char* extension)
{
    SCOPED_TRACE(extension);
    const std::string prog_id = std::string(ASSOC_APP_NAME) + extension;
    EXPECT_EQ(reg_text(prog_id), reg_read(HKEY_CLASSES_ROOT, extension, nullptr));
    EXPECT_EQ(reg_text(ASSOC_APP_DESCRIPTION), reg_read(HKEY_CLASSES_ROOT, prog_id.c_str(), nullptr));
    EXPECT_EQ(reg_text("\"" + module_path() + "\",1"),
              reg_read(HKEY_CLASSES_ROOT, (prog_id + "\\DefaultIcon").c_str(), nullptr));
    EXPECT_EQ(reg_text("\"" + module_path() + "\" \"%1\""),
              reg_read(HKEY_CLASSES_ROOT, (prog_id + "\\shell\\open\\command").c_str(), nullptr));
    EXPECT_EQ(
        reg_text(prog_id),
        reg_read(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer\\Capabilities\\FileAssociations", extension));
    EXPECT_EQ(1, assoc_is_ours(ASSOC_APP_NAME, extension));
}

} // namespace

TEST(FileAssocProcesses, TwoPlayersApplyingAtOnceLoseNothing)
{
    TempRegistry registry;
    reg_write(HKEY_CLASSES_ROOT, ".mp4", nullptr, reg_text("Other.mp4"));
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        // Both Select all: every extension complete.
        apply_at_once(IDC_ASSOC_SELECT_ALL, IDC_ASSOC_SELECT_ALL);
        for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++)
            expect_associated(MediaExtensionTable[i]);
        EXPECT_EQ(reg_text("Other.mp4"), reg_read(HKEY_CLASSES_ROOT, ".mp4", "QvMediaPlayer.backup"));
        // Both Clear all: every extension given back, and the second player, which finds them
        // given back already, reports nothing.
        apply_at_once(IDC_ASSOC_CLEAR_ALL, IDC_ASSOC_CLEAR_ALL);
        for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++)
            EXPECT_EQ(0, assoc_is_ours(ASSOC_APP_NAME, MediaExtensionTable[i])) << MediaExtensionTable[i];
        EXPECT_EQ(reg_text("Other.mp4"), reg_read(HKEY_CLASSES_ROOT, ".mp4", nullptr));
    }
    // One associates what was not the player's, the other gives back what was: whichever goes
    // first, the same whole result.
    ASSERT_EQ(1, assoc_set_extension(ASSOC_APP_NAME, ASSOC_APP_DESCRIPTION, ".avi", ASSOC_ICON_INDEX, 1));
    ASSERT_EQ(1, assoc_set_extension(ASSOC_APP_NAME, ASSOC_APP_DESCRIPTION, ".mkv", ASSOC_ICON_INDEX, 1));
    apply_at_once(IDC_ASSOC_SELECT_ALL, IDC_ASSOC_CLEAR_ALL);
    for (int i = 0; i < MEDIA_EXTENSION_COUNT; i++) {
        const std::string extension = MediaExtensionTable[i];
        if (extension == ".avi" || extension == ".mkv")
            EXPECT_EQ(0, assoc_is_ours(ASSOC_APP_NAME, extension.c_str())) << extension;
        else
            expect_associated(extension.c_str());
    }
}

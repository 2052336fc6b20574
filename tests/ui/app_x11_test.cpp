// The player window on a real X display: a clip opened from the command line plays into the
// window, and closing the window while the player's threads still present ends cleanly.
#include "ui_test_support.h"

#include "ui/menus.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TEST(PlayerOnX11, PlaysAndClosesWhileThePlayerStillPresents)
{
    if (!test_use_x11_display())
        GTEST_SKIP() << "no X display";
    qv_test_sound_set_sink("virtual");
    test_shell_set_locale("zh_CN.UTF-8");
    resources_register();
    ui_state_reset();
    ASSERT_EQ(app_init(), 1);
    app_open_argument(qv_fixture("engine_sync.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    EXPECT_NE(test_x11_window(g_ui.main_window), 0u);
    ui_pump_for(500);
    int32_t start = 0, duration = 0, position = 0;
    player_get_times(g_ui.player, &start, &duration, &position);
    EXPECT_GT(position, start);
    // The window goes first, as the close box does it; the threads present until shutdown.
    test_request_close(g_ui.main_window);
    ui_pump_until([] { return test_quit_pending(nullptr) != 0; }, 5000);
    EXPECT_FALSE(IsWindow(g_ui.main_window));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    app_shutdown();
    ui_state_reset();
    test_shell_set_locale(nullptr);
    test_use_memory_display();
}

// The real program under the X server, from outside: its main window destroyed by another
// client, or closed, ends it with status 0; without a display start-up fails with status 1.
namespace
{

// The program's main window: a viewable top-level window of its class with its title.
::Window find_main_window(Display* peer)
{
    ::Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(peer, DefaultRootWindow(peer), &root_return, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; i++) {
        XClassHint hint = {nullptr, nullptr};
        XWindowAttributes a;
        char* name = nullptr;
        if (XGetClassHint(peer, children[i], &hint)) {
            if (hint.res_name && strcmp(hint.res_name, "qvmediaplayer") == 0 &&
                XGetWindowAttributes(peer, children[i], &a) && a.map_state == IsViewable &&
                XFetchName(peer, children[i], &name) && name && strcmp(name, "Qv Media Player") == 0)
                found = children[i];
            if (name)
                XFree(name);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    if (children)
        XFree(children);
    return found;
}

pid_t spawn_program(bool with_display)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (with_display || (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "QV_DISPLAY=", 11) != 0))
            env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = QV_PLAYER_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

// The exit status, or -1 when the program did not end within the time.
int wait_status(pid_t pid, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

} // namespace

TEST(ProgramOnX11, EndsWithItsWindowAndStatusZero)
{
    Display* peer = getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (!peer)
        GTEST_SKIP() << "no X display";
    for (int how = 0; how < 2; how++) {
        pid_t pid = spawn_program(true);
        ASSERT_GT(pid, 0);
        ::Window main = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(main = find_main_window(peer)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(main, 0u) << "the program's window never showed";
        if (how == 0) {
            XDestroyWindow(peer, main); // as xdotool windowclose or a window manager's kill does
        } else {
            XEvent e;
            memset(&e, 0, sizeof e);
            e.xclient.type = ClientMessage;
            e.xclient.window = main;
            e.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = (long)XInternAtom(peer, "WM_DELETE_WINDOW", False);
            XSendEvent(peer, main, False, NoEventMask, &e);
        }
        XFlush(peer);
        EXPECT_EQ(wait_status(pid, 60), 0) << (how == 0 ? "destroyed from outside" : "closed");
    }
    XCloseDisplay(peer);
    // No display to start on: start-up fails, and says so in the status.
    pid_t pid = spawn_program(false);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_status(pid, 60), 1);
}

// A file whose name is not UTF-8 opens by its real name; the title shows U+FFFD for its bytes.
TEST(PlayerOnX11, AFileNameThatIsNotUtf8OpensAndTitlesWithReplacements)
{
    Display* peer = getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (!peer || !test_use_x11_display()) {
        if (peer)
            XCloseDisplay(peer);
        GTEST_SKIP() << "no X display";
    }
    const std::string folder = qv_make_temp_dir("latin1");
    const std::string path = folder + "/caf\xE9 \xFF.mkv";
    ASSERT_EQ(symlink(qv_fixture("ui_640x480.mkv").c_str(), path.c_str()), 0);
    qv_test_sound_set_sink("virtual");
    test_shell_set_locale("en_US.UTF-8");
    resources_register();
    ui_state_reset();
    ASSERT_EQ(app_init(), 1);
    app_open_argument(path.c_str());
    EXPECT_NE(g_ui.player, nullptr);
    EXPECT_EQ(std::string(g_ui.current_path), path);
    const std::string shown = "Qv Media Player - " + folder + "/caf\xEF\xBF\xBD \xEF\xBF\xBD.mkv";
    ::Window xwin = (::Window)test_x11_window(g_ui.main_window);
    std::string title;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XSync(peer, False);
        if (XGetWindowProperty(peer, xwin, XInternAtom(peer, "_NET_WM_NAME", False), 0, 4096, False,
                               XInternAtom(peer, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            title.assign((const char*)data, count);
            XFree(data);
        }
    } while (title != shown && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(title, shown);
    app_shutdown();
    ui_state_reset();
    test_shell_set_locale(nullptr);
    test_use_memory_display();
    XCloseDisplay(peer);
    qv_remove_tree(folder);
}

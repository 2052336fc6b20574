// The player window on a real X display: a clip opened from the command line plays into the
// window, and closing the window while the player's threads still present ends cleanly.
#include "ui_test_support.h"

#include "ui/menus.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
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

// The program's main window: a viewable top-level window of its class with its title (only
// its start with a file open, when the title names the file too).
::Window find_main_window(Display* peer, bool file_open = false)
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
                XFetchName(peer, children[i], &name) && name &&
                (file_open ? strncmp(name, "Qv Media Player - ", 18) == 0
                           : strcmp(name, "Qv Media Player") == 0))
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

// The program, started with the environment less what `without` names (variable names with
// their '='), plus `with`, and the file argument when given; its standard error goes to
// stderr_fd when that is not -1. It runs in a process group of its own, for ProgramGroup to
// end, and with a session bus address that names no bus: the sound library's D-Bus client would
// otherwise fork a bus of its own (autolaunch), and under a sanitizer that child can hang for
// good.
pid_t spawn_program(bool with_display, const char* file = nullptr, std::vector<std::string> without = {},
                    std::vector<std::string> with = {}, int stderr_fd = -1)
{
    if (!with_display) {
        without.push_back("DISPLAY=");
        without.push_back("QV_DISPLAY=");
    }
    without.push_back("DBUS_SESSION_BUS_ADDRESS=");
    with.insert(with.begin(), "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent");
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        bool keep = true;
        for (const std::string& name : without)
            keep = keep && strncmp(*e, name.c_str(), name.size()) != 0;
        if (keep)
            env.push_back(*e);
    }
    env.insert(env.end(), with.begin(), with.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = QV_PLAYER_PROGRAM;
    std::string argument = file != nullptr ? file : "";
    char* argv[] = {program, file != nullptr ? argument.data() : nullptr, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stderr_fd != -1)
        posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program, &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

// When the test is done with the program: its whole process group is killed (whatever the
// program left running goes with it), then the program is reaped. The program is reaped only
// here, so that its group's number cannot name another group meanwhile.
struct ProgramGroup {
    pid_t pid;
    explicit ProgramGroup(pid_t started) : pid(started) {}
    ~ProgramGroup()
    {
        if (pid <= 0)
            return;
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// The program's exit status (128 + the signal when a signal ended it), or -1 while it runs. It
// is left unreaped, for ProgramGroup.
int ended_status(pid_t pid)
{
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
        return -1;
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

std::string how_it_ended(int status)
{
    if (status >= 128)
        return "signal " + std::to_string(status - 128);
    return "status " + std::to_string(status);
}

// Asks the window to close, as a window manager's close box does.
void request_close(Display* peer, ::Window window)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(peer, "WM_DELETE_WINDOW", False);
    XSendEvent(peer, window, False, NoEventMask, &e);
    XFlush(peer);
}

// A hash of what the window shows now.
uint64_t window_picture_hash(Display* peer, ::Window window)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(peer, window, &a))
        return 0;
    XImage* image = XGetImage(peer, window, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            hash = (hash ^ XGetPixel(image, x, y)) * 1099511628211ull;
    XDestroyImage(image);
    return hash;
}

// The exit status, or -1 when the program did not end within the time (its group is then
// killed).
int wait_status(pid_t pid, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const int status = ended_status(pid);
        if (status >= 0)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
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
        ProgramGroup group(pid);
        ::Window main = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(main = find_main_window(peer)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(main, 0u) << "the program's window never showed";
        if (how == 0)
            XDestroyWindow(peer, main); // as xdotool windowclose or a window manager's kill does
        else
            request_close(peer, main);
        XFlush(peer);
        EXPECT_EQ(wait_status(pid, 60), 0) << (how == 0 ? "destroyed from outside" : "closed");
    }
    XCloseDisplay(peer);
    // No display to start on: start-up fails, and says so in the status.
    pid_t pid = spawn_program(false);
    ASSERT_GT(pid, 0);
    ProgramGroup group(pid);
    EXPECT_EQ(wait_status(pid, 60), 1);
}

// No display that answers: start-up fails at once with status 1 and one line on standard error
// that names what is missing, rather than playing on a display that shows nothing.
TEST(ProgramOnX11, WithoutADisplayThatAnswersStartUpFailsInOneLine)
{
    // A display number no server holds here.
    int free_number = 77;
    while (access(("/tmp/.X11-unix/X" + std::to_string(free_number)).c_str(), F_OK) == 0 ||
           access(("/tmp/.X" + std::to_string(free_number) + "-lock").c_str(), F_OK) == 0)
        free_number++;
    const std::string no_server = ":" + std::to_string(free_number);
    const std::string folder = qv_make_temp_dir("no_display");
    struct Case {
        const char* what;
        std::vector<std::string> with;
        std::string named; // what the line names
    };
    const Case cases[] = {
        {"no DISPLAY", {}, "DISPLAY"},
        {"a DISPLAY that no server answers", {"DISPLAY=" + no_server}, no_server},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string errors = folder + "/stderr.txt";
        const int errors_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(errors_fd, 0);
        pid_t pid = spawn_program(false, qv_fixture("engine_sync.mkv").c_str(), {}, c.with, errors_fd);
        close(errors_fd);
        ASSERT_GT(pid, 0);
        ProgramGroup group(pid);
        EXPECT_EQ(wait_status(pid, 30), 1) << "-1: it played on, shown nowhere";
        std::ifstream said(errors);
        std::vector<std::string> lines;
        for (std::string line; std::getline(said, line);)
            lines.push_back(line);
        EXPECT_EQ(lines.size(), 1u) << "standard error: " << (lines.empty() ? "" : lines[0] + " ...");
        if (!lines.empty()) {
            EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
        }
    }
    qv_remove_tree(folder);
}

// The program's D-Bus client, given the address the tests give it, never starts a session bus of
// its own: a dbus-launch first on the PATH would record its start.
TEST(ProgramOnX11, StartsNoSessionBusOfItsOwn)
{
    Display* peer = getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (!peer)
        GTEST_SKIP() << "no X display";
    const std::string folder = qv_make_temp_dir("no_bus");
    const std::string started = folder + "/started";
    const std::string launcher = folder + "/dbus-launch";
    {
        std::ofstream script(launcher);
        script << "#!/bin/sh\necho \"$@\" >> '" << started << "'\nexit 1\n";
    }
    ASSERT_EQ(chmod(launcher.c_str(), 0700), 0);
    const char* path = getenv("PATH");
    pid_t pid = spawn_program(true, qv_fixture("sound_twelve_seconds.mkv").c_str(), {"PATH="},
                              {"PATH=" + folder + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
    ASSERT_GT(pid, 0);
    ProgramGroup group(pid);
    ::Window main = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(main = find_main_window(peer, true)) && ended_status(pid) < 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(main, 0u) << "the program's window never showed";
    request_close(peer, main);
    EXPECT_EQ(wait_status(pid, 60), 0);
    XCloseDisplay(peer);
    EXPECT_NE(access(started.c_str(), F_OK), 0) << "the program started a session bus of its own";
    qv_remove_tree(folder);
}

// A window destroyed from outside at any moment of start-up ends the program: as soon as it
// shows, and while the program is held (stopped) so that the destroy waits for it, whatever it
// was doing, and is then found by the open of the command line's file.
TEST(ProgramOnX11, AWindowDestroyedDuringStartUpEndsTheProgram)
{
    Display* peer = getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (!peer)
        GTEST_SKIP() << "no X display";
    const std::string clip = qv_fixture("engine_sync.mkv");
    for (const bool held : {false, true}) {
        for (int run = 0; run < 3; run++) {
            SCOPED_TRACE(std::string(held ? "held while destroyed" : "destroyed as it shows") + ", run " +
                         std::to_string(run));
            pid_t pid = spawn_program(true, clip.c_str());
            ASSERT_GT(pid, 0);
            ProgramGroup group(pid);
            ::Window main = 0;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!(main = find_main_window(peer)) && !(main = find_main_window(peer, true)) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_NE(main, 0u) << "the program's window never showed";
            if (held) {
                kill(pid, SIGSTOP);
                siginfo_t stopped;
                waitid(P_PID, (id_t)pid, &stopped, WSTOPPED | WEXITED | WNOWAIT);
            }
            XDestroyWindow(peer, main);
            XSync(peer, False);
            if (held)
                kill(pid, SIGCONT);
            // The open of a short local clip takes well under a second, even under a sanitizer.
            EXPECT_EQ(wait_status(pid, 30), 0) << "the program did not end with its window";
        }
    }
    XCloseDisplay(peer);
}

// A clip with sound on a machine whose sound library starts but has no device to open (ALSA
// without a card: here an ALSA configuration that names no device, so the machine's own cards
// do not matter): the pictures play, the program says so in one line on standard error, and
// closing the window ends it with status 0.
TEST(ProgramOnX11, PlaysSoundClipsWithoutASoundDeviceAndEndsWithStatusZero)
{
    Display* peer = getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (!peer)
        GTEST_SKIP() << "no X display";
    const std::string folder = qv_make_temp_dir("no_sound");
    const std::string config = folder + "/alsa.conf";
    FILE* empty = fopen(config.c_str(), "w");
    ASSERT_NE(empty, nullptr);
    fclose(empty);
    const std::string errors = folder + "/stderr.txt";
    const int errors_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errors_fd, 0);
    pid_t pid = spawn_program(true, qv_fixture("sound_twelve_seconds.mkv").c_str(),
                              {"SDL_AUDIODRIVER=", "QV_SOUND_SINK=", "ALSA_CONFIG_PATH="},
                              {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + config}, errors_fd);
    close(errors_fd);
    ASSERT_GT(pid, 0);
    ProgramGroup group(pid);
    ::Window main = 0;
    int status = 0;
    bool alive = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(main = find_main_window(peer, true)) && std::chrono::steady_clock::now() < deadline) {
        if ((status = ended_status(pid)) >= 0) {
            alive = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(alive) << "the program ended while opening the clip: " << how_it_ended(status);
    ASSERT_NE(main, 0u) << "the program's window never showed";
    // The pictures change, again and again, for several seconds of the clip.
    uint64_t last = window_picture_hash(peer, main);
    int changes = 0;
    const auto began = std::chrono::steady_clock::now();
    while ((changes < 10 || std::chrono::steady_clock::now() < began + std::chrono::seconds(4)) &&
           std::chrono::steady_clock::now() < deadline) {
        if ((status = ended_status(pid)) >= 0) {
            alive = false;
            break;
        }
        const uint64_t now = window_picture_hash(peer, main);
        changes += now != last;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(alive) << "the program ended while playing: " << how_it_ended(status);
    EXPECT_GE(changes, 10) << "the pictures did not play";
    request_close(peer, main);
    EXPECT_EQ(wait_status(pid, 60), 0);
    XCloseDisplay(peer);
    std::ifstream said(errors);
    std::vector<std::string> lines;
    for (std::string line; std::getline(said, line);)
        lines.push_back(line);
    EXPECT_LE(lines.size(), 1u) << "standard error: " << (lines.empty() ? "" : lines[0] + " ...");
    qv_remove_tree(folder);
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

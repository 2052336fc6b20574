// ShellExecuteA "open": hands the target to the desktop's opener (xdg-open), started directly
// with posix_spawnp so that nothing in the target is ever read by a shell.
#include "platform/shell/shellapi.h"

#include "platform/test_hooks.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace
{

struct ShellState {
    std::mutex lock;
    int capturing = 0;
    std::vector<TestShellExecuteCall> calls;
    std::string opener = "xdg-open";
    std::atomic<int> change_notices{0};
};

ShellState& shell_state()
{
    static ShellState s;
    return s;
}

HINSTANCE result(intptr_t code)
{
    return (HINSTANCE)code;
}

// The opener outlives the call; a thread of its own reaps it so that no zombie is left.
void reap_later(pid_t pid)
{
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show)
{
    if (verb && *verb && strcmp(verb, "open") != 0)
        return result(SE_ERR_NOASSOC);
    // A target beginning with '-' would be taken for one of the opener's options.
    if (!file || !*file || file[0] == '-')
        return result(SE_ERR_FNF);
    ShellState& s = shell_state();
    std::string program;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.capturing) {
            s.calls.push_back(TestShellExecuteCall{verb ? verb : "", file, parameters ? parameters : "",
                                                   directory ? directory : "", show});
            return result(42);
        }
        program = s.opener;
    }
    if (directory && *directory) {
        struct stat st;
        if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode))
            return result(SE_ERR_PNF);
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return result(SE_ERR_OOM);
    if (directory && *directory)
        posix_spawn_file_actions_addchdir_np(&actions, directory);
    // The opener's argument vector: its name and the target as one argument, nothing else.
    std::string target = file;
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return result(rc == ENOMEM ? SE_ERR_OOM : SE_ERR_NOASSOC);
    reap_later(pid);
    return result(42);
}

void SHChangeNotify(LONG, UINT, const void*, const void*)
{
    shell_state().change_notices++;
}

void test_shell_capture_execute(int on)
{
    ShellState& s = shell_state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.capturing = on;
    s.calls.clear();
}

std::vector<TestShellExecuteCall> test_shell_execute_calls(void)
{
    ShellState& s = shell_state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.calls;
}

void test_shell_set_opener(const char* program)
{
    ShellState& s = shell_state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.opener = program ? program : "xdg-open";
}

int test_shell_change_notify_count(int reset)
{
    ShellState& s = shell_state();
    return reset ? s.change_notices.exchange(0) : s.change_notices.load();
}

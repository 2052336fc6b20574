// ShellExecuteA: captured calls, refused targets, and one real start through posix_spawnp.
#include "platform/test_hooks.h"
#include "platform/windows.h"

#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

// In capture mode each call is recorded and returns a value above 32, which counts as success for
// ShellExecuteA.
TEST(ShellExecute, CapturedCalls)
{
    test_shell_capture_execute(1);
    // The query holds shell syntax, and the record must keep it byte for byte, which the check on
    // calls[0].file confirms.
    const char* url = "https://example.com/player?a=1&b=$(reboot)";
    EXPECT_GT((intptr_t)ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOW), 32);
    EXPECT_GT((intptr_t)ShellExecuteA(nullptr, nullptr, "mailto:someone@example.com", nullptr, nullptr, 1),
              32);
    std::vector<TestShellExecuteCall> calls = test_shell_execute_calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("open", calls[0].verb);
    EXPECT_EQ(url, calls[0].file);
    EXPECT_EQ(SW_SHOW, calls[0].show);
    // A null verb is recorded as an empty string, not skipped.
    EXPECT_EQ("", calls[1].verb);
    // Refused before anything is started or recorded.
    EXPECT_EQ(SE_ERR_NOASSOC, (intptr_t)ShellExecuteA(nullptr, "print", "/tmp/x.txt", nullptr, nullptr, 5));
    // A target that starts with a dash is refused with SE_ERR_FNF, the same result as an empty or
    // null target.
    EXPECT_EQ(SE_ERR_FNF, (intptr_t)ShellExecuteA(nullptr, "open", "--help", nullptr, nullptr, 5));
    EXPECT_EQ(SE_ERR_FNF, (intptr_t)ShellExecuteA(nullptr, "open", "", nullptr, nullptr, 5));
    EXPECT_EQ(SE_ERR_FNF, (intptr_t)ShellExecuteA(nullptr, "open", nullptr, nullptr, nullptr, 5));
    // The count is still two, so none of the four refused calls reached the record.
    EXPECT_EQ(2u, test_shell_execute_calls().size());
    // Switching capture off also empties the record, as the next check shows.
    test_shell_capture_execute(0);
    EXPECT_TRUE(test_shell_execute_calls().empty());
}

TEST(ShellExecute, SHChangeNotifyIsCounted)
{
    test_shell_change_notify_count(1);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    // Asking with 1 again returns the two notifications counted so far.
    EXPECT_EQ(2, test_shell_change_notify_count(1));
    // Switching counting off returns 0, even though two notifications had been counted.
    EXPECT_EQ(0, test_shell_change_notify_count(0));
}

TEST(ShellExecute, StartsTheOpenerWithTheTargetAsOneArgument)
{
    // A stand-in opener that writes its arguments, one a line, and nothing a shell would read
    // in the target may change that.
    std::string dir = qv_make_temp_dir("opener");
    std::string opener = dir + "/opener";
    std::string out = dir + "/args";
    {
        std::ofstream f(opener);
        // The script writes each argument and then the working folder to a .tmp file and renames
        // it at the end, so the polling loop below never reads a half-written file.
        f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << out << ".tmp\"\n"
          << "pwd >> \"" << out << ".tmp\"\nmv \"" << out << ".tmp\" \"" << out << "\"\n";
    }
    ASSERT_EQ(0, chmod(opener.c_str(), 0755));
    test_shell_set_opener(opener.c_str());
    // The target holds a space, a semicolon, command substitution, backticks and both quote kinds,
    // so any shell parsing would split it or run something.
    const char* target = "https://example.com/a b;$(touch pwned)`id`'\"";
    // The expected text below holds only the target and dir, so "ignored" is not passed on and the
    // opener runs in dir.
    EXPECT_GT((intptr_t)ShellExecuteA(nullptr, "open", target, "ignored", dir.c_str(), SW_SHOW), 32);
    // Wait for the opener's file, with room for a busy machine.
    std::string text;
    // This polls up to 3000 times at 10 ms intervals, about 30 seconds, and stops at the first
    // non-empty read.
    for (int i = 0; i < 3000 && text.empty(); i++) {
        std::ifstream f(out);
        std::stringstream ss;
        ss << f.rdbuf();
        text = ss.str();
        if (text.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(std::string(target) + "\n" + dir + "\n", text);
    struct stat st;
    // No "pwned" file appears in the opener's working folder, so the command substitution was
    // never run.
    EXPECT_NE(0, stat((dir + "/pwned").c_str(), &st));
    // An opener that cannot be found, and a working folder that does not exist.
    test_shell_set_opener("/nonexistent/qv-opener");
    // If the opener cannot be found, the call reports SE_ERR_NOASSOC.
    EXPECT_EQ(SE_ERR_NOASSOC,
              (intptr_t)ShellExecuteA(nullptr, "open", "https://example.com", nullptr, nullptr, 5));
    test_shell_set_opener(opener.c_str());
    // A working folder that does not exist gives SE_ERR_PNF, even with a valid opener.
    EXPECT_EQ(SE_ERR_PNF, (intptr_t)ShellExecuteA(nullptr, "open", "https://example.com", nullptr,
                                                  "/nonexistent/dir", 5));
    // This clears the opener set for this test before the temporary folder is removed.
    test_shell_set_opener(nullptr);
    qv_remove_tree(dir);
}

/*
 * Gives the tests paths to generated fixtures, a check that a file has content, throwaway
 * temporary folders and a poll that waits for a condition with a time limit.
 */
#include "tests/common/test_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

std::string qv_fixture(const std::string& name)
{
    const char* dir = std::getenv("QV_FIXTURE_DIR");
    // An empty variable counts as unset, so the build's own fixture folder is used.
    if (dir == nullptr || dir[0] == '\0')
        dir = QV_FIXTURE_DIR;
    return std::string(dir) + "/" + name;
}

int qv_file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0 ? 1 : 0;
}

std::string qv_make_temp_dir(const char* tag)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string("qv-") + tag + "-XXXXXX")).string();
    // mkdtemp fills in the XXXXXX of the pattern in place; on failure the caller gets an empty
    // string.
    char* made = mkdtemp(pattern.data());
    return made != nullptr ? std::string(made) : std::string();
}

void qv_remove_tree(const std::string& path)
{
    // Errors go into `ec` rather than being thrown, so a missing folder is ignored.
    std::error_code ec;
    if (!path.empty())
        std::filesystem::remove_all(path, ec);
}

bool qv_test_within(int ms, const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

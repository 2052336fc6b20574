// Helpers shared by the test programs and the benchmarks.
#pragma once

#include <functional>
#include <string>

// Full path of a generated test file: QV_FIXTURE_DIR/<name>. The fixture step of the build
// (tests/fixtures) writes every file once per build directory.
std::string qv_fixture(const std::string& name);

// 1 when the file exists and is not empty.
int qv_file_exists(const std::string& path);

// A fresh empty folder under the system's temporary folder; removed by qv_remove_tree.
std::string qv_make_temp_dir(const char* tag);
void qv_remove_tree(const std::string& path);

// Asks `done` every 5 ms until it holds or `ms` milliseconds have passed; true when it held, for
// a state that another thread or process reaches with no event to wait on.
bool qv_test_within(int ms, const std::function<bool()>& done);

// 1 when the build runs in real time: 0 under ThreadSanitizer, whose instrumented picture and
// sound paths run several times slower than the media plays. Tests that measure pacing (the
// offset between pictures and sound, how soon a picture follows a seek) measure it only in a
// real-time build; the plain and the ASan passes hold them, the TSan pass checks the threads.
inline int qv_test_real_time(void)
{
#if defined(__SANITIZE_THREAD__)
    return 0;
#else
    return 1;
#endif
}

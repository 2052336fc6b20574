// Folder listing and the program's own path.
#include "platform/shell/files.h"

#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Creates the file if needed and writes three bytes at its start, so each file these tests make is
// 3 bytes long, which the size check on "movie" relies on. A failing ASSERT here leaves only this
// helper, not the calling test.
void touch(const std::string& path)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(3, write(fd, "abc", 3));
    close(fd);
}

// Runs one search and maps each name handed out to its attribute bits. A failed first call gives
// an empty map, so "no match" and "error" look alike to callers. The check inside catches a name
// handed out twice, which the map would otherwise hide by overwriting.
std::map<std::string, DWORD> list(const std::string& pattern)
{
    std::map<std::string, DWORD> out;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    do {
        EXPECT_EQ(0u, out.count(data.cFileName)) << data.cFileName;
        out[data.cFileName] = data.dwFileAttributes;
    } while (FindNextFileA(h, &data));
    EXPECT_TRUE(FindClose(h));
    return out;
}

} // namespace

// Eight entries are made here, and with "." and ".." the folder lists ten. "MOVIE.AVI" and
// "movie.Avi" differ only in case, so both exist only on a case-sensitive file system.
TEST(FindFile, ListsEveryEntryOfAFolder)
{
    std::string dir = qv_make_temp_dir("find");
    touch(dir + "/MOVIE.AVI");
    touch(dir + "/movie.Avi");
    touch(dir + "/movie");
    touch(dir + "/movie.");
    touch(dir + "/.hidden.mkv");
    touch(dir + "/name with spaces.mp4");
    ASSERT_EQ(0, mkdir((dir + "/clips.mkv").c_str(), 0755));
    ASSERT_EQ(0, symlink("missing-target", (dir + "/dangling").c_str()));

    // "*.*" also takes names with no dot, such as "movie" and "dangling", or the count would fall
    // short of ten.
    std::map<std::string, DWORD> all = list(dir + "/*.*");
    EXPECT_EQ(10u, all.size());
    EXPECT_TRUE(all["."] & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(all[".."] & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(all["clips.mkv"] & FILE_ATTRIBUTE_DIRECTORY);
    // A plain file reports exactly FILE_ATTRIBUTE_NORMAL. A name starting with a dot reports
    // FILE_ATTRIBUTE_HIDDEN alone, without NORMAL.
    EXPECT_EQ((DWORD)FILE_ATTRIBUTE_NORMAL, all["MOVIE.AVI"]);
    EXPECT_EQ((DWORD)FILE_ATTRIBUTE_NORMAL, all["movie"]);
    EXPECT_EQ((DWORD)FILE_ATTRIBUTE_HIDDEN, all[".hidden.mkv"]);
    EXPECT_EQ(1u, all.count("name with spaces.mp4"));
    // The symbolic link is listed although its target does not exist.
    EXPECT_EQ(1u, all.count("dangling"));
    // "*" and "*.*" hand out the same names with the same attributes.
    EXPECT_EQ(all, list(dir + "/*"));

    // A pattern: letters match without regard to case.
    std::map<std::string, DWORD> avi = list(dir + "/*.avi");
    // Both spellings of the extension match, while "movie.", "movie" and the ".mkv" and ".mp4"
    // names do not.
    EXPECT_EQ(2u, avi.size());
    EXPECT_EQ(1u, avi.count("MOVIE.AVI"));
    EXPECT_EQ(1u, avi.count("movie.Avi"));
    // '?' stands for exactly one character, so only "movie" matches; "movie." and "MOVIE.AVI" are
    // longer.
    EXPECT_EQ(1u, list(dir + "/m?vie").size());

    // The size and time of a file.
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((dir + "/movie").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // 3 bytes, as written by touch, and the high half is zero for so small a file.
    EXPECT_EQ(3u, data.nFileSizeLow);
    EXPECT_EQ(0u, data.nFileSizeHigh);
    // Joins the two 32-bit halves of the write time into one 64-bit count.
    uint64_t t = ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    EXPECT_GT(t, 116444736000000000ull); // after 1970
    EXPECT_FALSE(FindNextFileA(h, &data));
    EXPECT_TRUE(FindClose(h));
    // The handle is dead now.
    EXPECT_FALSE(FindNextFileA(h, &data));
    // Closing the dead handle a second time fails rather than succeeding again.
    EXPECT_FALSE(FindClose(h));

    // A trailing slash on a folder's path still resolves, and the result is the directory bit
    // alone.
    EXPECT_EQ((DWORD)FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA((dir + "/clips.mkv/").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir + "/none").c_str()));
    qv_remove_tree(dir);
}

// Every name of a search in the order handed out.
static std::vector<std::string> names_in_order(const std::string& pattern)
{
    std::vector<std::string> out;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    // Unlike list, a vector keeps the order and any repeated name; the result of FindClose is not
    // checked here.
    do
        out.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    FindClose(h);
    return out;
}

TEST(FindFile, NamesComeInOrder)
{
    // Made in a scrambled order: a folder's own order on disk would hand them out so.
    std::string dir = qv_make_temp_dir("find-order");
    std::vector<std::string> made;
    for (int i = 1; i <= 50; i++) {
        char name[16];
        // 37 and 50 share no factor, so (i*37)%50 visits each of 0..49 once and f01..f50 are each
        // made exactly once. For example, i=1 gives 37+1, "f38.mkv", and i=2 gives 74%50+1,
        // "f25.mkv".
        snprintf(name, sizeof name, "f%02d.mkv", (i * 37) % 50 + 1);
        made.push_back(name);
    }
    // These are names that differ only in case, names starting with '!', '_' and '~' (which sit
    // below, between and above the ASCII letters), and two names of escaped bytes.
    for (const char* name : {"b.avi", "A.avi", "a.avi", "_x.avi", "Zoo.avi", "~tilde.avi", "!bang.avi",
                             "\xe7\x94\xb5\xe5\xbd\xb1.mp4", "\xc3\x89t\xc3\xa9.mkv", "F01.mkv", "f1.mkv"})
        made.push_back(name);
    for (const std::string& name : made)
        touch(dir + "/" + name);
    ASSERT_EQ(0, mkdir((dir + "/B-folder").c_str(), 0755));

    // "B-" before "b.": '-' comes before '.'; "f1." between "f09" and "f10" for the same reason.
    std::vector<std::string> want = {".",     "..",       "!bang.avi", "A.avi",
                                     "a.avi", "B-folder", "b.avi",     "F01.mkv"};
    // The expected order puts "." and ".." first, although '!' is below '.'. The rest fits a
    // comparison that takes letters as upper case and settles ties by plain bytes: "A.avi" comes
    // before "a.avi" and "F01.mkv" before "f01.mkv". "Zoo.avi" comes before "_x.avi" because 'Z'
    // is below '_', where 'z' would be above it. The escaped-byte names come last.
    for (int i = 1; i <= 50; i++) {
        char name[16];
        snprintf(name, sizeof name, "f%02d.mkv", i);
        want.push_back(name);
        if (i == 9)
            want.push_back("f1.mkv");
    }
    for (const char* name :
         {"Zoo.avi", "_x.avi", "~tilde.avi", "\xc3\x89t\xc3\xa9.mkv", "\xe7\x94\xb5\xe5\xbd\xb1.mp4"})
        want.push_back(name);
    EXPECT_EQ(want, names_in_order(dir + "/*.*"));
    // A pattern keeps the order among the names it takes.
    std::vector<std::string> avi = {"!bang.avi", "A.avi",  "a.avi",     "b.avi",
                                    "Zoo.avi",   "_x.avi", "~tilde.avi"};
    // The upper-case pattern still takes the lower-case extensions, and leaves out "B-folder" and
    // every ".mkv" and ".mp4" name.
    EXPECT_EQ(avi, names_in_order(dir + "/*.AVI"));

    // The folder is read when the search starts: a name made afterwards is not handed out.
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((dir + "/*.avi").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_STREQ("!bang.avi", data.cFileName);
    touch(dir + "/0new.avi");
    // The count starts at 1 for the name FindFirstFileA already gave.
    int count = 1;
    while (FindNextFileA(h, &data))
        count++;
    // Seven is the number of ".avi" names made before the search; "0new.avi" would have made
    // eight.
    EXPECT_EQ(7, count);
    // After the failing call, the buffer still holds the last name handed out.
    EXPECT_STREQ("~tilde.avi", data.cFileName);
    EXPECT_TRUE(FindClose(h));
    qv_remove_tree(dir);
}

// Each failure comes back as INVALID_HANDLE_VALUE, including a pattern in an existing folder that
// matches nothing.
TEST(FindFile, FailuresGiveTheInvalidHandle)
{
    std::string dir = qv_make_temp_dir("find-empty");
    WIN32_FIND_DATAA data;
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA((dir + "/missing/*.*").c_str(), &data));
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA((dir + "/*.avi").c_str(), &data)); // nothing matches
    // Empty and null patterns fail the same way instead of listing the working folder.
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA("", &data));
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA(nullptr, &data));
    // Null and invalid handles are refused by both FindNextFileA and FindClose.
    EXPECT_FALSE(FindNextFileA(nullptr, &data));
    EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    qv_remove_tree(dir);
}

TEST(FindFile, WorkingFolderWithoutAFolderPart)
{
    std::string dir = qv_make_temp_dir("find-cwd");
    touch(dir + "/only.avi");
    char old[4096];
    ASSERT_NE(nullptr, getcwd(old, sizeof old));
    ASSERT_EQ(0, chdir(dir.c_str()));
    std::map<std::string, DWORD> all = list("*.*");
    // The old working folder is restored before the checks and before the test folder is removed.
    ASSERT_EQ(0, chdir(old));
    // Three entries: ".", ".." and "only.avi".
    EXPECT_EQ(3u, all.size());
    EXPECT_EQ(1u, all.count("only.avi"));
    qv_remove_tree(dir);
}

TEST(ModuleFileName, CopiesOrCuts)
{
    char path[1024];
    // A null module names the running test program.
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    // A length below the buffer size means the path fit without being cut.
    ASSERT_LT(n, sizeof path);
    // The count returned leaves out the terminating NUL.
    EXPECT_EQ(n, strlen(path));
    EXPECT_EQ('/', path[0]);
    EXPECT_NE(std::string::npos, std::string(path).find("find_file_test"));

    char small[8];
    memset(small, 'Z', sizeof small);
    // With room for 5, four bytes of the path and a NUL are written, and 5 (the full size) is
    // returned, which marks the cut. The byte after stays 'Z'.
    EXPECT_EQ(5u, GetModuleFileNameA(nullptr, small, 5));
    EXPECT_EQ(0, memcmp(small, path, 4));
    EXPECT_EQ(0, small[4]);
    EXPECT_EQ('Z', small[5]);
    // A size of zero writes nothing and returns 0.
    EXPECT_EQ(0u, GetModuleFileNameA(nullptr, small, 0));
}

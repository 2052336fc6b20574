// The bounded path splitter: parts, limits and bad arguments.
#include "platform/shell/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(PathSplit, Parts)
{
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"/home/user/movie.avi", "/home/user/", "movie", ".avi"},
        {"/home/user/movie", "/home/user/", "movie", ""},             // no extension
        {"/home/my.clips/movie", "/home/my.clips/", "movie", ""},     // a dot in a folder only
        {"/home/my.clips/a.b.mkv", "/home/my.clips/", "a.b", ".mkv"}, // the last dot counts
        {"/home/user/", "/home/user/", "", ""},                       // a trailing slash
        {"movie.", "", "movie", "."},
        {".hidden", "", "", ".hidden"},
        {"", "", "", ""},
        {"/", "/", "", ""},
        {"C:\\Videos\\clip.avi", "", "C:\\Videos\\clip", ".avi"}, // a backslash is a name's byte here
    };
    for (const Case& c : cases) {
        // Each output starts as "x", so a part the call leaves unwritten would fail its check. The
        // drive comes back "" in every case, even for the "C:" path.
        char drive[3] = "x", dir[256] = "x", name[256] = "x", ext[256] = "x";
        EXPECT_EQ(0, _splitpath_s(c.path, drive, 3, dir, 256, name, 256, ext, 256)) << c.path;
        EXPECT_STREQ("", drive) << c.path;
        EXPECT_STREQ(c.dir, dir) << c.path;
        EXPECT_STREQ(c.name, name) << c.path;
        EXPECT_STREQ(c.ext, ext) << c.path;
    }
}

TEST(PathSplit, LongPartsNeverOverflowAndEmptyEverything)
{
    // A 1023-character path whose folder part is far longer than 256 bytes.
    std::string path = "/" + std::string(1000, 'd') + "/name.avi";
    // "/" plus 1000 'd' plus "/name.avi" is 1010 characters, and the resize adds 13 'x' at the
    // end. The folder part alone, 1002 bytes, overflows its 256 bytes.
    path.resize(1023, 'x');
    struct Guarded {
        char bytes[256];
        char guard[16];
    } dir, name, ext;
    memset(&dir, 'G', sizeof dir);
    memset(&name, 'G', sizeof name);
    memset(&ext, 'G', sizeof ext);
    char drive[3];
    // On ERANGE every part is emptied, not left half filled. The guards after the arrays stay 'G',
    // so nothing is written past the 256 bytes given.
    EXPECT_EQ(ERANGE, _splitpath_s(path.c_str(), drive, 3, dir.bytes, 256, name.bytes, 256, ext.bytes, 256));
    EXPECT_STREQ("", dir.bytes);
    EXPECT_STREQ("", name.bytes);
    EXPECT_STREQ("", ext.bytes);
    EXPECT_EQ(0, memcmp(dir.guard, std::string(16, 'G').data(), 16));
    EXPECT_EQ(0, memcmp(name.guard, std::string(16, 'G').data(), 16));

    // Exactly 255 characters fit a 256-byte part; 256 do not.
    std::string n255(255, 'n');
    // 255 characters plus the NUL fill the 256 bytes exactly.
    EXPECT_EQ(0, _splitpath_s(("/f/" + n255 + ".e").c_str(), drive, 3, dir.bytes, 256, name.bytes, 256,
                              ext.bytes, 256));
    EXPECT_EQ(n255, name.bytes);
    // One more character is too long, and the folder part, which would fit, is emptied as well.
    EXPECT_EQ(ERANGE, _splitpath_s(("/f/" + n255 + "n.e").c_str(), drive, 3, dir.bytes, 256, name.bytes, 256,
                                   ext.bytes, 256));
    EXPECT_STREQ("", name.bytes);
    EXPECT_STREQ("", dir.bytes);
}

TEST(PathSplit, SkippedPartsAndBadArguments)
{
    char name[256], ext[256];
    // A null part with size 0 is skipped.
    EXPECT_EQ(0, _splitpath_s("/a/b.c", nullptr, 0, nullptr, 0, name, sizeof name, ext, sizeof ext));
    EXPECT_STREQ("b", name);
    EXPECT_STREQ(".c", ext);
    // A null path gives EINVAL, and the name part given is still emptied.
    EXPECT_EQ(EINVAL, _splitpath_s(nullptr, nullptr, 0, nullptr, 0, name, sizeof name, ext, sizeof ext));
    EXPECT_STREQ("", name);
    // A null part with a nonzero size, or a part given with size 0, gives EINVAL.
    EXPECT_EQ(EINVAL, _splitpath_s("/a/b.c", nullptr, 0, nullptr, 5, name, sizeof name, ext, sizeof ext));
    EXPECT_EQ(EINVAL, _splitpath_s("/a/b.c", nullptr, 0, nullptr, 0, name, 0, ext, sizeof ext));
}

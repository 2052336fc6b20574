// The registry: keys, values, rights, read-only hives and the hive files.
#include "platform/shell/winreg.h"

#include "platform/test_hooks.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Reads the whole file as bytes; a file that cannot be opened reads as "".
std::string read_all(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Creates or truncates the file and writes the text byte for byte.
void write_all(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Lists the names in the folder without "." and "..". They are sorted so that comparisons with
// fixed lists do not depend on readdir's order. A folder that cannot be opened gives an empty
// list.
std::vector<std::string> folder_entries(const std::string& dir)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The size counts the terminating NUL, so "data" is stored as 5 bytes; that is why reads are
// compared with std::string("data", 5).
LSTATUS set_text(HKEY key, const char* name, const char* text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
}

// Returns exactly the bytes reported, stored NUL included. On failure it returns the error number
// in angle brackets, so a mismatch shows the code. When a status pointer is given, it gets the raw
// result.
std::string query_text(HKEY key, const char* name, LSTATUS* status = nullptr)
{
    char buffer[512] = {0};
    DWORD size = sizeof buffer - 1, type = 0;
    LSTATUS e = RegQueryValueExA(key, name, nullptr, &type, (BYTE*)buffer, &size);
    if (status)
        *status = e;
    return e == ERROR_SUCCESS ? std::string(buffer, size) : std::string("<") + std::to_string(e) + ">";
}

// Root passes permission checks, so tests built on mode bits skip or leave out those cases.
int running_as_root(void)
{
    return geteuid() == 0;
}

// Each test gets a fresh temporary folder and points QV_REGISTRY_DIR at its "hives" subfolder;
// SetUp does not create that subfolder itself.
class Registry : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = qv_make_temp_dir("registry");
        folder = dir + "/hives";
        setenv("QV_REGISTRY_DIR", folder.c_str(), 1);
    }
    void TearDown() override
    {
        // Tests leave the store folder at 0555, so write rights are restored first to let the tree
        // be removed.
        chmod(folder.c_str(), 0755);
        unsetenv("QV_REGISTRY_DIR");
        qv_remove_tree(dir);
    }
    std::string hive_file(const char* name)
    {
        return folder + "/" + name;
    }
    std::string dir, folder;
};

} // namespace

TEST_F(Registry, CreateOpenAndDisposition)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Missing parents are made by create; open does not make anything.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CLASSES_ROOT, "QvMediaPlayer.avi", 0, KEY_READ, &key));
    EXPECT_EQ(nullptr, key);
    // One create makes all four levels and reports REG_CREATED_NEW_KEY.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CLASSES_ROOT, "QvMediaPlayer.avi\\shell\\open\\command", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, &disposition));
    EXPECT_EQ((DWORD)REG_CREATED_NEW_KEY, disposition);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key)); // closed: dead
    // Names compare without case and keep the case they were made with.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, "qvmediaplayer.AVI\\SHELL", 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, &disposition));
    // A different spelling opens the key made above rather than making a second one.
    EXPECT_EQ((DWORD)REG_OPENED_EXISTING_KEY, disposition);
    RegCloseKey(key);
    // The hive file holds only the first spelling.
    std::string text = read_all(hive_file("HKEY_CLASSES_ROOT.reg"));
    EXPECT_NE(std::string::npos, text.find("QvMediaPlayer.avi\\shell\\open\\command")) << text;
    EXPECT_EQ(std::string::npos, text.find("qvmediaplayer.AVI"));
    // Each hive has its own file; the store's lock file lies beside them.
    EXPECT_EQ((std::vector<std::string>{"HKEY_CLASSES_ROOT.reg", "registry.lock"}), folder_entries(folder));

    // Opening relative to an opened key, and the path rules.
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, "QvMediaPlayer.avi", 0, KEY_READ, &parent));
    // The relative path is found although its case differs from how the keys were made.
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(parent, "Shell\\Open", 0, KEY_READ, &key));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(parent, "shell\\", 0, KEY_READ, &key)); // a trailing backslash
    RegCloseKey(key);
    // A leading backslash is refused as a bad path, and so is the empty part between two
    // backslashes below.
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegOpenKeyExA(parent, "\\shell", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_BAD_PATHNAME,
              RegCreateKeyExA(parent, "a\\\\b", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    // A 256-character name is refused as a parameter error rather than a path error.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExA(HKEY_CURRENT_USER, std::string(256, 'k').c_str(), 0,
                                                       nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    // A handle opened for reading cannot make subkeys.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegCreateKeyExA(parent, "new", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr));
    RegCloseKey(parent);
    // Dead and made-up handles.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(parent, "shell", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(nullptr, "shell", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA((HKEY)(uintptr_t)0x1234, "x", 0, KEY_READ, &key));
    // A null result pointer is refused.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegOpenKeyExA(HKEY_CLASSES_ROOT, "x", 0, KEY_READ, nullptr));
    // Closing a predefined root key reports success.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
}

TEST_F(Registry, ValuesSizesAndTypes)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, ".avi", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                             nullptr, &key, nullptr));
    struct Case {
        const char* name;
        DWORD type;
        std::string data;
    } cases[] = {
        {nullptr, REG_SZ, std::string("QvMediaPlayer.avi", 18)}, // the default value, NUL counted
        {"QvMediaPlayer.backup", REG_SZ, std::string("OtherPlayer.avi", 16)},
        {"empty", REG_SZ, std::string()},           // size 0 ...
        {"lone nul", REG_SZ, std::string("\0", 1)}, // ... differs from a lone NUL
        {"binary", REG_BINARY, std::string("\0\1\2\xff\n%\\ ", 8)},
        {"dword", REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
        {"no terminator", REG_SZ, std::string("abc")}, // kept as given: nothing added
        {"名字 with spaces", REG_EXPAND_SZ, std::string("值\0", 4)},
    };
    for (const Case& c : cases)
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, c.name, 0, c.type, (const BYTE*)c.data.data(), (DWORD)c.data.size()));
    // Read back from a fresh handle, and from the file in another folder (as a new process would).
    RegCloseKey(key);
    // Only the hive file is copied, not the lock file, into a folder the store has never used.
    // Reading it back there shows that the file alone carries every value.
    std::string copy = dir + "/copy";
    ASSERT_EQ(0, mkdir(copy.c_str(), 0755));
    write_all(copy + "/HKEY_CLASSES_ROOT.reg", read_all(hive_file("HKEY_CLASSES_ROOT.reg")));
    // QV_REGISTRY_DIR is changed before each open, and the open that follows uses the folder named
    // then.
    for (const char* where : {folder.c_str(), copy.c_str()}) {
        setenv("QV_REGISTRY_DIR", where, 1);
        // ".AVI" opens the key made as ".avi".
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, ".AVI", 0, KEY_READ, &key));
        for (const Case& c : cases) {
            // 99 is no case's type, so a type left unset would fail the check.
            DWORD type = 99, size = 0;
            // The size alone, then the data.
            ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size)) << where;
            EXPECT_EQ(c.type, type);
            EXPECT_EQ(c.data.size(), size);
            // Four spare bytes are filled with 0xEE. The whole buffer size is offered, and the
            // size returned is the data's.
            std::vector<BYTE> buffer(size + 4, 0xEE);
            size = (DWORD)buffer.size();
            ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, c.name, nullptr, &type, buffer.data(), &size));
            EXPECT_EQ(c.data, std::string((const char*)buffer.data(), size));
            EXPECT_EQ(0xEE, buffer[c.data.size()]); // nothing written past the data
        }
        RegCloseKey(key);
    }
    setenv("QV_REGISTRY_DIR", folder.c_str(), 1);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, ".avi", 0, KEY_READ | KEY_WRITE, &key));
    // "" is the default value too; names compare without case.
    EXPECT_EQ(std::string("QvMediaPlayer.avi", 18), query_text(key, ""));
    // The value name also matches in a different case.
    EXPECT_EQ(std::string("OtherPlayer.avi", 16), query_text(key, "qvmediaplayer.BACKUP"));
    // A short buffer: ERROR_MORE_DATA, the size needed, the type, and the buffer untouched.
    char small[8];
    memset(small, 'Z', sizeof small);
    DWORD size = sizeof small, type = 0;
    // 8 bytes cannot hold the 18 of the default value.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, nullptr, nullptr, &type, (BYTE*)small, &size));
    EXPECT_EQ(18u, size);
    EXPECT_EQ((DWORD)REG_SZ, type);
    // Nothing is copied when the data does not fit, not even a first part.
    EXPECT_EQ('Z', small[0]);
    // Missing values and bad arguments.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "missing", nullptr, &type, nullptr, &size));
    // A buffer without a size pointer is refused, as is null data with a nonzero size below.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(key, nullptr, nullptr, &type, (BYTE*)small, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueExA(key, "x", 0, REG_SZ, nullptr, 4));
    // Replacing keeps the name's first spelling; deleting.
    EXPECT_EQ(ERROR_SUCCESS, set_text(key, "QVMEDIAPLAYER.BACKUP", "Third.avi"));
    // 10 bytes: nine characters and the NUL.
    EXPECT_EQ(std::string("Third.avi", 10), query_text(key, "QvMediaPlayer.backup"));
    // The file still spells the name as first made, between ':' and a space.
    EXPECT_NE(std::string::npos, read_all(hive_file("HKEY_CLASSES_ROOT.reg")).find(":QvMediaPlayer.backup "));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "qvmediaplayer.backup"));
    // The first delete matched without case, and a second delete finds nothing.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key, "QvMediaPlayer.backup"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key, "QvMediaPlayer.backup", nullptr, &type, nullptr, &size));
    RegCloseKey(key);
}

TEST_F(Registry, RightsOfHandles)
{
    HKEY writer = nullptr, reader = nullptr, deleted = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer\\Capabilities", 0,
                                             nullptr, 0, KEY_WRITE, nullptr, &writer, nullptr));
    // KEY_WRITE is enough to set a value.
    EXPECT_EQ(ERROR_SUCCESS, set_text(writer, nullptr, "QvMediaPlayer - video player"));
    LSTATUS status;
    query_text(writer, nullptr, &status);
    EXPECT_EQ(ERROR_ACCESS_DENIED, status); // KEY_WRITE does not read
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer\\Capabilities", 0,
                                           KEY_READ, &reader));
    // A handle opened for reading refuses both setting and deleting values.
    EXPECT_EQ(ERROR_ACCESS_DENIED, set_text(reader, nullptr, "changed"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(reader, nullptr));
    // 29 bytes: the 28 characters and the NUL, unchanged by the refused calls.
    EXPECT_EQ(std::string("QvMediaPlayer - video player", 29), query_text(reader, nullptr));
    // Deleting a key: not while it has subkeys; handles on it are dead afterwards.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer"));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer\\Capabilities", 0,
                                           KEY_ALL_ACCESS, &deleted));
    // The lower-case path finds the key, and the handle still open on it does not stop the delete.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\qvmediaplayer\\capabilities"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer\\Capabilities"));
    // Handles on the deleted key give ERROR_KEY_DELETED, for writing here and, through reader, for
    // reading.
    EXPECT_EQ(ERROR_KEY_DELETED, set_text(deleted, nullptr, "x"));
    query_text(reader, nullptr, &status);
    EXPECT_EQ(ERROR_KEY_DELETED, status);
    RegCloseKey(writer);
    RegCloseKey(reader);
    RegCloseKey(deleted);
}

TEST_F(Registry, ReadOnlyHiveRefusesWrites)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\RegisteredApplications", 0,
                                             nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, set_text(key, "QvMediaPlayer", "Software\\QvMediaPlayer\\Capabilities"));
    RegCloseKey(key);
    // Keeps the file's text from before the rights are taken away, to compare after each case.
    std::string before = read_all(hive_file("HKEY_LOCAL_MACHINE.reg"));

    struct Case {
        const char* what;
        const char* path; // made read-only
        mode_t mode;
    } cases[] = {
        {"file without write permission", "HKEY_LOCAL_MACHINE.reg", 0444},
        {"folder without write permission", "", 0555},
    };
    for (const Case& c : cases) {
        // An empty path makes the store folder itself the target.
        std::string target = folder + (c.path[0] ? "/" : "") + c.path;
        ASSERT_EQ(0, chmod(target.c_str(), c.mode));
        // Writing rights are refused at once, and nothing is made.
        EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer", 0,
                                                       nullptr, 0, KEY_WRITE, nullptr, &key, nullptr))
            << c.what;
        // key still held the value of the handle closed above, so null here shows that a refused
        // create clears the result.
        EXPECT_EQ(nullptr, key);
        // The key exists, yet asking for write rights on it is refused.
        EXPECT_EQ(ERROR_ACCESS_DENIED,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\RegisteredApplications", 0, nullptr, 0,
                                  KEY_READ | KEY_WRITE, nullptr, &key, nullptr));
        // Writing straight on the root handle is refused too.
        EXPECT_EQ(ERROR_ACCESS_DENIED, set_text(HKEY_LOCAL_MACHINE, "direct", "x"));
        // A key that does not exist cannot be made even for reading.
        EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0,
                                                       KEY_READ, nullptr, &key, nullptr));
        // Reading still works.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\RegisteredApplications", 0, KEY_READ, &key));
        EXPECT_EQ(std::string("Software\\QvMediaPlayer\\Capabilities", 36), query_text(key, "QvMediaPlayer"));
        RegCloseKey(key);
        // The file goes back to 0644, or the folder to 0755, before the next case.
        ASSERT_EQ(0, chmod(target.c_str(), c.path[0] ? 0644 : 0755));
        // The file is byte for byte as before: the refused calls wrote nothing.
        EXPECT_EQ(before, read_all(hive_file("HKEY_LOCAL_MACHINE.reg"))) << c.what;
    }
    // The other hives are not affected by the machine hive's rights.
    ASSERT_EQ(0, chmod(hive_file("HKEY_LOCAL_MACHINE.reg").c_str(), 0444));
    // The machine hive's file stays at 0444 here, while the user hive is still written.
    EXPECT_EQ(ERROR_SUCCESS, set_text(HKEY_CURRENT_USER, "fine", "yes"));
}

TEST_F(Registry, WritesAreAtomicAndAFailedWriteChangesNothing)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QvMediaPlayer", 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr));
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(ERROR_SUCCESS, set_text(key, ("v" + std::to_string(i)).c_str(), "data"));
    // While the handle is open the changes wait in memory; a flush saves them.
    EXPECT_FALSE(qv_file_exists(hive_file("HKEY_CURRENT_USER.reg")));
    // The flush writes the user hive's file while the handle stays open.
    ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(key));
    // No temporary file is left behind.
    EXPECT_EQ((std::vector<std::string>{"HKEY_CURRENT_USER.reg", "registry.lock"}), folder_entries(folder));
    // A temporary file left by a crash mid-write is ignored.
    write_all(hive_file("HKEY_CURRENT_USER.reg.tmp.abcdef"), "qvmediaplayer-registry 1\nkey Soft");
    // The stray file is not read: v19 still holds its 5 bytes.
    EXPECT_EQ(std::string("data", 5), query_text(key, "v19"));
    // The hive's file is replaced whole: a handle on the old file still reads the old text.
    int old_fd = open(hive_file("HKEY_CURRENT_USER.reg").c_str(), O_RDONLY);
    ASSERT_GE(old_fd, 0);
    std::string old_text = read_all(hive_file("HKEY_CURRENT_USER.reg"));
    ASSERT_EQ(ERROR_SUCCESS, set_text(key, "v0", "changed"));
    ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(key));
    EXPECT_NE(old_text, read_all(hive_file("HKEY_CURRENT_USER.reg")));
    std::string through_old(old_text.size() + 16, '\0');
    // The old descriptor still reads the old length and bytes, so the save put a new file at the
    // path instead of rewriting the old one. The buffer is 16 bytes longer so that a longer file
    // would show as a wrong count.
    EXPECT_EQ((ssize_t)old_text.size(), pread(old_fd, through_old.data(), through_old.size(), 0));
    through_old.resize(old_text.size());
    EXPECT_EQ(old_text, through_old);
    close(old_fd);
    // Root ignores mode bits, so the read-only folder would not refuse the save.
    if (!running_as_root()) {
        // A write that cannot be done (the folder became read-only after the key was opened)
        // reports the refusal, and the value keeps its stored data.
        ASSERT_EQ(0, chmod(folder.c_str(), 0555));
        // The refusal shows on the set itself, although the handle is still open.
        EXPECT_EQ(ERROR_ACCESS_DENIED, set_text(key, "v1", "lost"));
        ASSERT_EQ(0, chmod(folder.c_str(), 0755));
        EXPECT_EQ(std::string("data", 5), query_text(key, "v1"));
    }
    RegCloseKey(key);
}

TEST_F(Registry, DamagedFilesReadAsEmptyAndAreKeptAside)
{
    // A good file to damage.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, ".mkv", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                             nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, set_text(key, nullptr, "QvMediaPlayer.mkv"));
    ASSERT_EQ(ERROR_SUCCESS, set_text(key, "QvMediaPlayer.backup", "Other.mkv"));
    RegCloseKey(key);
    const std::string good = read_all(hive_file("HKEY_CLASSES_ROOT.reg"));
    std::string flipped = good;
    size_t other = flipped.find("4f74686572"); // "Other" in the value's hex
    ASSERT_NE(std::string::npos, other);
    // Changes one digit of that run, so one byte of stored data differs while the file keeps its
    // length.
    flipped[other] = '5';
    struct Case {
        const char* what;
        std::string text;
        int directory; // a folder where the file should be: it cannot be read
    } cases[] = {
        {"garbage",
         "\x7f"
         "ELF\x01\x02 not a registry at all\n",
         0},
        {"cut short", good.substr(0, good.size() / 2), 0},
        {"cut before the end line", good.substr(0, good.rfind("end ")), 0},
        {"empty", "", 0},
        {"one byte changed", flipped, 0},
    };
    for (const Case& c : cases) {
        std::string file = hive_file("HKEY_CLASSES_ROOT.reg");
        // Removes the previous case's fresh file first.
        unlink(file.c_str());
        if (c.directory)
            ASSERT_EQ(0, mkdir(file.c_str(), 0755));
        else
            write_all(file, c.text);
        // Both opens below write to the captured stderr. One line in all means the damage is
        // reported once, not on each read.
        testing::internal::CaptureStderr();
        // A damaged hive reads as if it held no keys.
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CLASSES_ROOT, ".mkv", 0, KEY_READ, &key))
            << c.what;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CLASSES_ROOT, ".mkv", 0, KEY_READ, &key))
            << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        // One clear line, once.
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << c.what << ": " << err;
        EXPECT_NE(std::string::npos, err.find("HKEY_CLASSES_ROOT.reg")) << err;
        // The next write keeps the damaged file aside first.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, ".mp4", 0, nullptr, 0, KEY_WRITE, nullptr,
                                                 &key, nullptr))
            << c.what;
        RegCloseKey(key);
        if (c.directory) {
            struct stat st;
            EXPECT_EQ(0, stat((file + ".damaged").c_str(), &st));
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            rmdir((file + ".damaged").c_str());
        } else {
            // The kept-aside copy holds the damaged bytes unchanged. It is removed so that the
            // next case's copy is again ".damaged" and not ".damaged.1".
            EXPECT_EQ(c.text, read_all(file + ".damaged")) << c.what;
            unlink((file + ".damaged").c_str());
        }
        std::string fresh = read_all(file);
        // The new file holds only the key just made; nothing of the damaged file's ".mkv" key is
        // carried over.
        EXPECT_NE(std::string::npos, fresh.find("key .mp4")) << c.what;
        EXPECT_EQ(std::string::npos, fresh.find(".mkv")) << c.what;
    }
    // Damaged copies already kept aside are not overwritten.
    write_all(hive_file("HKEY_CLASSES_ROOT.reg"), "bad one");
    write_all(hive_file("HKEY_CLASSES_ROOT.reg.damaged"), "older");
    testing::internal::CaptureStderr();
    // The write keeps "bad one" aside under the next free name, ".damaged.1".
    EXPECT_EQ(ERROR_SUCCESS, set_text(HKEY_CLASSES_ROOT, "x", "y"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ("older", read_all(hive_file("HKEY_CLASSES_ROOT.reg.damaged")));
    EXPECT_EQ("bad one", read_all(hive_file("HKEY_CLASSES_ROOT.reg.damaged.1")));
}

TEST_F(Registry, UnreadableFileWithoutPermission)
{
    if (running_as_root())
        GTEST_SKIP() << "root reads any file";
    write_all(hive_file("HKEY_CURRENT_USER.reg"), "whatever");
    // With mode 0200 the owner may write the file but not read it.
    ASSERT_EQ(0, chmod(hive_file("HKEY_CURRENT_USER.reg").c_str(), 0200));
    testing::internal::CaptureStderr();
    HKEY key;
    // A file that cannot be read is not damage: reading and writing fail, and it stays.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_ACCESS_DENIED, set_text(HKEY_CURRENT_USER, "x", "y"));
    // The refusal is still reported on stderr, naming the file.
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("HKEY_CURRENT_USER.reg"));
    ASSERT_EQ(0, chmod(hive_file("HKEY_CURRENT_USER.reg").c_str(), 0600));
    // The file keeps its text and is not kept aside.
    EXPECT_EQ("whatever", read_all(hive_file("HKEY_CURRENT_USER.reg")));
    EXPECT_FALSE(qv_file_exists(hive_file("HKEY_CURRENT_USER.reg.damaged")));
}

// ---- Faults on the store ----

namespace
{

// Counts the entries of /proc/self/fd. The descriptor that opendir holds while listing is one of
// them, hence the 1 taken off.
int open_descriptors(void)
{
    return (int)folder_entries("/proc/self/fd").size() - 1; // less the listing's own
}

// Collects names that a save or a damage check could leave behind: temporary files and kept-aside
// copies.
std::vector<std::string> leftovers_in(const std::string& dir)
{
    std::vector<std::string> out;
    for (const std::string& name : folder_entries(dir))
        if (name.find(".tmp.") != std::string::npos || name.find(".damaged") != std::string::npos)
            out.push_back(name);
    return out;
}

// A tmpfs of its own for the test process: as root, in a mount namespace of its own, so that
// nothing mounted here outlives the process. 0 where mounting is not permitted.
int private_mounts_available(void)
{
    // The answer is computed once and kept, so unshare runs at most once per process. The tmpfs
    // mounts of FaultsOnTheStore rely on the private namespace it sets up.
    static int available = -1;
    if (available < 0) {
        available = running_as_root() && unshare(CLONE_NEWNS) == 0 &&
                    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    return available;
}

// Uses up the process's descriptors (the soft limit lowered first, so that it is quick).
struct DescriptorsUsedUp {
    struct rlimit old_limit = {};
    std::vector<int> fds;
    void take(void)
    {
        getrlimit(RLIMIT_NOFILE, &old_limit);
        struct rlimit low = old_limit;
        // The soft limit becomes the open count plus 32, so the loop below runs out after about 32
        // opens instead of at the old limit.
        low.rlim_cur = (rlim_t)open_descriptors() + 32;
        setrlimit(RLIMIT_NOFILE, &low);
        // Opens until one fails, leaving no descriptor free for the store.
        for (;;) {
            int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            fds.push_back(fd);
        }
    }
    void give_back(void)
    {
        for (int fd : fds)
            close(fd);
        fds.clear();
        // Puts back the soft limit saved by take.
        setrlimit(RLIMIT_NOFILE, &old_limit);
    }
};

// Replaces a file with a copy of itself, as another process's save does: the next call
// reads it again.
void replace_with_copy(const std::string& path)
{
    std::string text = read_all(path);
    write_all(path + ".copy", text);
    // The rename gives the path a new file with the same text.
    ASSERT_EQ(0, rename((path + ".copy").c_str(), path.c_str()));
}

} // namespace

// Each fault: what a read and a write return while it lasts, what is on disk afterwards, and
// what reads once it is gone. Only a file read whole that fails its check is damage; a file
// that cannot be read, a store that may not be written and a full disk change nothing.
TEST_F(Registry, FaultsOnTheStore)
{
    enum After {
        UNCHANGED,           // the hive file holds what it held
        KEPT_ASIDE_REPLACED, // the damaged file is kept aside, a new one holds the write
        CREATED,             // a new file holds the write
    };
    // Each case has make and lift to start and end its fault, the two results expected while it
    // lasts, and the state of the file afterwards. needs_mount and needs_non_root mark cases this
    // process may be unable to set up.
    struct Case {
        const char* what;
        int needs_mount;
        int needs_non_root;
        std::function<void(const std::string& folder, const std::string& file)> make;
        std::function<void(const std::string& folder, const std::string& file)> lift;
        LSTATUS read;  // RegOpenKeyExA of ".avi" for reading
        LSTATUS write; // ".wmv" created, its default set and the handle closed
        After after;
    };
    // Shared by the two descriptor cases; its fds list is non-empty only between take and
    // give_back.
    DescriptorsUsedUp descriptors;
    std::string filler;
    // Writes 4 KB blocks until one fails, then single bytes until none fits, so the 64 KB file
    // system has no byte left. filler is kept so that lift can remove the file.
    auto fill_up = [&filler](const std::string& folder, const std::string&) {
        filler = folder + "/filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        std::string byte = "f";
        while (write(fd, byte.data(), 1) > 0) {
        }
        close(fd);
    };
    auto no_fault = [](const std::string&, const std::string&) {};
    const Case cases[] = {
        {"descriptors used up (EMFILE), the file replaced by another process", 0, 0,
         [&descriptors](const std::string&, const std::string& file) {
             // The file is replaced before the descriptors run out, so the store has to open it
             // again and cannot; reading fails too. In the next case the hive was read before, and
             // the read still succeeds.
             replace_with_copy(file);
             descriptors.take();
         },
         [&descriptors](const std::string&, const std::string&) { descriptors.give_back(); },
         ERROR_TOO_MANY_OPEN_FILES, ERROR_TOO_MANY_OPEN_FILES, UNCHANGED},
        {"descriptors used up, the hive read before", 0, 0,
         [&descriptors](const std::string&, const std::string&) { descriptors.take(); },
         [&descriptors](const std::string&, const std::string&) { descriptors.give_back(); }, ERROR_SUCCESS,
         ERROR_TOO_MANY_OPEN_FILES, UNCHANGED},
        {"a folder in place of the file (EISDIR)", 0, 0,
         [](const std::string&, const std::string& file) {
             // The hive file is moved aside and a folder takes its name. lift puts it back, so the
             // file is unchanged afterwards.
             rename(file.c_str(), (file + ".saved").c_str());
             mkdir(file.c_str(), 0755);
         },
         [](const std::string&, const std::string& file) {
             rmdir(file.c_str());
             rename((file + ".saved").c_str(), file.c_str());
         },
         ERROR_REGISTRY_IO_FAILED, ERROR_REGISTRY_IO_FAILED, UNCHANGED},
        {"no read permission (EACCES)", 0, 1,
         [](const std::string&, const std::string& file) { chmod(file.c_str(), 0200); },
         [](const std::string&, const std::string& file) { chmod(file.c_str(), 0600); }, ERROR_ACCESS_DENIED,
         ERROR_ACCESS_DENIED, UNCHANGED},
        {"read-only folder", 0, 0,
         [](const std::string& folder, const std::string&) { chmod(folder.c_str(), 0555); },
         [](const std::string& folder, const std::string&) { chmod(folder.c_str(), 0755); }, ERROR_SUCCESS,
         ERROR_ACCESS_DENIED, UNCHANGED},
        {"read-only file system (EROFS)", 1, 0,
         [](const std::string& folder, const std::string&) {
             // Remounts the store's tmpfs read-only, giving the size option again with each
             // remount.
             ASSERT_EQ(0, mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k"));
         },
         [](const std::string& folder, const std::string&) {
             ASSERT_EQ(0, mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT, "size=64k"));
         },
         ERROR_SUCCESS, ERROR_ACCESS_DENIED, UNCHANGED},
        {"full file system of 64 KB (ENOSPC)", 1, 0, fill_up,
         [&filler](const std::string&, const std::string&) { unlink(filler.c_str()); }, ERROR_SUCCESS,
         ERROR_DISK_FULL, UNCHANGED},
        {"full disk, by the fault hook (ENOSPC at write)", 0, 0,
         [](const std::string&, const std::string&) {
             // The hook makes the store's writes fail with ENOSPC; lift calls it with zeros to end
             // the fault.
             test_registry_fail(TEST_REGISTRY_WRITE, ENOSPC, 1000);
         },
         [](const std::string&, const std::string&) { test_registry_fail(TEST_REGISTRY_WRITE, 0, 0); },
         ERROR_SUCCESS, ERROR_DISK_FULL, UNCHANGED},
        {"I/O error at fsync, by the fault hook (EIO)", 0, 0,
         [](const std::string&, const std::string&) { test_registry_fail(TEST_REGISTRY_FSYNC, EIO, 1000); },
         [](const std::string&, const std::string&) { test_registry_fail(TEST_REGISTRY_FSYNC, 0, 0); },
         ERROR_SUCCESS, ERROR_REGISTRY_IO_FAILED, UNCHANGED},
        {"rename refused, by the fault hook (EACCES)", 0, 0,
         [](const std::string&, const std::string&) {
             // With the rename refused, the hive file must stay as it was and no temporary file
             // may remain.
             test_registry_fail(TEST_REGISTRY_RENAME, EACCES, 1000);
         },
         [](const std::string&, const std::string&) { test_registry_fail(TEST_REGISTRY_RENAME, 0, 0); },
         ERROR_SUCCESS, ERROR_ACCESS_DENIED, UNCHANGED},
        {"damaged file", 0, 0,
         [](const std::string&, const std::string& file) {
             // A file cut off partway: reading it finds no keys, and the write keeps it aside and
             // makes a new file.
             write_all(file, "qvmediaplayer-registry 1\nkey .av");
         },
         no_fault, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, KEPT_ASIDE_REPLACED},
        {"missing file", 0, 0, [](const std::string&, const std::string& file) { unlink(file.c_str()); },
         no_fault, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS, CREATED},
    };
    // Numbers the store folders of the cases that run.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_non_root && running_as_root()) {
            printf("  (skipped: %s; root reads any file)\n", c.what);
            continue;
        }
        if (c.needs_mount && !private_mounts_available()) {
            printf("  (skipped: %s; no file system of its own can be mounted here)\n", c.what);
            continue;
        }
        const std::string store = dir + "/case" + std::to_string(index++);
        ASSERT_EQ(0, mkdir(store.c_str(), 0755));
        if (c.needs_mount) {
            // Mounts a 64 KB tmpfs over the case's folder, for the cases that need a file system
            // of their own.
            ASSERT_EQ(0, mount("tmpfs", store.c_str(), "tmpfs", 0, "size=64k"));
        }
        // Each case gets an empty store of its own.
        setenv("QV_REGISTRY_DIR", store.c_str(), 1);
        const std::string file = store + "/HKEY_CLASSES_ROOT.reg";
        HKEY key = nullptr;
        // Two keys are written and saved, so the hive file exists and before holds them.
        for (const char* extension : {".avi", ".mkv"}) {
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, extension, 0, nullptr, 0, KEY_WRITE,
                                                     nullptr, &key, nullptr));
            ASSERT_EQ(ERROR_SUCCESS,
                      set_text(key, nullptr, (std::string("QvMediaPlayer") + extension).c_str()));
            ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        }
        const std::string before = read_all(file);
        // Captured so that the store's messages during the fault stay out of the test output.
        testing::internal::CaptureStderr();
        c.make(store, file);

        // While descriptors are used up the count is not taken; -1 on both sides then lets the
        // comparison below pass.
        const int descriptors_before = descriptors.fds.empty() ? open_descriptors() : -1;
        LSTATUS read = RegOpenKeyExA(HKEY_CLASSES_ROOT, ".avi", 0, KEY_READ, &key);
        if (read == ERROR_SUCCESS)
            RegCloseKey(key);
        // The write result is the first failure among the create, the set and the close.
        LSTATUS write =
            RegCreateKeyExA(HKEY_CLASSES_ROOT, ".wmv", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        if (write == ERROR_SUCCESS) {
            LSTATUS set = set_text(key, nullptr, "QvMediaPlayer.wmv");
            LSTATUS closed = RegCloseKey(key); // the batch's save
            write = set != ERROR_SUCCESS ? set : closed;
        }
        const int descriptors_after = descriptors.fds.empty() ? open_descriptors() : -1;
        // The fault is lifted before the checks, so the file and the store read normally.
        c.lift(store, file);
        testing::internal::GetCapturedStderr();

        EXPECT_EQ(c.read, read);
        EXPECT_EQ(c.write, write);
        EXPECT_EQ(descriptors_before, descriptors_after) << "a descriptor was left open";
        switch (c.after) {
        case UNCHANGED:
            EXPECT_EQ(before, read_all(file));
            // No temporary or kept-aside file is left behind.
            EXPECT_EQ(std::vector<std::string>{}, leftovers_in(store));
            break;
        case KEPT_ASIDE_REPLACED:
            EXPECT_EQ("qvmediaplayer-registry 1\nkey .av", read_all(file + ".damaged"));
            // The new file holds the new key and none of the damaged file's keys.
            EXPECT_NE(std::string::npos, read_all(file).find("key .wmv"));
            EXPECT_EQ(std::string::npos, read_all(file).find("key .avi"));
            break;
        case CREATED:
            EXPECT_NE(std::string::npos, read_all(file).find("key .wmv"));
            EXPECT_EQ(std::vector<std::string>{}, leftovers_in(store));
            break;
        }
        // Once the fault is gone, the store reads as the disk holds it.
        const bool old_keys = c.after == UNCHANGED;
        const bool new_key = c.write == ERROR_SUCCESS;
        for (const char* extension : {".avi", ".mkv"}) {
            EXPECT_EQ(old_keys ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND,
                      RegOpenKeyExA(HKEY_CLASSES_ROOT, extension, 0, KEY_READ, &key))
                << extension;
            if (old_keys) {
                // Compared with the NUL that set_text stored.
                EXPECT_EQ(std::string("QvMediaPlayer") + extension + std::string(1, '\0'),
                          query_text(key, nullptr));
                RegCloseKey(key);
            }
        }
        // A write that failed must not show up once the fault is lifted.
        EXPECT_EQ(new_key ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND,
                  RegOpenKeyExA(HKEY_CLASSES_ROOT, ".wmv", 0, KEY_READ, &key));
        if (new_key)
            RegCloseKey(key);
        // MNT_DETACH detaches the tmpfs even if something is still open on it, so the folder can
        // be removed.
        if (c.needs_mount)
            umount2(store.c_str(), MNT_DETACH);
    }
    // Points QV_REGISTRY_DIR back at the fixture's folder.
    setenv("QV_REGISTRY_DIR", folder.c_str(), 1);
}

// Everything written while a handle is open is saved once, when the last handle closes (or by
// a flush); a process that dies before leaves the old file.
TEST_F(Registry, ChangesWhileHandlesAreOpenAreSavedOnce)
{
    // One write on each root makes both hive files exist, and their text is kept for comparison.
    ASSERT_EQ(ERROR_SUCCESS, set_text(HKEY_CLASSES_ROOT, "first", "1"));
    ASSERT_EQ(ERROR_SUCCESS, set_text(HKEY_LOCAL_MACHINE, "first", "1"));
    const std::string classes = read_all(hive_file("HKEY_CLASSES_ROOT.reg"));
    const std::string machine = read_all(hive_file("HKEY_LOCAL_MACHINE.reg"));
    // A process that dies in the middle of its batch: nothing of it reaches the files.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY outer = nullptr, key = nullptr;
        // The outer handle on the root itself is opened first and never closed. The inner key is
        // closed, and a value is set on the machine hive, all inside the batch. Any failing step
        // exits with 2.
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, "", 0, nullptr, 0, KEY_WRITE, nullptr, &outer, nullptr) ||
            RegCreateKeyExA(HKEY_CLASSES_ROOT, ".avi", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ||
            set_text(key, nullptr, "QvMediaPlayer.avi") || RegCloseKey(key) ||
            set_text(HKEY_LOCAL_MACHINE, "second", "2"))
            _exit(2);
        // _exit runs no exit handlers or destructors.
        _exit(0); // killed before the outer handle was closed
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0 means every step of the child succeeded, so the unchanged files below show
    // writes that were accepted but never saved.
    ASSERT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(classes, read_all(hive_file("HKEY_CLASSES_ROOT.reg")));
    // The machine hive had no handle of its own open, yet its value was held back too.
    EXPECT_EQ(machine, read_all(hive_file("HKEY_LOCAL_MACHINE.reg")));

    // The same here: 200 values in two hives, and one save of each.
    test_registry_save_counts(nullptr, nullptr, 1);
    HKEY outer = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CLASSES_ROOT, "", 0, nullptr, 0, KEY_WRITE, nullptr, &outer, nullptr));
    // Each round sets one value under a new four-level key and one on the machine root, 200 values
    // in all.
    for (int i = 0; i < 100; i++) {
        HKEY key = nullptr;
        std::string path = "QvMediaPlayer.e" + std::to_string(i) + "\\shell\\open\\command";
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                                 nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, set_text(key, nullptr, "\"/usr/bin/qvplayer\" \"%1\""));
        ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        ASSERT_EQ(ERROR_SUCCESS, set_text(HKEY_LOCAL_MACHINE, ("v" + std::to_string(i)).c_str(), "x"));
    }
    int saves = -1, fsyncs = -1;
    test_registry_save_counts(&saves, &fsyncs, 0);
    // Nothing is saved while the outer handle is open.
    EXPECT_EQ(0, saves);
    EXPECT_EQ(classes, read_all(hive_file("HKEY_CLASSES_ROOT.reg")));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(outer));
    test_registry_save_counts(&saves, &fsyncs, 1);
    // One save per hive once the outer handle closes.
    EXPECT_EQ(2, saves);
    EXPECT_EQ(4, fsyncs); // each file and its folder
    EXPECT_NE(std::string::npos,
              read_all(hive_file("HKEY_CLASSES_ROOT.reg")).find("QvMediaPlayer.e99\\shell"));
    // The last round's values are in both files.
    EXPECT_NE(std::string::npos, read_all(hive_file("HKEY_LOCAL_MACHINE.reg")).find(":v99 "));
    // A flush saves what is pending while the handle stays open.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CLASSES_ROOT, "", 0, nullptr, 0, KEY_WRITE, nullptr, &outer, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, set_text(outer, "flushed", "yes"));
    EXPECT_EQ(ERROR_SUCCESS, RegFlushKey(outer));
    // The flushed value is in the file while the handle stays open.
    EXPECT_NE(std::string::npos, read_all(hive_file("HKEY_CLASSES_ROOT.reg")).find(":flushed "));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(outer));
    test_registry_save_counts(&saves, nullptr, 1);
    // Only the flush saved; closing with nothing new pending added no save.
    EXPECT_EQ(1, saves);
    // outer was closed just above.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegFlushKey(outer));
}

// A save cut short by a kill leaves its temporary file; the next save of that hive removes it.
TEST_F(Registry, TheNextSaveRemovesTheTemporaryFilesOfASaveCutShort)
{
    ASSERT_EQ(ERROR_SUCCESS, set_text(HKEY_CLASSES_ROOT, "a", "1"));
    ASSERT_EQ(ERROR_SUCCESS, set_text(HKEY_LOCAL_MACHINE, "a", "1"));
    // Four leftovers: two of the class hive with six-character suffixes, one of them empty; one of
    // the machine hive; and one of the class hive whose suffix does not have that form.
    write_all(hive_file("HKEY_CLASSES_ROOT.reg.tmp.Ab12Cd"), "qvmediaplayer-registry 1\nkey So");
    write_all(hive_file("HKEY_CLASSES_ROOT.reg.tmp.zzzzzz"), "");
    write_all(hive_file("HKEY_LOCAL_MACHINE.reg.tmp.Qq34Rr"), "another hive's");
    write_all(hive_file("HKEY_CLASSES_ROOT.reg.tmp.not-one-of-ours"), "kept");
    ASSERT_EQ(ERROR_SUCCESS, set_text(HKEY_CLASSES_ROOT, "b", "2"));
    // The class hive's save removed its own two temporary files and left both the other hive's
    // file and the odd-suffixed one.
    EXPECT_EQ((std::vector<std::string>{"HKEY_CLASSES_ROOT.reg", "HKEY_CLASSES_ROOT.reg.tmp.not-one-of-ours",
                                        "HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.tmp.Qq34Rr",
                                        "registry.lock"}),
              folder_entries(folder));
    ASSERT_EQ(ERROR_SUCCESS, set_text(HKEY_LOCAL_MACHINE, "b", "2"));
    // The machine hive's save removes its own leftover in turn.
    EXPECT_FALSE(qv_file_exists(hive_file("HKEY_LOCAL_MACHINE.reg.tmp.Qq34Rr")));
}

// Two processes that read, change and write the same value many times each: with the store
// locked between processes from the opening of a handle with write rights to the save, no
// increment is lost.
TEST_F(Registry, TwoProcessesNeverLoseEachOthersWrites)
{
    const int ROUNDS = 100;
    ASSERT_EQ(ERROR_SUCCESS, set_text(HKEY_CURRENT_USER, "count", "0"));
    int go[2];
    // Both children wait on this pipe for one byte each, so they start together.
    ASSERT_EQ(0, pipe(go));
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char byte;
            if (read(go[0], &byte, 1) != 1)
                _exit(3);
            // The distinct exit codes 3, 5, 6 and 7 tell which step failed.
            for (int i = 0; i < ROUNDS; i++) {
                HKEY key = nullptr;
                // A null subkey opens the user root itself. Opening it with write rights takes the
                // store's lock until the close saves, so the read and the increment below cannot
                // interleave with the other child.
                if (RegCreateKeyExA(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                    &key, nullptr) != ERROR_SUCCESS)
                    _exit(5);
                LSTATUS status;
                std::string count = query_text(key, "count", &status);
                if (status != ERROR_SUCCESS)
                    _exit(6);
                // atoi stops at the stored NUL.
                std::string next = std::to_string(atoi(count.c_str()) + 1);
                if (set_text(key, "count", next.c_str()) != ERROR_SUCCESS ||
                    RegCloseKey(key) != ERROR_SUCCESS)
                    _exit(7);
            }
            _exit(0);
        }
    }
    ASSERT_EQ(2, write(go[1], "gg", 2));
    // The parent closes both ends once the two bytes are written.
    close(go[0]);
    close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &key));
    // 200 increments, followed by the stored NUL.
    EXPECT_EQ(std::to_string(2 * ROUNDS) + std::string(1, '\0'), query_text(key, "count"));
}

// The drive calls over fake drives and over a mount table of our own making.
#include "platform/shell/files.h"
#include "platform/test_hooks.h"

#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace
{

// The player's search for a Blu-ray disc, written against the calls as it uses them: the first
// optical drive, in letter order, whose volume answers with file-system flags and which has a
// BDMV folder.
int find_disc_drive(char* buffer, int size)
{
    // The buffer starts as "A:\BDMV" and needs room for at least 8 bytes. buffer[0] steps through
    // the letters, and buffer[2] switches between 0, giving the root "X:", and '\\', giving
    // "X:\BDMV".
    snprintf(buffer, (size_t)size, "A:\\BDMV");
    DWORD drives = GetLogicalDrives();
    // Bit i of the mask stands for drive letter 'A' + i.
    for (int i = 0; i < 26; i++, buffer[0]++) {
        if (!(drives & (1u << i)))
            continue;
        buffer[2] = 0;
        DWORD flags = 0;
        // A candidate must be an optical drive whose volume query succeeds and reports non-zero
        // flags.
        if (GetDriveTypeA(buffer) != DRIVE_CDROM ||
            !GetVolumeInformationA(buffer, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) || !flags) {
            // The backslash is put back before skipping so that the next letter's path is whole
            // again.
            buffer[2] = '\\';
            continue;
        }
        buffer[2] = '\\';
        char local[1024];
        struct stat st;
        // The drive path is mapped to its local folder, which has to exist as a directory.
        if (drive_path_to_local(buffer, local, sizeof local) && stat(local, &st) == 0 &&
            S_ISDIR(st.st_mode)) {
            // On success the buffer is cut to the root, for example "H:".
            buffer[2] = 0;
            return 1;
        }
    }
    return 0;
}

// Each test gets a fresh temporary folder. TearDown resets both hooks, the fake drives and the
// mount table, so later tests see the process's own table again.
class Drives : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = qv_make_temp_dir("drives");
    }
    void TearDown() override
    {
        test_shell_set_drives(nullptr, -1);
        test_shell_set_mount_table(nullptr);
        qv_remove_tree(dir);
    }
    std::string dir;
};

} // namespace

TEST_F(Drives, FakeDrivesAndTheDiscSearch)
{
    std::string data_disc = dir + "/data", bluray = dir + "/bluray";
    ASSERT_EQ(0, mkdir(data_disc.c_str(), 0755));
    ASSERT_EQ(0, mkdir(bluray.c_str(), 0755));
    ASSERT_EQ(0, mkdir((bluray + "/BDMV").c_str(), 0755));
    // D's folder is never created, so its volume query fails and the search passes D by.
    std::string empty_drive = dir + "/no-medium"; // never made: the volume does not answer
    TestDrive drives[] = {
        {'C', DRIVE_FIXED, "/", "ext4"},
        {'D', DRIVE_CDROM, empty_drive.c_str(), "udf"},
        {'E', DRIVE_CDROM, data_disc.c_str(), "iso9660"},
        {'G', DRIVE_REMOVABLE, bluray.c_str(), "vfat"}, // a BDMV folder, but not an optical drive
        {'H', DRIVE_CDROM, bluray.c_str(), "udf"},
    };
    test_shell_set_drives(drives, 5);
    // The drives C, D, E, G and H set bits 2, 3, 4, 6 and 7.
    EXPECT_EQ((1u << 2) | (1u << 3) | (1u << 4) | (1u << 6) | (1u << 7), GetLogicalDrives());
    struct Case {
        const char* root;
        // Letters are matched without regard to case, and a trailing '\\' or '/' is accepted.
        // Anything longer than a root, or an empty string, gives DRIVE_NO_ROOT_DIR. A null root
        // means the working folder's drive, and E's own mount folder is recognized as E.
        UINT type;
    } types[] = {{"C:", DRIVE_FIXED},
                 {"d:", DRIVE_CDROM},
                 {"E:\\", DRIVE_CDROM},
                 {"H:/", DRIVE_CDROM},
                 {"G:", DRIVE_REMOVABLE},
                 {"F:", DRIVE_NO_ROOT_DIR},
                 {"Z:", DRIVE_NO_ROOT_DIR},
                 {"H:\\BDMV", DRIVE_NO_ROOT_DIR},
                 {"", DRIVE_NO_ROOT_DIR},
                 {nullptr, DRIVE_FIXED}, // the working folder's drive
                 {data_disc.c_str(), DRIVE_CDROM}};
    for (const Case& c : types)
        EXPECT_EQ(c.type, GetDriveTypeA(c.root)) << (c.root ? c.root : "null");

    DWORD flags = 0;
    EXPECT_FALSE(GetVolumeInformationA("D:", nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
    EXPECT_FALSE(GetVolumeInformationA("F:", nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
    ASSERT_TRUE(GetVolumeInformationA("E:", nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
    EXPECT_NE(0u, flags);
    char name[5], fs[16];
    DWORD serial = 0, longest = 0;
    // The volume name is the mount folder's name cut to size - 1, so "bluray" becomes "blur". The
    // file system comes back upper-cased, and the longest name allowed is 255.
    ASSERT_TRUE(GetVolumeInformationA("H:\\", name, sizeof name, &serial, &longest, &flags, fs, sizeof fs));
    EXPECT_STREQ("blur", name); // the mount folder's name, cut at size - 1
    EXPECT_STREQ("UDF", fs);
    EXPECT_EQ(255u, longest);

    char found[256];
    // The search passes over C, which is fixed, D, which has no volume, E, which has no BDMV
    // folder, and G, which is not optical, then settles on H.
    ASSERT_TRUE(find_disc_drive(found, sizeof found));
    EXPECT_STREQ("H:", found);
    char folder[1024];
    ASSERT_TRUE(drive_mount_folder('h', folder, sizeof folder));
    EXPECT_EQ(bluray, folder);
    // A 4-byte buffer cannot hold the folder, so the call fails and leaves an empty string.
    EXPECT_FALSE(drive_mount_folder('H', folder, 4)); // does not fit
    EXPECT_STREQ("", folder);
    EXPECT_FALSE(drive_mount_folder('F', folder, sizeof folder));

    char local[1024];
    // Drive paths turn into the mount folder with '/' separators, C maps onto "/", a path that is
    // already local passes through unchanged, and an unknown letter fails.
    ASSERT_TRUE(drive_path_to_local("H:\\BDMV\\index.bdmv", local, sizeof local));
    EXPECT_EQ(bluray + "/BDMV/index.bdmv", local);
    ASSERT_TRUE(drive_path_to_local("c:\\etc", local, sizeof local));
    EXPECT_STREQ("/etc", local);
    ASSERT_TRUE(drive_path_to_local("/already/local", local, sizeof local));
    EXPECT_STREQ("/already/local", local);
    EXPECT_FALSE(drive_path_to_local("F:\\BDMV", local, sizeof local));

    // Without any optical drive holding a disc, the search finds nothing.
    test_shell_set_drives(drives, 4);
    EXPECT_FALSE(find_disc_drive(found, sizeof found));
    test_shell_set_drives(nullptr, 0);
    EXPECT_EQ(0u, GetLogicalDrives());
    EXPECT_FALSE(find_disc_drive(found, sizeof found));
}

TEST_F(Drives, MountTable)
{
    std::string disc = dir + "/MY DISC"; // a blank in the folder: escaped in the table
    ASSERT_EQ(0, mkdir(disc.c_str(), 0755));
    std::string table = dir + "/mounts";
    {
        std::ofstream f(table);
        // Only optical devices get letters, from D on, in table order. The root is C; proc, the
        // loop image and the garbage line get nothing. The duplicated sr1 line counts once, and
        // its \040 stands for a blank. That makes D for sr0, E for sr1 and F for cdrom1, which
        // sets bits 2 to 5.
        f << "/dev/sda1 / ext4 rw,relatime 0 0\n"
          << "proc /proc proc rw 0 0\n"
          << "/dev/sr0 /media/user/Gone udf ro,nosuid 0 0\n"
          << "/dev/loop0 /mnt/image udf ro 0 0\n" // an image, not an optical drive
          << "garbage line\n"
          << "/dev/sr1 " << dir << "/MY\\040DISC iso9660 ro,nosuid,nodev 0 0\n"
          << "/dev/sr1 " << dir << "/MY\\040DISC iso9660 ro,nosuid,nodev 0 0\n" // the same again
          << "/dev/cdrom1 /media/cd udf rw 0 0\n";
    }
    test_shell_set_mount_table(table.c_str());
    EXPECT_EQ((1u << 2) | (1u << 3) | (1u << 4) | (1u << 5), GetLogicalDrives());
    char folder[1024];
    ASSERT_TRUE(drive_mount_folder('D', folder, sizeof folder));
    EXPECT_STREQ("/media/user/Gone", folder);
    ASSERT_TRUE(drive_mount_folder('E', folder, sizeof folder));
    EXPECT_EQ(disc, folder);
    ASSERT_TRUE(drive_mount_folder('F', folder, sizeof folder));
    EXPECT_STREQ("/media/cd", folder);
    EXPECT_EQ((UINT)DRIVE_CDROM, GetDriveTypeA("E:"));
    EXPECT_EQ((UINT)DRIVE_FIXED, GetDriveTypeA("C:\\"));
    // D's mount folder does not exist, so its volume query fails.
    EXPECT_FALSE(GetVolumeInformationA("D:", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
    DWORD flags = 0;
    char name[64], fs[16];
    // The name is the unescaped folder name, the file system is upper-cased, and the "ro" option
    // sets FILE_READ_ONLY_VOLUME.
    ASSERT_TRUE(GetVolumeInformationA("E:", name, sizeof name, nullptr, nullptr, &flags, fs, sizeof fs));
    EXPECT_STREQ("MY DISC", name);
    EXPECT_STREQ("ISO9660", fs);
    EXPECT_TRUE(flags & FILE_READ_ONLY_VOLUME);

    // A table that cannot be read leaves only the root.
    test_shell_set_mount_table((dir + "/missing").c_str());
    EXPECT_EQ(1u << 2, GetLogicalDrives());
}

// This test reads the real process table: C is always present and fixed, and any other letter
// present must be an optical drive.
TEST_F(Drives, TheProcessMountTable)
{
    DWORD drives = GetLogicalDrives();
    EXPECT_TRUE(drives & (1u << 2));
    EXPECT_EQ((UINT)DRIVE_FIXED, GetDriveTypeA("C:"));
    EXPECT_TRUE(GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
    // Every other letter is an optical drive.
    for (char c = 'D'; c <= 'Z'; c++) {
        char root[3] = {c, ':', 0};
        if (drives & (1u << (c - 'A'))) {
            EXPECT_EQ((UINT)DRIVE_CDROM, GetDriveTypeA(root));
        }
    }
}

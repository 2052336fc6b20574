// Drive letters over the mount table: "/" is C, and each mounted optical disc gets a letter from
// D on, so that a search over letters finds the disc, and the letter leads back to the folder
// the disc's files are in.
#include "platform/shell/files.h"

#include "platform/test_hooks.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/statvfs.h>
#include <vector>

namespace
{

// One lettered drive: its DRIVE_* type, the folder its files are in, the mount type from the table
// (empty for C), and read_only when the mount options hold "ro".
struct Drive {
    char letter;
    UINT type;
    std::string folder;
    std::string file_system;
    int read_only;
};

// Test overrides shared by all threads under lock: while fake is set, drive_table answers
// fake_drives; otherwise mount_table names the table file to read.
struct DriveSettings {
    std::mutex lock;
    int fake = 0;
    std::vector<Drive> fake_drives;
    std::string mount_table; // "" for the process's own
};

DriveSettings& settings()
{
    static DriveSettings s;
    return s;
}

// The mount table escapes blanks, tabs, newlines and backslashes as octal (\040).
std::string unescape_octal(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); i++) {
        // Only a backslash followed by three digits is decoded, and i + 3 < size makes sure all
        // three exist: "\040" gives (0<<6)|(4<<3)|0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() && isdigit((unsigned char)field[i + 1]) &&
            isdigit((unsigned char)field[i + 2]) && isdigit((unsigned char)field[i + 3])) {
            out += (char)(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

int has_prefix_number(const char* name, const char* prefix)
{
    // 1 when name is prefix followed by nothing but digits, none included: "sr" itself passes, so
    // callers that need a digit check for it.
    size_t n = strlen(prefix);
    if (strncmp(name, prefix, n) != 0)
        return 0;
    for (const char* p = name + n; *p; p++)
        if (!isdigit((unsigned char)*p))
            return 0;
    return 1;
}

// Optical drives by their device names: /dev/sr0, /dev/scd0, /dev/cdrom, /dev/dvd1, and links
// to them (/dev/disk/by-label/... resolves to /dev/sr0).
int device_is_optical(const std::string& device)
{
    if (device.compare(0, 5, "/dev/") != 0)
        return 0;
    std::string resolved = device;
    char real[PATH_MAX];
    // When realpath fails, resolved stays the device name and both passes test the same text.
    if (realpath(device.c_str(), real))
        resolved = real;
    for (const std::string& d : {device, resolved}) {
        if (d.compare(0, 5, "/dev/") != 0)
            continue;
        const char* name = d.c_str() + 5;
        // sr and scd need at least one digit ("sr0" yes, "sr" no); cdrom and dvd may stand alone
        // ("cdrom", "dvd1").
        if ((has_prefix_number(name, "sr") && name[2]) || (has_prefix_number(name, "scd") && name[3]) ||
            has_prefix_number(name, "cdrom") || has_prefix_number(name, "dvd"))
            return 1;
    }
    return 0;
}

std::vector<Drive> mount_table_drives(const std::string& table)
{
    std::vector<Drive> drives;
    // C comes first, so the root keeps its letter even when no table can be read; an unreadable
    // table yields C alone.
    drives.push_back(Drive{'C', DRIVE_FIXED, "/", "", 0});
    std::ifstream f(table.empty() ? "/proc/self/mounts" : table.c_str());
    // Only the process's own table falls back to /etc/mtab; a table file set by a test that cannot
    // be opened is not replaced.
    if (!f && table.empty())
        f.open("/etc/mtab");
    std::string line;
    char next = 'D';
    // Letters stop after Z: D to Z is 23 discs, and later optical lines are ignored.
    while (std::getline(f, line) && next <= 'Z') {
        char device[4096], folder[4096], type[256], options[4096];
        // Lines without four fields are skipped; the widths cut longer fields to fit the buffers.
        if (sscanf(line.c_str(), "%4095s %4095s %255s %4095s", device, folder, type, options) != 4)
            continue;
        std::string dev = unescape_octal(device), dir = unescape_octal(folder);
        if (!device_is_optical(dev))
            continue;
        // A folder that already has a letter (a disc mounted twice at one place, or a disc on "/")
        // gets no second one.
        int seen = 0;
        for (const Drive& d : drives)
            if (d.folder == dir)
                seen = 1;
        if (seen)
            continue;
        // Commas on both ends let ",ro," match the first or last option too: "ro,nosuid" becomes
        // ",ro,nosuid,".
        std::string opts = std::string(",") + options + ",";
        drives.push_back(Drive{next++, DRIVE_CDROM, dir, type, opts.find(",ro,") != std::string::npos});
    }
    return drives;
}

// The settings are copied under the lock and the table is read outside it; every call reads the
// table again, so letters follow mounts and unmounts.
std::vector<Drive> drive_table(void)
{
    DriveSettings& s = settings();
    std::string table;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.fake)
            return s.fake_drives;
        table = s.mount_table;
    }
    return mount_table_drives(table);
}

// The drive a root text names: "D:", "D:\", "D:/", or a mount folder's own path.
int drive_for_root(const char* root, Drive* out)
{
    std::vector<Drive> drives = drive_table();
    // A null root names the drive on "/", which is C unless a test list says otherwise.
    if (!root) {
        for (const Drive& d : drives)
            if (d.folder == "/") {
                *out = d;
                return 1;
            }
        return 0;
    }
    // Letter roots are exactly two or three characters; "D:\x" is no root, and the letter is
    // upper-cased so "d:" finds D.
    if (isalpha((unsigned char)root[0]) && root[1] == ':' &&
        (root[2] == 0 || ((root[2] == '\\' || root[2] == '/') && root[3] == 0))) {
        char letter = (char)toupper((unsigned char)root[0]);
        for (const Drive& d : drives)
            if (d.letter == letter) {
                *out = d;
                return 1;
            }
        return 0;
    }
    if (root[0] == '/') {
        std::string path = root;
        // Trailing slashes are trimmed but a lone "/" stays: "/media/disc//" matches
        // "/media/disc".
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        for (const Drive& d : drives)
            if (d.folder == path) {
                *out = d;
                return 1;
            }
    }
    return 0;
}

void copy_cut(char* buffer, DWORD size, const std::string& text)
{
    // At most size - 1 bytes, always terminated; a null buffer or zero size writes nothing.
    // "ISO9660" into size 4 gives "ISO".
    if (!buffer || size == 0)
        return;
    size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

} // namespace

DWORD GetLogicalDrives(void)
{
    DWORD mask = 0;
    for (const Drive& d : drive_table())
        if (d.letter >= 'A' && d.letter <= 'Z')
            mask |= 1u << (d.letter - 'A');
    return mask;
}

UINT GetDriveTypeA(LPCSTR root)
{
    Drive d;
    return drive_for_root(root, &d) ? d.type : DRIVE_NO_ROOT_DIR;
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial,
                           LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size)
{
    Drive d;
    if (!drive_for_root(root, &d))
        return FALSE;
    // The volume answers when its folder can be read: a drive without a medium, or one we may
    // not read, does not.
    DIR* dir = opendir(d.folder.c_str());
    if (!dir)
        return FALSE;
    closedir(dir);
    struct statvfs vfs;
    memset(&vfs, 0, sizeof vfs);
    // Zeroed first, so if statvfs fails the fields read as zero: serial 0, longest name 255, no
    // ST_RDONLY.
    statvfs(d.folder.c_str(), &vfs);
    size_t slash = d.folder.rfind('/');
    // The last component names the volume: "/media/disc" gives "disc", and "/" gives "".
    copy_cut(volume_name, volume_name_size,
             slash == std::string::npos ? d.folder : d.folder.substr(slash + 1));
    if (serial)
        *serial = (DWORD)(vfs.f_fsid & 0xffffffffu);
    if (max_component_length)
        *max_component_length = vfs.f_namemax ? (DWORD)vfs.f_namemax : 255;
    if (file_system_flags)
        *file_system_flags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
                             (d.read_only || (vfs.f_flag & ST_RDONLY) ? FILE_READ_ONLY_VOLUME : 0);
    std::string fs = d.file_system;
    for (char& c : fs)
        c = (char)toupper((unsigned char)c);
    copy_cut(file_system_name, file_system_name_size, fs);
    return TRUE;
}

int drive_mount_folder(char letter, char* folder, int size)
{
    if (!folder || size <= 0)
        return 0;
    folder[0] = 0;
    char root[3] = {letter, ':', 0};
    Drive d;
    // The folder must fit with its terminator: "/media/disc" needs size 12 at least.
    if (!drive_for_root(root, &d) || d.folder.size() + 1 > (size_t)size)
        return 0;
    memcpy(folder, d.folder.c_str(), d.folder.size() + 1);
    return 1;
}

int drive_path_to_local(const char* path, char* local, int size)
{
    if (!local || size <= 0)
        return 0;
    local[0] = 0;
    if (!path)
        return 0;
    std::string out;
    if (isalpha((unsigned char)path[0]) && path[1] == ':') {
        char root[3] = {path[0], ':', 0};
        Drive d;
        if (!drive_for_root(root, &d))
            return 0;
        std::string rest = path + 2;
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        out = d.folder;
        if (!rest.empty() && rest[0] != '/')
            rest = "/" + rest;
        // On the root drive the folder is replaced, not joined: "C:\tmp" gives "/tmp", not
        // "//tmp"; with D on "/media/disc", "D:BDMV" gives "/media/disc/BDMV", and "C:" alone
        // gives "/".
        if (out == "/" && !rest.empty())
            out = rest;
        else
            out += rest;
    } else {
        out = path;
    }
    if (out.size() + 1 > (size_t)size)
        return 0;
    memcpy(local, out.c_str(), out.size() + 1);
    return 1;
}

void test_shell_set_drives(const TestDrive* drives, int count)
{
    DriveSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Any count of 0 or more turns the list on, even empty (then not even C exists); a negative
    // count goes back to the mount table, and a null drives pointer leaves the list empty.
    s.fake = count >= 0;
    s.fake_drives.clear();
    for (int i = 0; drives && i < count; i++)
        s.fake_drives.push_back(Drive{(char)toupper((unsigned char)drives[i].letter), drives[i].type,
                                      drives[i].folder ? drives[i].folder : "",
                                      drives[i].file_system ? drives[i].file_system : "", 0});
}

void test_shell_set_mount_table(const char* path)
{
    DriveSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // A null or empty path returns to the process's own mount table.
    s.mount_table = path ? path : "";
}

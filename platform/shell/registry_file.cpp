// The hive files: text format, checksum, atomic rewrite and keeping damaged files aside.
#include "platform/shell/registry_file.h"

#include "platform/test_hooks.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The first line of every hive file; parse_lines rejects any text whose first line differs from it
// by even one byte, so changing it makes every existing file read as damaged.
const char HEADER[] = "qvmediaplayer-registry 1";

// Hashes the bytes by XOR-ing each one into the state and then multiplying by the constant, with
// 64-bit wraparound. Format and parse must hash exactly the same span for the end line to match.
uint64_t fnv1a(const char* data, size_t length)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < length; i++) {
        h ^= (unsigned char)data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// Writes each byte that could break a record as '%' and two uppercase hex digits, so an escaped
// name never holds a blank (the field separator) or a '\' (the path separator). A space becomes
// "%20" and a '%' becomes "%25".
void escape_into(std::string* out, const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f || c == '%' || c == '\\') {
            *out += '%';
            *out += digits[c >> 4];
            *out += digits[c & 15];
        } else {
            *out += (char)c;
        }
    }
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reverses escape_into: 1 with the decoded bytes in out, or 0 for a '%' without two hex digits
// after it or for a raw byte that escape_into would have encoded. Lowercase hex is accepted too,
// and an empty text gives an empty name and 1.
int unescape(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '%') {
            // A '%' needs two more characters. For "%4" at i 0 with size 2, i + 2 is 2, which is
            // not below the size, so the text is rejected.
            if (i + 2 >= text.size())
                return 0;
            int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return 0;
            *out += (char)(hi * 16 + lo);
            i += 2;
        } else if ((unsigned char)c <= 0x20 || (unsigned char)c >= 0x7f || c == '\\') {
            return 0;
        } else {
            *out += c;
        }
    }
    return 1;
}

// Appends the key line and its values, then recurses into each subkey in vector order, so a
// parent's line always comes before its children's. The root writes the bare "key" line, and a
// child's path is its ancestors' escaped names joined with '\'.
void format_key(std::string* out, const RegistryKey& key, const std::string& path)
{
    *out += path.empty() ? "key\n" : "key " + path + "\n";
    static const char digits[] = "0123456789abcdef";
    for (const RegistryValue& v : key.values) {
        *out += "value :";
        escape_into(out, v.name);
        *out += ' ';
        *out += std::to_string(v.type);
        *out += ' ';
        // An empty data vector is written as "-", because the parser rejects an empty hex field.
        if (v.data.empty())
            *out += '-';
        for (uint8_t b : v.data) {
            *out += digits[b >> 4];
            *out += digits[b & 15];
        }
        *out += '\n';
    }
    // Example: a root subkey named "Media Files" with a child "x" gives the lines "key
    // Media%20Files" and "key Media%20Files\x".
    for (const std::unique_ptr<RegistryKey>& k : key.subkeys) {
        std::string child = path;
        if (!child.empty())
            child += '\\';
        escape_into(&child, k->name);
        format_key(out, *k, child);
    }
}

// The lookup ignores ASCII case, so a later key line naming "FOO" reuses an existing "foo" child
// instead of adding a twin.
RegistryKey* find_child(RegistryKey* key, const std::string& name)
{
    for (std::unique_ptr<RegistryKey>& k : key->subkeys)
        if (strcasecmp(k->name.c_str(), name.c_str()) == 0)
            return k.get();
    return nullptr;
}

// Fills root from the text and returns 1, or returns 0 at the first thing out of place;
// registry_file_parse clears whatever was filled before a failure.
int parse_lines(const std::string& text, RegistryKey* root)
{
    // The checksum is checked before any line is parsed. It covers every byte up to and including
    // the newline before the last "end " line, which is the span registry_file_format hashed. Text
    // that does not end in a newline fails here.
    size_t end_line = text.rfind("\nend ");
    if (end_line == std::string::npos || text.empty() || text.back() != '\n')
        return 0;
    // Strips "end " and the trailing newline. What remains must equal the zero-padded, lowercase
    // 16-digit form of the hash exactly.
    std::string end = text.substr(end_line + 5, text.size() - end_line - 6);
    char sum[32];
    snprintf(sum, sizeof sum, "%016llx", (unsigned long long)fnv1a(text.data(), end_line + 1));
    if (end != sum)
        return 0;
    RegistryKey* current = nullptr;
    size_t pos = 0;
    int first = 1;
    // end_line is itself a newline, so every find below succeeds and the loop stops after the last
    // record line; the end line is never read as a record.
    while (pos <= end_line) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (first) {
            if (line != HEADER)
                return 0;
            first = 0;
            continue;
        }
        // Each key line restarts at the root and walks its path, creating missing keys on the way.
        // Keys may therefore appear in any order, and an intermediate key needs no line of its
        // own.
        if (line == "key") {
            current = root;
        } else if (line.compare(0, 4, "key ") == 0) {
            current = root;
            std::string path = line.substr(4);
            size_t start = 0;
            while (start <= path.size()) {
                size_t bs = path.find('\\', start);
                if (bs == std::string::npos)
                    bs = path.size();
                std::string name;
                // An empty segment, as from two '\' in a row or a trailing '\', is damage, and so
                // is a name over 255 bytes.
                if (!unescape(path.substr(start, bs - start), &name) || name.empty() || name.size() > 255)
                    return 0;
                RegistryKey* next = find_child(current, name);
                if (!next) {
                    current->subkeys.push_back(std::make_unique<RegistryKey>());
                    next = current->subkeys.back().get();
                    next->name = name;
                }
                current = next;
                start = bs + 1;
            }
        } else if (line.compare(0, 7, "value :") == 0 && current) {
            std::string rest = line.substr(7);
            size_t sp1 = rest.find(' ');
            // An escaped name holds no blank, so the first two blanks split name, type and hex. A
            // line with fewer than two blanks is damaged.
            size_t sp2 = sp1 == std::string::npos ? sp1 : rest.find(' ', sp1 + 1);
            if (sp2 == std::string::npos)
                return 0;
            RegistryValue v;
            if (!unescape(rest.substr(0, sp1), &v.name))
                return 0;
            std::string type = rest.substr(sp1 + 1, sp2 - sp1 - 1);
            // Only plain decimal digits are accepted, at most 10 of them, followed by a range
            // check: "4294967296" passes the length test but exceeds 32 bits and is rejected.
            if (type.empty() || type.size() > 10 || type.find_first_not_of("0123456789") != std::string::npos)
                return 0;
            unsigned long long t = strtoull(type.c_str(), nullptr, 10);
            if (t > 0xffffffffull)
                return 0;
            v.type = (DWORD)t;
            std::string hex = rest.substr(sp2 + 1);
            if (hex != "-") {
                if (hex.empty() || hex.size() % 2)
                    return 0;
                v.data.reserve(hex.size() / 2);
                for (size_t i = 0; i < hex.size(); i += 2) {
                    int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
                    if (hi < 0 || lo < 0)
                        return 0;
                    v.data.push_back((uint8_t)(hi * 16 + lo));
                }
            }
            // Value names are compared without ASCII case, and a duplicate makes the whole file
            // damaged rather than letting one of them win.
            for (const RegistryValue& old : current->values)
                if (strcasecmp(old.name.c_str(), v.name.c_str()) == 0)
                    return 0;
            current->values.push_back(std::move(v));
        } else {
            return 0;
        }
    }
    // Nonzero only once the header line has been read.
    return !first;
}

// Faults the tests ask for, and what the saves did.
struct FileFaults {
    // step is compared with the step each caller passes, error is the errno to report, and count
    // is the number of failures left to hand out.
    std::atomic<int> step{-1};
    std::atomic<int> error{0};
    std::atomic<int> count{0};
    // saves counts renames that succeeded; fsyncs counts fsync attempts on files and folders.
    std::atomic<int> saves{0};
    std::atomic<int> fsyncs{0};
};

FileFaults& file_faults()
{
    static FileFaults f;
    return f;
}

// 0, or the errno a test asked the step to fail with.
int injected_fault(int step)
{
    FileFaults& f = file_faults();
    if (f.step.load() != step)
        return 0;
    // Each matching call spends one failure. With count 2, the first two calls get error; the
    // third sees fetch_sub return 0, resets count to 0 and returns 0.
    if (f.count.fetch_sub(1) <= 0) {
        f.count.store(0);
        return 0;
    }
    return f.error.load();
}

// Creates each prefix of folder, shortest first: "a/b/c" tries "a", then "a/b", then "a/b/c". An
// existing folder is not an error, and new folders get mode 0700. Searching from pos + 1 skips a
// leading '/', so "/a/b" starts with "/a".
int make_folders(const std::string& folder)
{
    if (folder.empty())
        return 0;
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        path = folder.substr(0, pos);
        if (path.empty())
            continue;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

} // namespace

// The header, the key lines, then the end line, whose hash covers every byte before it. The result
// always ends in a newline, as parse_lines requires.
std::string registry_file_format(const RegistryKey& root)
{
    std::string text = std::string(HEADER) + "\n";
    format_key(&text, root, "");
    char end[48];
    snprintf(end, sizeof end, "end %016llx\n", (unsigned long long)fnv1a(text.data(), text.size()));
    return text + end;
}

// Clearing both before and after the parse means a failed parse never leaves a mix of old and
// partial contents in root.
int registry_file_parse(const std::string& text, RegistryKey* root)
{
    root->values.clear();
    root->subkeys.clear();
    if (parse_lines(text, root))
        return 1;
    root->values.clear();
    root->subkeys.clear();
    return 0;
}

// The environment is read on each call. The passwd entry is consulted only when HOME is unset or
// empty, and "/tmp" is the last resort.
std::string registry_folder(void)
{
    const char* dir = getenv("QV_REGISTRY_DIR");
    if (dir && *dir)
        return dir;
    const char* config = getenv("XDG_CONFIG_HOME");
    // XDG's base directory rules ignore a relative XDG_CONFIG_HOME.
    if (config && config[0] == '/')
        return std::string(config) + "/qvmediaplayer";
    const char* home = getenv("HOME");
    if (!home || !*home) {
        struct passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
    }
    return std::string(home) + "/.config/qvmediaplayer";
}

int registry_make_folders(const std::string& folder)
{
    return make_folders(folder);
}

int registry_file_write_atomic(const std::string& path, const std::string& text)
{
    size_t slash = path.rfind('/');
    // A path without a '/' lives in the current folder.
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (int e = make_folders(folder))
        return e;
    std::string temp = path + ".tmp.XXXXXX";
    // mkstemp replaces the six X's in place, which is why the mutable buffer is passed. The
    // temporary file sits beside path, so the rename stays within one file system.
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return errno;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at done. EINTR retries, and a
    // write of 0 is reported as EIO so the loop cannot spin.
    while (done < text.size()) {
        int fault = injected_fault(TEST_REGISTRY_WRITE);
        ssize_t n = fault ? -1 : write(fd, text.data() + done, text.size() - done);
        if (fault)
            errno = fault;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            close(fd);
            unlink(temp.c_str());
            return e;
        }
        done += (size_t)n;
    }
    fchmod(fd, 0600);
    file_faults().fsyncs++;
    // The data must be on disk before the rename; otherwise a crash could leave path naming a
    // short or empty file.
    int fault = injected_fault(TEST_REGISTRY_FSYNC);
    int e = fault ? fault : fsync(fd) == 0 ? 0 : errno;
    // The descriptor is closed whatever fsync said; a failed close is a failed write too (the
    // data may not have reached the disk).
    if (close(fd) != 0 && e == 0)
        e = errno;
    if (e != 0) {
        unlink(temp.c_str());
        return e;
    }
    fault = injected_fault(TEST_REGISTRY_RENAME);
    // rename replaces path in one step, so readers see either the old file or the whole new one.
    // On failure the temporary file is removed and path is untouched.
    if (fault || rename(temp.c_str(), path.c_str()) != 0) {
        e = fault ? fault : errno;
        unlink(temp.c_str());
        return e;
    }
    // From here on the call returns 0; a folder that cannot be opened or synced does not undo the
    // save.
    file_faults().saves++;
    // The rename itself reaches the disk with the folder.
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        file_faults().fsyncs++;
        fsync(dfd);
        close(dfd);
    }
    return 0;
}

void registry_file_remove_leftovers(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
    // Names are gathered first and removed only after closedir, so the folder is not changed while
    // readdir walks it. For path "a/hive", "a/hive.tmp.Ab12Cd" matches but "a/hive.tmp.x" does
    // not.
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> leftovers;
    while (struct dirent* entry = readdir(dir)) {
        // mkstemp's names: the prefix and six characters.
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 &&
            strlen(entry->d_name) == prefix.size() + 6)
            leftovers.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
    for (const std::string& leftover : leftovers)
        unlink(leftover.c_str());
}

void test_registry_fail(int step, int error, int count)
{
    FileFaults& f = file_faults();
    // count is zeroed before step and error change, so a concurrent injected_fault cannot spend an
    // old count on the new step; storing the new count last arms it.
    f.count.store(0);
    f.error.store(error);
    f.step.store(step);
    f.count.store(count);
}

void test_registry_save_counts(int* saves, int* fsyncs, int reset)
{
    FileFaults& f = file_faults();
    // Either pointer may be null; the counters are reset only when reset is nonzero.
    if (saves)
        *saves = f.saves.load();
    if (fsyncs)
        *fsyncs = f.fsyncs.load();
    if (reset) {
        f.saves.store(0);
        f.fsyncs.store(0);
    }
}

int registry_file_keep_aside(const std::string& path)
{
    struct stat st;
    // lstat examines a link itself rather than its target. A missing path returns 0, and any other
    // lstat failure returns its errno.
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    std::string aside = path + ".damaged";
    // With .damaged and .damaged.1 taken, the loop moves to .damaged.1, then .damaged.2, which is
    // free, and stops there. When .damaged through .damaged.8 all exist, the loop ends on
    // .damaged.9 without testing it, so the rename replaces it.
    for (int i = 1; i <= 9; i++) {
        if (lstat(aside.c_str(), &st) != 0)
            break;
        aside = path + ".damaged." + std::to_string(i);
    }
    return rename(path.c_str(), aside.c_str()) == 0 ? 0 : errno;
}

// The registry calls over the hive files: key handles, paths, rights and values.
#include "platform/shell/winreg.h"

#include "platform/shell/registry_file.h"
#include "platform/shell/shell_handles.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

const int HIVE_COUNT = 3;
const char* const HIVE_FILES[HIVE_COUNT] = {"HKEY_CLASSES_ROOT.reg", "HKEY_CURRENT_USER.reg",
                                            "HKEY_LOCAL_MACHINE.reg"};
// The store's lock between processes, in the folder beside the hives.
const char LOCK_FILE[] = "registry.lock";
// How long a write waits for another process's batch before it gives up.
const int LOCK_WAIT_MS = 10000;

struct Hive {
    RegistryKey root;
    std::string path; // the file the tree was read from
    int loaded = 0;
    // What the file was when read or written: another process's change is read again.
    int existed = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {0, 0};
    int damaged = 0;  // the file on disk is damaged: keep it aside before writing
    int dirty = 0;    // changed in memory since the last save (only while the lock is held)
    int reported = 0; // the errno of the read failure last reported for path, or -1 for damage
};

struct KeyHandle {
    int hive;
    std::vector<std::string> path;
    REGSAM access;
};

struct Registry {
    std::mutex lock;
    Hive hives[HIVE_COUNT];
    // Key handles of this process now open. While any is open, changes stay in memory and
    // are saved when the last one is closed (or by RegFlushKey): one save per batch.
    int open_handles = 0;
    // The store's lock file, locked (flock) from the first write of a batch until it is saved,
    // so that no other process reads and rewrites a hive in between.
    int lock_fd = -1;
    pid_t lock_pid = 0; // the process that took it (a forked child does not hold it)
};

Registry& registry()
{
    static Registry r;
    return r;
}

const REGSAM WRITE_RIGHTS = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

int predefined_hive(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT)
        return 0;
    if (key == HKEY_CURRENT_USER)
        return 1;
    if (key == HKEY_LOCAL_MACHINE)
        return 2;
    return -1;
}

int same_identity(const Hive& h, const struct stat& st)
{
    return h.dev == st.st_dev && h.ino == st.st_ino && h.size == st.st_size &&
           h.mtime.tv_sec == st.st_mtim.tv_sec && h.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void remember_identity(Hive& h, const struct stat& st)
{
    h.existed = 1;
    h.dev = st.st_dev;
    h.ino = st.st_ino;
    h.size = st.st_size;
    h.mtime = st.st_mtim;
}

LSTATUS error_from_errno(int e)
{
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_OUTOFMEMORY;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// A path that names no file: missing, or below something that is not a folder.
int is_missing(int e)
{
    return e == ENOENT || e == ENOTDIR;
}

// Reads the whole file and what it is; 0 with errno set when it cannot be opened or read.
int read_file(const std::string& path, std::string* text, struct stat* st)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    text->clear();
    if (fstat(fd, st) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return 0;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int e = errno;
            close(fd);
            errno = e;
            return 0;
        }
        if (n == 0)
            break;
        text->append(buffer, (size_t)n);
    }
    close(fd);
    return 1;
}

void hive_forget(Hive& h)
{
    h.root.values.clear();
    h.root.subkeys.clear();
    h.loaded = 0;
    h.damaged = 0;
    h.dirty = 0;
    h.existed = 0;
}

// Brings the hive up to date with its file (read on first use, again when another process
// replaced it) and gives it, or null with *status set when the file exists but cannot be
// read: such a file is left alone, and every call that needs the hive fails until it can be
// read. Only a file read whole that fails its checksum or its parse is damaged: it reads as
// empty and is kept aside by the next save. A hive changed in memory is never read again
// before it is saved (the store's lock keeps other processes from changing its file).
Hive* hive_current(int index, LSTATUS* status)
{
    Hive& h = registry().hives[index];
    if (h.dirty)
        return &h;
    std::string path = registry_folder() + "/" + HIVE_FILES[index];
    if (h.path != path)
        h.reported = 0;
    struct stat st;
    int exists = stat(path.c_str(), &st) == 0;
    int stat_error = exists ? 0 : errno;
    if (h.loaded && h.path == path && exists == h.existed && (!exists || same_identity(h, st)))
        return &h;
    hive_forget(h);
    h.path = path;
    std::string text;
    int read_error = 0;
    if (!exists && !is_missing(stat_error))
        read_error = stat_error;
    else if (exists && !read_file(path, &text, &st))
        read_error = is_missing(errno) ? -1 : errno; // -1: gone since the stat
    if (read_error > 0) {
        if (h.reported != read_error)
            fprintf(stderr, "registry: %s cannot be read (%s); reading and writing it fail until it can\n",
                    path.c_str(), strerror(read_error));
        h.reported = read_error;
        *status = error_from_errno(read_error);
        return nullptr;
    }
    h.loaded = 1;
    if (!exists || read_error < 0) {
        h.reported = 0;
        return &h;
    }
    remember_identity(h, st);
    if (!registry_file_parse(text, &h.root)) {
        if (h.reported != -1)
            fprintf(stderr, "registry: %s is %s; it reads as empty and is kept aside when next written\n",
                    path.c_str(), text.empty() ? "empty" : "damaged or cut short");
        h.reported = -1;
        h.damaged = 1;
    } else {
        h.reported = 0;
    }
    return &h;
}

// A hive may be written when its file and folder carry write permission and the process may
// write them. A folder not made yet is made on the first write.
int hive_writable(const Hive& h)
{
    size_t slash = h.path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : h.path.substr(0, slash);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 &&
        (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) || access(folder.c_str(), W_OK) != 0))
        return 0;
    if (stat(h.path.c_str(), &st) == 0 &&
        (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) || access(h.path.c_str(), W_OK) != 0))
        return 0;
    return 1;
}

// Saves a hive changed in memory (caller holds the store's lock). On failure the changes are
// dropped: the file is as it was, and the tree is read from it again on the next call.
LSTATUS hive_save(Hive& h)
{
    if (!h.dirty)
        return ERROR_SUCCESS;
    h.dirty = 0;
    // A save cut short by a kill left its temporary file: no other save runs under the lock.
    registry_file_remove_leftovers(h.path);
    if (h.damaged) {
        if (int e = registry_file_keep_aside(h.path)) {
            hive_forget(h);
            return error_from_errno(e);
        }
        h.damaged = 0;
    }
    if (int e = registry_file_write_atomic(h.path, registry_file_format(h.root))) {
        hive_forget(h);
        return error_from_errno(e);
    }
    h.reported = 0;
    struct stat st;
    if (stat(h.path.c_str(), &st) == 0)
        remember_identity(h, st);
    else
        hive_forget(h);
    return ERROR_SUCCESS;
}

void flush_at_exit(void);

// Takes the store's lock for this process (caller holds the registry's mutex): the lock file
// beside the hives, made with the folder when missing, locked with flock. Another process's
// batch is waited for, at most LOCK_WAIT_MS. The hives are read again where another process
// replaced their files meanwhile (hive_current compares each file with what was read).
LSTATUS store_lock_take(void)
{
    Registry& r = registry();
    if (r.lock_fd >= 0 && r.lock_pid == getpid())
        return ERROR_SUCCESS;
    if (r.lock_fd >= 0) {
        // Inherited over fork: the parent's lock, not ours. Our copy of the descriptor goes.
        close(r.lock_fd);
        r.lock_fd = -1;
    }
    std::string folder = registry_folder();
    if (int e = registry_make_folders(folder))
        return error_from_errno(e);
    std::string path = folder + "/" + LOCK_FILE;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A folder that may not be written: no write can go through, but one that finds the
        // lock file there may still be refused by the hive's own rules first.
        int e = errno;
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return error_from_errno(e);
    }
    if (fd < 0)
        return error_from_errno(errno);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LOCK_WAIT_MS);
    int pause_ms = 1;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        if (e == EINTR)
            continue;
        if (e != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            return e == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : error_from_errno(e);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        pause_ms = pause_ms < 8 ? pause_ms * 2 : 8;
    }
    r.lock_fd = fd;
    r.lock_pid = getpid();
    static const int at_exit = std::atexit(flush_at_exit);
    (void)at_exit;
    return ERROR_SUCCESS;
}

// Ends a batch when no key handle is open any more: saves every hive changed in memory and
// lets the store's lock go. The first failed save's error, else ERROR_SUCCESS (also while
// handles stay open: the batch goes on).
LSTATUS batch_settle(void)
{
    Registry& r = registry();
    if (r.open_handles > 0)
        return ERROR_SUCCESS;
    LSTATUS status = ERROR_SUCCESS;
    for (Hive& h : r.hives)
        if (LSTATUS e = hive_save(h); e != ERROR_SUCCESS && status == ERROR_SUCCESS)
            status = e;
    if (r.lock_fd >= 0) {
        close(r.lock_fd);
        r.lock_fd = -1;
    }
    return status;
}

RegistryKey* find_child(RegistryKey* key, const std::string& name)
{
    for (std::unique_ptr<RegistryKey>& k : key->subkeys)
        if (strcasecmp(k->name.c_str(), name.c_str()) == 0)
            return k.get();
    return nullptr;
}

RegistryKey* find_key(Hive& h, const std::vector<std::string>& path)
{
    RegistryKey* k = &h.root;
    for (const std::string& name : path)
        if (!(k = find_child(k, name)))
            return nullptr;
    return k;
}

RegistryValue* find_value(RegistryKey* key, const char* name)
{
    const char* n = name ? name : "";
    for (RegistryValue& v : key->values)
        if (strcasecmp(v.name.c_str(), n) == 0)
            return &v;
    return nullptr;
}

// Splits a subkey text into names: ERROR_BAD_PATHNAME for a leading or doubled backslash,
// ERROR_INVALID_PARAMETER for a name over 255 characters. A trailing backslash is allowed.
LSTATUS split_path(const char* subkey, std::vector<std::string>* names)
{
    if (!subkey || !*subkey)
        return ERROR_SUCCESS;
    if (subkey[0] == '\\')
        return ERROR_BAD_PATHNAME;
    std::string text = subkey;
    if (text.back() == '\\')
        text.pop_back();
    size_t start = 0;
    while (start <= text.size()) {
        size_t bs = text.find('\\', start);
        if (bs == std::string::npos)
            bs = text.size();
        if (bs == start)
            return ERROR_BAD_PATHNAME;
        if (bs - start > REG_MAX_KEY_NAME)
            return ERROR_INVALID_PARAMETER;
        names->push_back(text.substr(start, bs - start));
        start = bs + 1;
    }
    return ERROR_SUCCESS;
}

// The hive, path and rights a handle stands for; null for a dead handle.
const KeyHandle* handle_of(HKEY key, KeyHandle* predefined)
{
    int hive = predefined_hive(key);
    if (hive >= 0) {
        *predefined = KeyHandle{hive, {}, KEY_ALL_ACCESS};
        return predefined;
    }
    return (const KeyHandle*)shell_handle_get((uintptr_t)key, SHELL_HANDLE_KEY);
}

// Saves what a process that leaves with key handles still open changed.
void flush_at_exit(void)
{
    Registry& r = registry();
    std::unique_lock<std::mutex> guard(r.lock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    r.open_handles = 0;
    batch_settle();
}

// The key a handle names, for a call that needs the given access to it (caller holds the
// registry's mutex). A call that changes the hive (write 1) takes the store's lock first, so
// that it changes the hive as it stands on disk, and needs a hive that may be written.
LSTATUS key_of(HKEY key, REGSAM access, int write, Hive** hive, RegistryKey** found)
{
    KeyHandle predefined;
    const KeyHandle* kh = handle_of(key, &predefined);
    if (!kh)
        return ERROR_INVALID_HANDLE;
    if (!(kh->access & access))
        return ERROR_ACCESS_DENIED;
    if (write)
        if (LSTATUS e = store_lock_take())
            return e;
    LSTATUS status = ERROR_SUCCESS;
    Hive* h = hive_current(kh->hive, &status);
    if (!h)
        return status;
    RegistryKey* k = find_key(*h, kh->path);
    if (!k)
        return ERROR_KEY_DELETED;
    if (write && !hive_writable(*h))
        return ERROR_ACCESS_DENIED;
    *hive = h;
    *found = k;
    return ERROR_SUCCESS;
}

// The result of a call that may have changed a hive: the call's own error, else the error of
// the save that ends the batch when no handle is left open.
LSTATUS finish_write(LSTATUS status)
{
    LSTATUS saved = batch_settle();
    return status != ERROR_SUCCESS ? status : saved;
}

LSTATUS open_or_create_locked(HKEY key, LPCSTR subkey, REGSAM sam, int create, PHKEY result,
                              LPDWORD disposition)
{
    Registry& r = registry();
    KeyHandle predefined;
    const KeyHandle* parent = handle_of(key, &predefined);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    if (LSTATUS e = split_path(subkey, &names))
        return e;
    // A handle with write rights is the start of a batch: the store stays locked until the
    // batch is saved, so what the caller reads through it is what its writes change.
    if ((sam & WRITE_RIGHTS) || create)
        if (LSTATUS e = store_lock_take())
            return e;
    LSTATUS status = ERROR_SUCCESS;
    Hive* hive = hive_current(parent->hive, &status);
    if (!hive)
        return status;
    Hive& h = *hive;
    RegistryKey* base = find_key(h, parent->path);
    if (!base)
        return ERROR_KEY_DELETED;
    int writable = hive_writable(h);
    if ((sam & WRITE_RIGHTS) && !writable)
        return ERROR_ACCESS_DENIED;
    // Walk down; create what is missing when asked to.
    RegistryKey* k = base;
    size_t found = 0;
    for (; found < names.size(); found++) {
        RegistryKey* next = find_child(k, names[found]);
        if (!next)
            break;
        k = next;
    }
    int created = 0;
    if (found < names.size()) {
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        if (!writable || !(parent->access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        for (size_t i = found; i < names.size(); i++) {
            k->subkeys.push_back(std::make_unique<RegistryKey>());
            k = k->subkeys.back().get();
            k->name = names[i];
        }
        h.dirty = 1;
        created = 1;
    }
    KeyHandle* opened = new KeyHandle{parent->hive, parent->path, sam};
    for (size_t i = 0; i < names.size(); i++)
        opened->path.push_back(names[i]);
    uintptr_t handle = shell_handle_add(SHELL_HANDLE_KEY, opened);
    if (!handle) {
        delete opened;
        return ERROR_OUTOFMEMORY;
    }
    r.open_handles++;
    *result = (HKEY)handle;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS open_or_create(HKEY key, LPCSTR subkey, REGSAM sam, int create, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> guard(registry().lock);
    return finish_write(open_or_create_locked(key, subkey, sam, create, result, disposition));
}

} // namespace

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR, DWORD, REGSAM sam,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition)
{
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    return open_or_create(key, subkey, sam, 1, result, disposition);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD, REGSAM sam, PHKEY result)
{
    // A hive handle opened with no subkey is the hive handle itself, as published.
    if (result && predefined_hive(key) >= 0 && (!subkey || !*subkey)) {
        *result = key;
        return ERROR_SUCCESS;
    }
    return open_or_create(key, subkey, sam, 0, result, nullptr);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    if (reserved || (!data && size))
        return ERROR_INVALID_PARAMETER;
    if (name && strlen(name) > REG_MAX_VALUE_NAME)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(registry().lock);
    Hive* hive = nullptr;
    RegistryKey* k = nullptr;
    if (LSTATUS e = key_of(key, KEY_SET_VALUE, 1, &hive, &k))
        return finish_write(e);
    RegistryValue* v = find_value(k, name);
    if (!v) {
        k->values.push_back(RegistryValue{name ? name : "", type, {}});
        v = &k->values.back();
    }
    v->type = type;
    v->data.assign(data, data + size);
    hive->dirty = 1;
    return finish_write(ERROR_SUCCESS);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    Hive* hive = nullptr;
    RegistryKey* k = nullptr;
    if (LSTATUS e = key_of(key, KEY_QUERY_VALUE, 0, &hive, &k))
        return e;
    const RegistryValue* v = find_value(k, name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = v->type;
    DWORD needed = (DWORD)v->data.size();
    if (data) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (needed)
            memcpy(data, v->data.data(), needed);
    }
    if (size)
        *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name)
{
    std::lock_guard<std::mutex> guard(registry().lock);
    Hive* hive = nullptr;
    RegistryKey* k = nullptr;
    if (LSTATUS e = key_of(key, KEY_SET_VALUE, 1, &hive, &k))
        return finish_write(e);
    RegistryValue* v = find_value(k, name);
    if (!v)
        return finish_write(ERROR_FILE_NOT_FOUND);
    k->values.erase(k->values.begin() + (v - k->values.data()));
    hive->dirty = 1;
    return finish_write(ERROR_SUCCESS);
}

namespace
{

LSTATUS delete_key_locked(HKEY key, LPCSTR subkey)
{
    KeyHandle predefined;
    const KeyHandle* kh = handle_of(key, &predefined);
    if (!kh)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    if (LSTATUS e = split_path(subkey, &names))
        return e;
    if (LSTATUS e = store_lock_take())
        return e;
    LSTATUS status = ERROR_SUCCESS;
    Hive* hive = hive_current(kh->hive, &status);
    if (!hive)
        return status;
    Hive& h = *hive;
    std::vector<std::string> path = kh->path;
    if (!find_key(h, path))
        return ERROR_KEY_DELETED;
    path.insert(path.end(), names.begin(), names.end());
    std::vector<std::string> parent_path(path.begin(), path.end() - 1);
    RegistryKey* parent = find_key(h, parent_path);
    RegistryKey* victim = find_key(h, path);
    if (!parent || !victim)
        return ERROR_FILE_NOT_FOUND;
    if (!victim->subkeys.empty() || !hive_writable(h))
        return ERROR_ACCESS_DENIED;
    for (size_t i = 0; i < parent->subkeys.size(); i++)
        if (parent->subkeys[i].get() == victim) {
            parent->subkeys.erase(parent->subkeys.begin() + (long)i);
            break;
        }
    h.dirty = 1;
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subkey)
{
    if (!subkey || !*subkey)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(registry().lock);
    return finish_write(delete_key_locked(key, subkey));
}

LSTATUS RegFlushKey(HKEY key)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    KeyHandle predefined;
    const KeyHandle* kh = handle_of(key, &predefined);
    if (!kh)
        return ERROR_INVALID_HANDLE;
    return hive_save(r.hives[kh->hive]);
}

LSTATUS RegCloseKey(HKEY key)
{
    if (predefined_hive(key) >= 0)
        return ERROR_SUCCESS;
    // Under the lock: another call may be using the record.
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    KeyHandle* kh = (KeyHandle*)shell_handle_remove((uintptr_t)key, SHELL_HANDLE_KEY);
    if (!kh)
        return ERROR_INVALID_HANDLE;
    delete kh;
    if (r.open_handles > 0)
        r.open_handles--;
    return batch_settle();
}

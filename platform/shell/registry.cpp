// The registry calls over the hive files: key handles, paths, rights and values.
#include "platform/shell/winreg.h"

#include "platform/shell/registry_file.h"
#include "platform/shell/shell_handles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

const int HIVE_COUNT = 3;
const char* const HIVE_FILES[HIVE_COUNT] = {"HKEY_CLASSES_ROOT.reg", "HKEY_CURRENT_USER.reg",
                                            "HKEY_LOCAL_MACHINE.reg"};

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
    int damaged = 0; // the file on disk is damaged: keep it aside before writing
};

struct KeyHandle {
    int hive;
    std::vector<std::string> path;
    REGSAM access;
};

struct Registry {
    std::mutex lock;
    Hive hives[HIVE_COUNT];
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

// Reads the whole file; 0 with errno set when it cannot be read.
int read_file(const std::string& path, std::string* text)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    text->clear();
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

// Brings the hive up to date with its file (read on first use, again when it changed).
Hive& hive_current(int index)
{
    Hive& h = registry().hives[index];
    std::string path = registry_folder() + "/" + HIVE_FILES[index];
    struct stat st;
    int exists = stat(path.c_str(), &st) == 0;
    if (h.loaded && h.path == path && exists == h.existed && (!exists || same_identity(h, st)))
        return h;
    h.root.values.clear();
    h.root.subkeys.clear();
    h.path = path;
    h.loaded = 1;
    h.damaged = 0;
    h.existed = 0;
    if (!exists)
        return h;
    remember_identity(h, st);
    std::string text;
    const char* why = nullptr;
    if (!read_file(path, &text))
        why = strerror(errno);
    else if (text.empty())
        why = "empty";
    else if (!registry_file_parse(text, &h.root))
        why = "damaged or cut short";
    if (why) {
        fprintf(stderr, "registry: %s cannot be read (%s); it is taken as empty and kept aside\n",
                path.c_str(), why);
        h.damaged = 1;
    }
    return h;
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

LSTATUS error_from_errno(int e)
{
    return e == EACCES || e == EPERM || e == EROFS ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
}

// Writes the hive's file after a change. On failure the change is dropped: the tree is read
// from the file again on the next call.
LSTATUS hive_save(Hive& h)
{
    if (h.damaged) {
        if (int e = registry_file_keep_aside(h.path)) {
            h.loaded = 0;
            return error_from_errno(e);
        }
        h.damaged = 0;
    }
    if (int e = registry_file_write_atomic(h.path, registry_file_format(h.root))) {
        h.loaded = 0;
        return error_from_errno(e);
    }
    struct stat st;
    if (stat(h.path.c_str(), &st) == 0)
        remember_identity(h, st);
    else
        h.loaded = 0;
    return ERROR_SUCCESS;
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

// The key a handle names, for a call that needs the given access to it (caller holds the lock).
LSTATUS key_of(HKEY key, REGSAM access, Hive** hive, RegistryKey** found)
{
    KeyHandle predefined;
    const KeyHandle* kh = handle_of(key, &predefined);
    if (!kh)
        return ERROR_INVALID_HANDLE;
    if (!(kh->access & access))
        return ERROR_ACCESS_DENIED;
    Hive& h = hive_current(kh->hive);
    RegistryKey* k = find_key(h, kh->path);
    if (!k)
        return ERROR_KEY_DELETED;
    *hive = &h;
    *found = k;
    return ERROR_SUCCESS;
}

LSTATUS open_or_create(HKEY key, LPCSTR subkey, REGSAM sam, int create, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    KeyHandle predefined;
    const KeyHandle* parent = handle_of(key, &predefined);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    if (LSTATUS e = split_path(subkey, &names))
        return e;
    Hive& h = hive_current(parent->hive);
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
        if (LSTATUS e = hive_save(h))
            return e;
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
    *result = (HKEY)handle;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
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
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    Hive* hive = nullptr;
    RegistryKey* k = nullptr;
    if (LSTATUS e = key_of(key, KEY_SET_VALUE, &hive, &k))
        return e;
    Hive& h = *hive;
    if (!hive_writable(h))
        return ERROR_ACCESS_DENIED;
    RegistryValue* v = find_value(k, name);
    if (!v) {
        k->values.push_back(RegistryValue{name ? name : "", type, {}});
        v = &k->values.back();
    }
    v->type = type;
    v->data.assign(data, data + size);
    return hive_save(h);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (reserved || (data && !size))
        return ERROR_INVALID_PARAMETER;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    Hive* hive = nullptr;
    RegistryKey* k = nullptr;
    if (LSTATUS e = key_of(key, KEY_QUERY_VALUE, &hive, &k))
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
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    Hive* hive = nullptr;
    RegistryKey* k = nullptr;
    if (LSTATUS e = key_of(key, KEY_SET_VALUE, &hive, &k))
        return e;
    Hive& h = *hive;
    RegistryValue* v = find_value(k, name);
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (!hive_writable(h))
        return ERROR_ACCESS_DENIED;
    k->values.erase(k->values.begin() + (v - k->values.data()));
    return hive_save(h);
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subkey)
{
    if (!subkey || !*subkey)
        return ERROR_INVALID_PARAMETER;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    KeyHandle predefined;
    const KeyHandle* kh = handle_of(key, &predefined);
    if (!kh)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> names;
    if (LSTATUS e = split_path(subkey, &names))
        return e;
    Hive& h = hive_current(kh->hive);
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
    return hive_save(h);
}

LSTATUS RegCloseKey(HKEY key)
{
    if (predefined_hive(key) >= 0)
        return ERROR_SUCCESS;
    // Under the lock: another call may be using the record.
    std::lock_guard<std::mutex> guard(registry().lock);
    KeyHandle* kh = (KeyHandle*)shell_handle_remove((uintptr_t)key, SHELL_HANDLE_KEY);
    if (!kh)
        return ERROR_INVALID_HANDLE;
    delete kh;
    return ERROR_SUCCESS;
}

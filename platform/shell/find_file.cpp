// Folder listing under the platform's FindFirstFileA / FindNextFileA / FindClose.
#include "platform/shell/files.h"

#include "platform/shell/shell_handles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// One search: the folder stays open for describing each entry as it is handed out; the
// matching names were read once, all of them, into one block and put in order.
struct FindSearch {
    DIR* dir;
    std::string names;           // every matching name, each followed by its NUL
    std::vector<uint32_t> order; // where each name starts in names, in the order handed out
    size_t next;                 // the next position in order
};

int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

int upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// The order of a search, as the platform's file system keeps its folders: "." and ".." first,
// then names compared with ASCII letters in upper case (so "_" and "~" come after the letters),
// names equal so (a.mkv, A.mkv) by their bytes. Other bytes compare by value, which for UTF-8
// is the order of the characters.
int dot_rank(const char* name)
{
    if (name[0] != '.')
        return 2;
    if (name[1] == 0)
        return 0;
    return name[1] == '.' && name[2] == 0 ? 1 : 2;
}

bool name_before(const char* a, const char* b)
{
    const int ra = dot_rank(a);
    const int rb = dot_rank(b);
    if (ra != rb)
        return ra < rb;
    for (size_t i = 0;; i++) {
        const int ca = upper((unsigned char)a[i]);
        const int cb = upper((unsigned char)b[i]);
        if (ca != cb)
            return ca < cb;
        if (ca == 0)
            break;
    }
    return strcmp(a, b) < 0;
}

// '*' any run, '?' any one byte, letters without regard to ASCII case.
int wildcard_match(const char* p, const char* s)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p == '?' || (*p && lower((unsigned char)*p) == lower((unsigned char)*s))) {
            p++;
            s++;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return 0;
        }
    }
    while (*p == '*')
        p++;
    return *p == 0;
}

int name_matches(const std::string& pattern, const char* name)
{
    // "*.*" is every name, with a dot or without, as on the platform.
    if (pattern == "*" || pattern == "*.*")
        return 1;
    return wildcard_match(pattern.c_str(), name);
}

void file_time(const struct timespec& t, FILETIME* out)
{
    // 100-ns intervals between 1601-01-01 and 1970-01-01: 11644473600 seconds.
    int64_t v = ((int64_t)t.tv_sec + 11644473600LL) * 10000000LL + t.tv_nsec / 100;
    if (v < 0)
        v = 0;
    out->dwLowDateTime = (DWORD)((uint64_t)v & 0xffffffffu);
    out->dwHighDateTime = (DWORD)((uint64_t)v >> 32);
}

DWORD attributes_of(const char* name, const struct stat& st)
{
    DWORD a = 0;
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        a |= FILE_ATTRIBUTE_HIDDEN;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        a |= FILE_ATTRIBUTE_READONLY;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

void describe(DIR* dir, const char* name, WIN32_FIND_DATAA* data)
{
    memset(data, 0, sizeof *data);
    struct stat st;
    memset(&st, 0, sizeof st);
    if (fstatat(dirfd(dir), name, &st, 0) != 0)
        fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW);
    data->dwFileAttributes = attributes_of(name, st);
    file_time(st.st_ctim, &data->ftCreationTime);
    file_time(st.st_atim, &data->ftLastAccessTime);
    file_time(st.st_mtim, &data->ftLastWriteTime);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
    data->nFileSizeHigh = (DWORD)(size >> 32);
    data->nFileSizeLow = (DWORD)(size & 0xffffffffu);
    // A Linux name has at most 255 bytes, so it always fits the 260 of cFileName.
    snprintf(data->cFileName, sizeof data->cFileName, "%s", name);
}

// Reads the folder once: every name that matches the pattern, then puts them in order.
void read_matches(FindSearch* s, const std::string& pattern)
{
    while (struct dirent* e = readdir(s->dir)) {
        if (!name_matches(pattern, e->d_name))
            continue;
        s->order.push_back((uint32_t)s->names.size());
        s->names.append(e->d_name, strlen(e->d_name) + 1);
    }
    const char* base = s->names.data();
    std::sort(s->order.begin(), s->order.end(),
              [base](uint32_t a, uint32_t b) { return name_before(base + a, base + b); });
}

// The next entry in order, described into data: 1, or 0 at the end.
int next_match(FindSearch* s, WIN32_FIND_DATAA* data)
{
    if (s->next >= s->order.size())
        return 0;
    describe(s->dir, s->names.data() + s->order[s->next++], data);
    return 1;
}

} // namespace

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    if (!pattern || !data || !*pattern)
        return INVALID_HANDLE_VALUE;
    const char* slash = strrchr(pattern, '/');
    std::string folder = slash ? std::string(pattern, (size_t)(slash - pattern) + 1) : std::string("./");
    std::string name = slash ? std::string(slash + 1) : std::string(pattern);
    if (name.empty())
        return INVALID_HANDLE_VALUE; // "folder/" names no file, as on the platform
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return INVALID_HANDLE_VALUE;
    FindSearch* s = new FindSearch{dir, std::string(), std::vector<uint32_t>(), 0};
    read_matches(s, name);
    if (!next_match(s, data)) {
        closedir(dir);
        delete s;
        return INVALID_HANDLE_VALUE;
    }
    uintptr_t h = shell_handle_add(SHELL_HANDLE_FIND, s);
    if (!h) {
        closedir(dir);
        delete s;
        return INVALID_HANDLE_VALUE;
    }
    return (HANDLE)h;
}

BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data)
{
    FindSearch* s = (FindSearch*)shell_handle_get((uintptr_t)search, SHELL_HANDLE_FIND);
    if (!s || !data)
        return FALSE;
    return next_match(s, data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE search)
{
    FindSearch* s = (FindSearch*)shell_handle_remove((uintptr_t)search, SHELL_HANDLE_FIND);
    if (!s)
        return FALSE;
    closedir(s->dir);
    delete s;
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path)
{
    struct stat st;
    if (!path || !*path)
        return INVALID_FILE_ATTRIBUTES;
    if (stat(path, &st) != 0 && lstat(path, &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    std::string p(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.rfind('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    return attributes_of(name.c_str(), st);
}

// The shell's handle table: a map from never-reused numbers to records.
#include "platform/shell/shell_handles.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace
{

struct Entry {
    ShellHandleKind kind;
    void* record;
};

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, Entry> entries;
    // Starts well away from small numbers and only grows, far below the predefined keys (whose
    // values are negative) and -1; steps by 16 so a handle off by a few bytes is not another.
    uintptr_t next = 0x5100000;
};

Table& table()
{
    static Table t;
    return t;
}

} // namespace

uintptr_t shell_handle_add(ShellHandleKind kind, void* record)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.next += 16;
    t.entries[t.next] = Entry{kind, record};
    return t.next;
}

void* shell_handle_get(uintptr_t handle, ShellHandleKind kind)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(handle);
    if (it == t.entries.end() || it->second.kind != kind)
        return nullptr;
    return it->second.record;
}

void* shell_handle_remove(uintptr_t handle, ShellHandleKind kind)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(handle);
    if (it == t.entries.end() || it->second.kind != kind)
        return nullptr;
    void* record = it->second.record;
    t.entries.erase(it);
    return record;
}

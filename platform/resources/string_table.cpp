// The string table: texts registered under identifiers, loaded into callers' fixed buffers.
#include "platform/resources/resources.h"

#include "platform/system/utf8_copy.h"

#include <map>
#include <string>

namespace
{

// A function-local static, so the table exists before the first call and lives for the process; no
// lock guards it, so every caller must be on one thread.
std::map<UINT, std::string>& string_table()
{
    static std::map<UINT, std::string> table;
    return table;
}

} // namespace

int resource_strings_add(const ResourceString* rows, int count)
{
    if (!rows || count <= 0)
        return 0;
    auto& table = string_table();
    for (int i = 0; i < count; i++)
        if (rows[i].utf8)
            table[rows[i].id] = rows[i].utf8;
    return 1;
}

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    auto& table = string_table();
    auto it = table.find(id);
    if (it == table.end()) {
        // Found ids go to the bounded copy below; an unknown id terminates the buffer here.
        buffer[0] = 0;
        return 0;
    }
    return utf8_copy_bounded(it->second.data(), it->second.size(), buffer, size);
}

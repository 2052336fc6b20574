// The program's own path, read from the kernel's link to the running executable.
#include "platform/shell/files.h"

#include <climits>
#include <cstring>
#include <unistd.h>

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size)
{
    // One module only: the program itself, whatever handle names it.
    if (!buffer || size == 0)
        return 0;
    char path[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        buffer[0] = 0;
        return 0;
    }
    if ((size_t)n >= (size_t)size) {
        // Cut: size - 1 characters and the terminator, and size as the result.
        memcpy(buffer, path, size - 1);
        buffer[size - 1] = 0;
        return size;
    }
    memcpy(buffer, path, (size_t)n);
    buffer[n] = 0;
    return (DWORD)n;
}

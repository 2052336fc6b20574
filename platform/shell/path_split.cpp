// The C run-time's bounded path splitter, for Linux paths (no drive letters, '/' separates).
#include "platform/shell/files.h"

#include <cstring>

namespace
{

void clear_part(char* buffer, size_t size)
{
    if (buffer && size > 0)
        buffer[0] = 0;
}

// 1 when the part fits (or is not asked for), after copying it.
int put_part(char* buffer, size_t size, const char* from, size_t length)
{
    if (!buffer)
        return 1;
    // The part needs one more byte for its terminator: an extension ".gz" (3 bytes) needs size 4.
    if (length + 1 > size)
        return 0;
    memcpy(buffer, from, length);
    buffer[length] = 0;
    return 1;
}

} // namespace

errno_t _splitpath_s(const char* path, char* drive, size_t drive_size, char* dir, size_t dir_size, char* name,
                     size_t name_size, char* ext, size_t ext_size)
{
    // A buffer and its size must come together: a null buffer with a size, or a buffer with size
    // 0, gives EINVAL.
    int bad_pair = (!drive && drive_size) || (drive && !drive_size) || (!dir && dir_size) ||
                   (dir && !dir_size) || (!name && name_size) || (name && !name_size) || (!ext && ext_size) ||
                   (ext && !ext_size);
    if (!path || bad_pair) {
        clear_part(drive, drive_size);
        clear_part(dir, dir_size);
        clear_part(name, name_size);
        clear_part(ext, ext_size);
        return EINVAL;
    }
    size_t length = strlen(path);
    const char* slash = strrchr(path, '/');
    // The folder keeps its trailing slash: "/usr/lib/x.tar.gz" gives dir "/usr/lib/" (9 bytes) and
    // last "x.tar.gz".
    size_t dir_length = slash ? (size_t)(slash - path) + 1 : 0;
    const char* last = path + dir_length;
    // The dot is searched only after the last slash, so the last dot there splits "x.tar" from
    // ".gz"; with no dot the extension is empty.
    const char* dot = strrchr(last, '.');
    size_t name_length = dot ? (size_t)(dot - last) : length - dir_length;
    size_t ext_length = dot ? strlen(dot) : 0;
    if (!put_part(drive, drive_size, "", 0) || !put_part(dir, dir_size, path, dir_length) ||
        !put_part(name, name_size, last, name_length) ||
        !put_part(ext, ext_size, dot ? dot : "", ext_length)) {
        // One part too small clears every part, even those already copied, before ERANGE.
        clear_part(drive, drive_size);
        clear_part(dir, dir_size);
        clear_part(name, name_size);
        clear_part(ext, ext_size);
        return ERANGE;
    }
    return 0;
}

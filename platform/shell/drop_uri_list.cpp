// text/uri-list to local paths (RFC 2483 lists of RFC 8089 file URIs).
#include "platform/shell/drop_uri_list.h"

#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace
{

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int host_is_local(const std::string& host)
{
    if (host.empty() || strcasecmp(host.c_str(), "localhost") == 0)
        return 1;
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        return 0;
    name[sizeof name - 1] = 0;
    return strcasecmp(host.c_str(), name) == 0;
}

// The local path of one URI, or 0.
int uri_to_path(const std::string& uri, std::string* path)
{
    if (uri.size() < 5 || strncasecmp(uri.c_str(), "file:", 5) != 0)
        return 0;
    std::string rest = uri.substr(5);
    size_t end = rest.find_first_of("?#");
    if (end != std::string::npos)
        rest.resize(end);
    if (rest.compare(0, 2, "//") == 0) {
        size_t slash = rest.find('/', 2);
        std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host_is_local(host))
            return 0;
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return 0;
    std::string out;
    out.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); i++) {
        if ((unsigned char)rest[i] < 0x20 || rest[i] == 0x7f)
            return 0; // control bytes are never part of a URI: a broken or hostile list
        if (rest[i] != '%') {
            out += rest[i];
            continue;
        }
        if (i + 2 >= rest.size())
            return 0;
        int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
        if (hi < 0 || lo < 0)
            return 0;
        char byte = (char)(hi * 16 + lo);
        if (byte == 0)
            return 0; // a path cannot hold a NUL: the rest would be lost
        out += byte;
        i += 2;
    }
    *path = out;
    return 1;
}

} // namespace

int drop_parse_uri_list(const char* data, size_t length, std::vector<std::string>* paths)
{
    if (!data || !paths)
        return 0;
    int taken = 0;
    size_t pos = 0;
    while (pos < length) {
        const void* nl = memchr(data + pos, '\n', length - pos);
        size_t end = nl ? (size_t)((const char*)nl - data) : length;
        std::string line(data + pos, end - pos);
        pos = end + 1;
        // Surrounding blanks and the CR of CR LF are not part of a URI.
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        size_t last = line.find_last_not_of(" \t\r");
        line = line.substr(first, last - first + 1);
        std::string path;
        if (uri_to_path(line, &path)) {
            paths->push_back(path);
            taken++;
        }
    }
    return taken;
}

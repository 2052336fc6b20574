// Reading a text/uri-list (the body of a file drop between programs) into local paths.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Appends to paths the local path of every file URI in the list, in order: lines end in CR LF
// (or LF alone); blank lines and comment lines ('#') are skipped. A URI is taken when it is
// file:///path, file://localhost/path, file://<this host's name>/path or file:/path; its
// percent escapes are decoded into the path's bytes (which need not be UTF-8). Refused, and
// skipped: other schemes, a file URI of another host, a malformed escape, an escaped NUL, a raw
// control byte, and a path that is not absolute. A fragment ('#...') or query ('?...') is not part of the
// path. Returns how many paths were appended. Any thread.
int drop_parse_uri_list(const char* data, size_t length, std::vector<std::string>* paths);

// One hive of the registry as a file: the key tree in memory, its text format, and the atomic
// rewrite. Used by registry.cpp under its lock; nothing here is thread-safe on its own.
//
// Format (text, one record a line; names and data escaped so a line never holds a blank, a
// control byte, a '%' or a '\' of its own):
//   qvmediaplayer-registry 1
//   key <path>                  a key, its path from the hive's root ("key" alone: the root)
//   value :<name> <type> <hex>  a value of the key above it ("-" for no data bytes)
//   end <fnv-1a 64 of every byte before this line, in hex>
// A file that does not follow this to the end line and its checksum is damaged.
#pragma once

#include "platform/win_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RegistryValue {
    std::string name; // "" for the default value
    DWORD type;
    std::vector<uint8_t> data;
};

struct RegistryKey {
    std::string name; // as created; compared without regard to ASCII case
    std::vector<RegistryValue> values;
    std::vector<std::unique_ptr<RegistryKey>> subkeys; // in creation order
};

// The text of a hive.
std::string registry_file_format(const RegistryKey& root);
// Parses a hive's text into root (emptied first): 1, or 0 when the text is damaged, cut short
// or empty (root is then empty).
int registry_file_parse(const std::string& text, RegistryKey* root);

// The folder the hives live in: QV_REGISTRY_DIR, else $XDG_CONFIG_HOME/qvmediaplayer, else
// $HOME/.config/qvmediaplayer.
std::string registry_folder(void);
// Makes the folder and the folders above it when missing: 0, else an errno.
int registry_make_folders(const std::string& folder);
// Writes text as the file at path, atomically: a temporary file in the same folder
// (path.tmp.XXXXXX), flushed to disk and renamed over path; the folder is made when missing.
// 0 on success, else an errno; on failure path is as it was, the temporary file is gone and
// every descriptor it opened is closed.
int registry_file_write_atomic(const std::string& path, const std::string& text);
// Removes the temporary files a save of path left when it was cut short (path.tmp.XXXXXX).
// Only for a caller that holds the store's lock: no other save can be running then.
void registry_file_remove_leftovers(const std::string& path);
// Renames a damaged file aside (path.damaged, or .damaged.1 to .9 when those are taken; the last
// is replaced when all are): 0 on success, else an errno. A missing file needs nothing.
int registry_file_keep_aside(const std::string& path);

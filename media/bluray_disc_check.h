// Checks the navigation files of a Blu-ray disc before libbluray trusts them.
//
// libbluray follows the references inside its playlists (.mpls) and clip information files
// (.clpi) without range checks when it builds a title's information: a playlist mark naming a
// play item past the item count, or a coarse entry point naming a fine entry past the fine
// table, makes it read outside its tables and crash. These readers go over the same bytes
// first, bounded: every offset, length and count is checked against the file's size, and every
// reference against what it refers to. A disc with a file that fails is refused as damaged.
//
// Files with another header than a playlist's or a clip information file's are passed: libbluray
// refuses them itself.
//
// Threads: no state; any thread, on its own disc handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct bluray;

// A playlist's bytes: 1 when every section lies inside the file and every reference is in
// range (play items of the marks and of the sub-paths, clip names of five digits). The names of
// the clips it plays (play items, their angles, sub-paths) are appended to *clips.
int bluray_playlist_check(const uint8_t* bytes, size_t size, std::vector<std::string>* clips);

// A clip information file's bytes: 1 when every section lies inside the file and every coarse
// entry point names a fine entry of its own table.
int bluray_clip_info_check(const uint8_t* bytes, size_t size);

// Every playlist of an opened disc and every clip information file that they name, read
// through the disc's own file system (a folder or an image alike), main copies and backups.
// 1 when all pass, 0 when one is damaged.
int bluray_disc_check(struct bluray* disc);

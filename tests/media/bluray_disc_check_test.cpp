// The checks of a disc's playlists and clip information files: the generated files pass, every
// truncation and each out-of-range reference fails, and whole discs are judged through
// libbluray's own file access.
#include "media/bluray_disc_check.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libbluray/bluray.h>
#include <libbluray/log_control.h>
}

namespace
{

// Reads the whole file into memory as raw bytes.
std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Big-endian 32-bit read at an offset, with no bounds check: bytes 00 00 01 02 read as 258.
uint32_t be32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Big-endian write of the low 16 bits of v.
void put16(std::vector<uint8_t>* b, size_t at, uint32_t v)
{
    (*b)[at] = uint8_t(v >> 8);
    (*b)[at + 1] = uint8_t(v);
}

// Writes the high half, then the low half, as two big-endian 16-bit values.
void put32(std::vector<uint8_t>* b, size_t at, uint32_t v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

// Clip names are collected only when a vector is passed.
int check_playlist(const std::vector<uint8_t>& b, std::vector<std::string>* clips = nullptr)
{
    return bluray_playlist_check(b.data(), b.size(), clips);
}

int check_clip(const std::vector<uint8_t>& b)
{
    return bluray_clip_info_check(b.data(), b.size());
}

const std::string MAIN = "bluray_main/BDMV/";

TEST(BlurayDiscCheck, GeneratedFilesPassAndNameTheirClips)
{
    std::vector<std::string> clips;
    // The main playlist names three clips; four clip information files are checked, one of them
    // not in the playlist.
    EXPECT_EQ(check_playlist(read_bytes(qv_fixture(MAIN + "PLAYLIST/00001.mpls")), &clips), 1);
    EXPECT_EQ(clips, (std::vector<std::string>{"00001", "00002", "00003"}));
    for (const char* name : {"00001", "00002", "00003", "00004"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(check_clip(read_bytes(qv_fixture(MAIN + "CLIPINF/" + name + ".clpi"))), 1);
    }
    // 130 play items and marks.
    EXPECT_EQ(check_playlist(read_bytes(qv_fixture("bluray_many/BDMV/PLAYLIST/00001.mpls"))), 1);
}

// Every section runs to the file's end or lies before it, so every cut is caught; the reader
// never reads past the bytes it was given (the sanitizer build checks that).
TEST(BlurayDiscCheck, EveryTruncationFails)
{
    const std::vector<uint8_t> playlist = read_bytes(qv_fixture(MAIN + "PLAYLIST/00001.mpls"));
    const std::vector<uint8_t> clip = read_bytes(qv_fixture(MAIN + "CLIPINF/00002.clpi"));
    // Cuts run from 8 bytes up to one byte short of the whole file, and every one must fail.
    for (size_t size = 8; size < playlist.size(); size++) {
        std::vector<uint8_t> cut(playlist.begin(), playlist.begin() + long(size));
        EXPECT_EQ(check_playlist(cut), 0) << size;
    }
    for (size_t size = 8; size < clip.size(); size++) {
        std::vector<uint8_t> cut(clip.begin(), clip.begin() + long(size));
        EXPECT_EQ(check_clip(cut), 0) << size;
    }
}

TEST(BlurayDiscCheck, ReferencesOutOfRangeFail)
{
    const std::vector<uint8_t> playlist = read_bytes(qv_fixture(MAIN + "PLAYLIST/00001.mpls"));
    // The word at offset 12 is read as the mark section's address; skipping its 4-byte length and
    // two 16-bit fields reaches the first mark's play-item index.
    const size_t first_mark_item = be32(playlist, 12) + 4 + 2 + 2;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int expected;
    };
    // The word at offset 8 is read as the play-list section's address.
    const size_t list = be32(playlist, 8);
    // With three play items, index 2 is the last valid mark target and 3 is one past; writing at
    // offset 10 changes the low half of the address stored at 8.
    const Case playlist_cases[] = {
        {"mark on the last play item", first_mark_item, 2, 1},
        {"mark one past the last play item", first_mark_item, 3, 0},
        {"play item count beyond the list", list + 4 + 2, 4, 0},
        {"mark count beyond the section", be32(playlist, 12) + 4, 4, 0},
        {"clip name not a number", list + 4 + 6 + 2 + 2, 0x3A30, 0},
        {"play list address past the end", 10, 0xFFFF, 0},
    };
    // Each case changes one field of a fresh copy, so only that field can cause the result.
    for (const Case& c : playlist_cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = playlist;
        put16(&b, c.at, c.value);
        EXPECT_EQ(check_playlist(b), c.expected);
    }

    const std::vector<uint8_t> clip = read_bytes(qv_fixture(MAIN + "CLIPINF/00002.clpi"));
    // The word at offset 16 is read as the entry-point map's address.
    const size_t cpi = be32(clip, 16);
    const size_t stream_header = cpi + 4 + 2 + 2;
    // The low 18 bits give the number of fine entries a coarse entry may point into.
    const uint32_t fine = be32(clip, stream_header + 4) & 0x3FFFF;
    const size_t first_coarse = cpi + 4 + 2 + 14 + 4;
    // The 18-bit fine index sits in the top of the coarse entry's first 32 bits.
    for (uint32_t ref : {fine - 1, fine, 0x3FFFFu}) {
        SCOPED_TRACE(ref);
        std::vector<uint8_t> b = clip;
        put32(&b, first_coarse, ref << 14 | (be32(clip, first_coarse) & 0x3FFF));
        EXPECT_EQ(check_clip(b), ref < fine ? 1 : 0);
    }
    // Writing at 18 or 10 changes the low half of the 32-bit address stored at 16 or 8.
    const Case clip_cases[] = {
        {"fine table offset past the map", cpi + 4 + 2 + 14, 0xFFFF, 0},
        {"entry-point map address past the end", 18, 0xFFFF, 0},
        {"sequence info address past the end", 10, 0xFFFF, 0},
    };
    for (const Case& c : clip_cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = clip;
        put16(&b, c.at, c.value);
        EXPECT_EQ(check_clip(b), c.expected);
    }

    // Files of another kind are left to libbluray, which refuses them itself.
    std::vector<uint8_t> other = playlist;
    // With byte 4 changed and the file cut to 20 bytes, the check does not treat it as a playlist
    // and returns 1; an empty clip file is passed the same way.
    other[4] = '9';
    other.resize(20);
    EXPECT_EQ(check_playlist(other), 1);
    EXPECT_EQ(check_clip(std::vector<uint8_t>{}), 1);
}

TEST(BlurayDiscCheck, JudgesWholeDiscs)
{
    // Silences libbluray's logging while the bad discs are opened.
    bd_set_debug_mask(0);
    const struct {
        const char* name;
        int expected;
    } cases[] = {
        {"bluray_main", 1},
        {"bluray_many", 1},
        {"bluray_lengths", 1},
        {"bluray_bad_clip", 0},
        {"bluray_bad_entry_point", 0},
        {"bluray_bad_mark", 0},
        {"bluray_bad_playlist", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BLURAY* disc = bd_open(qv_fixture(c.name).c_str(), nullptr);
        ASSERT_NE(disc, nullptr);
        // Returns 1 for a sound disc and 0 when any checked playlist or clip file fails.
        EXPECT_EQ(bluray_disc_check(disc), c.expected);
        bd_close(disc);
    }
    EXPECT_EQ(bluray_disc_check(nullptr), 0);
}

} // namespace

#include "media/bluray_disc_check.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

extern "C" {
#include <libbluray/bluray.h>
#include <libbluray/filesystem.h>
}

namespace
{

// A bounded big-endian cursor over [pos, end) of a file's bytes. A read past the end marks it
// failed and gives 0, so a walk can run to its end and be judged once.
struct Cursor {
    const uint8_t* data;
    size_t pos;
    size_t end;
    bool failed;
};

// The cursor over [offset, size) of the file, failed when the offset lies past its end.
Cursor cursor_at(const uint8_t* data, size_t size, size_t offset)
{
    if (offset > size)
        return Cursor{data, size, size, true};
    return Cursor{data, offset, size, false};
}

bool cursor_take(Cursor* c, size_t count)
{
    if (c->failed || count > c->end - c->pos) {
        c->failed = true;
        return false;
    }
    return true;
}

void cursor_skip(Cursor* c, size_t count)
{
    if (cursor_take(c, count))
        c->pos += count;
}

uint64_t cursor_read(Cursor* c, int bytes)
{
    if (!cursor_take(c, static_cast<size_t>(bytes)))
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = (value << 8) | c->data[c->pos++];
    return value;
}

uint32_t cursor_u8(Cursor* c)
{
    return static_cast<uint32_t>(cursor_read(c, 1));
}

uint32_t cursor_u16(Cursor* c)
{
    return static_cast<uint32_t>(cursor_read(c, 2));
}

uint32_t cursor_u32(Cursor* c)
{
    return static_cast<uint32_t>(cursor_read(c, 4));
}

// The next `length` bytes as a cursor of their own; the parent moves past them. A length that
// does not fit fails both.
Cursor cursor_sub(Cursor* c, size_t length)
{
    Cursor sub{c->data, c->pos, c->pos, true};
    if (cursor_take(c, length)) {
        sub = Cursor{c->data, c->pos, c->pos + length, false};
        c->pos += length;
    }
    return sub;
}

// A block that starts with its length in `length_bytes` bytes.
Cursor cursor_block(Cursor* c, int length_bytes)
{
    const size_t length = static_cast<size_t>(cursor_read(c, length_bytes));
    return cursor_sub(c, length);
}

// A section of the file at an offset from its header: a 32-bit length, then its bytes.
Cursor file_section(const uint8_t* data, size_t size, size_t offset)
{
    Cursor at = cursor_at(data, size, offset);
    return cursor_block(&at, 4);
}

// Five digits naming a clip, then its four-character codec id. libbluray makes a file name of
// the digits.
void read_clip_name(Cursor* c, std::vector<std::string>* clips)
{
    if (!cursor_take(c, 9))
        return;
    const char* name = reinterpret_cast<const char*>(c->data + c->pos);
    for (int i = 0; i < 5; i++) {
        if (name[i] < '0' || name[i] > '9')
            c->failed = true;
    }
    if (!c->failed && clips != nullptr)
        clips->emplace_back(name, 5);
    c->pos += 9;
}

// The versions of the two file kinds that libbluray reads; it refuses other headers itself.
bool has_header(const uint8_t* data, size_t size, const char* kind)
{
    if (size < 8 || std::memcmp(data, kind, 4) != 0)
        return false;
    for (const char* version : {"0100", "0200", "0300"}) {
        if (std::memcmp(data + 4, version, 4) == 0)
            return true;
    }
    return false;
}

// The play items of a playlist: each names its clip (and one clip per further angle).
bool check_play_items(Cursor* list, uint32_t count, std::vector<std::string>* clips)
{
    for (uint32_t i = 0; i < count && !list->failed; i++) {
        Cursor item = cursor_block(list, 2);
        read_clip_name(&item, clips);
        const uint32_t flags = cursor_u16(&item);
        // STC id, IN and OUT times, user-operation mask, random access flag, still mode and time.
        cursor_skip(&item, 1 + 4 + 4 + 8 + 1 + 1 + 2);
        if ((flags >> 4) & 1) { // multi-angle
            const uint32_t angles = cursor_u8(&item);
            cursor_skip(&item, 1);
            for (uint32_t a = 1; a < angles; a++) {
                read_clip_name(&item, clips);
                cursor_skip(&item, 1); // STC id
            }
        }
        cursor_block(&item, 2); // stream number table
        if (item.failed)
            return false;
    }
    return !list->failed;
}

// Sub-paths: their items name clips and the play item they are synchronised with.
bool check_sub_paths(Cursor* c, uint32_t count, uint32_t play_items, std::vector<std::string>* clips)
{
    for (uint32_t s = 0; s < count && !c->failed; s++) {
        Cursor path = cursor_block(c, 4);
        cursor_skip(&path, 1 + 1 + 2 + 1); // reserved, type, repeat flag, reserved
        const uint32_t items = cursor_u8(&path);
        for (uint32_t k = 0; k < items && !path.failed; k++) {
            Cursor item = cursor_block(&path, 2);
            read_clip_name(&item, clips);
            const uint32_t flags = cursor_u32(&item);
            cursor_skip(&item, 1 + 4 + 4); // STC id, IN and OUT times
            if (cursor_u16(&item) >= play_items && !item.failed)
                return false; // synchronised with a play item that does not exist
            cursor_skip(&item, 4);
            if (flags & 1) { // multi-clip
                const uint32_t more = cursor_u8(&item);
                cursor_skip(&item, 1);
                for (uint32_t m = 1; m < more; m++) {
                    read_clip_name(&item, clips);
                    cursor_skip(&item, 2); // reserved, STC id
                }
            }
            if (item.failed)
                return false;
        }
        if (path.failed)
            return false;
    }
    return !c->failed;
}

// Extension data: a table of blocks, each at an offset from the data's start, inside the file.
// Sub-path extensions are checked like sub-paths.
bool check_extension_data(const uint8_t* data, size_t size, size_t offset, uint32_t play_items,
                          std::vector<std::string>* clips)
{
    if (offset == 0)
        return true;
    Cursor ext = file_section(data, size, offset);
    if (ext.failed)
        return false;
    if (ext.end == ext.pos)
        return true;
    cursor_skip(&ext, 4 + 3); // data block start, reserved
    const uint32_t entries = cursor_u8(&ext);
    for (uint32_t e = 0; e < entries && !ext.failed; e++) {
        const uint32_t id1 = cursor_u16(&ext), id2 = cursor_u16(&ext);
        const uint64_t start = cursor_u32(&ext), length = cursor_u32(&ext);
        if (ext.failed || offset + start + length > size)
            return false;
        if (id1 == 2 && id2 == 1) {
            Cursor block = cursor_at(data, offset + start + length, offset + start);
            Cursor paths = cursor_block(&block, 4);
            const uint32_t count = cursor_u16(&paths);
            if (!check_sub_paths(&paths, count, play_items, clips))
                return false;
        }
    }
    return !ext.failed;
}

// Coarse entry points refer to fine ones by index; libbluray follows that index unchecked.
bool check_entry_point_map(const uint8_t* data, Cursor map)
{
    const size_t map_start = map.pos;
    cursor_skip(&map, 1);
    const uint32_t streams = cursor_u8(&map);
    for (uint32_t s = 0; s < streams && !map.failed; s++) {
        cursor_skip(&map, 2); // PID
        const uint64_t counts = cursor_read(&map, 6);
        const uint32_t coarse = static_cast<uint32_t>((counts >> 18) & 0xFFFF);
        const uint32_t fine = static_cast<uint32_t>(counts & 0x3FFFF);
        const size_t stream_start = map_start + cursor_u32(&map);
        if (map.failed || stream_start > map.end)
            return false;
        Cursor entries{data, stream_start, map.end, false};
        const size_t fine_start = stream_start + cursor_u32(&entries);
        for (uint32_t i = 0; i < coarse && !entries.failed; i++) {
            if ((cursor_u32(&entries) >> 14) >= fine && !entries.failed)
                return false;
            cursor_skip(&entries, 4); // SPN
        }
        if (entries.failed || fine_start > map.end)
            return false;
        Cursor fines{data, fine_start, map.end, false};
        cursor_skip(&fines, static_cast<size_t>(fine) * 4);
        if (fines.failed)
            return false;
    }
    return !map.failed;
}

bool read_disc_file(BLURAY* disc, const std::string& path, std::vector<uint8_t>* bytes)
{
    void* data = nullptr;
    int64_t size = 0;
    if (!bd_read_file(disc, path.c_str(), &data, &size) || data == nullptr || size < 0) {
        std::free(data);
        return false;
    }
    const uint8_t* begin = static_cast<const uint8_t*>(data);
    bytes->assign(begin, begin + size);
    std::free(data);
    return true;
}

bool is_playlist_name(const char* name)
{
    const size_t length = std::strlen(name);
    return length > 5 && strcasecmp(name + length - 5, ".mpls") == 0;
}

} // namespace

int bluray_playlist_check(const uint8_t* bytes, size_t size, std::vector<std::string>* clips)
{
    if (bytes == nullptr || !has_header(bytes, size, "MPLS"))
        return 1;
    Cursor head = cursor_at(bytes, size, 8);
    const uint32_t list_at = cursor_u32(&head), marks_at = cursor_u32(&head), ext_at = cursor_u32(&head);
    const Cursor app = file_section(bytes, size, 40);
    Cursor list = file_section(bytes, size, list_at);
    if (head.failed || app.failed || list.failed)
        return 0;
    cursor_skip(&list, 2);
    const uint32_t items = cursor_u16(&list);
    const uint32_t sub_paths = cursor_u16(&list);
    if (!check_play_items(&list, items, clips) || !check_sub_paths(&list, sub_paths, items, clips))
        return 0;

    Cursor marks = file_section(bytes, size, marks_at);
    const uint32_t count = cursor_u16(&marks);
    for (uint32_t m = 0; m < count && !marks.failed; m++) {
        cursor_skip(&marks, 2); // reserved, mark type
        // Marks of every type name the play item they lie in.
        if (cursor_u16(&marks) >= items && !marks.failed)
            return 0;
        cursor_skip(&marks, 4 + 2 + 4); // time, entry ES PID, duration
    }
    if (marks.failed)
        return 0;
    return check_extension_data(bytes, size, ext_at, items, clips) ? 1 : 0;
}

int bluray_clip_info_check(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || !has_header(bytes, size, "HDMV"))
        return 1;
    Cursor head = cursor_at(bytes, size, 8);
    const uint32_t sequence_at = cursor_u32(&head), program_at = cursor_u32(&head);
    const uint32_t cpi_at = cursor_u32(&head), marks_at = cursor_u32(&head), ext_at = cursor_u32(&head);
    if (head.failed || file_section(bytes, size, 40).failed)
        return 0;

    Cursor sequence = file_section(bytes, size, sequence_at);
    cursor_skip(&sequence, 1);
    const uint32_t atc = cursor_u8(&sequence);
    for (uint32_t a = 0; a < atc && !sequence.failed; a++) {
        cursor_skip(&sequence, 4);
        const uint32_t stc = cursor_u8(&sequence);
        cursor_skip(&sequence, 1 + static_cast<size_t>(stc) * 14);
    }

    Cursor program = file_section(bytes, size, program_at);
    cursor_skip(&program, 1);
    const uint32_t programs = cursor_u8(&program);
    for (uint32_t p = 0; p < programs && !program.failed; p++) {
        cursor_skip(&program, 4 + 2); // SPN, program map PID
        const uint32_t streams = cursor_u8(&program);
        cursor_skip(&program, 1);
        for (uint32_t s = 0; s < streams && !program.failed; s++) {
            cursor_skip(&program, 2);  // PID
            cursor_block(&program, 1); // stream coding info
        }
    }
    if (sequence.failed || program.failed)
        return 0;

    Cursor cpi = file_section(bytes, size, cpi_at);
    if (cpi.failed)
        return 0;
    if (cpi.end - cpi.pos >= 2) {
        const uint32_t type = cursor_u16(&cpi) & 0xF;
        if (type == 1 && !check_entry_point_map(bytes, cpi))
            return 0;
    }
    for (uint32_t offset : {marks_at, ext_at}) {
        if (offset != 0 && file_section(bytes, size, offset).failed)
            return 0;
    }
    return 1;
}

int bluray_disc_check(BLURAY* disc)
{
    if (disc == nullptr)
        return 0;
    // libbluray lists the playlists folder and falls back to the backup copy of a file it
    // cannot parse: both copies are checked.
    std::vector<std::string> clips;
    std::vector<uint8_t> bytes;
    for (const char* folder : {"BDMV/PLAYLIST", "BDMV/BACKUP/PLAYLIST"}) {
        BD_DIR_H* dir = bd_open_dir(disc, folder);
        if (dir == nullptr)
            continue;
        BD_DIRENT entry;
        bool ok = true;
        while (ok && dir->read(dir, &entry) == 0) {
            if (!is_playlist_name(entry.d_name))
                continue;
            if (read_disc_file(disc, std::string(folder) + "/" + entry.d_name, &bytes))
                ok = bluray_playlist_check(bytes.data(), bytes.size(), &clips) == 1;
        }
        dir->close(dir);
        if (!ok)
            return 0;
    }
    std::sort(clips.begin(), clips.end());
    clips.erase(std::unique(clips.begin(), clips.end()), clips.end());
    for (const std::string& clip : clips) {
        for (const char* folder : {"BDMV/CLIPINF/", "BDMV/BACKUP/CLIPINF/"}) {
            if (read_disc_file(disc, folder + clip + ".clpi", &bytes) &&
                !bluray_clip_info_check(bytes.data(), bytes.size()))
                return 0;
        }
    }
    return 1;
}

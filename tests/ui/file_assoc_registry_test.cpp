// File associations in the registry: associating and removing an extension over earlier
// defaults and backups, read-only, damaged and unreachable stores, values of odd sizes and
// types, and the same through a stand-in association object.
#include "file_assoc_test_support.h"

#include "ui/file_assoc_dialog.h"
#include "ui/file_assoc_registry.h"

#include <cerrno>
#include <fstream>

namespace
{

// Shorthand for the names that every call below passes.
const char* const APP = ASSOC_APP_NAME;
const char* const DESCRIPTION = ASSOC_APP_DESCRIPTION;
// The value under the extension key where an earlier default is kept while the extension is
// associated.
const char* const BACKUP = "QvMediaPlayer.backup";
// The ProgID an association makes for .avi: the application name followed by the extension.
const char* const OURS = "QvMediaPlayer.avi";

// How the temporary store is restricted or damaged before a scenario's steps run, as applied in
// the scenario loop.
enum Store {
    STORE_FRESH,
    STORE_CLASSES_READ_ONLY, // HKEY_CLASSES_ROOT's file may not be written
    STORE_MACHINE_READ_ONLY, // HKEY_LOCAL_MACHINE's file may not be written
    STORE_CLASSES_DAMAGED,   // HKEY_CLASSES_ROOT's file holds garbage
    // Made so by a regular file standing where a folder on the registry path must be.
    STORE_UNREACHABLE,       // the registry folder cannot be made
};

// One row of the table: .avi's state before, the steps run, each step's result and the state
// expected after.
struct Scenario {
    const char* what;
    Store store;
    RegValue default_before; // .avi's default value
    RegValue backup_before;  // .avi's backup value
    // A value of 1 also writes the earlier open command for OURS, which is what lets a default
    // naming OURS count as ours.
    int ours_before;
    const char* steps; // '+' associate, '-' remove, in order
    // One result per character of steps, in the same order.
    std::vector<int> results;
    RegValue default_after;
    RegValue backup_after;
    int ours_after;
    // False expects the ProgID left as it was before.
    bool prog_id_after; // the ProgID with its icon and open command
    bool capabilities_after;
};

// Unlike reg_text, which adds a NUL, this stores the bytes exactly. So raw_sz("") is a REG_SZ of 0
// bytes, and raw_sz(OURS) has no terminator.
RegValue raw_sz(const std::string& bytes)
{
    return reg_raw(REG_SZ, bytes);
}

// 1022 characters plus the NUL that reg_text adds make 1023 bytes.
const std::string LONG_1023(1022, 'L'); // with its NUL: a value of 1023 bytes
// 512 bytes with no NUL, filling the read buffer exactly.
const std::string FULL_512(512, 'F');   // exactly the reading buffer, without a NUL

// Path of the running program, which the icon and open command values quote.
std::string module_path(void)
{
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

// wanted: the ProgID with everything an association writes. Otherwise the ProgID holds what
// the store held before (nothing, or only the open command that made the extension ours).
void expect_prog_id_keys(bool wanted, bool command_before, const char* what)
{
    // Not wanted and nothing there before: the whole ProgID key must be gone.
    if (!wanted) {
        if (!command_before) {
            EXPECT_FALSE(reg_key_exists(HKEY_CLASSES_ROOT, OURS)) << what;
            return;
        }
        // Not wanted but with an earlier open command: no description, no icon, and the earlier
        // command left untouched.
        EXPECT_EQ(reg_absent(), reg_read(HKEY_CLASSES_ROOT, OURS, nullptr)) << what;
        EXPECT_FALSE(reg_key_exists(HKEY_CLASSES_ROOT, "QvMediaPlayer.avi\\DefaultIcon")) << what;
        EXPECT_EQ(reg_text(EARLIER_OPEN_COMMAND),
                  reg_read(HKEY_CLASSES_ROOT, "QvMediaPlayer.avi\\shell\\open\\command", nullptr))
            << what;
        return;
    }
    const std::string module = module_path();
    EXPECT_EQ(reg_text(DESCRIPTION), reg_read(HKEY_CLASSES_ROOT, OURS, nullptr)) << what;
    // The icon value is the quoted module path with icon index 1.
    EXPECT_EQ(reg_text("\"" + module + "\",1"),
              reg_read(HKEY_CLASSES_ROOT, "QvMediaPlayer.avi\\DefaultIcon", nullptr))
        << what;
    // The open command quotes both the module path and %1, the file being opened.
    EXPECT_EQ(reg_text("\"" + module + "\" \"%1\""),
              reg_read(HKEY_CLASSES_ROOT, "QvMediaPlayer.avi\\shell\\open\\command", nullptr))
        << what;
}

// Checks the three values that register capabilities: the description, .avi's ProgID under
// FileAssociations, and the key path under RegisteredApplications. They must be all present or all
// absent.
void expect_capabilities(bool wanted, const char* what)
{
    const RegValue absent = reg_absent();
    EXPECT_EQ(wanted ? reg_text(DESCRIPTION) : absent,
              reg_read(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer\\Capabilities", nullptr))
        << what;
    EXPECT_EQ(wanted ? reg_text(OURS) : absent,
              reg_read(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer\\Capabilities\\FileAssociations", ".avi"))
        << what;
    EXPECT_EQ(wanted ? reg_text("Software\\QvMediaPlayer\\Capabilities") : absent,
              reg_read(HKEY_LOCAL_MACHINE, "Software\\RegisteredApplications", APP))
        << what;
}

} // namespace

TEST(FileAssocRegistry, ScenariosOnTheRegistryPath)
{
    // Each row runs on its own empty store. For example, in "twice associated, once removed" the
    // second '+' must leave the backup at Other.avi, so the '-' still brings Other.avi back.
    const Scenario scenarios[] = {
        {"no earlier default",
         STORE_FRESH,
         reg_absent(),
         reg_absent(),
         0,
         "+",
         {1},
         reg_text(OURS),
         reg_absent(),
         1,
         true,
         true},
        {"an earlier default is kept in the backup",
         STORE_FRESH,
         reg_text("Other.avi"),
         reg_absent(),
         0,
         "+",
         {1},
         reg_text(OURS),
         reg_text("Other.avi"),
         1,
         true,
         true},
        {"associate then remove restores the earlier default",
         STORE_FRESH,
         reg_text("Other.avi"),
         reg_absent(),
         0,
         "+-",
         {1, 1},
         reg_text("Other.avi"),
         reg_text("Other.avi"),
         0,
         true,
         true},
        {"twice associated, once removed: the earlier default still comes back",
         STORE_FRESH,
         reg_text("Other.avi"),
         reg_absent(),
         0,
         "++-",
         {1, 1, 1},
         reg_text("Other.avi"),
         reg_text("Other.avi"),
         0,
         true,
         true},
        {"already ours in another letter case: no backup",
         STORE_FRESH,
         reg_text("qvmediaplayer.AVI"),
         reg_absent(),
         1,
         "+",
         {1},
         reg_text(OURS),
         reg_absent(),
         1,
         true,
         true},
        {"an earlier backup stays in use",
         STORE_FRESH,
         reg_absent(),
         reg_text("Older.avi"),
         0,
         "+-",
         {1, 1},
         reg_text("Older.avi"),
         reg_text("Older.avi"),
         0,
         true,
         true},
        {"removed when ours with an earlier backup",
         STORE_FRESH,
         reg_text(OURS),
         reg_text("Older.avi"),
         1,
         "-",
         {1},
         reg_text("Older.avi"),
         reg_text("Older.avi"),
         0,
         false,
         false},
        {"removed without a backup: an empty default",
         STORE_FRESH,
         reg_text(OURS),
         reg_absent(),
         1,
         "-",
         {1},
         raw_sz(""),
         reg_absent(),
         0,
         false,
         false},
        {"removed while another program owns it: left alone",
         STORE_FRESH,
         reg_text("Other.avi"),
         reg_text("Older.avi"),
         0,
         "-",
         {0},
         reg_text("Other.avi"),
         reg_text("Older.avi"),
         0,
         false,
         false},
        {"removed without an extension key",
         STORE_FRESH,
         reg_absent(),
         reg_absent(),
         0,
         "-",
         {0},
         reg_absent(),
         reg_absent(),
         0,
         false,
         false},
        {"an earlier default of 0 bytes: no backup",
         STORE_FRESH,
         raw_sz(""),
         reg_absent(),
         0,
         "+-",
         {1, 1},
         raw_sz(""),
         reg_absent(),
         0,
         true,
         true},
        {"an earlier default of 1023 bytes is kept whole",
         STORE_FRESH,
         reg_text(LONG_1023),
         reg_absent(),
         0,
         "+",
         {1},
         reg_text(OURS),
         reg_text(LONG_1023),
         1,
         true,
         true},
        {"an earlier default of 1023 bytes comes back whole",
         STORE_FRESH,
         reg_text(LONG_1023),
         reg_text("Older.avi"),
         0,
         "+-",
         {1, 1},
         reg_text(LONG_1023),
         reg_text(LONG_1023),
         0,
         true,
         true},
        {"an earlier default of another type is kept with its type",
         STORE_FRESH,
         reg_raw(REG_DWORD, std::string("\x05\0\0\0", 4)),
         reg_absent(),
         0,
         "+-",
         {1, 1},
         reg_raw(REG_DWORD, std::string("\x05\0\0\0", 4)),
         reg_raw(REG_DWORD, std::string("\x05\0\0\0", 4)),
         0,
         true,
         true},
        {"a default that fills the buffer without a terminator is cut at 511",
         STORE_FRESH,
         raw_sz(FULL_512),
         reg_absent(),
         0,
         "+",
         {1},
         reg_text(OURS),
         reg_text(FULL_512.substr(0, 511)),
         1,
         true,
         true},
        {"ours without a terminator still reads as ours",
         STORE_FRESH,
         raw_sz(OURS),
         reg_absent(),
         1,
         "",
         {},
         raw_sz(OURS),
         reg_absent(),
         1,
         false,
         false},
        {"read-only classes: nothing at all is written",
         STORE_CLASSES_READ_ONLY,
         reg_text("Other.avi"),
         reg_absent(),
         0,
         "+",
         {0},
         reg_text("Other.avi"),
         reg_absent(),
         0,
         false,
         false},
        {"read-only classes: an association of ours still shows",
         STORE_CLASSES_READ_ONLY,
         reg_text(OURS),
         reg_text("Older.avi"),
         1,
         "-",
         {0},
         reg_text(OURS),
         reg_text("Older.avi"),
         1,
         false,
         false},
        {"read-only machine hive: associated without capabilities",
         STORE_MACHINE_READ_ONLY,
         reg_text("Other.avi"),
         reg_absent(),
         0,
         "+",
         {1},
         reg_text(OURS),
         reg_text("Other.avi"),
         1,
         true,
         false},
        {"damaged classes file reads as empty and is replaced",
         STORE_CLASSES_DAMAGED,
         reg_absent(),
         reg_absent(),
         0,
         "+-",
         {1, 1},
         raw_sz(""),
         reg_absent(),
         0,
         true,
         true},
        {"an association cut short (no open command) is not ours, and associating repairs it",
         STORE_FRESH,
         reg_text(OURS),
         reg_absent(),
         0,
         "+",
         {1},
         reg_text(OURS),
         reg_absent(),
         1,
         true,
         true},
        {"an association cut short is still given back",
         STORE_FRESH,
         reg_text(OURS),
         reg_text("Older.avi"),
         0,
         "-",
         {1},
         reg_text("Older.avi"),
         reg_text("Older.avi"),
         0,
         false,
         false},
        {"unreachable store: refused quietly",
         STORE_UNREACHABLE,
         reg_absent(),
         reg_absent(),
         0,
         "+-",
         {0, 0},
         reg_absent(),
         reg_absent(),
         0,
         false,
         false},
    };
    // Each row gets a fresh TempRegistry, so nothing carries over between rows.
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        TempRegistry registry;
        reg_write(HKEY_CLASSES_ROOT, ".avi", nullptr, s.default_before);
        reg_write(HKEY_CLASSES_ROOT, ".avi", BACKUP, s.backup_before);
        // Without this command, a default of OURS does not count as ours, as the "cut short" rows
        // show.
        if (s.ours_before)
            reg_write_open_command(OURS);
        // A value in each hive makes its file exist before chmod or truncation act on it; chmod on
        // a missing file would fail the assertion.
        reg_write(HKEY_CLASSES_ROOT, "Unrelated", nullptr, reg_text("x")); // every hive has its file
        reg_write(HKEY_LOCAL_MACHINE, "Software\\Unrelated", nullptr, reg_text("x"));
        if (s.store == STORE_CLASSES_READ_ONLY) {
            // 0444: readable by all, writable by no one.
            ASSERT_EQ(0, chmod(registry.hive("HKEY_CLASSES_ROOT").c_str(), 0444));
        }
        if (s.store == STORE_MACHINE_READ_ONLY) {
            ASSERT_EQ(0, chmod(registry.hive("HKEY_LOCAL_MACHINE").c_str(), 0444));
        }
        if (s.store == STORE_CLASSES_DAMAGED)
            std::ofstream(registry.hive("HKEY_CLASSES_ROOT"), std::ios::trunc) << "\x7f garbage \x01\x02";
        if (s.store == STORE_UNREACHABLE) {
            // A regular file named file, so no folder can be created below it.
            std::ofstream(registry.dir + "/file") << "a file, not a folder";
            setenv("QV_REGISTRY_DIR", (registry.dir + "/file/hives").c_str(), 1);
        }

        // Confirms the setup gives the expected starting state before any step runs.
        EXPECT_EQ(s.ours_before, assoc_is_ours(APP, ".avi"));
        std::vector<int> results;
        // Steps run left to right; '+' associates and any other character removes.
        for (const char* step = s.steps; *step; step++)
            results.push_back(assoc_set_extension(APP, DESCRIPTION, ".avi", ASSOC_ICON_INDEX, *step == '+'));
        EXPECT_EQ(s.results, results);
        // In the row "a default that fills the buffer without a terminator", 512 bytes with no NUL
        // are read as their first 511. The backup then holds 511 'F's while the default becomes
        // OURS.
        EXPECT_EQ(s.default_after, reg_read(HKEY_CLASSES_ROOT, ".avi", nullptr));
        // In the row "removed without a backup", there is nothing to give back, so the default
        // becomes a REG_SZ of 0 bytes rather than being deleted.
        EXPECT_EQ(s.backup_after, reg_read(HKEY_CLASSES_ROOT, ".avi", BACKUP));
        // In the row "read-only classes: an association of ours still shows", the remove returns 0
        // and .avi still reads as ours afterwards.
        EXPECT_EQ(s.ours_after, assoc_is_ours(APP, ".avi"));
        // ours_before also tells whether an earlier open command was written, which is the case
        // expect_prog_id_keys checks for.
        expect_prog_id_keys(s.prog_id_after, s.ours_before, s.what);
        // In the row "read-only machine hive", the association returns 1 while none of the three
        // capability values exists.
        expect_capabilities(s.capabilities_after, s.what);
        // The damaged file must be kept beside the new one under a .damaged suffix.
        if (s.store == STORE_CLASSES_DAMAGED) {
            EXPECT_TRUE(qv_file_exists(registry.hive("HKEY_CLASSES_ROOT") + ".damaged"));
        }
    }
}

TEST(FileAssocRegistry, ExtensionsWithoutADotAreRefusedWithoutTouchingTheRegistry)
{
    TempRegistry registry;
    // No dot, empty, a dot only inside the name, and null: none of them starts with a dot.
    const char* const bad[] = {"avi", "", "QvMediaPlayer.avi", nullptr};
    for (const char* extension : bad) {
        // Both associating and removing return 0, and none of these reads as ours.
        EXPECT_EQ(0, assoc_set_extension(APP, DESCRIPTION, extension, 1, 1));
        EXPECT_EQ(0, assoc_set_extension(APP, DESCRIPTION, extension, 1, 0));
        EXPECT_EQ(0, assoc_is_ours(APP, extension));
    }
    // Not even the folder was made.
    EXPECT_FALSE(qv_file_exists(registry.folder));
}

// Three calls on .avi and .mp4 must leave .mkv and its backup alone. Removing .avi gives it back
// but keeps its capabilities entry.
TEST(FileAssocRegistry, OtherExtensionsAndTheirBackupsAreNotTouched)
{
    TempRegistry registry;
    reg_write(HKEY_CLASSES_ROOT, ".mkv", nullptr, reg_text("Other.mkv"));
    reg_write(HKEY_CLASSES_ROOT, ".mkv", BACKUP, reg_text("Older.mkv"));
    ASSERT_EQ(1, assoc_set_extension(APP, DESCRIPTION, ".avi", 1, 1));
    ASSERT_EQ(1, assoc_set_extension(APP, DESCRIPTION, ".mp4", 1, 1));
    // Removing .avi, which had no default before, still returns 1.
    ASSERT_EQ(1, assoc_set_extension(APP, DESCRIPTION, ".avi", 1, 0));
    EXPECT_EQ(reg_text("Other.mkv"), reg_read(HKEY_CLASSES_ROOT, ".mkv", nullptr));
    EXPECT_EQ(reg_text("Older.mkv"), reg_read(HKEY_CLASSES_ROOT, ".mkv", BACKUP));
    EXPECT_EQ(1, assoc_is_ours(APP, ".mp4"));
    EXPECT_EQ(0, assoc_is_ours(APP, ".avi"));
    // Both extensions are listed among the capabilities, and stay there.
    EXPECT_EQ(
        reg_text("QvMediaPlayer.avi"),
        reg_read(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer\\Capabilities\\FileAssociations", ".avi"));
    EXPECT_EQ(
        reg_text("QvMediaPlayer.mp4"),
        reg_read(HKEY_LOCAL_MACHINE, "Software\\QvMediaPlayer\\Capabilities\\FileAssociations", ".mp4"));
}

// Outside an apply each capability is saved as its key is closed: a store that cannot be written
// then (a full disk, an I/O error, a file that cannot be replaced) makes the write a failure, and
// it stops there. Once the store can be written again, so are the capabilities.
TEST(FileAssocRegistry, CapabilitiesThatCannotBeSavedAreAFailure)
{
    // Each fault names the registry step made to fail, the errno it fails with, and how many saves
    // fail before writes work again. With a count of 1, only the first save fails, and the call
    // must still return 0.
    const struct {
        const char* what;
        int step;
        int error;
        int count; // saves that fail
    } faults[] = {
        {"full disk", TEST_REGISTRY_WRITE, ENOSPC, 1000},
        {"I/O error at fsync", TEST_REGISTRY_FSYNC, EIO, 1000},
        {"the first save cannot replace the file", TEST_REGISTRY_RENAME, EACCES, 1},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.what);
        TempRegistry registry;
        // An unrelated value that must survive the failed saves unchanged.
        reg_write(HKEY_LOCAL_MACHINE, "Software\\Unrelated", nullptr, reg_text("x"));
        // Set just before the call and cleared right after it with error 0 and count 0.
        test_registry_fail(fault.step, fault.error, fault.count);
        EXPECT_EQ(0, assoc_write_capabilities(APP, ".avi", OURS, DESCRIPTION));
        test_registry_fail(fault.step, 0, 0);
        // No capability value may be left behind, not even one written before the failing save.
        expect_capabilities(false, fault.what);
        EXPECT_EQ(reg_text("x"), reg_read(HKEY_LOCAL_MACHINE, "Software\\Unrelated", nullptr));

        // The same call succeeds once the store can be written, and writes all three values.
        EXPECT_EQ(1, assoc_write_capabilities(APP, ".avi", OURS, DESCRIPTION));
        expect_capabilities(true, fault.what);
    }
}

TEST(FileAssocRegistry, TheRegistrationObjectIsTakenOnlyWhereOneCanBeHad)
{
    // Without COM there is no object, and the registry path serves.
    ASSERT_EQ(1, assoc_registration_open());
    EXPECT_EQ(nullptr, assoc_registration_object());
    EXPECT_EQ(1, assoc_registration_release());

    // The object starts with one reference; open takes a second one.
    StandInAssociations object;
    test_shell_set_association_object(&object);
    ASSERT_EQ(1, assoc_registration_open());
    EXPECT_EQ(&object, assoc_registration_object());
    EXPECT_EQ(2, object.refs);
    ASSERT_EQ(1, assoc_registration_open()); // a second open keeps the one it has
    EXPECT_EQ(2, object.refs);
    // Release gives back the reference that open took and forgets the object.
    EXPECT_EQ(1, assoc_registration_release());
    EXPECT_EQ(nullptr, assoc_registration_object());
    EXPECT_EQ(1, object.refs);
    // A release with nothing held succeeds and leaves the count as it was.
    EXPECT_EQ(1, assoc_registration_release());
    EXPECT_EQ(1, object.refs);
    // Cleared so that later tests find no object.
    test_shell_set_association_object(nullptr);
}

TEST(FileAssocRegistry, QueryingTheObjectCutsNothingAndWritesNothingPastTheBuffer)
{
    // Three defaults: a short one, one of 600 bytes, and a 13-byte UTF-8 one.
    StandInAssociations object;
    object.defaults[".avi"] = "Other.avi";
    object.defaults[".mkv"] = std::string(600, 'M');
    object.defaults[".mp4"] = "播放器.mp4"; // UTF-8: 3 bytes a character
    char buffer[16];
    // The '#' fill shows which bytes a query wrote.
    memset(buffer, '#', sizeof buffer);
    // With no object the query fails and leaves an empty string.
    EXPECT_EQ(0, assoc_query_current_default(nullptr, ".avi", buffer, sizeof buffer));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(1, assoc_query_current_default(&object, ".avi", buffer, sizeof buffer));
    EXPECT_STREQ("Other.avi", buffer);
    EXPECT_EQ(1, assoc_query_current_default(&object, ".mp4", buffer, sizeof buffer));
    // Three characters of 3 bytes, ".mp4" and the NUL make 14 bytes, which fit in 16 whole.
    EXPECT_STREQ("播放器.mp4", buffer);

    // An answer longer than the buffer is a failed query, not a cut ProgID.
    char guarded[ASSOC_NAME_SIZE + 8];
    // The 8 bytes past the size passed in act as a guard.
    memset(guarded, '#', sizeof guarded);
    // 600 bytes do not fit, so the query returns 0 and an empty string rather than a cut name.
    EXPECT_EQ(0, assoc_query_current_default(&object, ".mkv", guarded, ASSOC_NAME_SIZE));
    EXPECT_STREQ("", guarded);
    // Nothing may be written past the size passed in.
    for (size_t i = ASSOC_NAME_SIZE; i < sizeof guarded; i++)
        EXPECT_EQ('#', guarded[i]);
    EXPECT_EQ(0, assoc_query_current_default(&object, ".wmv", buffer, sizeof buffer)); // no default
    object.queries_fail = true;
    // A failing object gives 0 even for an extension it has a default for.
    EXPECT_EQ(0, assoc_query_current_default(&object, ".avi", buffer, sizeof buffer));
}

// Associating through the object: it records each SetAppAsDefault call and changes its own
// defaults, while the backup stays in the registry.
TEST(FileAssocRegistry, ScenariosThroughTheAssociationObject)
{
    struct ObjectScenario {
        const char* what;
        const char* effective_before; // null: the object knows no default
        RegValue backup_before;
        bool queries_fail;
        const char* steps;
        std::vector<int> results;
        std::vector<std::string> set_apps; // SetAppAsDefault's application names, in order
        const char* effective_after;
        RegValue backup_after;
        int ours_after;
    } scenarios[] = {
        {"an earlier default goes into the backup",
         "Other.avi",
         reg_absent(),
         false,
         "+",
         {1},
         {APP},
         OURS,
         reg_text("Other.avi"),
         1},
        {"no earlier default: no backup",
         nullptr,
         reg_absent(),
         false,
         "+",
         {1},
         {APP},
         OURS,
         reg_absent(),
         1},
        {"already ours: no backup",
         "qvmediaplayer.avi",
         reg_text("Older.avi"),
         false,
         "+",
         {1},
         {APP},
         OURS,
         reg_text("Older.avi"),
         1},
        {"removing asks for the application in the backup",
         OURS,
         reg_text("Other"),
         false,
         "-",
         {1},
         {"Other"},
         "Other.avi",
         reg_text("Other"),
         0},
        {"removing without a backup asks for an empty name",
         OURS,
         reg_absent(),
         false,
         "-",
         {1},
         {""},
         OURS,
         reg_absent(),
         1},
        {"removing another program's default changes nothing",
         "Other.avi",
         reg_text("Older.avi"),
         false,
         "-",
         {1},
         {},
         "Other.avi",
         reg_text("Older.avi"),
         0},
        {"failed queries: associated without a backup",
         "Other.avi",
         reg_absent(),
         true,
         "+-",
         {1, 1},
         {APP},
         nullptr,
         reg_absent(),
         0},
    };
    for (const ObjectScenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        TempRegistry registry;
        StandInAssociations object;
        // A null leaves the object with no default for .avi.
        if (s.effective_before != nullptr)
            object.defaults[".avi"] = s.effective_before;
        object.queries_fail = s.queries_fail;
        // The extension's own default value is not what counts, and is never written here.
        reg_write(HKEY_CLASSES_ROOT, ".avi", nullptr, reg_text("Registry.avi"));
        reg_write(HKEY_CLASSES_ROOT, ".avi", BACKUP, s.backup_before);
        // Another registered application the object can make the default again.
        reg_write(HKEY_LOCAL_MACHINE, "Software\\Other\\Capabilities\\FileAssociations", ".avi",
                  reg_text("Other.avi"));
        // Set before open, which takes the object.
        test_shell_set_association_object(&object);
        assoc_registration_open();
        ASSERT_EQ(&object, assoc_registration_object());

        std::vector<int> results;
        for (const char* step = s.steps; *step; step++)
            results.push_back(assoc_set_extension(APP, DESCRIPTION, ".avi", 1, *step == '+'));
        EXPECT_EQ(s.results, results);
        std::vector<std::string> apps;
        // Every SetAppAsDefault call must be for .avi as a file extension; only the application
        // names vary between rows.
        for (const auto& call : object.set_calls) {
            apps.push_back(call.app);
            EXPECT_EQ(".avi", call.extension);
            EXPECT_EQ(AT_FILEEXTENSION, call.type);
        }
        // In the row "removing without a backup asks for an empty name", there is one call with
        // "". Afterwards the object still names OURS, so .avi stays ours.
        EXPECT_EQ(s.set_apps, apps);
        // A null expectation skips this check, as in the failed-queries row.
        if (s.effective_after != nullptr) {
            EXPECT_EQ(s.effective_after, object.defaults[".avi"]);
        }
        EXPECT_EQ(s.backup_after, reg_read(HKEY_CLASSES_ROOT, ".avi", BACKUP));
        // The extension's registry default stays as written, whatever the steps did.
        EXPECT_EQ(reg_text("Registry.avi"), reg_read(HKEY_CLASSES_ROOT, ".avi", nullptr));
        // In the row "failed queries", '+' calls SetAppAsDefault once and makes no backup, and '-'
        // makes no call. With queries failing, .avi does not read as ours.
        EXPECT_EQ(s.ours_after, assoc_is_ours(APP, ".avi"));

        assoc_registration_release();
        test_shell_set_association_object(nullptr);
        // One reference left after release shows that open and release balance.
        EXPECT_EQ(1, object.refs);
    }
}

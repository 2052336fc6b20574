// Linked into every test program: no test reaches the user's own settings. Unless the run
// names a registry folder, each test program gets a fresh temporary one, removed at exit.
// Without a session bus, the sound library's D-Bus client forks one of its own (autolaunch):
// the fork of a threaded test process can hang for good before it runs anything (under a
// sanitizer, in its allocator) and outlive the test. No test needs a bus: where none is named,
// an address that names none keeps the client from forking.
#include "tests/common/test_support.h"

#include <cstdlib>

namespace
{

struct TestRegistryFolder {
    std::string made;
    TestRegistryFolder()
    {
        const char* given = std::getenv("QV_REGISTRY_DIR");
        if (given != nullptr && given[0] != '\0')
            return;
        made = qv_make_temp_dir("registry");
        if (!made.empty())
            setenv("QV_REGISTRY_DIR", made.c_str(), 1);
    }
    ~TestRegistryFolder() { qv_remove_tree(made); }
};

TestRegistryFolder test_registry_folder;

struct NoBusAutolaunch {
    NoBusAutolaunch() { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 0); }
};

NoBusAutolaunch no_bus_autolaunch;

} // namespace

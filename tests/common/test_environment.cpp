// Linked into every test program: no test reaches the user's own settings. Unless the run
// names a registry folder, each test program gets a fresh temporary one, removed at exit.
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

} // namespace

// The program: hands the process's arguments to WinMain, after registering the program's
// resources so that the first string, menu and icon loads find them.
#include "resources/resources.h"
#include "ui/app.h"
#include "ui/ui_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The player needs a screen: without one (and unless the memory display is asked for) there
// is nothing to show a window on, and start-up fails at once, saying why. A DISPLAY whose server
// does not answer is told by the window system, whose main window then cannot be made.
static int display_available(void)
{
    const char* choice = getenv("QV_DISPLAY");
    if (choice != nullptr && strcmp(choice, "memory") == 0)
        return 1;
    const char* display = getenv("DISPLAY");
    return display != nullptr && display[0] != 0;
}

// WinMain's result is the platform's: 1 after a normal run, 0 when start-up failed. To the
// scripts that start the program here, 0 is success and anything else failure.
int main(int argc, char** argv)
{
    if (!display_available()) {
        fprintf(stderr, "%s: DISPLAY names no X display to show the player on.\n", APP_NAME);
        return EXIT_FAILURE;
    }
    resources_register();
    app_set_arguments(argc, argv);
    std::string command_line;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            command_line += ' ';
        command_line += '"';
        command_line += argv[i];
        command_line += '"';
    }
    return WinMain(nullptr, nullptr, command_line.data(), SW_SHOWDEFAULT) == 1 ? EXIT_SUCCESS : EXIT_FAILURE;
}

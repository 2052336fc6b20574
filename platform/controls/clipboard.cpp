// The clipboard: the X one on the x11 display, one inside the process otherwise.
#include "platform/controls/clipboard.h"

#include "platform/test_hooks.h"
#include "platform/window/window_system.h"

#include <cstring>

namespace
{

std::string& memory_clipboard(void)
{
    static std::string text;
    return text;
}

// Separates holding an empty text (1) from holding nothing (0), which makes clipboard_get_text
// fail.
int memory_clipboard_full = 0;

int on_x11(void)
{
    return window_display() == display_backend_x11();
}

} // namespace

int clipboard_set_text(const std::string& utf8)
{
    if (on_x11())
        return clipboard_x11_set_text(utf8);
    memory_clipboard() = utf8;
    memory_clipboard_full = 1;
    return 1;
}

int clipboard_get_text(std::string* out)
{
    if (on_x11())
        return clipboard_x11_get_text(out);
    if (!memory_clipboard_full)
        return 0;
    *out = memory_clipboard();
    return 1;
}

void test_set_clipboard_text(const char* utf8)
{
    // A null pointer empties the clipboard. An empty string leaves it holding empty text.
    memory_clipboard() = utf8 ? utf8 : "";
    memory_clipboard_full = utf8 != nullptr;
}

int test_clipboard_text(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = 0;
    std::string s;
    if (!clipboard_get_text(&s))
        return -1;
    // Copies at most size - 1 bytes and always terminates the buffer. A size of 4 with "hello"
    // gives "hel" and returns 3. -1 means a bad buffer or no text.
    size_t n = std::min(s.size(), (size_t)size - 1);
    memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return (int)n;
}

// Window classes: registered once by name, looked up case-insensitively by name or atom.
#include "platform/window/window_system.h"

#include <cstring>
#include <strings.h>

// Linear scan over every registered class. A name that is an integer resource is compared as an
// atom, and any other name as a string ignoring case, so "Button" and "BUTTON" find the same
// class. A null name finds nothing.
static WindowClass* class_find(LPCSTR name)
{
    if (!name)
        return nullptr;
    for (WindowClass* c : window_system()->classes) {
        if (IS_INTRESOURCE(name)) {
            if (c->atom == (ATOM)(ULONG_PTR)name)
                return c;
        } else if (strcasecmp(c->name.c_str(), name) == 0) {
            return c;
        }
    }
    return nullptr;
}

WindowClass* window_class_find(LPCSTR name)
{
    return class_find(name);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    // Only a non-empty string name can register a class; an atom passed as the name is refused
    // with 0.
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpszClassName[0])
        return 0;
    // A duplicate name (compared ignoring case) fails rather than replacing the existing class,
    // and cbWndExtra must lie in 0..40960.
    if (class_find(wc->lpszClassName) || wc->cbWndExtra < 0 || wc->cbWndExtra > 40960)
        return 0;
    WindowSystem* ws = window_system();
    WindowClass* c = new WindowClass();
    c->name = wc->lpszClassName;
    // Atoms come from a counter shared by all classes; this file only ever increments it, so an
    // unregistered class's atom is not handed out again here.
    c->atom = ws->next_atom++;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->wnd_extra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->icon_small = wc->hIconSm;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    // Only a string menu name is kept; a menu given as an integer resource is not stored.
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName))
        c->menu_name = wc->lpszMenuName;
    ws->classes.push_back(c);
    return c->atom;
}

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (!wc)
        return 0;
    // The positional initializer follows WNDCLASSEXA's field order: cbSize comes first and hIconSm
    // last, set to null.
    WNDCLASSEXA ex = {sizeof(WNDCLASSEXA), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                      wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                      wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE)
{
    WindowSystem* ws = window_system();
    WindowClass* c = class_find(name);
    if (!c)
        return FALSE;
    // A class in use stays: windows point at it.
    for (Window* top : ws->top_levels) {
        // Depth-first walk of each top-level window's tree using an explicit stack. Finding a
        // single window that still uses the class makes the call fail and leaves the class
        // registered.
        std::vector<Window*> stack(1, top);
        while (!stack.empty()) {
            Window* w = stack.back();
            stack.pop_back();
            if (w->cls == c)
                return FALSE;
            stack.insert(stack.end(), w->children.begin(), w->children.end());
        }
    }
    for (size_t i = 0; i < ws->classes.size(); i++)
        if (ws->classes[i] == c) {
            ws->classes.erase(ws->classes.begin() + (long)i);
            break;
        }
    // Once the class is freed, any WindowClass pointer obtained earlier from window_class_find
    // must no longer be used.
    delete c;
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* out)
{
    WindowClass* c = class_find(name);
    if (!c || !out)
        return FALSE;
    out->style = c->style;
    out->lpfnWndProc = c->proc;
    out->cbClsExtra = 0;
    out->cbWndExtra = c->wnd_extra;
    out->hInstance = c->instance;
    out->hIcon = c->icon;
    out->hCursor = c->cursor;
    out->hbrBackground = c->background;
    out->lpszMenuName = nullptr;
    // Points into the class's own string, so it is valid only while the class stays registered.
    out->lpszClassName = c->name.c_str();
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size)
{
    Window* w = window_from_handle(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    // Copies at most size-1 bytes and always terminates the buffer, returning the copied length.
    // For example, the name "EDIT" with size 3 gives "ED" and returns 2.
    int n = (int)w->cls->name.size();
    if (n > size - 1)
        n = size - 1;
    memcpy(buffer, w->cls->name.data(), (size_t)n);
    buffer[n] = 0;
    return n;
}

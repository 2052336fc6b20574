// Dropped files: the accept flag, the choice of the window a drop goes to, and the drop handle
// the receiver reads the names from.
#include "platform/shell/shellapi.h"

#include "platform/shell/drop_uri_list.h"
#include "platform/shell/shell_handles.h"
#include "platform/test_hooks.h"
#include "platform/window/window_system.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

struct DropList {
    std::vector<std::string> paths;
    POINT point; // client coordinates of the receiving window
    int in_client;
};

// 1 when a window of the tree below w (w included) accepts files.
int tree_accepts(const Window* w)
{
    if (w->ex_style & WS_EX_ACCEPTFILES)
        return 1;
    for (const Window* c : w->children)
        if (tree_accepts(c))
            return 1;
    return 0;
}

// The window a drop at a screen point goes to: the deepest visible, enabled window there, or its
// nearest ancestor that accepts files when it does not itself. Null when none accepts, or when
// the receiver's top-level window is disabled (a modal dialog is up, for one).
Window* drop_target_at(int x, int y)
{
    Window* hit = window_hit_test(POINT{x, y});
    // A disabled child passes the point on to its parent, as WindowFromPoint does.
    Window* target = hit;
    for (Window* a = hit; a && a->parent; a = a->parent)
        if (a->style & WS_DISABLED)
            target = a->parent;
    while (target && !(target->ex_style & WS_EX_ACCEPTFILES))
        target = target->parent;
    for (Window* a = target; a; a = a->parent)
        if ((a->style & WS_DISABLED) || a->destroying)
            return nullptr;
    return target;
}

// Hands the paths to the window at the point: WM_DROPFILES with a new drop handle.
int drop_deliver(int x, int y, std::vector<std::string>&& paths)
{
    if (paths.empty())
        return 0;
    Window* target = drop_target_at(x, y);
    if (!target)
        return 0;
    DropList* list = new DropList{std::move(paths), POINT{x, y}, 0};
    ScreenToClient(target->handle, &list->point);
    RECT client;
    GetClientRect(target->handle, &client);
    list->in_client = list->point.x >= client.left && list->point.x < client.right &&
                      list->point.y >= client.top && list->point.y < client.bottom;
    uintptr_t drop = shell_handle_add(SHELL_HANDLE_DROP, list);
    if (!drop || !PostMessageA(target->handle, WM_DROPFILES, (WPARAM)drop, 0)) {
        delete (DropList*)shell_handle_remove(drop, SHELL_HANDLE_DROP);
        return 0;
    }
    return 1;
}

} // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    if (!w)
        return;
    {
        std::lock_guard<std::mutex> guard(ws->state_lock);
        if (accept)
            w->ex_style |= WS_EX_ACCEPTFILES;
        else
            w->ex_style &= ~(DWORD)WS_EX_ACCEPTFILES;
    }
    Window* top = window_root(w);
    const DisplayBackend* display = window_display();
    if (top->backend && display->window_set_drop_target)
        display->window_set_drop_target(top->backend, tree_accepts(top));
}

UINT DragQueryFileA(HDROP drop, UINT file, LPSTR buffer, UINT size)
{
    DropList* list = (DropList*)shell_handle_get((uintptr_t)drop, SHELL_HANDLE_DROP);
    if (!list)
        return 0;
    if (file == 0xFFFFFFFFu)
        return (UINT)list->paths.size();
    if (file >= list->paths.size())
        return 0;
    const std::string& path = list->paths[file];
    if (!buffer)
        return (UINT)path.size();
    if (size == 0)
        return 0;
    size_t n = path.size() < (size_t)size - 1 ? path.size() : (size_t)size - 1;
    memcpy(buffer, path.data(), n);
    buffer[n] = 0;
    return (UINT)n;
}

BOOL DragQueryPoint(HDROP drop, POINT* point)
{
    DropList* list = (DropList*)shell_handle_get((uintptr_t)drop, SHELL_HANDLE_DROP);
    if (!list || !point)
        return FALSE;
    *point = list->point;
    return list->in_client ? TRUE : FALSE;
}

void DragFinish(HDROP drop)
{
    delete (DropList*)shell_handle_remove((uintptr_t)drop, SHELL_HANDLE_DROP);
}

int display_event_drop_query(int x, int y)
{
    return drop_target_at(x, y) != nullptr;
}

int display_event_drop(int x, int y, const char* uri_list, size_t length)
{
    std::vector<std::string> paths;
    drop_parse_uri_list(uri_list, length, &paths);
    return drop_deliver(x, y, std::move(paths));
}

int test_drop_files(const char* const* paths, int count, int x, int y)
{
    std::vector<std::string> list;
    for (int i = 0; i < count; i++)
        if (paths && paths[i])
            list.emplace_back(paths[i]);
    return drop_deliver(x, y, std::move(list));
}

int test_drop_uri_list(const char* uri_list, size_t length, int x, int y)
{
    return display_event_drop(x, y, uri_list, length);
}

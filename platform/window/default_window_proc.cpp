// The default processing of messages: what a window does with a message its procedure passes on.
#include "platform/window/window_system.h"

#include <cstring>

// Returns 0 for a null or dead handle and for any message it does not list; each listed message
// gets the default the platform gives it, often by calling back through SendMessageA so the
// window's own procedure sees the follow-up message.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    WindowSystem* ws = window_system();
    Window* w = window_from_handle(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_NCCREATE: {
        const CREATESTRUCTA* cs = (const CREATESTRUCTA*)lparam;
        // A name that is an integer resource id is not text, so it is left unstored.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            window_store_text(w, cs->lpszName);
        return TRUE;
    }
    case WM_CLOSE:
        // The default for a close request is to destroy the window, so a procedure that wants to
        // ask first must handle WM_CLOSE itself and not pass it on.
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        // A null lParam stores empty text.
        window_store_text(w, lparam ? (const char*)lparam : "");
        return TRUE;
    case WM_GETTEXT: {
        char* buffer = (char*)lparam;
        int size = (int)wparam;
        if (!buffer || size <= 0)
            return 0;
        int n = (int)w->text.size();
        // Cut to leave room for the terminator: text "Hello" with size 4 copies "Hel", writes 0 at
        // buffer[3] and returns 3.
        if (n > size - 1)
            n = size - 1;
        memcpy(buffer, w->text.data(), (size_t)n);
        buffer[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        return (LRESULT)w->text.size();
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Draws nothing; the begin and end pair is the whole default paint.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        COLORREF color;
        // Only a class background that gdi_brush_color can turn into a colour is filled; otherwise
        // 0 tells the caller the background is still unerased.
        if (!gdi_brush_color(w->cls->background, &color))
            return 0;
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect((HDC)wparam, &r, w->cls->background);
        return 1;
    }
    case WM_RBUTTONUP: {
        // The click comes in client coordinates; WM_CONTEXTMENU carries screen coordinates, packed
        // as signed 16-bit halves so a point left of or above the primary monitor survives (x =
        // -200 packs as 0xFF38).
        POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ClientToScreen(hwnd, &p);
        SendMessageA(hwnd, WM_CONTEXTMENU, (WPARAM)hwnd, MAKELPARAM((WORD)(short)p.x, (WORD)(short)p.y));
        return 0;
    }
    case WM_CONTEXTMENU:
        // A child passes it on to its parent, naming still the window that was clicked.
        if ((w->style & WS_CHILD) && w->parent)
            return SendMessageA(w->parent->handle, WM_CONTEXTMENU, wparam, lparam);
        return 0;
    case WM_ACTIVATE:
        // Activation moves focus to the window only when focus is elsewhere, so a child that
        // already holds focus keeps it.
        if (LOWORD(wparam) != WA_INACTIVE) {
            HWND f = GetFocus();
            if (!f || (f != hwnd && !IsChild(hwnd, f)))
                SetFocus(hwnd);
        }
        return 0;
    case WM_SETICON: {
        // The previous icon of that size is returned; any wParam other than ICON_SMALL sets the
        // big icon.
        HICON old = wparam == ICON_SMALL ? w->icon_small : w->icon_big;
        if (wparam == ICON_SMALL)
            w->icon_small = (HICON)lparam;
        else
            w->icon_big = (HICON)lparam;
        // Either size is handed to the display, so the display shows whichever icon was set last.
        if (w->backend) {
            int iw = 0, ih = 0;
            const uint32_t* px = icon_pixels((HICON)lparam, &iw, &ih);
            ws->backend->window_set_icon(w->backend, px, iw, ih);
        }
        return (LRESULT)old;
    }
    case WM_GETICON:
        return (LRESULT)(wparam == ICON_SMALL ? w->icon_small : w->icon_big);
    case WM_NCHITTEST:
        // Every point counts as client area, which is the case WM_SETCURSOR below tests for.
        return HTCLIENT;
    case WM_SETCURSOR: {
        // A parent may set the shape for its children first; otherwise, in the client area, the
        // class cursor of the window under the pointer (wParam).
        if ((w->style & WS_CHILD) && w->parent &&
            SendMessageA(w->parent->handle, WM_SETCURSOR, wparam, lparam))
            return TRUE;
        // wParam names the window under the pointer; a dead handle there falls back to this
        // window.
        Window* under = window_from_handle((HWND)wparam);
        if (!under)
            under = w;
        if (LOWORD(lparam) == HTCLIENT && under->cls->cursor) {
            SetCursor(under->cls->cursor);
            return TRUE;
        }
        return FALSE;
    }
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before comparing; a close goes
        // through WM_CLOSE so the procedure can still refuse it, and every other command goes to
        // the menu system.
        if ((wparam & 0xFFF0) == 0xF060) // SC_CLOSE
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
        else
            menu_system_command(hwnd, wparam, lparam);
        return 0;
    case WM_NCLBUTTONDOWN:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_KEYDOWN:
        // Nonclient clicks and keys go to the menu handling, which takes the menu bar keys such as
        // Alt and F10.
        menu_default_input(hwnd, msg, wparam, lparam);
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // Edit fields and list boxes get the window colour as background, every other control the
        // button face, and the brush returned matches that background.
        SetTextColor((HDC)wparam, sys_color(COLOR_WINDOWTEXT));
        SetBkColor(
            (HDC)wparam,
            sys_color(msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX ? COLOR_WINDOW : COLOR_BTNFACE));
        return (LRESULT)GetSysColorBrush(msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX ? COLOR_WINDOW
                                                                                             : COLOR_BTNFACE);
    }
    return 0;
}

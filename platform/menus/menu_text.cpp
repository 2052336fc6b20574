// Item texts: mnemonics, the text as shown, and drawing it with its mnemonic underlined.
#include "platform/menus/menu_drawing.h"

#include "platform/window/winuser.h"

// A `&&` pair is skipped as a literal ampersand, and the first single `&` decides the result.
// Upper-case letters are folded to lower case. A space, a control byte or a non-ASCII byte after
// it gives 0 without looking further. For example, "A&&B &c" gives 'c'.
int menu_text_mnemonic(const std::string& text)
{
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if (text[i] != '&')
            continue;
        unsigned char c = (unsigned char)text[i + 1];
        if (c == '&') {
            i++;
            continue;
        }
        if (c >= 'A' && c <= 'Z')
            return c - 'A' + 'a';
        return c < 0x80 && c > ' ' ? c : 0;
    }
    return 0;
}

std::string menu_text_shown(const std::string& text, int* underline, int* underline_len)
{
    std::string out;
    out.reserve(text.size());
    *underline = -1;
    *underline_len = 0;
    // For example, "&File && Exit" becomes "File & Exit", with the underline at 0 and a length of
    // 1. Only the first single `&` is underlined; later ones are just dropped.
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '&') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 >= text.size())
            break; // a lone "&" at the end marks nothing
        if (text[i + 1] == '&') {
            out.push_back('&');
            i++;
            continue;
        }
        if (*underline < 0) {
            *underline = (int)out.size();
            // The whole UTF-8 character that follows.
            unsigned char lead = (unsigned char)text[i + 1];
            // The length is taken from the UTF-8 lead byte, then cut short when the text ends
            // first.
            int len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            *underline_len = (int)std::min<size_t>((size_t)len, text.size() - (i + 1));
        }
    }
    return out;
}

int menu_text_width(HDC dc, const std::string& text)
{
    int underline, len;
    std::string shown = menu_text_shown(text, &underline, &len);
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, shown.c_str(), (int)shown.size(), &size);
    return size.cx;
}

int menu_text_height(HDC dc)
{
    TEXTMETRICA tm;
    if (!GetTextMetricsA(dc, &tm))
        return 16;
    return tm.tmHeight;
}

void menu_draw_text(HDC dc, const std::string& text, int x, const RECT& row, COLORREF color)
{
    int underline, len;
    std::string shown = menu_text_shown(text, &underline, &len);
    TEXTMETRICA tm;
    if (!GetTextMetricsA(dc, &tm))
        tm.tmHeight = tm.tmAscent = 16;
    // Centred in the row from the line height. The underline then sits 1 pixel below the baseline,
    // at y + tmAscent + 1, and is 1 pixel thick.
    int y = row.top + (row.bottom - row.top - tm.tmHeight) / 2;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    TextOutA(dc, x, y, shown.c_str(), (int)shown.size());
    if (underline < 0)
        return;
    SIZE before = {0, 0}, mark = {0, 0};
    GetTextExtentPoint32A(dc, shown.c_str(), underline, &before);
    GetTextExtentPoint32A(dc, shown.c_str() + underline, len, &mark);
    RECT line = {x + before.cx, y + tm.tmAscent + 1, x + before.cx + mark.cx, y + tm.tmAscent + 2};
    menu_fill(dc, line, color);
}

void menu_fill(HDC dc, const RECT& r, COLORREF color)
{
    // A brush is created and deleted for each fill, so no brush outlives the call.
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

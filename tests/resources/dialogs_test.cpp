// The dialog templates, control by control: class, text, id, position, size and style. A slip in
// any of them would move or break a dialog and nothing else would notice.
#include "resources/resource_tables.h"

#include "ui/about_dialog.h"
#include "ui/custom_controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace
{

struct ItemWant {
    const char* class_name;
    const char* text; // null: not pinned here (the product line, replaced or left to the product)
    int id;
    int x, y, cx, cy;
    DWORD style;
};

struct DialogWant {
    int id;
    DWORD style;
    int cx, cy;
    const char* caption;
    std::vector<ItemWant> items;
};

const DialogTemplate* find_dialog(int id)
{
    for (int i = 0; i < ResourceDialogCount; i++)
        if (ResourceDialogs[i].id == id)
            return ResourceDialogs[i].dialog;
    return nullptr;
}

} // namespace

TEST(DialogTemplates, EveryControlInPlace)
{
    const DWORD dialog_style = 0x80C800C8; // popup, caption, system menu, modal frame, set font
    const std::vector<DialogWant> table = {
        {110,
         dialog_style,
         378,
         101,
         "Open URL",
         {
             {"Button", "OK", 1, 139, 80, 50, 14, 0x50010001},
             {"Button", "Cancel", 2, 189, 80, 50, 14, 0x50010000},
             {"Static", "URL:", -1, 19, 23, 21, 8, 0x50000000},
             {"Edit", "", 1007, 45, 21, 305, 13, 0x50810080},
         }},
        // The About box: "Email:" (20 wide as first laid out) and the mail link (103) are widened
        // to 25 and 176 so that the interface face shows them whole.
        {115,
         dialog_style,
         216,
         147,
         "About",
         {
             {"Button", "OK", 1, 83, 126, 50, 14, 0x50010001},
             {"Static", nullptr, -1, 7, 7, 118, 8, 0x50000000},
             {"Static", nullptr, 1015, 7, 25, 181, 8, 0x50000000},
             {"Static", "Email:", -1, 7, 67, 25, 9, 0x50000000},
             {"Static", "Credit:", -1, 7, 56, 24, 9, 0x50000000},
             {"Static", "Qv team", -1, 38, 56, 34, 9, 0x50000000},
             {"kd_syslink", nullptr, 1013, 7, 37, 178, 8, 0x50010000},
             {"kd_syslink", nullptr, 1014, 33, 67, 176, 8, 0x50010000},
         }},
        {140,
         dialog_style,
         205,
         203,
         "Media Information",
         {
             {"Button", "OK", 1, 80, 182, 50, 14, 0x50010001},
             {"Static", "Media Information", -1, 7, 7, 65, 8, 0x50020000},
             {"Static", "", 1019, 7, 7, 191, 169, 0x50020000},
         }},
        {141,
         dialog_style,
         145,
         214,
         "Dialog",
         {
             {"Button", "Close", 8, 48, 192, 50, 14, 0x50010001},
             {"SysListView32", "", 1023, 7, 7, 131, 181, 0x50810805},
         }},
    };
    for (const DialogWant& want : table) {
        SCOPED_TRACE(want.id);
        const DialogTemplate* t = find_dialog(want.id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->style, want.style);
        EXPECT_EQ(t->ex_style, 0u);
        EXPECT_EQ(t->x, 0);
        EXPECT_EQ(t->y, 0);
        EXPECT_EQ(t->cx, want.cx);
        EXPECT_EQ(t->cy, want.cy);
        EXPECT_STREQ(t->caption, want.caption);
        EXPECT_STREQ(t->font_name, "MS Shell Dlg");
        EXPECT_EQ(t->font_size, 8);
        ASSERT_EQ(t->item_count, (int)want.items.size());
        for (int i = 0; i < t->item_count; i++) {
            SCOPED_TRACE(i);
            const DialogItemTemplate& got = t->items[i];
            const ItemWant& w = want.items[(size_t)i];
            EXPECT_EQ(strcasecmp(got.class_name, w.class_name), 0) << got.class_name;
            if (w.text != nullptr) {
                EXPECT_STREQ(got.text ? got.text : "", w.text);
            }
            EXPECT_EQ(got.id, w.id);
            EXPECT_EQ(got.x, w.x);
            EXPECT_EQ(got.y, w.y);
            EXPECT_EQ(got.cx, w.cx);
            EXPECT_EQ(got.cy, w.cy);
            EXPECT_EQ(got.style, w.style);
            EXPECT_EQ(got.ex_style, 0u);
        }
    }
    // The About box's product line names the product; its notice line is replaced when it opens.
    const DialogTemplate* about = find_dialog(115);
    ASSERT_NE(about, nullptr);
    EXPECT_NE(std::string(about->items[1].text).find("Qv Media Player"), std::string::npos);
}

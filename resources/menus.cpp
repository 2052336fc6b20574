// The menus of both languages: the menu bar (108 English, 110 Chinese) and the context menu
// (109 English, 111 Chinese; its one popup is the menu shown). Depth gives the nesting.
#include "resources/resource_tables.h"

// Short names that keep the tables aligned: POP opens a submenu and SEP is a separator line.
#define POP MF_POPUP
#define SEP MF_SEPARATOR
#define INACTIVE MF_DISABLED // can be seen, not chosen, drawn normally

// A popup's items follow it one level deeper, up to the next entry at its own level or shallower.
// Separators carry id 0 and no text. Both languages use the same command ids in the same order, so
// handling a choice does not depend on the language.
const ResourceMenuItem MenuBarEnglish[] = {
    {0, POP, 0, "&File"},
    {1, MF_STRING, 40006, "&Open File..."},
    {1, MF_STRING, 40012, "Open URL..."},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 40022, "Open Bluray Disc"},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 40005, "&Close File"},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 40004, "E&xit"},
    {0, POP, 0, "View"},
    {1, MF_STRING, 40011, "Keep Aspect Ratio"},
    {1, MF_STRING, 40009, "Full Screen"},
    {0, POP, 0, "Tools"},
    {1, MF_STRING, 40014, "File Association..."},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 1019, "Media Information..."},
    {0, POP, 0, "Play"},
    {1, POP, 0, "Playback"},
    {2, MF_STRING, 40039, "No loop"},
    {2, MF_STRING, 40040, "Loop the file"},
    {2, INACTIVE, 40041, "Loop the list"},
    {0, POP, 0, "Help"},
    {1, MF_STRING, 40018, "Update..."},
    {1, MF_STRING, 40016, "About..."},
};

// The text "_t" does not appear on screen, because the contents of this popup form the menu
// itself.
const ResourceMenuItem ContextMenuEnglish[] = {
    {0, POP, 0, "_t"},
    {1, MF_STRING, 40006, "Open File..."},
    {1, MF_STRING, 40012, "Open URL..."},
    {1, MF_STRING, 40022, "Open Bluray Disc"},
    {1, MF_STRING, 40005, "Close File"},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 40011, "Keep Aspect Ratio"},
    {1, MF_STRING, 40009, "Full Screen"},
    {1, SEP, 0, nullptr},
    {1, POP, 0, "Playback"},
    {2, MF_STRING, 40039, "No loop"},
    {2, MF_STRING, 40040, "Loop the file"},
    {2, INACTIVE, 40041, "Loop the list"},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 1019, "Media Information..."},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 40004, "Exit"},
};

const ResourceMenuItem MenuBarChinese[] = {
    {0, POP, 0, "文件"},
    {1, MF_STRING, 40006, "打开文件..."},
    {1, MF_STRING, 40012, "打开URL..."},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 40022, "播放蓝光DVD"},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 40005, "关闭文件"},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 40004, "退出程序"},
    {0, POP, 0, "屏幕控制"},
    {1, MF_STRING, 40011, "保持宽高比"},
    {1, MF_STRING, 40009, "全屏"},
    {0, POP, 0, "工具"},
    {1, MF_STRING, 40014, "文件关联..."},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 1019, "媒体信息..."},
    {0, POP, 0, "播放"},
    {1, POP, 0, "回放"},
    {2, MF_STRING, 40039, "不循环"},
    {2, MF_STRING, 40040, "循环播放文件"},
    {2, INACTIVE, 40041, "循环播放列表"},
    {0, POP, 0, "帮助"},
    {1, MF_STRING, 40018, "更新..."},
    {1, MF_STRING, 40016, "关于..."},
};

// Matches the English context menu entry for entry, with the same ids and the same nesting.
const ResourceMenuItem ContextMenuChinese[] = {
    {0, POP, 0, "_t"},
    {1, MF_STRING, 40006, "打开文件..."},
    {1, MF_STRING, 40012, "打开URL..."},
    {1, MF_STRING, 40022, "播放蓝光DVD"},
    {1, MF_STRING, 40005, "关闭文件"},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 40011, "保持宽高比"},
    {1, MF_STRING, 40009, "全屏"},
    {1, SEP, 0, nullptr},
    {1, POP, 0, "回放"},
    {2, MF_STRING, 40039, "不循环"},
    {2, MF_STRING, 40040, "循环播放文件"},
    {2, INACTIVE, 40041, "循环播放列表"},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 1019, "媒体信息..."},
    {1, SEP, 0, nullptr},
    {1, MF_STRING, 40004, "退出程序"},
};

// Works only on real arrays, as used here; given a pointer, sizeof would yield a wrong count.
#define COUNT(a) ((int)(sizeof a / sizeof a[0]))
// The fixed size 4 matches the declaration in resource_tables.h, which lets resources_register
// walk the array with a range-based for loop.
const ResourceMenuTable ResourceMenus[4] = {
    {108, MenuBarEnglish, COUNT(MenuBarEnglish)},
    {109, ContextMenuEnglish, COUNT(ContextMenuEnglish)},
    {110, MenuBarChinese, COUNT(MenuBarChinese)},
    {111, ContextMenuChinese, COUNT(ContextMenuChinese)},
};

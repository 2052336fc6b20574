// The 22 localized string slots (21 of the window code's, and the File Association dialog's
// failed-save line): each slot's identifiers and its text in both languages, as one table, read
// back through the slots the window code uses.
#include "ui_test_support.h"

namespace
{

struct SlotWant {
    int slot;
    unsigned english_id;
    const char* english; // null: the product's own notice line, pinned as present only
    unsigned chinese_id;
    const char* chinese;
};

const SlotWant SLOTS[] = {
    {TEXT_OK, 124, "OK", 125, "确定"},
    {TEXT_CANCEL, 126, "Cancel", 127, "取消"},
    {TEXT_PLAYING, 114, "Playing", 115, "正在播放"},
    {TEXT_PAUSE, 116, "Pause", 117, "暂停"},
    {TEXT_STOP, 118, "Stop", 119, "关闭"},
    {TEXT_SELECT_ALL, 120, "Select all", 121, "全选"},
    {TEXT_CLEAR_ALL, 122, "Clear all", 123, "清除"},
    {TEXT_FILE_ASSOCIATION, 128, "File Association", 129, "文件关联"},
    {TEXT_ERROR, 130, "Error", 131, "错误"},
    {TEXT_CANNOT_PLAY, 132, "Can not play this file", 133, "不能播放这个文件"},
    {TEXT_ABOUT, 134, "About", 135, "关于"},
    {TEXT_NOTICE, 136, nullptr, 137, nullptr},
    {TEXT_MEDIA_INFORMATION, 138, "Media information", 139, "媒体信息"},
    {TEXT_VIDEO_STREAM, 140, "Video stream", 141, "视频流"},
    {TEXT_AUDIO_STREAM, 142, "Audio stream", 143, "音频流"},
    {TEXT_SUBTITLES, 144, "Subtitles", 145, "字幕"},
    {TEXT_NONE, 146, "None", 147, "无"},
    {TEXT_CLOSE, 148, "Close", 149, "关闭"},
    {TEXT_UNKNOWN, 150, "Unknown", 151, "未知"},
    {TEXT_SELECT_SUBTITLE, 152, "Select subtitle", 153, "选择字幕"},
    {TEXT_AUDIOS, 154, "Audios", 155, "音频"},
    {TEXT_ASSOC_NOT_SAVED, 156, "The file associations could not be saved.", 157, "无法保存文件关联。"},
};

} // namespace

TEST(UiStrings, EverySlotInBothLanguages)
{
    ASSERT_EQ((int)(sizeof SLOTS / sizeof SLOTS[0]), UI_TEXT_COUNT);
    ASSERT_EQ(UI_TEXT_COUNT, 22);
    for (int i = 0; i < UI_TEXT_COUNT; i++) {
        EXPECT_EQ(SLOTS[i].slot, i) << "the table is in slot order";
        EXPECT_EQ(UiStringTable[i].english_id, SLOTS[i].english_id) << i;
        EXPECT_EQ(UiStringTable[i].chinese_id, SLOTS[i].chinese_id) << i;
    }
    for (const char* locale : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
        const bool chinese = locale[0] == 'z';
        ASSERT_EQ(ui_start(locale), 1);
        std::string english_notice;
        for (const SlotWant& want : SLOTS) {
            const char* text = chinese ? want.chinese : want.english;
            const unsigned id = chinese ? want.chinese_id : want.english_id;
            // The slot holds what the string table holds under the language's identifier.
            char loaded[1024] = {};
            LoadStringA(g_ui.instance, id, loaded, sizeof loaded);
            EXPECT_STREQ(ui_text(want.slot), loaded) << locale << " slot " << want.slot;
            if (text != nullptr) {
                EXPECT_STREQ(ui_text(want.slot), text) << locale << " slot " << want.slot;
            } else {
                EXPECT_STRNE(ui_text(want.slot), "") << locale << " slot " << want.slot;
            }
        }
        ui_stop();
    }
    // The two notice lines differ: one per language.
    char english[1024] = {}, chinese[1024] = {};
    LoadStringA(nullptr, 136, english, sizeof english);
    LoadStringA(nullptr, 137, chinese, sizeof chinese);
    EXPECT_STRNE(english, chinese);
}

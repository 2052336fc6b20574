// The Audios and Subtitles submenus: texts, commands and check marks for a source with three
// audio and two subtitle tracks, for one with none, and with nothing open.
#include "ui_test_support.h"

#include "ui/menus.h"
#include "ui/stream_menus.h"

namespace
{

// One menu entry as the tests compare it: its text, its command id and whether it carries a check
// mark.
struct Item {
    std::string text; // "-" for a separator
    UINT id;
    bool checked;
};

// Walks the menu by position, so the result keeps the menu's top-to-bottom order; for a separator
// neither text nor id is read, and it is stored as "-" with id 0 and no mark.
std::vector<Item> items_of(HMENU menu)
{
    std::vector<Item> items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        const UINT state = GetMenuState(menu, (UINT)i, MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            items.push_back({"-", 0, false});
            continue;
        }
        items.push_back(
            {menu_text(menu, (UINT)i, MF_BYPOSITION), GetMenuItemID(menu, i), (state & MF_CHECKED) != 0});
    }
    return items;
}

void expect_items(HMENU menu, const std::vector<Item>& wanted)
{
    const std::vector<Item> got = items_of(menu);
    // ASSERT stops here on a count mismatch, so the loop below never indexes past either vector.
    ASSERT_EQ(got.size(), wanted.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].text, wanted[i].text) << i;
        // For a separator only the text is compared, so the id and mark written in the expectation
        // are ignored.
        if (wanted[i].text != "-") {
            EXPECT_EQ(got[i].id, wanted[i].id) << i;
            EXPECT_EQ(got[i].checked, wanted[i].checked) << i;
        }
    }
}

// Both submenus stand at their places in the bar and in the context popup, the same handles.
void expect_placed(const char* audios, const char* subtitles)
{
    // Bar and context popup must hold the very same submenu handles, so one rebuild or check
    // change shows in both places.
    EXPECT_EQ(GetSubMenu(g_ui.menu_bar, BAR_AUDIO_POSITION), audio_submenu());
    EXPECT_EQ(GetSubMenu(g_ui.menu_bar, BAR_SUBTITLE_POSITION), subtitle_submenu());
    EXPECT_EQ(GetSubMenu(context_popup(), CONTEXT_AUDIO_POSITION), audio_submenu());
    EXPECT_EQ(GetSubMenu(context_popup(), CONTEXT_SUBTITLE_POSITION), subtitle_submenu());
    EXPECT_EQ(menu_text(g_ui.menu_bar, BAR_AUDIO_POSITION, MF_BYPOSITION), audios);
    EXPECT_EQ(menu_text(g_ui.menu_bar, BAR_SUBTITLE_POSITION, MF_BYPOSITION), subtitles);
    EXPECT_EQ(menu_text(context_popup(), CONTEXT_AUDIO_POSITION, MF_BYPOSITION), audios);
    EXPECT_EQ(menu_text(context_popup(), CONTEXT_SUBTITLE_POSITION, MF_BYPOSITION), subtitles);
    // In the popup the two submenu entries are fenced by separators: one just before the audio
    // entry and one just after the subtitle entry.
    EXPECT_TRUE(GetMenuState(context_popup(), CONTEXT_SUBTITLE_POSITION + 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(GetMenuState(context_popup(), CONTEXT_AUDIO_POSITION - 1, MF_BYPOSITION) & MF_SEPARATOR);
    // The bar holds exactly seven top-level entries, the two submenus included.
    EXPECT_EQ(GetMenuItemCount(g_ui.menu_bar), 7);
}

} // namespace

TEST_F(UiTest, StreamMenusWithNothingOpen)
{
    // A null argument opens nothing: both submenus stay empty, grayed in the context popup but
    // left enabled in the bar.
    app_open_argument(nullptr);
    expect_placed("Audios", "Subtitles");
    EXPECT_EQ(GetMenuItemCount(audio_submenu()), 0);
    EXPECT_EQ(GetMenuItemCount(subtitle_submenu()), 0);
    EXPECT_TRUE(GetMenuState(context_popup(), CONTEXT_AUDIO_POSITION, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(context_popup(), CONTEXT_SUBTITLE_POSITION, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(g_ui.menu_bar, BAR_AUDIO_POSITION, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(g_ui.menu_bar, BAR_SUBTITLE_POSITION, MF_BYPOSITION) & MF_GRAYED);
    // Both check updaters report 0 for empty submenus; compare 1 for the single "None" item in the
    // trackless test.
    EXPECT_EQ(audio_menu_update_checks(), 0);
    EXPECT_EQ(subtitle_menu_update_checks(), 0);
}

TEST_F(UiTest, StreamMenusForThreeAudioAndTwoSubtitleTracks)
{
    // The ASSERTs stop the test if the fixture does not load with exactly three audio and two
    // subtitle tracks, before any item is compared.
    app_open_argument(qv_fixture("ui_streams.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    ASSERT_EQ(player_get_audio_count(g_ui.player), 3);
    ASSERT_EQ(player_get_subtitle_count(g_ui.player), 2);
    expect_placed("Audios", "Subtitles");
    EXPECT_FALSE(GetMenuState(context_popup(), CONTEXT_AUDIO_POSITION, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(context_popup(), CONTEXT_SUBTITLE_POSITION, MF_BYPOSITION) & MF_GRAYED);
    // Audio track i (from 0) has command 2100 + i and the text "0(i+1) - name". Subtitles open
    // with 3100 and 3101, and their tracks follow from 3102. The first track of each kind is
    // checked on opening.
    expect_items(
        audio_submenu(),
        {{"01 - English", 2100, true}, {"02 - Unknown", 2101, false}, {"03 - Francais", 2102, false}});
    expect_items(subtitle_submenu(), {{"Select subtitle...", 3100, false},
                                      {"-", 0, false},
                                      {"Close", 3101, false},
                                      {"01 - Deutsch", 3102, true},
                                      {"02 - Espanol", 3103, false}});

    // Choices move the marks in both submenus, which are the same menus in bar and context.
    send_command(2101);
    // 2101 - 2100 = 1, so the player is on audio index 1 and the mark moves there alone.
    EXPECT_EQ(player_get_audio_track(g_ui.player), 1);
    expect_items(
        audio_submenu(),
        {{"01 - English", 2100, false}, {"02 - Unknown", 2101, true}, {"03 - Francais", 2102, false}});
    send_command(3101);
    // The Close command sets the subtitle track to -1 and takes the check itself, away from the
    // track that had it.
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), -1);
    EXPECT_TRUE(command_state(subtitle_submenu(), 3101) & MF_CHECKED);
    EXPECT_FALSE(command_state(subtitle_submenu(), 3102) & MF_CHECKED);
    // 3103 - 3102 = 1 selects the second subtitle, and Close loses its mark.
    send_command(3103);
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), 1);
    EXPECT_FALSE(command_state(subtitle_submenu(), 3101) & MF_CHECKED);
    EXPECT_FALSE(command_state(subtitle_submenu(), 3102) & MF_CHECKED);
    EXPECT_TRUE(command_state(subtitle_submenu(), 3103) & MF_CHECKED);
    // A track the source does not have changes nothing.
    send_command(2105);
    send_command(3110);
    EXPECT_EQ(player_get_audio_track(g_ui.player), 1);
    EXPECT_EQ(player_get_subtitle_track(g_ui.player), 1);
    EXPECT_TRUE(command_state(subtitle_submenu(), 3103) & MF_CHECKED);

    // Closing the source empties both and grays the context entries.
    send_command(CMD_CLOSE_FILE);
    // Closing empties both submenus rather than leaving "None" items.
    EXPECT_EQ(GetMenuItemCount(audio_submenu()), 0);
    EXPECT_EQ(GetMenuItemCount(subtitle_submenu()), 0);
    EXPECT_TRUE(GetMenuState(context_popup(), CONTEXT_AUDIO_POSITION, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(context_popup(), CONTEXT_SUBTITLE_POSITION, MF_BYPOSITION) & MF_GRAYED);
}

TEST_F(UiTest, StreamMenusForASourceWithoutAudioOrSubtitles)
{
    // With neither audio nor subtitle tracks, each submenu holds one unchecked "None" item
    // carrying the first-track or Close command id. The context entries stay enabled.
    app_open_argument(qv_fixture("ui_640x480.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    expect_items(audio_submenu(), {{"None", 2100, false}});
    expect_items(subtitle_submenu(), {{"None", 3101, false}});
    EXPECT_FALSE(GetMenuState(context_popup(), CONTEXT_AUDIO_POSITION, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_EQ(audio_menu_update_checks(), 1);
    EXPECT_EQ(subtitle_menu_update_checks(), 1);
    // "None" asks for audio track 0, which the engine refuses; nothing changes.
    send_command(2100);
    send_command(3101);
    expect_items(audio_submenu(), {{"None", 2100, false}});
    expect_items(subtitle_submenu(), {{"None", 3101, false}});
}

TEST_F(UiTest, AStreamChangeRebuildsOnlyTheSubtitles)
{
    app_open_argument(qv_fixture("ui_streams.mkv").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    // Hand-added markers show which submenu a stream change rebuilds.
    AppendMenuA(audio_submenu(), MF_STRING, 2190, "marker");
    AppendMenuA(subtitle_submenu(), MF_STRING, 3190, "marker");
    send_command(3103);
    // The player is passed as lParam. SendMessage handles the message before returning, so the
    // checks below see its effect.
    SendMessageA(g_ui.main_window, WM_STREAMS_CHANGED, 0, (LPARAM)g_ui.player);
    // Audio still has three tracks plus the marker; the subtitle list comes back without the
    // marker, with its check on the track chosen before the message.
    EXPECT_EQ(GetMenuItemCount(audio_submenu()), 4);
    expect_items(subtitle_submenu(), {{"Select subtitle...", 3100, false},
                                      {"-", 0, false},
                                      {"Close", 3101, false},
                                      {"01 - Deutsch", 3102, false},
                                      {"02 - Espanol", 3103, true}});
}

TEST(StreamMenusChinese, TextsAndNamesInChinese)
{
    // This is a plain TEST with no UiTest fixture, so the UI is started here and stopped at the
    // end.
    ASSERT_EQ(ui_start("zh_CN.UTF-8"), 1);
    app_open_argument(nullptr);
    expect_placed("音频", "字幕");
    // The source is opened through main_open_source after start-up so that the empty-menu titles
    // can be checked first.
    main_open_source(qv_fixture("ui_streams.mkv").c_str(), g_ui.main_window);
    ASSERT_NE(g_ui.player, nullptr);
    // A track without a language is the localized "Unknown"; the names of the table stay.
    expect_items(audio_submenu(),
                 {{"01 - English", 2100, true}, {"02 - 未知", 2101, false}, {"03 - Francais", 2102, false}});
    expect_items(subtitle_submenu(), {{"选择字幕...", 3100, false},
                                      {"-", 0, false},
                                      {"关闭", 3101, false},
                                      {"01 - Deutsch", 3102, true},
                                      {"02 - Espanol", 3103, false}});
    // The source is closed before ui_stop, since no TearDown runs for this test.
    main_close_source();
    ui_stop();
}

TEST(StreamNames, NamesAndItemTexts)
{
    ASSERT_EQ(ui_start("zh_CN.UTF-8"), 1);
    const struct {
        const char* tag; // null: no tag
        const char* name;
    } cases[] = {
        {"und", "Unknown"}, // row 0, English in either language
        {"", "未知"},
        {nullptr, "未知"},
        {"en", "未知"},
        {"ENG", "English"},
        {"fre", "Francais"},
        {"deu", "Deutsch"},
        {"vol", "Volap\xC3\xBCk"},
        {"chi", "Chinese"},
    };
    // The expectations show three-letter codes matched without regard to case ("ENG" gives
    // English), while two-letter "en" falls back to the localized unknown.
    for (const auto& c : cases) {
        // At most three bytes of the case's tag are copied into the zeroed tag; a null case passes
        // a null pointer instead.
        LanguageTag tag = {};
        if (c.tag != nullptr)
            memcpy(tag.text, c.tag, strnlen(c.tag, 3));
        char name[STREAM_TEXT_SIZE];
        stream_track_name(c.tag != nullptr ? &tag : nullptr, name, sizeof name);
        EXPECT_STREQ(name, c.name) << (c.tag ? c.tag : "null");
    }
    LanguageTag tag = {};
    memcpy(tag.text, "spa", 3);
    char text[STREAM_TEXT_SIZE];
    // Item numbers start at one: index 63 prints as 64.
    stream_item_text(63, &tag, text, sizeof text);
    EXPECT_STREQ(text, "64 - Espanol");
    char small[8];
    // Filling with 'x' makes the STREQ prove that a terminator was written inside the 8 bytes: "01
    // - Es" is seven characters plus the terminator.
    memset(small, 'x', sizeof small);
    stream_item_text(0, &tag, small, sizeof small);
    EXPECT_STREQ(small, "01 - Es"); // cut and terminated
    ui_stop();
}

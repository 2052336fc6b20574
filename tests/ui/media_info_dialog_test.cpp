// The media-information dialog: the report for a table of generated sources, its size and
// rate texts, a report longer than its buffer, and both languages.
#include "ui_test_support.h"

#include <sys/stat.h>

#include "media/media_info.h"
#include "ui/media_info_dialog.h"
#include "ui/menus.h"

namespace
{

// What the dialog showed when it opened.
struct Shown {
    std::string caption;
    std::string button;
    std::string label;
    std::string report;
    int modal_loops = 0;
};

// Reads what the open dialog shows and then closes it. The report control gives the report, IDOK
// gives the button text, and the label comes from a child whose control ID is 0xFFFF or -1. If
// several children match, the last one in z-order wins. Escape pressed and released ends the
// dialog, so each opening adds one to modal_loops.
void read_and_close(HWND dialog, void* user)
{
    Shown* shown = (Shown*)user;
    char text[4096];
    GetWindowTextA(dialog, text, sizeof text);
    shown->caption = text;
    GetDlgItemTextA(dialog, IDOK, text, sizeof text);
    shown->button = text;
    GetDlgItemTextA(dialog, MEDIA_INFO_REPORT_ID, text, sizeof text);
    shown->report = text;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == 0xFFFF || GetDlgCtrlID(child) == -1) {
            GetWindowTextA(child, text, sizeof text);
            shown->label = text;
        }
    }
    shown->modal_loops++;
    test_inject_key(VK_ESCAPE, 1, nullptr);
    test_inject_key(VK_ESCAPE, 0, nullptr);
}

// The callback points at the local Shown. It is put back to modal_record_and_close right after the
// command, so no later modal loop writes through that pointer once the function returns.
Shown show_dialog(void)
{
    Shown shown;
    test_set_modal_loop_callback(read_and_close, &shown);
    send_command(CMD_MEDIA_INFORMATION);
    test_set_modal_loop_callback(modal_record_and_close, nullptr);
    return shown;
}

// If stat fails, st stays zeroed and the text is the one for 0 bytes, "0.00 MB".
std::string size_text(const std::string& path)
{
    struct stat st = {};
    stat(path.c_str(), &st);
    char text[128];
    format_file_size((int64_t)st.st_size, text, sizeof text);
    return text;
}

} // namespace

// Sizes are shown in MB up to exactly 1073741824 bytes, which is "1024.00 MB"; one byte more
// switches to GB. For example, 734003200 / 1048576 = 700.00.
TEST(MediaInfoTexts, FileSizesAndBitRates)
{
    const struct {
        int64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0.00 MB"},
        {734003200, "700.00 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {2147483648LL, "2.00 GB"},
        {-1048576, "-1.00 MB"},
        {INT64_MAX, "8589934592.00 GB"},
    };
    for (const auto& s : sizes) {
        char text[128];
        format_file_size(s.bytes, text, sizeof text);
        EXPECT_STREQ(text, s.text) << s.bytes;
    }
    // Rates are in Kbps below 1048576. For example, 128000 / 1024 = 125.00, and 1048575 / 1024 =
    // 1023.999 rounds up to "1024.00" yet stays Kbps. 1536000 / 1048576 = 1.4648 gives "1.46
    // Mbps".
    const struct {
        int32_t rate;
        const char* text;
    } rates[] = {
        {0, "0.00 Kbps"},       {128000, "125.00 Kbps"}, {1048575, "1024.00 Kbps"},   {1048576, "1.00 Mbps"},
        {1536000, "1.46 Mbps"}, {-1024, "-1.00 Kbps"},   {INT32_MAX, "2048.00 Mbps"},
    };
    for (const auto& r : rates) {
        char text[128];
        format_bit_rate(r.rate, text, sizeof text);
        EXPECT_STREQ(text, r.text) << r.rate;
    }
    // A 6-byte buffer keeps the first 5 characters of "700.00 MB" and a terminator.
    char small[6];
    format_file_size(734003200, small, sizeof small);
    EXPECT_STREQ(small, "700.0");
}

// Each report block ends with "\r\n " and the next heading follows that space, so the last block
// leaves a trailing space.
TEST_F(UiTest, MediaInformationForGeneratedSources)
{
    const struct {
        const char* file;
        const char* report; // %SIZE% stands for the file's size text
    } cases[] = {
        {"ui_short.mkv",
         "Media information\r\n     Format: Matroska / WebM\r\n     File size: %SIZE%\r\n"
         "     Duration: 00:00:01\r\n Video stream #0\r\n     Format: h264\r\n"
         "     Bit rate: 0.00 Kbps\r\n     Resolution: 320 x 240\r\n     Frame rate: 25.00\r\n"
         "     Color space: YUV420P\r\n Audio stream #0\r\n     Format: pcm_s16le\r\n"
         "     Bit rate: 750.00 Kbps\r\n     Channels: 1\r\n "},
        {"ui_640x480.mkv",
         "Media information\r\n     Format: Matroska / WebM\r\n     File size: %SIZE%\r\n"
         "     Duration: 00:00:00\r\n Video stream #0\r\n     Format: h264\r\n"
         "     Bit rate: 0.00 Kbps\r\n     Resolution: 640 x 480\r\n     Frame rate: 25.00\r\n"
         "     Color space: YUV420P\r\n "},
        {"ui_info.ts", "Media information\r\n     Format: MPEG-TS (MPEG-2 Transport Stream)\r\n"
                       "     File size: %SIZE%\r\n     Duration: 00:00:01\r\n Video stream #0\r\n"
                       "     Format: mpeg2video\r\n     Bit rate: 0.00 Kbps\r\n     Resolution: 352 x 288\r\n"
                       "     Frame rate: 25.00\r\n     Color space: YUV420P\r\n Audio stream #0\r\n"
                       "     Format: mp2\r\n     Bit rate: 125.00 Kbps\r\n     Channels: 2\r\n "},
    };
    for (const auto& c : cases) {
        const std::string path = qv_fixture(c.file);
        main_open_source(path.c_str(), g_ui.main_window);
        ASSERT_NE(g_ui.player, nullptr) << c.file;
        const Shown shown = show_dialog();
        EXPECT_EQ(shown.modal_loops, 1);
        EXPECT_EQ(shown.caption, "Media information");
        EXPECT_EQ(shown.button, "OK");
        EXPECT_EQ(shown.label, "Media Information");
        std::string wanted = c.report;
        // Each expected report holds "%SIZE%" once, and 6 is its length. The size text comes from
        // the fixture on disk, so the test does not depend on the encoder's output size.
        wanted.replace(wanted.find("%SIZE%"), 6, size_text(path));
        EXPECT_EQ(shown.report, wanted) << c.file;
    }
}

TEST_F(UiTest, MediaInformationLongerThanItsBufferIsCut)
{
    // Twenty video tracks: the report is cut at 2047 characters and terminated.
    main_open_source(qv_fixture("ui_many_video.mkv").c_str(), g_ui.main_window);
    ASSERT_NE(g_ui.player, nullptr);
    MediaInfo info = {};
    player_get_media_info(g_ui.player, &info);
    ASSERT_EQ(info.video.count, 20);
    // The guard sits right after the report. Filling both with 'Z' makes any write past the report
    // visible as a changed guard byte.
    struct {
        char report[MEDIA_INFO_REPORT_SIZE];
        char guard[64];
    } buffer;
    memset(&buffer, 'Z', sizeof buffer);
    media_info_report(buffer.report);
    // A length of MEDIA_INFO_REPORT_SIZE - 1 means the buffer was filled and still terminated.
    EXPECT_EQ(strlen(buffer.report), (size_t)MEDIA_INFO_REPORT_SIZE - 1);
    EXPECT_EQ(std::string(buffer.guard, sizeof buffer.guard), std::string(sizeof buffer.guard, 'Z'));
    // The cut falls between stream #9 and stream #19, so the audio blocks never start.
    EXPECT_NE(strstr(buffer.report, "Video stream #9\r\n"), nullptr);
    EXPECT_EQ(strstr(buffer.report, "Video stream #19"), nullptr);
    EXPECT_EQ(strstr(buffer.report, "Audio stream"), nullptr);
    const Shown shown = show_dialog();
    EXPECT_EQ(shown.report, std::string(buffer.report));

    // Names that fill their records without a terminator are cut at 127 characters, and blocks
    // appended to a full report change nothing.
    VideoStreamInfo video;
    // Filling the records with a letter leaves their text fields without a terminator, and the
    // report still prints only 127 of them.
    memset(&video, 'v', sizeof video);
    video.width = 1;
    video.height = 2;
    // An infinite frame rate prints as "inf".
    video.frame_rate = 1.0f / 0.0f;
    // 64 / 1024 = 0.0625 prints as "0.06 Kbps". Below, 1 << 21 = 2097152 is 2.00 Mbps.
    video.bit_rate = 64;
    AudioStreamInfo audio;
    memset(&audio, 'a', sizeof audio);
    audio.channels = 6;
    audio.bit_rate = 1 << 21;
    memset(&info, 'i', sizeof info);
    info.file_size = 0;
    // 3723000 ms is 3723 s, which is 1 h 2 min 3 s, shown as "01:02:03".
    info.duration_ms = 3723000;
    memset(&buffer, 'Z', sizeof buffer);
    media_info_report_head(buffer.report, &info);
    const std::string container(127, 'i');
    EXPECT_EQ(std::string(buffer.report), "Media information\r\n     Format: " + container +
                                              "\r\n     File size: 0.00 MB\r\n     Duration: 01:02:03\r\n ");
    // The head's length is kept so that only the text appended by the next call is compared. Each
    // media_info_report_* call appends to the string already in the buffer.
    const size_t head = strlen(buffer.report);
    media_info_report_video(buffer.report, 0, &video);
    EXPECT_EQ(std::string(buffer.report + head),
              "Video stream #0\r\n     Format: " + std::string(127, 'v') +
                  "\r\n     Bit rate: 0.06 Kbps\r\n     Resolution: 1 x 2\r\n"
                  "     Frame rate: inf\r\n     Color space: " +
                  std::string(127, 'v') + "\r\n ");
    const size_t with_video = strlen(buffer.report);
    media_info_report_audio(buffer.report, 0, &audio);
    EXPECT_EQ(std::string(buffer.report + with_video),
              "Audio stream #0\r\n     Format: " + std::string(127, 'a') +
                  "\r\n     Bit rate: 2.00 Mbps\r\n     Channels: 6\r\n ");
    // Twenty video blocks overrun the buffer. The length then stays at the maximum and the guard
    // stays untouched, even after a further audio block.
    for (int i = 0; i < 20; i++)
        media_info_report_video(buffer.report, i, &video);
    EXPECT_EQ(strlen(buffer.report), (size_t)MEDIA_INFO_REPORT_SIZE - 1);
    media_info_report_audio(buffer.report, 0, &audio);
    EXPECT_EQ(strlen(buffer.report), (size_t)MEDIA_INFO_REPORT_SIZE - 1);
    EXPECT_EQ(std::string(buffer.guard, sizeof buffer.guard), std::string(sizeof buffer.guard, 'Z'));
}

TEST_F(UiTest, MediaInformationWithoutASource)
{
    // With no source the menu command is grayed, so the dialog is opened directly. It still shows
    // with an empty report.
    app_open_argument(nullptr);
    EXPECT_TRUE(command_state(g_ui.menu_bar, CMD_MEDIA_INFORMATION) & MF_GRAYED);
    Shown shown;
    test_set_modal_loop_callback(read_and_close, &shown);
    media_info_dialog_show(g_ui.main_window);
    EXPECT_EQ(shown.modal_loops, 1);
    EXPECT_EQ(shown.caption, "Media information");
    EXPECT_EQ(shown.button, "OK");
    EXPECT_EQ(shown.report, "");
    // Filling with 'x' first shows that the empty report is written as a terminator at the start,
    // not left over from the buffer.
    char report[MEDIA_INFO_REPORT_SIZE];
    memset(report, 'x', sizeof report);
    media_info_report(report);
    EXPECT_STREQ(report, "");
}

// This test does not use the UiTest fixture. It starts the UI itself with the Chinese locale and
// stops it at the end. Only the caption, the button and the stream headings are translated; the
// static label and the field names stay in English.
TEST(MediaInformationChinese, HeadingsChineseLabelsEnglish)
{
    ASSERT_EQ(ui_start("zh_CN.UTF-8"), 1);
    app_open_argument(qv_fixture("ui_info.ts").c_str());
    ASSERT_NE(g_ui.player, nullptr);
    const Shown shown = show_dialog();
    EXPECT_EQ(shown.caption, "媒体信息");
    EXPECT_EQ(shown.button, "确定");
    EXPECT_EQ(shown.label, "Media Information");
    // rfind with position 0 matches only at the start, so this checks that the report begins with
    // the translated heading.
    EXPECT_EQ(shown.report.rfind("媒体信息\r\n     Format: MPEG-TS", 0), 0u) << shown.report;
    EXPECT_NE(shown.report.find("\r\n 视频流 #0\r\n     Format: mpeg2video\r\n     Bit rate: "),
              std::string::npos);
    EXPECT_NE(shown.report.find(
                  "\r\n 音频流 #0\r\n     Format: mp2\r\n     Bit rate: 125.00 Kbps\r\n     Channels: 2"),
              std::string::npos);
    for (const char* label : {"File size: ", "Duration: ", "Resolution: ", "Frame rate: ", "Color space: "})
        EXPECT_NE(shown.report.find(label), std::string::npos) << label;
    ui_stop();
}

// End-to-end behaviour of a Player: memory display, virtual sound sink, renderer on a window.
#include "tests/engine/player_harness.h"

#include "media/packet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

class PlayerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        harness_open(&harness);
    }
    void TearDown() override
    {
        if (player != nullptr)
            guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
        harness_close(&harness);
    }
    Player* open_and_start(const char* clip)
    {
        player = player_create(qv_fixture(clip).c_str());
        EXPECT_NE(player, nullptr) << clip;
        if (player != nullptr) {
            EXPECT_EQ(player_start(player, harness.renderer, harness.video), 1);
        }
        return player;
    }
    // The video thread tells the end once the last picture it asked for was presented; a present
    // asked for by the window thread (a seek's picture) may still be on its way, and is waited
    // for too.
    bool wait_ended(int count, int timeout_ms = 20000)
    {
        if (!harness_pump_until([&] { return harness.ended.load() >= count; }, timeout_ms))
            return false;
        const bool presented = renderer_wait_presented(harness.renderer, timeout_ms) == 1;
        test_pump_until_idle();
        return presented;
    }
    bool wait_shown(int index, int timeout_ms = 10000)
    {
        return harness_pump_until([&] { return harness_last_shown(&harness) >= index; }, timeout_ms);
    }
    int32_t position()
    {
        int32_t start = 0, duration = 0, pos = 0;
        player_get_times(player, &start, &duration, &pos);
        return pos;
    }

    EngineHarness harness;
    Watchdog watchdog;
    Player* player = nullptr;
};

double process_cpu_seconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// Every picture index from first to last appears once, in order.
void expect_pictures_in_order(const std::vector<ShownPicture>& shown, int first, int last)
{
    std::vector<int> indexes;
    for (const ShownPicture& s : shown)
        indexes.push_back(s.index);
    std::vector<int> expected;
    for (int i = first; i <= last; i++)
        expected.push_back(i);
    std::string seen;
    for (size_t i = 0; i < shown.size(); i++)
        seen += std::to_string(shown[i].index) + "@" +
                std::to_string(i == 0 ? 0 : (long long)(shown[i].ns - shown[0].ns) / 1000000) + " ";
    EXPECT_EQ(indexes, expected) << seen;
}

// The offsets of the pictures from the sound that played their media time, in ms.
std::vector<double> picture_offsets_ms(const std::vector<ShownPicture>& shown,
                                       const std::vector<PlayedStretch>& sound)
{
    std::vector<double> offsets;
    for (const ShownPicture& s : shown) {
        const uint64_t played = harness_sample_play_ns(sound, (int64_t)s.index * CLIP_SAMPLES_PER_PICTURE);
        if (played != 0)
            offsets.push_back(((double)s.ns - (double)played) / 1e6);
    }
    return offsets;
}

} // namespace

TEST_F(PlayerTest, NullPlayerChangesNothing)
{
    Player* none = nullptr;
    EXPECT_EQ(player_start(none, harness.renderer, harness.video), 0);
    EXPECT_EQ(player_seek(none, 1000, 1, 0), 0);
    EXPECT_EQ(player_set_paused(none, 1), 0);
    EXPECT_EQ(player_set_paused(none, 0), 0);
    EXPECT_EQ(player_restart(none), 0);
    int paused = 7;
    EXPECT_EQ(player_is_paused(none, &paused), 0);
    EXPECT_EQ(paused, 0);
    MediaInfo info;
    std::memset(&info, 0x5a, sizeof(info));
    EXPECT_EQ(player_get_media_info(none, &info), 0);
    EXPECT_EQ(info.stream_count, 0);
    EXPECT_EQ(info.video.count, 0);
    VideoStreamInfo video;
    EXPECT_EQ(player_get_video_info(none, 0, &video), 0);
    AudioStreamInfo audio;
    EXPECT_EQ(player_get_audio_info(none, 0, &audio), 0);
    EXPECT_EQ(player_get_video_track(none), -1);
    EXPECT_EQ(player_get_audio_track(none), -1);
    EXPECT_EQ(player_get_subtitle_track(none), -1);
    EXPECT_EQ(player_get_audio_count(none), 0);
    EXPECT_EQ(player_get_subtitle_count(none), 0);
    EXPECT_EQ(player_get_audio_language(none, 0), nullptr);
    EXPECT_EQ(player_get_subtitle_language(none, 0), nullptr);
    EXPECT_EQ(player_select_audio(none, 0), 0);
    EXPECT_EQ(player_select_subtitle(none, 0), 0);
    int32_t start = 123, duration = 5, pos = 6;
    EXPECT_EQ(player_get_times(none, &start, &duration, &pos), 0);
    EXPECT_EQ(start, 123);
    EXPECT_EQ(duration, 0);
    EXPECT_EQ(pos, 0);
}

TEST_F(PlayerTest, RefusesWhatItCannotPlay)
{
    const std::string long_path(1023, 'x');
    const std::string cases[] = {
        qv_fixture("engine_audio_only.wav"), qv_fixture("no_such_file.mkv"), "", long_path,
        "http://127.0.0.1:9/nothing.mkv",
    };
    for (const std::string& c : cases)
        EXPECT_EQ(player_create(c.c_str()), nullptr) << c.substr(0, 60);
    EXPECT_EQ(player_create(nullptr), nullptr);
}

TEST_F(PlayerTest, DescribesItsTracks)
{
    player = player_create(qv_fixture("engine_tracks.mkv").c_str());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player_get_video_track(player), 0);
    EXPECT_EQ(player_get_audio_track(player), 0);
    EXPECT_EQ(player_get_subtitle_track(player), 0);
    EXPECT_EQ(player_get_audio_count(player), 2);
    EXPECT_EQ(player_get_subtitle_count(player), 2);
    EXPECT_STREQ(player_get_audio_language(player, 0)->text, "eng");
    EXPECT_STREQ(player_get_audio_language(player, 1)->text, "fre");
    EXPECT_STREQ(player_get_subtitle_language(player, 0)->text, "ger");
    EXPECT_STREQ(player_get_subtitle_language(player, 1)->text, "");
    EXPECT_EQ(player_get_audio_language(player, 2), nullptr);
    EXPECT_EQ(player_get_audio_language(player, -1), nullptr);
    EXPECT_EQ(player_get_subtitle_language(player, 2), nullptr);
    VideoStreamInfo video{};
    ASSERT_EQ(player_get_video_info(player, 0, &video), 1);
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_EQ(player_get_video_info(player, 1, &video), 0);
    AudioStreamInfo audio{};
    ASSERT_EQ(player_get_audio_info(player, 1, &audio), 1);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(player_get_audio_info(player, 2, &audio), 0);
    MediaInfo info{};
    ASSERT_EQ(player_get_media_info(player, &info), 1);
    EXPECT_EQ(info.stream_count, 5);
    EXPECT_EQ(info.video.count, 1);
    int32_t start = -1, duration = 0, pos = 0;
    ASSERT_EQ(player_get_times(player, &start, &duration, &pos), 1);
    EXPECT_EQ(start, 0);
    EXPECT_NEAR(duration, 3000, 100);
    // Out-of-range selections change nothing.
    EXPECT_EQ(player_select_audio(player, 2), 0);
    EXPECT_EQ(player_select_audio(player, -1), 0);
    EXPECT_EQ(player_select_subtitle(player, 2), 0);
    EXPECT_EQ(player_get_audio_track(player), 0);
    EXPECT_EQ(player_get_subtitle_track(player), 0);
    // The current audio track is already current: nothing to park.
    EXPECT_EQ(player_select_audio(player, 0), 1);
    EXPECT_EQ(player_select_subtitle(player, -1), 1);
    EXPECT_EQ(player_get_subtitle_track(player), -1);
    EXPECT_EQ(player->subtitle_index.load(), -1);
    EXPECT_EQ(player_select_subtitle(player, 1), 1);
    EXPECT_EQ(player_get_subtitle_track(player), 1);
    EXPECT_EQ(player->subtitle_index.load(), 4);
}

TEST_F(PlayerTest, PlaysToTheEndWithSoundAndPicturesInStep)
{
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    EXPECT_EQ(player_start(player, harness.renderer, harness.video), 1) << "a second start changes nothing";
    ASSERT_TRUE(wait_ended(1));
    EXPECT_EQ(harness.last_lparam.load(), (LPARAM)player);
    harness_pump_for(300);
    EXPECT_EQ(harness.ended.load(), 1) << "the end is told once";

    // Every picture, the decoder's held-back last ones included, shown once and in order.
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    expect_pictures_in_order(shown, 0, 99);

    // The sound played without a gap from the first sample to the last.
    const std::vector<PlayedStretch> sound = harness_played_sound();
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound.front().first_sample, 0);
    int64_t frames = 0;
    for (const PlayedStretch& s : sound)
        frames += s.frames;
    EXPECT_GE(frames, 4 * CLIP_RATE - 9600) << "nearly all of the sound was played";
    EXPECT_LE(sound.size(), 2u) << "played in one stretch";

    // Each picture reached the window close to when the sound of its media time played. The
    // bounds leave room for a loaded machine; the benchmark measures the offsets themselves.
    const std::vector<double> offsets = picture_offsets_ms(shown, sound);
    ASSERT_GE(offsets.size(), 90u);
    double sum = 0;
    size_t far = 0;
    for (double o : offsets) {
        sum += o;
        if (std::fabs(o) > 100)
            far++;
    }
    const double mean = sum / offsets.size();
    if (qv_test_real_time()) {
        EXPECT_LT(std::fabs(mean), 40.0) << "mean offset " << mean << " ms";
        EXPECT_LE(far, offsets.size() / 10) << "pictures more than 100 ms off the sound";
    }
}

TEST_F(PlayerTest, PauseAndResumeLoseAndRepeatNothing)
{
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(wait_shown(20));
    EXPECT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
    EXPECT_EQ(player_set_paused(player, 1), 1) << "pausing a paused player";
    harness_pump_for(100); // the render thread may still present the last picture drawn
    int paused = 0;
    EXPECT_EQ(player_is_paused(player, &paused), 1);
    EXPECT_EQ(paused, 1);
    const int32_t frozen = position();
    const int last = harness_last_shown(&harness);
    harness_pump_for(400);
    EXPECT_EQ(position(), frozen) << "the clock stands while paused";
    EXPECT_EQ(harness_last_shown(&harness), last) << "no picture while paused";
    EXPECT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
    EXPECT_EQ(player_set_paused(player, 0), 0) << "resuming a playing player";
    ASSERT_TRUE(wait_ended(1));
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    expect_pictures_in_order(shown, 0, 99);
    const std::vector<PlayedStretch> sound = harness_played_sound();
    ASSERT_FALSE(sound.empty());
    // One stretch before the pause, one after; the second goes on from the first.
    int64_t expected_next = 0;
    for (const PlayedStretch& s : sound) {
        EXPECT_EQ(s.first_sample, expected_next) << "no sample lost or repeated";
        expected_next = s.first_sample + s.frames;
    }
    EXPECT_GE(expected_next, 4 * CLIP_RATE - 9600);
    // After the resume the pictures are as much in step with the sound as before the pause.
    std::vector<ShownPicture> after;
    for (const ShownPicture& s : shown) {
        if (s.index > last + 1)
            after.push_back(s);
    }
    const std::vector<double> offsets = picture_offsets_ms(after, sound);
    ASSERT_GE(offsets.size(), 30u);
    double sum = 0;
    for (double o : offsets)
        sum += o;
    if (qv_test_real_time()) {
        EXPECT_LT(std::fabs(sum / offsets.size()), 40.0) << "mean offset after the resume";
    }
}

TEST_F(PlayerTest, SeekShowsTheNewPictureAtOnceAndPlaysOn)
{
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(wait_shown(5));
    harness_forget_shown(&harness);
    const uint64_t sought = monotonic_clock_ns();
    EXPECT_EQ(guarded(watchdog, "seek", [&] { return player_seek(player, 2000, 1, 0); }), 1);
    EXPECT_TRUE(harness_pump_until([&] { return harness_last_shown(&harness) >= 50; }, 2000));
    EXPECT_NEAR(position(), 2000, 300);
    ASSERT_TRUE(wait_ended(1));
    harness_pump_for(200);
    EXPECT_EQ(harness.ended.load(), 1);
    // A present of a picture from before the seek may still arrive just after it.
    std::vector<ShownPicture> shown = harness_shown(&harness);
    while (!shown.empty() && shown.front().index < 50)
        shown.erase(shown.begin());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().index, 50) << "the key frame at 2 s, shown by the seek itself";
    if (qv_test_real_time()) {
        EXPECT_LT((shown.front().ns - sought) / 1000000, 200u) << "at once";
    }
    expect_pictures_in_order(shown, 50, 99);
}

TEST_F(PlayerTest, SeekWhilePausedShowsThePictureAndStaysPaused)
{
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(wait_shown(5));
    ASSERT_EQ(player_set_paused(player, 1), 1);
    EXPECT_EQ(guarded(watchdog, "seek", [&] { return player_seek(player, 3000, 1, 0); }), 1);
    harness_pump_for(50);
    EXPECT_EQ(harness_last_shown(&harness), 75);
    EXPECT_EQ(position(), 3000);
    int paused = 0;
    player_is_paused(player, &paused);
    EXPECT_EQ(paused, 1);
    harness_pump_for(300);
    EXPECT_EQ(harness_last_shown(&harness), 75) << "still paused";
    EXPECT_EQ(position(), 3000);
    harness_forget_shown(&harness);
    ASSERT_EQ(player_set_paused(player, 0), 1);
    ASSERT_TRUE(wait_ended(1));
    expect_pictures_in_order(harness_shown(&harness), 76, 99);
}

TEST_F(PlayerTest, KeyOnlySeekShowsTheFirstKeyPicture)
{
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(wait_shown(5));
    ASSERT_EQ(player_set_paused(player, 1), 1);
    // Forward seek to any frame near 1.2 s: the pictures before the key frame at 2 s are
    // skipped undecoded.
    EXPECT_EQ(player_seek(player, 1200, 0, 1), 1);
    harness_pump_for(50);
    const int shown = harness_last_shown(&harness);
    EXPECT_TRUE(shown == 25 || shown == 50) << shown;
}

TEST_F(PlayerTest, PlaysAgainAfterTheEnd)
{
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(wait_ended(1));
    // A seek after the end plays on from the new position and ends again, once.
    harness_forget_shown(&harness);
    EXPECT_EQ(player_seek(player, 3000, 1, 0), 1);
    ASSERT_TRUE(wait_ended(2));
    harness_pump_for(200);
    EXPECT_EQ(harness.ended.load(), 2);
    expect_pictures_in_order(harness_shown(&harness), 75, 99);
    // The main window pauses an ended player; resuming it plays from the start.
    harness_forget_shown(&harness);
    EXPECT_EQ(player_set_paused(player, 1), 1);
    EXPECT_EQ(player_set_paused(player, 0), 1);
    ASSERT_TRUE(wait_ended(3));
    expect_pictures_in_order(harness_shown(&harness), 0, 99);
}

TEST_F(PlayerTest, LoopsByRestartingAtTheEnd)
{
    harness.on_ended = [&](LPARAM lparam) {
        if (harness.ended.load() < 2)
            player_restart((Player*)lparam);
    };
    ASSERT_NE(open_and_start("engine_video_only.mkv"), nullptr);
    ASSERT_TRUE(wait_ended(2));
    // Both playbacks show every picture.
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    std::vector<int> indexes;
    for (const ShownPicture& s : shown)
        indexes.push_back(s.index);
    std::vector<int> expected;
    for (int round = 0; round < 2; round++)
        for (int i = 0; i < 50; i++)
            expected.push_back(i);
    EXPECT_EQ(indexes, expected);
}

TEST_F(PlayerTest, RestartOfAPausedPlayerPlaysFromTheStart)
{
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(wait_shown(30));
    ASSERT_EQ(player_set_paused(player, 1), 1);
    harness_pump_for(100);
    harness_forget_shown(&harness);
    EXPECT_EQ(guarded(watchdog, "restart", [&] { return player_restart(player); }), 1);
    int paused = 1;
    player_is_paused(player, &paused);
    EXPECT_EQ(paused, 0);
    ASSERT_TRUE(wait_ended(1));
    expect_pictures_in_order(harness_shown(&harness), 0, 99);
}

TEST_F(PlayerTest, PlaysWithoutSoundOnTheTimer)
{
    ASSERT_NE(open_and_start("engine_video_only.mkv"), nullptr);
    const uint64_t begin = monotonic_clock_ns();
    ASSERT_TRUE(wait_ended(1));
    const double seconds = (monotonic_clock_ns() - begin) / 1e9;
    EXPECT_GT(seconds, 1.6) << "paced at the pictures' times, not as fast as they decode";
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    expect_pictures_in_order(shown, 0, 49);
    // Evenly spaced: 40 ms a picture on average.
    if (shown.size() == 50) {
        const double spacing = (shown.back().ns - shown.front().ns) / 1e6 / 49;
        EXPECT_NEAR(spacing, 40, 8);
    }
}

TEST_F(PlayerTest, APresentSlowerThanThePicturesLosesNone)
{
    // Each present waits for a vertical blank of 12 Hz: the render thread stays in Present for
    // up to 83 ms, longer than the 40 ms between pictures. The pictures then come late, each
    // after the one before was presented, and none is replaced before it was shown.
    d3d9_test_set_vblank_hz(12);
    ASSERT_NE(open_and_start("engine_video_only.mkv"), nullptr);
    // Pauses and a seek back while the video thread waits for a present, with the next picture
    // decoded: a pause shows that picture once the present is done, a seek drops it, and
    // nothing is lost or shown twice around them.
    ASSERT_TRUE(wait_shown(10));
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
        ASSERT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
        const int last = harness_last_shown(&harness);
        ASSERT_TRUE(harness_pump_until([&] { return harness_last_shown(&harness) > last; }, 5000));
    }
    ASSERT_TRUE(wait_shown(20));
    ASSERT_EQ(guarded(watchdog, "seek", [&] { return player_seek(player, 0, 1, 0); }), 1);
    ASSERT_TRUE(wait_ended(1));
    ASSERT_EQ(renderer_wait_presented(harness.renderer, 5000), 1);
    d3d9_test_set_vblank_hz(0);
    // After the seek back to the start, the whole clip once more.
    std::vector<ShownPicture> shown = harness_shown(&harness);
    size_t restart = 0;
    for (size_t i = 1; i < shown.size(); i++)
        if (shown[i].index < shown[i - 1].index)
            restart = i;
    ASSERT_GT(restart, 0u);
    std::vector<ShownPicture> before(shown.begin(), shown.begin() + restart);
    expect_pictures_in_order(before, 0, before.back().index);
    expect_pictures_in_order(std::vector<ShownPicture>(shown.begin() + restart, shown.end()), 0, 49);
    EXPECT_EQ(harness.frames_presented.load(), (int)shown.size()) << "every picture presented once";
}

TEST_F(PlayerTest, PlaysSoundWithoutAVideoWindow)
{
    player = player_create(qv_fixture("engine_sync.mkv").c_str());
    ASSERT_NE(player, nullptr);
    const double cpu_before = process_cpu_seconds();
    const uint64_t wall_before = monotonic_clock_ns();
    ASSERT_EQ(player_start(player, harness.renderer, nullptr), 1);
    ASSERT_TRUE(wait_ended(1));
    // With nothing to decode the video thread only pumps and watches for the end: it must not
    // spin a core (that alone would be about one CPU second per second).
    const double cpu = process_cpu_seconds() - cpu_before;
    const double wall = (monotonic_clock_ns() - wall_before) / 1e9;
    EXPECT_LT(cpu, 0.5 * wall) << cpu << " s of CPU in " << wall << " s";
    EXPECT_TRUE(harness_shown(&harness).empty());
    const std::vector<PlayedStretch> sound = harness_played_sound();
    int64_t frames = 0;
    for (const PlayedStretch& s : sound)
        frames += s.frames;
    EXPECT_GE(frames, 4 * CLIP_RATE - 9600);
    // Seeking with no enabled video stream reads no first picture and plays on.
    EXPECT_EQ(player_seek(player, 1000, 1, 0), 1);
    ASSERT_TRUE(wait_ended(2));
}

TEST_F(PlayerTest, SwitchesAudioTracks)
{
    ASSERT_NE(open_and_start("engine_tracks.mkv"), nullptr);
    ASSERT_TRUE(wait_shown(10));
    EXPECT_EQ(guarded(watchdog, "select audio", [&] { return player_select_audio(player, 1); }), 1);
    EXPECT_EQ(player_get_audio_track(player), 1);
    // Paused: the switch leaves the player paused.
    ASSERT_EQ(player_set_paused(player, 1), 1);
    EXPECT_EQ(player_select_audio(player, 0), 1);
    int paused = 0;
    player_is_paused(player, &paused);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(player_select_audio(player, 1), 1);
    ASSERT_EQ(player_set_paused(player, 0), 1);
    ASSERT_TRUE(wait_ended(1));
    const std::vector<PlayedStretch> sound = harness_played_sound();
    bool heard_first = false, heard_second = false;
    int64_t second_frames = 0;
    for (const PlayedStretch& s : sound) {
        heard_first |= s.marker == 0;
        if (s.marker == 1000) {
            heard_second = true;
            second_frames += s.frames;
        }
    }
    EXPECT_TRUE(heard_first);
    EXPECT_TRUE(heard_second);
    EXPECT_GT(second_frames, CLIP_RATE / 2) << "the second track played on to the end";
}

TEST_F(PlayerTest, SwitchesSubtitlesWhilePlayingAndPaused)
{
    ASSERT_NE(open_and_start("engine_tracks.mkv"), nullptr);
    ASSERT_TRUE(wait_shown(10));
    EXPECT_EQ(player_select_subtitle(player, 1), 1);
    EXPECT_EQ(player_select_subtitle(player, -1), 1);
    ASSERT_EQ(player_set_paused(player, 1), 1);
    harness_pump_for(100);
    const int shown_before = harness_last_shown(&harness);
    EXPECT_EQ(guarded(watchdog, "select subtitle", [&] { return player_select_subtitle(player, 0); }), 1);
    harness_pump_for(50);
    EXPECT_EQ(harness_last_shown(&harness), shown_before) << "the paused picture is redrawn, not advanced";
    EXPECT_EQ(player_get_subtitle_track(player), 0);
    ASSERT_EQ(player_set_paused(player, 0), 1);
    ASSERT_TRUE(wait_ended(1));
}

TEST_F(PlayerTest, DiscoversEachUnlistedStreamOnce)
{
    // 70 audio streams: the lists hold 64, so the six others are unlisted. Each makes one
    // discovery, however many packets it has.
    ASSERT_NE(open_and_start("engine_many_audio.ts"), nullptr);
    const LanguageTag* language = player_get_audio_language(player, 3);
    ASSERT_NE(language, nullptr);
    const LanguageTag before = *language;
    ASSERT_TRUE(wait_ended(1));
    harness_pump_for(100);
    EXPECT_EQ(harness.streams_changed.load(), 6);
    EXPECT_EQ(player_get_audio_count(player), 64);
    EXPECT_EQ(player_get_audio_language(player, 3), language) << "a handed-out tag stays where it is";
    EXPECT_EQ(std::memcmp(language, &before, sizeof(before)), 0);
}

TEST_F(PlayerTest, BrokenFilesPlayWhatTheyHaveAndEnd)
{
    for (const char* clip : {"engine_truncated.mkv", "engine_damaged.mkv"}) {
        harness.ended = 0;
        ASSERT_NE(open_and_start(clip), nullptr) << clip;
        ASSERT_TRUE(wait_ended(1)) << clip;
        harness_pump_for(100);
        EXPECT_EQ(harness.ended.load(), 1) << clip;
        EXPECT_EQ(guarded(watchdog, "destroy", [&] { return player_destroy(player); }), 1);
        player = nullptr;
    }
    for (const char* clip : {"engine_random.mkv", "engine_empty.mkv"})
        EXPECT_EQ(player_create(qv_fixture(clip).c_str()), nullptr) << clip;
}

TEST_F(PlayerTest, AThreadThatCannotBeMadeFailsTheStart)
{
    for (int which : {1, 2}) {
        player = player_create(qv_fixture("engine_sync.mkv").c_str());
        ASSERT_NE(player, nullptr);
        engine_test_fail_thread_creation(which);
        EXPECT_EQ(player_start(player, harness.renderer, harness.video), 0) << which;
        // Controls and destruction wait only for threads that exist.
        EXPECT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
        EXPECT_EQ(guarded(watchdog, "seek", [&] { return player_seek(player, 1000, 1, 0); }), 1);
        EXPECT_EQ(guarded(watchdog, "restart", [&] { return player_restart(player); }), 1);
        EXPECT_EQ(guarded(watchdog, "destroy", [&] { return player_destroy(player); }), 1);
        player = nullptr;
    }
}

TEST_F(PlayerTest, DestroyOfAPausedOrUnstartedPlayer)
{
    Player* idle = player_create(qv_fixture("engine_sync.mkv").c_str());
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(guarded(watchdog, "destroy idle", [&] { return player_destroy(idle); }), 1);
    ASSERT_NE(open_and_start("engine_sync.mkv"), nullptr);
    ASSERT_TRUE(wait_shown(3));
    ASSERT_EQ(player_set_paused(player, 1), 1);
    EXPECT_EQ(guarded(watchdog, "destroy paused", [&] { return player_destroy(player); }), 1);
    player = nullptr;
    harness_pump_for(100);
    EXPECT_EQ(harness.ended.load(), 0) << "a destroyed player posts nothing";
}

TEST_F(PlayerTest, APauseBeforeTheStartLeavesNoParkBehind)
{
    player = player_create(qv_fixture("engine_sync.mkv").c_str());
    ASSERT_NE(player, nullptr);
    // Paused before its threads exist: they park at their first pass with nobody waiting.
    ASSERT_EQ(player_set_paused(player, 1), 1);
    ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    harness_pump_for(100);
    EXPECT_EQ(harness_last_shown(&harness), -1) << "a paused start shows nothing";
    ASSERT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
    ASSERT_TRUE(wait_shown(10));
    // This pause waits for parks that answer it: once it returns, nothing is drawn any more.
    ASSERT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
    ASSERT_EQ(renderer_wait_presented(harness.renderer, 5000), 1);
    const int presented = harness.frames_presented.load();
    const int last = harness_last_shown(&harness);
    harness_pump_for(300);
    EXPECT_EQ(harness.frames_presented.load(), presented) << "a picture was drawn after the pause returned";
    EXPECT_EQ(harness_last_shown(&harness), last);
    ASSERT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
    ASSERT_TRUE(wait_ended(1));
    expect_pictures_in_order(harness_shown(&harness), 0, 99);
}

namespace
{

// Up to `bytes` bytes of the start of a file (fewer for a shorter or missing file).
std::vector<char> read_file_start(const std::string& file, size_t bytes)
{
    std::vector<char> body;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f != nullptr) {
        body.resize(bytes);
        body.resize(std::fread(body.data(), 1, bytes, f));
        std::fclose(f);
    }
    return body;
}

// A listening socket on a free loopback port; writes the port.
int listen_on_loopback(int backlog, int* port)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, (sockaddr*)&address, sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener, (sockaddr*)&address, &length);
    *port = ntohs(address.sin_port);
    listen(listener, backlog);
    return listener;
}

// A server that sends the first part of a file over HTTP and then goes silent, holding the
// connection open: a dead server as the player meets it.
class StallingServer
{
  public:
    StallingServer(const std::string& file, size_t bytes)
    {
        body_ = read_file_start(file, bytes);
        listener_ = listen_on_loopback(4, &port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingServer()
    {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        for (int c : clients_)
            close(c);
    }
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + "/clip.mkv";
    }

  private:
    void serve()
    {
        while (!stop_) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            clients_.push_back(client);
            char request[2048];
            recv(client, request, sizeof request, 0);
            const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: video/x-matroska\r\n\r\n";
            send(client, header.data(), header.size(), MSG_NOSIGNAL);
            send(client, body_.data(), body_.size(), MSG_NOSIGNAL);
        }
    }
    std::vector<char> body_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> clients_;
    std::thread thread_;
};

} // namespace

TEST_F(PlayerTest, ClosingDoesNotWaitForADeadServer)
{
    StallingServer server(qv_fixture("engine_sync.mkv"), 300000);
    player = player_create(server.url().c_str());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    ASSERT_TRUE(wait_shown(3));
    // Wait until the reader is blocked in a read that will never be answered.
    ASSERT_TRUE(harness_pump_until(
        [&] {
            const int64_t deadline = player->read_deadline_ns.load();
            const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
            return deadline != 0 && deadline - now < (int64_t)NETWORK_READ_TIMEOUT_MS * 1000000 - 300000000;
        },
        8000));
    const uint64_t begin = monotonic_clock_ns();
    EXPECT_EQ(guarded(
                  watchdog, "destroy", [&] { return player_destroy(player); }, 8000),
              1);
    player = nullptr;
    EXPECT_LT((monotonic_clock_ns() - begin) / 1000000, 2000u);
}

namespace
{

// A server that answers byte-range requests for a file until it is told to die; from then on it
// accepts connections and never answers them, as a server that went away behind a proxy does.
class RangeServer
{
  public:
    explicit RangeServer(const std::string& file)
    {
        body_ = read_file_start(file, 4 << 20);
        listener_ = listen_on_loopback(8, &port_);
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~RangeServer()
    {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        std::lock_guard<std::mutex> guard(lock_);
        for (int c : clients_)
            shutdown(c, SHUT_RDWR);
        for (std::thread& t : answers_)
            t.join();
        for (int c : clients_)
            close(c);
    }
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + "/clip.mkv";
    }
    void die()
    {
        dead_ = true;
    }

  private:
    void accept_loop()
    {
        for (;;) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            std::lock_guard<std::mutex> guard(lock_);
            clients_.push_back(client);
            answers_.emplace_back([this, client] { answer(client); });
        }
    }
    void answer(int client)
    {
        char request[4096] = {};
        if (recv(client, request, sizeof request - 1, 0) <= 0 || dead_)
            return;
        size_t from = 0;
        if (const char* range = std::strstr(request, "Range: bytes="))
            from = std::strtoull(range + 13, nullptr, 10);
        if (from > body_.size())
            from = body_.size();
        const std::string header = "HTTP/1.1 206 Partial Content\r\nContent-Type: video/x-matroska\r\n"
                                   "Accept-Ranges: bytes\r\nContent-Range: bytes " +
                                   std::to_string(from) + "-" + std::to_string(body_.size() - 1) + "/" +
                                   std::to_string(body_.size()) +
                                   "\r\nContent-Length: " + std::to_string(body_.size() - from) +
                                   "\r\nConnection: close\r\n\r\n";
        send(client, header.data(), header.size(), MSG_NOSIGNAL);
        send(client, body_.data() + from, body_.size() - from, MSG_NOSIGNAL);
    }
    std::vector<char> body_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> dead_{false};
    std::mutex lock_;
    std::vector<int> clients_;
    std::vector<std::thread> answers_;
    std::thread thread_;
};

} // namespace

namespace
{

// A server that sends a file over HTTP, stops answering after its first `stall_at` bytes while
// holding the connection open, and sends the rest once it is told to answer again.
class PausingServer
{
  public:
    PausingServer(const std::string& file, size_t stall_at) : stall_at_(stall_at)
    {
        body_ = read_file_start(file, 4 << 20);
        listener_ = listen_on_loopback(4, &port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~PausingServer()
    {
        answer_again();
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + "/clip.mkv";
    }
    void answer_again()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            go_on_ = true;
        }
        changed_.notify_all();
    }

  private:
    void serve()
    {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        char request[2048];
        recv(client, request, sizeof request, 0);
        const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: video/x-matroska\r\n\r\n";
        send(client, header.data(), header.size(), MSG_NOSIGNAL);
        const size_t first = std::min(stall_at_, body_.size());
        send(client, body_.data(), first, MSG_NOSIGNAL);
        {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [&] { return go_on_; });
        }
        send(client, body_.data() + first, body_.size() - first, MSG_NOSIGNAL);
        close(client);
    }
    std::vector<char> body_;
    size_t stall_at_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    bool go_on_ = false;
    std::thread thread_;
};

// Waits until the reader has been blocked in one read for at least `ms`.
bool wait_read_blocked(Player* player, int ms)
{
    return harness_pump_until(
        [&] {
            const int64_t deadline = player->read_deadline_ns.load();
            const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
            return deadline != 0 && deadline - now < ((int64_t)player->read_timeout_ms - ms) * 1000000;
        },
        8000);
}

} // namespace

TEST_F(PlayerTest, APauseDuringAStalledReadReturnsAtOnceAndTheReadGoesOnAfterTheResume)
{
    PausingServer server(qv_fixture("engine_sync.mkv"), 300000);
    player = player_create(server.url().c_str());
    ASSERT_NE(player, nullptr);
    // Shortened, so that a pause that waits for the read's time-out fails the test instead of
    // the watchdog; time spent parked does not count against the read.
    player->read_timeout_ms = 3000;
    ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    ASSERT_TRUE(wait_shown(3));
    ASSERT_TRUE(wait_read_blocked(player, 300));
    // The park wakes the read's wait for network data, and the read's interrupt callback parks
    // the reader inside the read. On a machine loaded on purpose (scripts/test with QV_LOAD=1)
    // the threads may wait for a processor much longer than the mechanism itself takes.
    const uint64_t bound_ms = std::getenv("QV_TEST_LOADED") != nullptr ? 1000 : 100;
    const uint64_t begin = monotonic_clock_ns();
    ASSERT_EQ(guarded(
                  watchdog, "pause", [&] { return player_set_paused(player, 1); }, 8000),
              1);
    EXPECT_LT((monotonic_clock_ns() - begin) / 1000000, bound_ms) << "the pause waited for the stalled read";
    harness_pump_for(3500); // longer than the read's own time-out: parked, the read stays alive
    server.answer_again();
    harness_pump_for(100);
    ASSERT_EQ(guarded(
                  watchdog, "resume", [&] { return player_set_paused(player, 0); }, 8000),
              1);
    // The read went on where it stood: not the end of the input, and nothing lost.
    ASSERT_TRUE(wait_ended(1));
    expect_pictures_in_order(harness_shown(&harness), 0, 99);
    int64_t expected_next = 0;
    for (const PlayedStretch& s : harness_played_sound()) {
        EXPECT_EQ(s.first_sample, expected_next) << "no sample lost or repeated";
        expected_next = s.first_sample + s.frames;
    }
    EXPECT_GE(expected_next, 4 * CLIP_RATE - 9600);
}

TEST_F(PlayerTest, ASeekWhilePausedInAStalledReadEndsThatRead)
{
    PausingServer server(qv_fixture("engine_sync.mkv"), 300000);
    player = player_create(server.url().c_str());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    ASSERT_TRUE(wait_shown(3));
    ASSERT_TRUE(wait_read_blocked(player, 300));
    ASSERT_EQ(guarded(
                  watchdog, "pause", [&] { return player_set_paused(player, 1); }, 8000),
              1);
    // The seek moves the source, so the read the reader was parked in is given up first; this
    // server answers no second connection, so the seek's own reads end by the shortened time-out.
    player->read_timeout_ms = 300;
    EXPECT_EQ(guarded(
                  watchdog, "seek", [&] { return player_seek(player, 3000, 1, 0); }, 8000),
              1);
    EXPECT_EQ(guarded(
                  watchdog, "resume", [&] { return player_set_paused(player, 0); }, 8000),
              1);
    harness_pump_for(200);
    EXPECT_EQ(guarded(
                  watchdog, "destroy", [&] { return player_destroy(player); }, 8000),
              1);
    player = nullptr;
}

TEST_F(PlayerTest, ASeekOrRestartOnADeadServerDoesNotHoldTheWindowThread)
{
    RangeServer server(qv_fixture("engine_sync.mkv"));
    player = player_create(server.url().c_str());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    ASSERT_TRUE(wait_shown(3));
    // The bound is shortened so the test does not wait the full network time-out.
    ASSERT_EQ(player_set_paused(player, 1), 1);
    player->read_timeout_ms = 300;
    server.die();
    // The seek and the restart each move the source: a new connection that is never answered.
    // The seek that the time-out cut off did not get there: it fails, and playback stays where
    // it was.
    const uint64_t begin = monotonic_clock_ns();
    EXPECT_EQ(guarded(
                  watchdog, "seek", [&] { return player_seek(player, 3000, 1, 0); }, 8000),
              0);
    EXPECT_EQ(guarded(
                  watchdog, "restart", [&] { return player_restart(player); }, 8000),
              1);
    EXPECT_LT((monotonic_clock_ns() - begin) / 1000000, 5000u);
    EXPECT_EQ(guarded(
                  watchdog, "destroy", [&] { return player_destroy(player); }, 8000),
              1);
    player = nullptr;
}

TEST_F(PlayerTest, PausesWithAFullVideoRingLoseNoPicture)
{
    // Without sound the reader keeps the video ring full and waits on it.
    ASSERT_NE(open_and_start("engine_video_long.mkv"), nullptr);
    ASSERT_TRUE(wait_shown(3));
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
        ASSERT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
        harness_pump_for(40);
    }
    ASSERT_TRUE(wait_ended(1));
    expect_pictures_in_order(harness_shown(&harness), 0, 249);
}

TEST_F(PlayerTest, ThePositionIsTheStartUntilTheClockIsSet)
{
    player = player_create(qv_fixture("engine_one_key.ts").c_str()); // starts at 1.4 s
    ASSERT_NE(player, nullptr);
    int32_t start = 0, duration = 0, pos = 0;
    ASSERT_EQ(player_get_times(player, &start, &duration, &pos), 1);
    EXPECT_GT(start, 1000);
    EXPECT_EQ(pos, start) << "not started: the clock still runs on the raw timer";
    // Started paused, so that no packet sets the clock.
    ASSERT_EQ(player_set_paused(player, 1), 1);
    ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    harness_pump_for(50);
    ASSERT_EQ(player_get_times(player, &start, &duration, &pos), 1);
    EXPECT_EQ(pos, start);
    ASSERT_EQ(player_set_paused(player, 0), 1);
    ASSERT_TRUE(wait_shown(3));
    ASSERT_EQ(player_get_times(player, &start, &duration, &pos), 1);
    EXPECT_GE(pos, start);
    EXPECT_LT(pos, start + duration);
}

TEST_F(PlayerTest, AFirstPictureSearchThatFindsNoKeyGivesUp)
{
    ASSERT_NE(open_and_start("engine_one_key.ts"), nullptr);
    ASSERT_TRUE(wait_shown(3));
    ASSERT_EQ(player_set_paused(player, 1), 1);
    harness_pump_for(100);
    const int before = harness_last_shown(&harness);
    // Key-only after the only key frame: the search reads about 2 s of media and gives up,
    // instead of reading on to the end of the input.
    int32_t start = 0, duration = 0, pos = 0;
    player_get_times(player, &start, &duration, &pos); // a transport stream starts at 1.4 s
    EXPECT_EQ(guarded(
                  watchdog, "seek", [&] { return player_seek(player, start + 1000, 0, 1); }, 10000),
              1);
    harness_pump_for(50);
    EXPECT_EQ(harness_last_shown(&harness), before) << "no picture was found";
    ASSERT_EQ(player_read(player), 1) << "the input did not end";
    int32_t index = -1, kind = 0, key = 0;
    TimeMs time = NO_TIME;
    packet_get_info(player->source, player->read_packet, &index, &kind, &key, &time);
    packet_release(player->read_packet);
    EXPECT_GE(time, start + 2900);
    EXPECT_LE(time, start + 3500);
    ASSERT_EQ(player_set_paused(player, 0), 1);
    ASSERT_TRUE(wait_ended(1));
}

TEST_F(PlayerTest, AFailedAudioSwitchKeepsTheClock)
{
    ASSERT_NE(open_and_start("engine_tracks.mkv"), nullptr);
    ASSERT_TRUE(wait_shown(10));
    ASSERT_EQ(player_set_paused(player, 1), 1);
    const int32_t frozen = position();
    {
        // Make the second track name a stream no audio decoder opens (the video stream).
        std::lock_guard<std::mutex> guard(player->info_lock);
        player->info.audio.stream_index[1] = 0;
    }
    EXPECT_EQ(guarded(watchdog, "select audio", [&] { return player_select_audio(player, 1); }), 1);
    EXPECT_EQ(player_get_audio_track(player), -1);
    EXPECT_EQ(player->clock_started.load(), 0) << "the next timed video packet anchors the clock";
    EXPECT_EQ(position(), frozen) << "the clock-only output goes on from the old clock";
    harness_pump_for(200);
    EXPECT_EQ(position(), frozen) << "and stays frozen while paused";
    ASSERT_EQ(player_set_paused(player, 0), 1);
    ASSERT_TRUE(wait_ended(1));
    EXPECT_GT(position(), frozen);
}

TEST_F(PlayerTest, APausedPictureIsRedrawnWithAndWithoutItsBitmapSubtitle)
{
    // Pictures with a DVD subtitle shown from 0.2 s until the next one at 0.8 s.
    const std::string clip = qv_fixture("dec_video_dvdsub.mkv");
    if (!qv_file_exists(clip))
        GTEST_SKIP() << "no bitmap subtitle clip";
    player = player_create(clip.c_str());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player_get_subtitle_track(player), 0) << "subtitles are on from the start";
    ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    // (Before the first picture the clock is not anchored yet: wait for pictures first.)
    ASSERT_TRUE(harness_pump_until(
        [&] { return harness.frames_presented.load() >= 5 && position() >= 400 && position() < 2000; },
        5000));
    ASSERT_EQ(player_set_paused(player, 1), 1);
    harness_pump_for(100);
    ASSERT_LT(position(), 800);
    const uint64_t with_subtitle = harness.last_frame_hash.load();

    int presented = harness.frames_presented.load();
    EXPECT_EQ(guarded(watchdog, "subtitles off", [&] { return player_select_subtitle(player, -1); }), 1);
    ASSERT_TRUE(harness_pump_until([&] { return harness.frames_presented.load() > presented; }, 2000));
    harness_pump_for(50);
    const uint64_t without = harness.last_frame_hash.load();
    EXPECT_NE(without, with_subtitle) << "the subtitle was taken off the paused picture";

    presented = harness.frames_presented.load();
    EXPECT_EQ(player_select_subtitle(player, 0), 1);
    ASSERT_TRUE(harness_pump_until([&] { return harness.frames_presented.load() > presented; }, 2000));
    harness_pump_for(50);
    EXPECT_EQ(harness.last_frame_hash.load(), with_subtitle) << "and put back";
}

// A Player on a network source that fails under it: a dropped connection is resumed where it
// was, a read error that persists is told apart from the end of the input (and a seek reads
// again), and a source that can never give a packet ends within the engine's deadlines. The
// server is the tests' own, on 127.0.0.1.
#include "tests/common/loopback_http_server.h"
#include "tests/engine/player_harness.h"

#include "media/packet.h"

#include <fstream>
#include <memory>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

// The end-of-playback messages with their wParam (1: the input failed), in order.
std::mutex g_ends_lock;
std::vector<WPARAM> g_ends;
std::vector<uint64_t> g_end_ns;

LRESULT ends_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PLAYBACK_ENDED) {
        std::lock_guard<std::mutex> guard(g_ends_lock);
        g_ends.push_back(wparam);
        g_end_ns.push_back(monotonic_clock_ns());
    }
    return harness_window_proc(hwnd, message, wparam, lparam);
}

double process_cpu_seconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

class NetworkSourceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        harness_open(&harness);
        {
            std::lock_guard<std::mutex> guard(g_ends_lock);
            g_ends.clear();
            g_end_ns.clear();
        }
        WNDCLASSA wc{};
        wc.lpfnWndProc = ends_window_proc;
        wc.lpszClassName = "QvNetworkEnds";
        RegisterClassA(&wc);
        notify = CreateWindowExA(0, "QvNetworkEnds", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        engine_init(notify, WM_STREAMS_CHANGED, WM_PLAYBACK_ENDED);
    }
    void TearDown() override
    {
        if (player != nullptr)
            guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
        DestroyWindow(notify);
        engine_init(harness.main, WM_STREAMS_CHANGED, WM_PLAYBACK_ENDED);
        harness_close(&harness);
    }
    std::vector<WPARAM> ends()
    {
        std::lock_guard<std::mutex> guard(g_ends_lock);
        return g_ends;
    }
    uint64_t first_end_ns()
    {
        std::lock_guard<std::mutex> guard(g_ends_lock);
        return g_end_ns.empty() ? 0 : g_end_ns[0];
    }
    bool wait_ends(size_t count, int timeout_ms)
    {
        return harness_pump_until([&] { return ends().size() >= count; }, timeout_ms);
    }

    // Serves the clip (engine_sync.mkv by default) with a fault at half the file (a dropped
    // connection, or a stall for good) and starts a Player on it; a read time-out > 0 replaces
    // the engine's own.
    void start_on_faulty_server(bool drop, int read_timeout_ms, const char* name = "engine_sync.mkv")
    {
        LoopbackHttpOptions options;
        (drop ? options.drop_first_at : options.stall_first_at) = loopback_file_size(qv_fixture(name)) / 2;
        start_on_server(options, read_timeout_ms, name);
    }
    void start_on_server(const LoopbackHttpOptions& options, int read_timeout_ms, const char* name)
    {
        const std::string clip = qv_fixture(name);
        server = std::make_unique<LoopbackHttpServer>(options);
        server->add_file_from_disk("/clip.mkv", clip);
        player = player_create(server->url("/clip.mkv").c_str());
        ASSERT_NE(player, nullptr);
        if (read_timeout_ms > 0)
            player->read_timeout_ms = read_timeout_ms;
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    }

    EngineHarness harness;
    Watchdog watchdog;
    HWND notify = nullptr;
    Player* player = nullptr;
    std::unique_ptr<LoopbackHttpServer> server;
};

} // namespace

TEST_F(NetworkSourceTest, AConnectionDroppedMidwayIsResumedAndLosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start_on_faulty_server(true, 0));
    ASSERT_TRUE(wait_ends(1, 30000));
    EXPECT_EQ(ends(), std::vector<WPARAM>{0}) << "played to its end, no failure";
    EXPECT_GE(server->connections(), 2) << "the dropped connection was opened again";

    const std::vector<ShownPicture> shown = harness_shown(&harness);
    std::vector<int> indexes;
    for (const ShownPicture& s : shown)
        indexes.push_back(s.index);
    std::vector<int> expected;
    for (int i = 0; i < 100; i++)
        expected.push_back(i);
    EXPECT_EQ(indexes, expected) << "every picture shown once, in order";
    // The figure: the longest gap between two pictures (40 ms apart in the media).
    uint64_t longest_ns = 0;
    for (size_t i = 1; i < shown.size(); i++)
        longest_ns = std::max<uint64_t>(longest_ns, shown[i].ns - shown[i - 1].ns);
    std::printf("figure: a dropped connection: longest gap between two pictures %.1f ms (40 ms apart)\n",
                longest_ns / 1e6);

    int64_t expected_next = 0;
    for (const PlayedStretch& s : harness_played_sound()) {
        EXPECT_EQ(s.first_sample, expected_next) << "no sample lost or repeated";
        expected_next = s.first_sample + s.frames;
    }
    EXPECT_GE(expected_next, 4 * CLIP_RATE - 9600) << "the sound is complete";
}

TEST_F(NetworkSourceTest, AServerThatStallsForGoodIsToldOnceAndASeekReadsAgain)
{
    // Shortened from NETWORK_READ_TIMEOUT_MS so that the test does not wait the whole time-out.
    ASSERT_NO_FATAL_FAILURE(start_on_faulty_server(false, 1500));
    ASSERT_TRUE(wait_ends(1, 30000));
    const uint64_t told_ns = first_end_ns();
    EXPECT_EQ(ends(), std::vector<WPARAM>{1}) << "the failed input is told, not taken for the end";
    ASSERT_NE(server->first_fault_ns(), 0);
    std::printf("figure: a stall for good: the failure told %.0f ms after the server stopped sending "
                "(read time-out %d ms)\n",
                ((double)told_ns - (double)server->first_fault_ns()) / 1e6, player->read_timeout_ms);
    const int last_before = harness_last_shown(&harness);
    EXPECT_GT(last_before, 10) << "what was read was shown";
    EXPECT_LT(last_before, 99);
    // Told once: nothing more comes while the Player stays at its end.
    harness_pump_for(300);
    EXPECT_EQ(ends().size(), 1u);

    // The window code pauses at a failure; a seek then reads again, on a new connection, and Play
    // goes on from there to the end.
    ASSERT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
    harness_forget_shown(&harness);
    ASSERT_EQ(guarded(watchdog, "seek", [&] { return player_seek(player, 1000, 1, 0); }), 1);
    ASSERT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
    ASSERT_TRUE(wait_ends(2, 30000));
    EXPECT_EQ(ends(), (std::vector<WPARAM>{1, 0}));
    EXPECT_EQ(harness_last_shown(&harness), 99) << "after the seek the source played to its end";
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(shown.front().index, 26);
}

TEST_F(NetworkSourceTest, PlayAfterAFailureGoesOnWhereItStood)
{
    // The second clip's times lie beyond 32 bits of milliseconds: where it stood is no 32-bit
    // time.
    for (const char* clip : {"engine_sync.mkv", "network_late_start.mkv"}) {
        SCOPED_TRACE(clip);
        if (player != nullptr)
            guarded(watchdog, "player_destroy", [&] { return player_destroy(player); });
        player = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_ends_lock);
            g_ends.clear();
            g_end_ns.clear();
        }
        harness_forget_shown(&harness);
        ASSERT_NO_FATAL_FAILURE(start_on_faulty_server(false, 1500, clip));
        ASSERT_TRUE(wait_ends(1, 30000));
        ASSERT_EQ(ends(), std::vector<WPARAM>{1});
        const int last_before = harness_last_shown(&harness);
        ASSERT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
        harness_forget_shown(&harness);
        ASSERT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
        ASSERT_TRUE(wait_ends(2, 30000));
        EXPECT_EQ(ends(), (std::vector<WPARAM>{1, 0}));
        const std::vector<ShownPicture> shown = harness_shown(&harness);
        ASSERT_FALSE(shown.empty());
        // Not from the start: from about where the pictures stopped (the key frame before it).
        EXPECT_GE(shown.front().index, last_before - 30) << "Play started over instead of going on";
        EXPECT_EQ(shown.back().index, 99);
    }
}

// A connection dropped midway, then a server that answers nothing until the test brings it back:
// the stall is a wait. Once the sound read before it has been heard the position stays with the
// last picture shown; Play while the network is still away stays there and tells the failure
// again; Play once it is back goes on from that picture.
TEST_F(NetworkSourceTest, AStallIsAWaitAndPlayGoesOnFromTheLastPicture)
{
    const int read_timeout_ms = 3000;
    LoopbackHttpOptions options;
    options.drop_first_at = loopback_file_size(qv_fixture("engine_sync.mkv")) / 3;
    options.silent_after_fault = true;
    ASSERT_NO_FATAL_FAILURE(start_on_server(options, read_timeout_ms, "engine_sync.mkv"));
    int32_t start = 0, duration = 0, position = 0;
    player_get_times(player, &start, &duration, &position);
    // Until the failure is told: the longest sound queued, and how far the position ran past the
    // last picture shown once the server stopped sending.
    int longest_queued_ms = 0;
    int64_t furthest_ms = INT64_MIN;
    ASSERT_TRUE(harness_pump_until(
        [&] {
            int queued_ms = 0;
            audio_output_get_queued_ms(player->audio_output, &queued_ms);
            longest_queued_ms = std::max(longest_queued_ms, queued_ms);
            const int last = harness_last_shown(&harness);
            player_get_times(player, &start, &duration, &position);
            if (server->first_fault_ns() != 0 && last >= 0)
                furthest_ms = std::max<int64_t>(furthest_ms, (int64_t)position - (start + last * 40));
            return !ends().empty();
        },
        30000));
    ASSERT_EQ(ends(), std::vector<WPARAM>{1});
    EXPECT_GE(server->requests_held(), 1) << "the dropped connection was not opened again";
    const int last_before = harness_last_shown(&harness);
    ASSERT_GT(last_before, 10);
    ASSERT_LT(last_before, 90);
    std::printf("figure: a stall of %d ms: the position ran at most %lld ms past the last picture shown "
                "(longest sound queued %d ms)\n",
                read_timeout_ms, (long long)furthest_ms, longest_queued_ms);
    EXPECT_LE(furthest_ms, longest_queued_ms + 200) << "the clock ran on through the stall";

    // The window code pauses at a failure. Play while the source still cannot be moved back (the
    // server still silent, or a move refused at once): the Player stays paused where it stood,
    // nothing is shown, and the failure is told again.
    ASSERT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
    int32_t paused_at = 0;
    player_get_times(player, &start, &duration, &paused_at);
    harness_forget_shown(&harness);
    for (const int refused : {0, 1}) {
        SCOPED_TRACE(refused ? "the move refused" : "the server silent");
        engine_test_fail_source_seek(refused);
        const size_t told = ends().size();
        EXPECT_EQ(guarded(watchdog, "resume, source away", [&] { return player_set_paused(player, 0); }), 0);
        engine_test_fail_source_seek(0);
        ASSERT_TRUE(wait_ends(told + 1, 30000));
        EXPECT_EQ(ends().back(), 1u) << "the failure was not told again";
        int paused = 0;
        player_is_paused(player, &paused);
        EXPECT_EQ(paused, 1);
        player_get_times(player, &start, &duration, &position);
        EXPECT_EQ(position, paused_at) << "the position moved";
        EXPECT_TRUE(harness_shown(&harness).empty()) << "a picture from elsewhere was shown";
    }

    // The server comes back: Play goes on within a key-frame interval (a second) of that picture.
    server->set_answering(true);
    ASSERT_EQ(guarded(watchdog, "resume, server back", [&] { return player_set_paused(player, 0); }), 1);
    ASSERT_TRUE(wait_ends(4, 30000));
    EXPECT_EQ(ends(), (std::vector<WPARAM>{1, 1, 1, 0}));
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    ASSERT_FALSE(shown.empty());
    std::printf("figure: Play after the server came back: the first picture %d, the last before %d\n",
                shown.front().index, last_before);
    EXPECT_LE(std::abs(shown.front().index - last_before), CLIP_FPS);
    EXPECT_EQ(shown.back().index, 99);
}

TEST_F(NetworkSourceTest, ASourceThatCanNeverGiveAPacketEndsWithinTheDeadlines)
{
    LoopbackHttpOptions options;
    options.ranges = false;
    LoopbackHttpServer server(options);
    server.add_file_from_disk("/clip.mp4", qv_fixture("network_index_at_end.mp4"));
    const uint64_t begin = monotonic_clock_ns();
    const double cpu_before = process_cpu_seconds();
    player = guarded(
        watchdog, "create", [&] { return player_create(server.url("/clip.mp4").c_str()); },
        NETWORK_OPEN_TIMEOUT_MS + 10000);
    if (player != nullptr) {
        ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
        ASSERT_TRUE(wait_ends(1, NETWORK_READ_TIMEOUT_MS + 10000)) << "no end and no failure told";
        EXPECT_EQ(ends(), std::vector<WPARAM>{1}) << "a source that gives nothing failed; it did not end";
        harness_pump_for(500);
        EXPECT_EQ(ends().size(), 1u);
    } else {
        // Refused at the open: the refusal is the failure, told by player_create itself within
        // the open's deadline; no end is told for a Player that never was.
        EXPECT_LT((monotonic_clock_ns() - begin) / 1e9, NETWORK_OPEN_TIMEOUT_MS / 1000.0 + 5)
            << "the refusal came after the open's deadline";
        harness_pump_for(500);
        EXPECT_TRUE(ends().empty()) << "an end was told for a source that was never opened";
    }
    const double seconds = (monotonic_clock_ns() - begin) / 1e9;
    std::printf("figure: no byte ranges, index at the end: %s after %.2f s, %d connections, %.2f s of "
                "processor\n",
                player == nullptr ? "open refused" : "failure told", seconds, server.connections(),
                process_cpu_seconds() - cpu_before);
    EXPECT_LT(seconds, (NETWORK_OPEN_TIMEOUT_MS + NETWORK_READ_TIMEOUT_MS) / 1000.0 + 5);
    EXPECT_LT(server.connections(), 20) << "it kept asking the server";
}

TEST_F(NetworkSourceTest, ALocatorOpensOnlyWhatAPlayerNeeds)
{
    LoopbackHttpServer server;
    const std::string clip = qv_fixture("engine_sync.mkv");
    server.add_file_from_disk("/clip.mkv", clip);
    const std::string port = std::to_string(server.port());
    // Protocols a player has no use for, and names that would reach the server through them.
    const std::string refused[] = {
        "ftp://127.0.0.1:" + port + "/clip.mkv",
        "gopher://127.0.0.1:" + port + "/clip.mkv",
        "concat:" + server.url("/clip.mkv") + "|" + server.url("/clip.mkv"),
        "subfile,,start,0,end,0,,:" + server.url("/clip.mkv"),
        "cache:" + server.url("/clip.mkv"),
        "async:" + server.url("/clip.mkv"),
        "http:127.0.0.1:" + port + "/clip.mkv", // no "//": not a URL
    };
    for (const std::string& locator : refused) {
        Player* refused_player = player_create(locator.c_str());
        EXPECT_EQ(refused_player, nullptr) << locator;
        if (refused_player != nullptr)
            player_destroy(refused_player);
    }
    EXPECT_EQ(server.connections(), 0) << "a refused protocol reached the server";

    // Local paths, in both forms, and an http URL open.
    for (const std::string& locator : {clip, "file:" + clip, server.url("/clip.mkv")}) {
        Player* opened = player_create(locator.c_str());
        EXPECT_NE(opened, nullptr) << locator;
        if (opened != nullptr)
            player_destroy(opened);
    }
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(NetworkSourceTest, AnHlsStreamPlaysAndItsPlaylistReachesNoLocalFile)
{
    const std::string folder = qv_fixture("network_hls");
    LoopbackHttpServer server;
    for (const char* name : {"index.m3u8", "segment0.ts", "segment1.ts", "segment2.ts"})
        server.add_file_from_disk(std::string("/hls/") + name, folder + "/" + name);
    player = player_create(server.url("/hls/index.m3u8").c_str());
    ASSERT_NE(player, nullptr) << "the nested segments did not open";
    ASSERT_EQ(player_start(player, harness.renderer, harness.video), 1);
    ASSERT_TRUE(wait_ends(1, 30000));
    EXPECT_EQ(ends(), std::vector<WPARAM>{0});
    EXPECT_GE(harness_last_shown(&harness), 70) << "the stream's pictures were shown";
    ASSERT_EQ(guarded(watchdog, "destroy", [&] { return player_destroy(player); }), 1);
    player = nullptr;

    // A remote playlist that names a local file: the file is never opened, whether the playlist
    // is refused or opens. A copy of its own, watched from before the open to after the reads,
    // tells whether anything opened it.
    const std::string temp = qv_make_temp_dir("hls_local");
    const std::string local = temp + "/segment0.ts";
    {
        std::ifstream in(folder + "/segment0.ts", std::ios::binary);
        std::ofstream out(local, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_TRUE(qv_file_exists(local));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, local.c_str(), IN_OPEN | IN_ACCESS), 0);
    const std::string playlist =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile:" + local +
        "\n#EXTINF:1.0,\n" + local + "\n#EXT-X-ENDLIST\n";
    server.add_file("/evil.m3u8", std::vector<char>(playlist.begin(), playlist.end()));
    Player* evil = player_create(server.url("/evil.m3u8").c_str());
    if (evil != nullptr) {
        // Opened (the playlist itself is well formed): no packet of the local file comes out.
        AVPacket* packet = packet_alloc();
        int packets = 0;
        while (packets < 10 && media_source_read(evil->source, packet)) {
            packets++;
            packet_release(packet);
        }
        packet_free(packet);
        EXPECT_EQ(packets, 0) << "a remote playlist read a local file";
        player_destroy(evil);
    }
    alignas(struct inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    EXPECT_EQ(got, -1) << "a remote playlist opened a local file ("
                       << (evil != nullptr ? "the playlist opened" : "the playlist was refused") << ")";
    close(watch);
    qv_remove_tree(temp);
}

// Forward 10 s after a failure jumps to the first key frame after the position (the one at 3 s
// here), on a new connection; Play then goes on to the file's end, which is told as its end.
TEST_F(NetworkSourceTest, AForwardJumpAfterAFailurePlaysToAnEndToldAsTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(start_on_faulty_server(false, 1500));
    ASSERT_TRUE(wait_ends(1, 30000));
    ASSERT_EQ(ends(), std::vector<WPARAM>{1});
    // Paused at the failure, as the window code does.
    ASSERT_EQ(guarded(watchdog, "pause", [&] { return player_set_paused(player, 1); }), 1);
    harness_forget_shown(&harness);
    ASSERT_EQ(guarded(watchdog, "forward", [&] { return player_seek(player, 2500, 0, 1); }), 1);
    ASSERT_EQ(guarded(watchdog, "resume", [&] { return player_set_paused(player, 0); }), 1);
    ASSERT_TRUE(wait_ends(2, 30000));
    EXPECT_EQ(ends(), (std::vector<WPARAM>{1, 0})) << "the end after the jump was told as a failure";
    const std::vector<ShownPicture> shown = harness_shown(&harness);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().index, 75) << "not the key frame after the position";
    EXPECT_EQ(shown.back().index, 99);
}

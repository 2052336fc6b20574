// Dropped files on the memory display: which window gets them, what the handle gives back.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Drop {
    HWND hwnd;
    HDROP drop;
};

std::vector<Drop> dropped_since(size_t from)
{
    std::vector<Drop> out;
    for (size_t i = from; i < message_log().size(); i++)
        if (message_log()[i].msg == WM_DROPFILES)
            out.push_back(Drop{message_log()[i].hwnd, (HDROP)message_log()[i].wparam});
    return out;
}

std::vector<std::string> names_of(HDROP drop)
{
    std::vector<std::string> names;
    UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; i++) {
        UINT length = DragQueryFileA(drop, i, nullptr, 0);
        std::string name(length + 1, '\0');
        EXPECT_EQ(length, DragQueryFileA(drop, i, name.data(), length + 1));
        name.resize(length);
        names.push_back(name);
    }
    return names;
}

class DropFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        test_use_memory_display();
        log_clear();
        register_test_class("drop", 0, nullptr);
        // A main window at (100, 100) with a video child that accepts files and a list child that
        // does not, and a child of the video window that does not accept either.
        top = make_top("drop", 100, 100, 640, 480);
        video = make_child("drop", top, 200, 0, 440, 400);
        list = make_child("drop", top, 0, 0, 200, 400);
        inner = make_child("drop", video, 10, 10, 50, 50);
        DragAcceptFiles(video, TRUE);
        test_pump_until_idle();
        log_clear();
    }
    HWND top, video, list, inner;
};

} // namespace

TEST_F(DropFiles, GoesToTheAcceptingWindowOrItsAcceptingAncestor)
{
    const char* paths[] = {"/media/clips/first movie.mkv", "/media/clips/second.avi"};
    ASSERT_EQ(1, test_drop_files(paths, 2, 100 + 300, 100 + 200));
    test_pump_until_idle();
    std::vector<Drop> drops = dropped_since(0);
    ASSERT_EQ(1u, drops.size());
    EXPECT_EQ(video, drops[0].hwnd);
    EXPECT_EQ((std::vector<std::string>{paths[0], paths[1]}), names_of(drops[0].drop));
    POINT p = {-1, -1};
    EXPECT_TRUE(DragQueryPoint(drops[0].drop, &p));
    EXPECT_EQ(100, p.x);
    EXPECT_EQ(200, p.y);
    DragFinish(drops[0].drop);
    // The handle is dead now.
    EXPECT_EQ(0u, DragQueryFileA(drops[0].drop, 0xFFFFFFFFu, nullptr, 0));
    EXPECT_FALSE(DragQueryPoint(drops[0].drop, &p));
    DragFinish(drops[0].drop);

    // A child that does not accept passes the drop to its accepting parent.
    size_t mark = message_log().size();
    ASSERT_EQ(1, test_drop_files(paths, 1, 100 + 200 + 20, 100 + 20));
    test_pump_until_idle();
    drops = dropped_since(mark);
    ASSERT_EQ(1u, drops.size());
    EXPECT_EQ(video, drops[0].hwnd);
    EXPECT_TRUE(DragQueryPoint(drops[0].drop, &p));
    EXPECT_EQ(20, p.x);
    DragFinish(drops[0].drop);

    // The list and the main window do not accept; nothing under the point is refused too.
    EXPECT_EQ(0, test_drop_files(paths, 1, 100 + 50, 100 + 50));
    EXPECT_EQ(0, test_drop_files(paths, 1, 5, 5));
    // A child that accepts itself takes its own drops.
    DragAcceptFiles(inner, TRUE);
    mark = message_log().size();
    ASSERT_EQ(1, test_drop_files(paths, 1, 100 + 200 + 20, 100 + 20));
    test_pump_until_idle();
    drops = dropped_since(mark);
    ASSERT_EQ(1u, drops.size());
    EXPECT_EQ(inner, drops[0].hwnd);
    DragFinish(drops[0].drop);
    // A disabled child passes the drop to its accepting parent.
    EnableWindow(inner, FALSE);
    mark = message_log().size();
    ASSERT_EQ(1, test_drop_files(paths, 1, 100 + 200 + 20, 100 + 20));
    test_pump_until_idle();
    drops = dropped_since(mark);
    ASSERT_EQ(1u, drops.size());
    EXPECT_EQ(video, drops[0].hwnd);
    DragFinish(drops[0].drop);
    EnableWindow(inner, TRUE);
    // Withdrawn acceptance, and a disabled top-level window, refuse.
    DragAcceptFiles(inner, FALSE);
    DragAcceptFiles(video, FALSE);
    EXPECT_EQ(0, test_drop_files(paths, 1, 100 + 300, 100 + 200));
    DragAcceptFiles(video, TRUE);
    EnableWindow(top, FALSE);
    EXPECT_EQ(0, test_drop_files(paths, 1, 100 + 300, 100 + 200));
    EnableWindow(top, TRUE);
    EXPECT_EQ(0, test_drop_files(paths, 0, 100 + 300, 100 + 200)); // nothing to drop
    DragAcceptFiles(nullptr, TRUE);                                // quietly ignored
    test_pump_until_idle();
    for (const Drop& d : dropped_since(mark))
        DragFinish(d.drop);
}

TEST_F(DropFiles, AThousandFiles)
{
    std::vector<std::string> names;
    std::string uris;
    for (int i = 0; i < 1000; i++) {
        names.push_back("/data/clip " + std::to_string(i) + ".mkv");
        uris += "file:///data/clip%20" + std::to_string(i) + ".mkv\r\n";
    }
    ASSERT_EQ(1, test_drop_uri_list(uris.data(), uris.size(), 400, 300));
    test_pump_until_idle();
    std::vector<Drop> drops = dropped_since(0);
    ASSERT_EQ(1u, drops.size());
    EXPECT_EQ(names, names_of(drops[0].drop));
    DragFinish(drops[0].drop);
}

TEST_F(DropFiles, UriListsAreReadSafely)
{
    struct Case {
        std::string list;
        std::vector<std::string> paths; // empty: refused
    } cases[] = {
        {"file:///home/u/a%20b.mkv\r\n", {"/home/u/a b.mkv"}},
        {"file://localhost/home/u/x.avi\r\n", {"/home/u/x.avi"}},
        {"file:/home/u/short.avi", {"/home/u/short.avi"}}, // no CR LF at the end, one slash
        {"# a comment\r\n\r\n  \r\nfile:///a.mkv\r\n#file:///b.mkv\r\n", {"/a.mkv"}},
        {"file:///%E5%85%B3%E4%BA%8E.mkv\n", {"/关于.mkv"}},
        {"file:///bad%FFname%fe.avi\r\n", {"/bad\xFFname\xFE.avi"}},   // not UTF-8: bytes kept
        {"file:///100%25.avi#fragment\r\n", {"/100%.avi"}},            // an escaped '%', a fragment
        {"file://otherhost/home/u/x.avi\r\n", {}},                     // another host
        {"file://otherhost/x.avi\r\nfile:///y.avi\r\n", {"/y.avi"}},   // only that one refused
        {"http://example.com/x.avi\r\n", {}},                          // not a file
        {"file:///a%2.avi\r\nfile:///b%zz.avi\r\nfile:///c%\r\n", {}}, // broken escapes
        {"file:///a%00b.avi\r\n", {}},                                 // an escaped NUL
        {"file://\r\nfile:relative.avi\r\n", {}},                      // not absolute
        {"FILE:///UPPER.AVI\r\n", {"/UPPER.AVI"}},
        {std::string("file:///a.avi\0garbage", 21), {}}, // a raw NUL or control byte is no URI
        {"file:///a\tb.avi\r\n", {}},
    };
    for (const Case& c : cases) {
        size_t mark = message_log().size();
        int taken = test_drop_uri_list(c.list.data(), c.list.size(), 400, 300);
        test_pump_until_idle();
        std::vector<Drop> drops = dropped_since(mark);
        if (c.paths.empty()) {
            EXPECT_EQ(0, taken) << c.list;
            EXPECT_TRUE(drops.empty()) << c.list;
            continue;
        }
        EXPECT_EQ(1, taken) << c.list;
        ASSERT_EQ(1u, drops.size()) << c.list;
        EXPECT_EQ(c.paths, names_of(drops[0].drop)) << c.list;
        DragFinish(drops[0].drop);
    }
}

TEST_F(DropFiles, QueryFileCutsAtSizeMinusOne)
{
    const char* paths[] = {"/home/user/movie.mkv"};
    ASSERT_EQ(1, test_drop_files(paths, 1, 400, 300));
    test_pump_until_idle();
    std::vector<Drop> drops = dropped_since(0);
    ASSERT_EQ(1u, drops.size());
    HDROP d = drops[0].drop;
    EXPECT_EQ(1u, DragQueryFileA(d, 0xFFFFFFFFu, nullptr, 0));
    EXPECT_EQ(20u, DragQueryFileA(d, 0, nullptr, 0));
    char buffer[16];
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(9u, DragQueryFileA(d, 0, buffer, 10));
    EXPECT_STREQ("/home/use", buffer);
    EXPECT_EQ('Z', buffer[10]);
    EXPECT_EQ(0u, DragQueryFileA(d, 0, buffer, 0));
    EXPECT_EQ(0u, DragQueryFileA(d, 1, buffer, sizeof buffer)); // past the end
    char full[1024];
    EXPECT_EQ(20u, DragQueryFileA(d, 0, full, sizeof full));
    EXPECT_STREQ(paths[0], full);
    DragFinish(d);
    EXPECT_EQ(0u, DragQueryFileA(nullptr, 0xFFFFFFFFu, nullptr, 0));
}

// What the disc title scan takes from libbluray's title information, on generated discs:
// each clip's start on the title's timeline (the running sum of the play items' lengths, at
// 90 kHz), its IN time and its count of 192-byte source packets.
#include "tests/common/test_support.h"
#include "tests/media/bluray_test_capture.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libbluray/bluray.h>
}

namespace
{

struct DiscDeleter {
    void operator()(BLURAY* bd) const
    {
        bd_close(bd);
    }
};
using DiscPtr = std::unique_ptr<BLURAY, DiscDeleter>;

struct TitleInfoDeleter {
    void operator()(BLURAY_TITLE_INFO* info) const
    {
        bd_free_title_info(info);
    }
};
using TitleInfoPtr = std::unique_ptr<BLURAY_TITLE_INFO, TitleInfoDeleter>;

class BlurayTitleInfo : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        quiet_disc_library();
    }
    // A generated disc with one relevant title, and that title's information.
    static void open_only_title(const char* fixture, DiscPtr* bd, TitleInfoPtr* title)
    {
        bd->reset(bd_open(qv_fixture(fixture).c_str(), nullptr));
        ASSERT_NE(*bd, nullptr);
        ASSERT_EQ(bd_get_titles(bd->get(), TITLES_RELEVANT, 180), 1u);
        title->reset(bd_get_title_info(bd->get(), 0, 0));
        ASSERT_NE(*title, nullptr);
    }
};

TEST_F(BlurayTitleInfo, ClipsCarryTheirStartOnTheTitleTimeline)
{
    DiscPtr bd;
    TitleInfoPtr title;
    ASSERT_NO_FATAL_FAILURE(open_only_title("bluray_main", &bd, &title));
    ASSERT_EQ(title->clip_count, 3u);
    EXPECT_EQ(title->duration, 3u * 64 * 90000);

    // Each clip's own timestamps begin at its first key picture: 90001.4 s, 1001.4 s, 301.4 s.
    const uint64_t in_times[] = {8100126000, 90126000, 27126000};
    uint64_t bytes = 0;
    for (uint32_t k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const BLURAY_CLIP_INFO& clip = title->clips[k];
        EXPECT_EQ(clip.start_time, k * 64 * 90000);
        EXPECT_EQ(clip.in_time, in_times[k]);
        EXPECT_EQ(clip.out_time - clip.in_time, 64u * 90000);
        EXPECT_GT(clip.pkt_count, 0u);
        bytes += static_cast<uint64_t>(clip.pkt_count) * 192;
    }
    // The middle clip holds many more bytes a second than the others.
    EXPECT_GT(title->clips[1].pkt_count, 2 * title->clips[0].pkt_count);

    // The packet counts add up to the title's size as read.
    ASSERT_GT(bd_select_title(bd.get(), 0), 0);
    EXPECT_EQ(bd_get_title_size(bd.get()), bytes);
}

TEST_F(BlurayTitleInfo, ManyClipsAreAllListed)
{
    DiscPtr bd;
    TitleInfoPtr title;
    ASSERT_NO_FATAL_FAILURE(open_only_title("bluray_many", &bd, &title));
    ASSERT_EQ(title->clip_count, 130u);
    EXPECT_EQ(title->duration, 130u * 2 * 90000);
    for (uint32_t k = 0; k < title->clip_count; k++) {
        EXPECT_EQ(title->clips[k].start_time, k * 2 * 90000u);
        EXPECT_EQ(title->clips[k].pkt_count, title->clips[0].pkt_count);
    }
}

} // namespace

// The monitor table over fake displays and fake adapters: which displays are listed, in which
// order, with which rectangles, which adapter drives each, and the lookups.
#include <gtest/gtest.h>

#include "output/monitor_table.h"
#include "platform/d3d9/d3d9.h"
#include "platform/test_hooks.h"
#include "platform/windows.h"

namespace
{

const DWORD ATTACHED = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
// Combines the attached flag with the primary flag, so a primary display also counts as part of
// the desktop.
const DWORD PRIMARY = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;

class MonitorTableTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        test_use_memory_display();
        // Makes the same reset as TearDown, so each test starts with the default adapters and no
        // forced Direct3D failure, whatever ran before.
        d3d9_test_set_adapters(nullptr, -1);
        d3d9_test_set_failing(0);
    }
    void TearDown() override
    {
        // Frees the process-wide table so that the next test's lookups start with no table.
        monitor_table_free();
        test_set_monitors(nullptr, 0);
        d3d9_test_set_adapters(nullptr, -1);
        d3d9_test_set_failing(0);
    }
    // Reads the entry array directly, without checking count, so tests can also see entries past
    // the last listed display.
    static const MonitorEntry& entry(int i)
    {
        return monitor_table_get()->entries[i];
    }
};

TEST_F(MonitorTableTest, MirroringAndModelessDisplaysAreLeftOut)
{
    const TestMonitor monitors[] = {
        {nullptr, 0, 0, 1920, 1080, DISPLAY_DEVICE_MIRRORING_DRIVER | ATTACHED, 0, 0},
        {nullptr, 0, 0, 1920, 1080, PRIMARY, 0, 0},
        {nullptr, 1920, 0, 1280, 1024, 0, 0, 0}, // not part of the desktop: no current mode
        {nullptr, 1920, 0, 1024, 768, ATTACHED, 0, 0},
    };
    test_set_monitors(monitors, 4);
    ASSERT_EQ(monitor_table_build(), 1);
    MonitorTable* table = monitor_table_get();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, 2);
    // Displays with no name are named by their 1-based place in the list: the second and fourth
    // survive, giving DISPLAY2 and DISPLAY4.
    EXPECT_STREQ(entry(0).device_name, "\\\\.\\DISPLAY2");
    EXPECT_STREQ(entry(1).device_name, "\\\\.\\DISPLAY4");
    EXPECT_EQ(entry(0).primary, 1);
    EXPECT_EQ(entry(1).primary, 0);
    EXPECT_EQ(entry(2).device_name[0], 0) << "entries past the count stay zero";
    // Starts at -5 so that the check below proves the lookup wrote the primary entry's index.
    int index = -5;
    EXPECT_EQ(monitor_table_get_primary(&index), 1);
    EXPECT_EQ(index, 0);
    // The device's adapters are the desktop displays, matched by name.
    EXPECT_EQ(entry(0).adapter, 0);
    EXPECT_EQ(entry(1).adapter, 1);
    EXPECT_NE(table->d3d, nullptr);
}

TEST_F(MonitorTableTest, DisplaysKeepDeviceOrderAndTheirDesktopRectangles)
{
    const TestMonitor monitors[] = {
        {nullptr, -1920, 0, 1920, 1080, ATTACHED, 0, 0},
        {nullptr, 0, 0, 2560, 1440, PRIMARY, 0, 0},
    };
    test_set_monitors(monitors, 2);
    ASSERT_EQ(monitor_table_build(), 1);
    ASSERT_EQ(monitor_table_get()->count, 2);
    int index = -1;
    EXPECT_EQ(monitor_table_get_primary(&index), 1);
    EXPECT_EQ(index, 1);
    RECT r{};
    // The rectangle is left/top plus width/height: -1920 + 1920 gives right 0, and 0 + 1080 gives
    // bottom 1080.
    ASSERT_EQ(monitor_table_get_rect(0, &r), 1);
    EXPECT_EQ(r.left, -1920);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 1080);
    ASSERT_EQ(monitor_table_get_rect(1, &r), 1);
    EXPECT_EQ(r.right, 2560);
    EXPECT_EQ(r.bottom, 1440);
    // -1 is below the range, 2 equals the count and 64 is far past it; each must fail and zero all
    // four fields.
    for (int bad : {-1, 2, 64}) {
        r = RECT{1, 2, 3, 4};
        EXPECT_EQ(monitor_table_get_rect(bad, &r), 0) << bad;
        EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0) << bad;
    }
}

TEST_F(MonitorTableTest, AdaptersAreMatchedByNameAndTheMirrorDriverIsSkipped)
{
    const TestMonitor monitors[] = {
        {"\\\\.\\DISPLAY1", 0, 0, 1920, 1080, PRIMARY, 0, 0},
        {"\\\\.\\DISPLAY2", 1920, 0, 1920, 1080, ATTACHED, 0, 0},
        {"\\\\.\\DISPLAY3", 3840, 0, 1920, 1080, ATTACHED, 0, 0},
    };
    test_set_monitors(monitors, 3);
    const D3d9TestAdapter adapters[] = {
        {"qvd3d9.dll", "\\\\.\\display2"},   // 0: names compare without case
        {"MbQoLaNe.DlL", "\\\\.\\DISPLAY1"}, // 1: the mirror driver drives nothing
        {"qvd3d9.dll", "\\\\.\\DISPLAY7"},   // 2: no such display
        {"qvd3d9.dll", "\\\\.\\DISPLAY2"},   // 3: replaces adapter 0
    };
    d3d9_test_set_adapters(adapters, 4);
    ASSERT_EQ(monitor_table_build(), 1);
    // DISPLAY1's only adapter is adapter 1, which matches by name but is skipped, so the entry
    // keeps -1.
    EXPECT_EQ(entry(0).adapter, -1);
    // Adapters 0 and 3 both name DISPLAY2, and the later one is kept.
    EXPECT_EQ(entry(1).adapter, 3);
    // Adapter 2 names DISPLAY7, which is not listed, and no adapter names DISPLAY3.
    EXPECT_EQ(entry(2).adapter, -1);
}

TEST_F(MonitorTableTest, WithoutDirect3DEveryDisplayHasNoAdapter)
{
    d3d9_test_set_failing(D3D9_FAIL_CREATE);
    // Build still succeeds when Direct3D cannot be created; with no monitors set, the memory
    // display lists one display.
    ASSERT_EQ(monitor_table_build(), 1);
    ASSERT_EQ(monitor_table_get()->count, 1);
    EXPECT_EQ(monitor_table_get()->d3d, nullptr);
    EXPECT_EQ(entry(0).adapter, -1);
    EXPECT_EQ(entry(0).renderer, nullptr);
}

TEST_F(MonitorTableTest, LookupsWithoutATableAndFreeingTwice)
{
    int index = 7;
    // With no table built, the primary lookup fails and sets the index to 0.
    EXPECT_EQ(monitor_table_get_primary(&index), 0);
    EXPECT_EQ(index, 0);
    RECT r{1, 1, 1, 1};
    EXPECT_EQ(monitor_table_get_rect(0, &r), 0);
    EXPECT_EQ(r.right, 0);

    const TestMonitor monitors[] = {{nullptr, 0, 0, 800, 600, ATTACHED, 0, 0}};
    test_set_monitors(monitors, 1);
    ASSERT_EQ(monitor_table_build(), 1);
    // The first free returns 1 for releasing a table, and the second returns 0 because none is
    // left.
    EXPECT_EQ(monitor_table_free(), 1);
    EXPECT_EQ(monitor_table_free(), 0);
    EXPECT_EQ(monitor_table_get(), nullptr);
}

TEST_F(MonitorTableTest, ASecondBuildReplacesTheFirstTable)
{
    const TestMonitor one[] = {{nullptr, 0, 0, 800, 600, PRIMARY, 0, 0}};
    test_set_monitors(one, 1);
    ASSERT_EQ(monitor_table_build(), 1);
    // Counts the Direct3D objects alive with the first table, to compare after the rebuild.
    const int live = d3d9_test_live_objects();
    const TestMonitor two[] = {{nullptr, 0, 0, 800, 600, PRIMARY, 0, 0},
                               {nullptr, 800, 0, 640, 480, ATTACHED, 0, 0}};
    test_set_monitors(two, 2);
    ASSERT_EQ(monitor_table_build(), 1);
    EXPECT_EQ(d3d9_test_live_objects(), live) << "the first table's Direct3D object was released";
    ASSERT_EQ(monitor_table_get()->count, 2);
    // Entry 1 exists only in the second monitor list, so the table now reflects the rebuild.
    EXPECT_EQ(entry(1).left, 800);
    // The first table's memory is checked by the leak checker of the sanitizer pass.
}

} // namespace

/*
 * Checks NotifiesBatchEnd against a table: only an inactive window after more than ten seconds is
 * announced, and exactly 10000 ms is not.
 */
#include "ui/BatchEndNotice.h"

#include <gtest/gtest.h>

TEST(BatchEndNotice, OnlyALongBatchBehindOtherWindowsIsAnnounced)
{
    using std::chrono::milliseconds;
    struct Case
    {
        bool windowActive;
        milliseconds elapsed;
        bool notifies;
    };
    // The 10000 and 10001 rows fix the bound as strictly greater; the active rows show that an
    // active window is never announced, however long the run.
    const Case kCases[] = {
        {false, milliseconds(10001), true},   {false, milliseconds(3600000), true},
        {false, milliseconds(10000), false},  {false, milliseconds(2000), false},
        {false, milliseconds(0), false},      {true, milliseconds(10001), false},
        {true, milliseconds(3600000), false}, {true, milliseconds(0), false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(NotifiesBatchEnd(c.windowActive, c.elapsed), c.notifies)
            << "active " << c.windowActive << ", " << c.elapsed.count() << " ms";
}

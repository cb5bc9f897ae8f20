#include <gtest/gtest.h>

#include "app/care/CareCalendar.h"

namespace tumbletoe {

namespace {
const UserCalendar zurich{"Europe/Zurich"};
const UserCalendar newYork{"America/New_York"};
// 2026-12-18 00:00 in Zurich (UTC+1) is 2026-12-17 23:00 UTC.
constexpr double zurichMidnight = 1'797'548'400;
} // namespace

TEST(CareCalendar, DayKeysFollowTheTimeZone) {
    EXPECT_EQ(CareCalendar::dayKey(zurichMidnight - 1, zurich), "2026-12-17");
    EXPECT_EQ(CareCalendar::dayKey(zurichMidnight, zurich), "2026-12-18");
    // Both moments lie on the same UTC day.
    EXPECT_EQ(CareCalendar::dayKey(zurichMidnight - 1, UserCalendar{}), "2026-12-17");
    EXPECT_EQ(CareCalendar::dayKey(zurichMidnight + 3600, UserCalendar{}), "2026-12-18");
    EXPECT_EQ(CareCalendar::dayKey(0, UserCalendar{}), "1970-01-01");
    EXPECT_EQ(CareCalendar::hour(zurichMidnight + 7 * 3600 + 3599, zurich), 7);
}

TEST(CareCalendar, NextDayStartHonoursDaylightSaving) {
    EXPECT_EQ(CareCalendar::nextDayStart(zurichMidnight - 5, zurich), zurichMidnight);
    EXPECT_EQ(CareCalendar::nextDayStart(zurichMidnight, zurich), zurichMidnight + 86'400);
    // 2026-03-08 in New York has 23 hours (clocks go forward at 02:00); it starts at 05:00 UTC.
    const double march8 = 1'772'946'000;
    EXPECT_EQ(CareCalendar::nextDayStart(march8 + 3600, newYork), march8 + 23 * 3600);
    // 2026-11-01 has 25 hours; it starts at 04:00 UTC.
    const double november1 = 1'793'505'600;
    EXPECT_EQ(CareCalendar::nextDayStart(november1 + 3600, newYork), november1 + 25 * 3600);
    EXPECT_EQ(CareCalendar::timeCaption(march8 + 23 * 3600, march8 + 3600, newYork, "en_US"),
              "tomorrow at 12:00\u202FAM");
    // In Havana clocks go back from 01:00 to 00:00 on 2026-11-01, so midnight comes twice; the
    // day starts at the first one (04:00 UTC), and a day that starts at a skipped midnight
    // (2026-03-08, 00:00 to 01:00) starts at 01:00 (05:00 UTC).
    const UserCalendar havana{"America/Havana"};
    EXPECT_EQ(CareCalendar::nextDayStart(november1 - 3 * 3600, havana), november1);
    EXPECT_EQ(CareCalendar::dayKey(november1, havana), "2026-11-01");
    EXPECT_EQ(CareCalendar::nextDayStart(march8 - 3 * 3600, havana), march8);
}

TEST(CareCalendar, TimeCaptions) {
    const double now = zurichMidnight + 10 * 3600; // 10:00
    struct Case {
        double date;
        const char* expected;
    };
    const Case cases[] = {
        {zurichMidnight + 86'400 - 60, "11:59\u202FPM"},
        {zurichMidnight + 86'400, "tomorrow at 12:00\u202FAM"},
        {zurichMidnight + 3600, "1:00\u202FAM"},
        {zurichMidnight - 3600, "12/17/2026, 11:00\u202FPM"},
        {zurichMidnight + 2 * 86'400 + 3600, "12/20/2026, 1:00\u202FAM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(CareCalendar::timeCaption(c.date, now, zurich, "en_US"), c.expected);
    }
    EXPECT_EQ(CareCalendar::timeCaption(zurichMidnight + 14 * 3600, now, zurich, "de_CH"), "14:00");
}

} // namespace tumbletoe

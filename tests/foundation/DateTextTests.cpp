/*
 * Formats one fixed instant for three locale and zone pairs and compares the exact text.
 */
#include "framework/foundation/VantryDateText.h"

#include <gtest/gtest.h>

// 19 December 2026, 14:00:00 UTC.
constexpr double moment = 1'797'688'800;

TEST(VantryDateText, MediumDateAndMediumTimeWithoutTheZone) {
    struct Case {
        const char* locale;
        const char* zone;
        std::string text;
    };
    // Berlin is an hour ahead of UTC in December, so 14:00 reads 15:00 there.
    const Case cases[] = {
        {"en_US", "UTC", "Dec 19, 2026, 2:00:00\xE2\x80\xAFPM"},
        {"en_GB", "Europe/London", "19 Dec 2026, 14:00:00"},
        {"de_DE", "Europe/Berlin", "19.12.2026, 15:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(VantryDateText::mediumDateTime(moment, c.locale, c.zone), c.text);
    }
}

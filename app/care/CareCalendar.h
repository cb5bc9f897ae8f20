#pragma once

#include <string>
#include <string_view>

namespace tumbletoe {

// The user's calendar as the care model sees it: only its time zone matters (day keys are
// always Gregorian).
struct UserCalendar {
    std::string timeZoneID; // an Olson identifier such as "Europe/Zurich"; empty means UTC

    // The system's time zone, detected afresh at every call (so a change is followed).
    static UserCalendar current();
    bool operator==(const UserCalendar&) const = default;
};

// One notion of "day" for the whole care model. Dates are seconds since 1970.
namespace CareCalendar {

// "%04d-%02d-%02d" of the date in a Gregorian calendar set to the calendar's time zone.
std::string dayKey(double date, const UserCalendar& calendar);

// The first instant of the day after the date's day (23 or 25 hours later on a change of
// daylight-saving time).
double nextDayStart(double after, const UserCalendar& calendar);

// The hour (0-23) of the date in the calendar's time zone.
int hour(double date, const UserCalendar& calendar);

// A short caption of the date seen from `now`: the time alone for today, "tomorrow at " and the
// time for tomorrow, a numeric date and the time for any other day. `localeID` is an ICU locale
// identifier; empty means the user's current locale.
std::string timeCaption(double date, double relativeTo, const UserCalendar& calendar, std::string_view localeID = {});

// The user's current locale as an ICU identifier.
std::string currentLocaleID();

} // namespace CareCalendar

} // namespace tumbletoe

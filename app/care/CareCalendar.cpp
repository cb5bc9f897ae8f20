/*
 * Turns times in seconds since 1970 into day keys, day starts, hours and captions in the user's
 * time zone, using ICU. Each function that works on a date first takes the thread's cached
 * calendar from workingCalendar and then sets its own time on it, so no result depends on what an
 * earlier call left there. When ICU reports an error, the functions answer with a plain substitute
 * such as the epoch's day, hour 0 or the bare day key.
 */
#include "app/care/CareCalendar.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace tumbletoe {

namespace {

// ICU's calendars cover about ±5.8 million years and pin later or earlier times to their ends;
// a time that is not finite or lies beyond 1e15 seconds counts as the epoch, like a missing
// component.
double usableMilliseconds(double seconds) {
    // The limit also keeps infinities and NaN away from ICU, which would otherwise have to turn
    // them into calendar fields.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return 0;
    // ICU counts in milliseconds, so 1.5 becomes 1500.
    return seconds * 1000.0;
}

// A Gregorian calendar in the given zone, reused while the zone stays the same.
icu::GregorianCalendar& workingCalendar(const UserCalendar& calendar) {
    // One calendar per thread, because setting a time changes the object. The returned reference
    // is good only until the same thread asks for another zone, which replaces the calendar.
    thread_local std::string zoneID;
    thread_local std::unique_ptr<icu::GregorianCalendar> cached;
    if (!cached || zoneID != calendar.timeZoneID) {
        UErrorCode status = U_ZERO_ERROR;
        // The calendar takes ownership of the zone it is given; getGMT returns a shared one, hence
        // the clone.
        icu::TimeZone* zone = calendar.timeZoneID.empty()
                                  ? icu::TimeZone::getGMT()->clone()
                                  : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneID));
        cached = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::getRoot(), status);
        if (U_FAILURE(status))
            cached = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
        // A day starts at the first instant that belongs to it: the first of a repeated midnight
        // (clocks turned back at 01:00) and the first valid time after a skipped one.
        cached->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        cached->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        // Remembers the id as requested, not the one ICU settled on, so an id ICU does not know is
        // not looked up again on every call.
        zoneID = calendar.timeZoneID;
    }
    return *cached;
}

// The defaults are the epoch's day, returned when ICU fails.
struct YearMonthDay {
    int year = 1970, month = 1, day = 1;
};

YearMonthDay components(icu::GregorianCalendar& cal, double date) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(usableMilliseconds(date), status);
    YearMonthDay ymd;
    if (U_FAILURE(status)) return ymd;
    const int year = cal.get(UCAL_YEAR, status);
    const int month = cal.get(UCAL_MONTH, status);
    const int day = cal.get(UCAL_DATE, status);
    // Checked before any field is stored, so a failure never yields a mixture of real and default
    // parts.
    if (U_FAILURE(status)) return ymd;
    ymd.year = year;
    // ICU numbers months from 0, so January arrives as 0 and becomes 1.
    ymd.month = month + 1;
    ymd.day = day;
    return ymd;
}

// Moves by calendar fields, not by 86400 seconds, so days of 23 or 25 hours come out right. The
// calendar is lenient: 31 January with an offset of 1 is set as 32 January and resolves to 1
// February.
double startOfDay(icu::GregorianCalendar& cal, double date, int dayOffset) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(usableMilliseconds(date), status);
    const int era = cal.get(UCAL_ERA, status);
    const int year = cal.get(UCAL_YEAR, status);
    const int month = cal.get(UCAL_MONTH, status);
    const int day = cal.get(UCAL_DATE, status);
    // Clears the milliseconds as well, which the set call below does not touch. It also drops the
    // era, which is why that is read beforehand and put back.
    cal.clear();
    cal.set(UCAL_ERA, era);
    cal.set(year, month, day + dayOffset, 0, 0, 0);
    const UDate start = cal.getTime(status);
    // Falls back to UTC days. Rounding down also suits times before 1970: -1 with an offset of 1
    // gives -86400 + 86400 = 0.
    if (U_FAILURE(status)) return std::floor(date / 86'400) * 86'400 + 86'400.0 * dayOffset;
    return start / 1000.0;
}

} // namespace

UserCalendar UserCalendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    // ICU's id for a zone it could not determine; an empty id makes the calendar use UTC.
    if (text == "Etc/Unknown") text.clear();
    return {text};
}

std::string CareCalendar::dayKey(double date, const UserCalendar& calendar) {
    const auto ymd = components(workingCalendar(calendar), date);
    // Large enough for three ints of up to 11 characters, two dashes and the terminator, 36 in
    // all.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", ymd.year, ymd.month, ymd.day);
    return buffer;
}

double CareCalendar::nextDayStart(double after, const UserCalendar& calendar) {
    return startOfDay(workingCalendar(calendar), after, 1);
}

int CareCalendar::hour(double date, const UserCalendar& calendar) {
    auto& cal = workingCalendar(calendar);
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(usableMilliseconds(date), status);
    const int value = cal.get(UCAL_HOUR_OF_DAY, status);
    return U_FAILURE(status) ? 0 : value;
}

std::string CareCalendar::currentLocaleID() { return icu::Locale::getDefault().getName(); }

std::string CareCalendar::timeCaption(double date, double now, const UserCalendar& calendar,
                                      std::string_view localeID) {
    auto& cal = workingCalendar(calendar);
    const std::string dateKey = dayKey(date, calendar);
    // Compares days, not distances: at 23:59, a time two minutes ahead is already tomorrow.
    const bool today = dateKey == dayKey(now, calendar);
    const bool tomorrow = !today && dateKey == dayKey(nextDayStart(now, calendar), calendar);

    const icu::Locale locale =
        localeID.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeID).c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    icu::UnicodeString pattern;
    // The "j" stands for the hour in the locale's preferred form, so one skeleton gives both
    // 12-hour and 24-hour captions.
    if (U_SUCCESS(status)) pattern = generator->getBestPattern(today || tomorrow ? "jmm" : "yMdjmm", status);
    std::unique_ptr<icu::SimpleDateFormat> format;
    if (U_SUCCESS(status)) format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    std::string text;
    if (U_SUCCESS(status) && format) {
        // The formatter keeps its own copy; this is what brings in the user's time zone in place
        // of the system default.
        format->setCalendar(cal);
        format->setContext(UDISPCTX_CAPITALIZATION_NONE, status);
        icu::UnicodeString formatted;
        format->format(usableMilliseconds(date), formatted);
        formatted.toUTF8String(text);
    } else {
        text = dateKey;
    }
    return tomorrow ? "tomorrow at " + text : text;
}

} // namespace tumbletoe

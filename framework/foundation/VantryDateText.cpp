/*
 * Formats each moment with its own ICU formatter, so calls share no formatter state.
 */
#include "framework/foundation/VantryDateText.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace VantryDateText {

std::string mediumDateTime(double secondsSince1970, const std::string& localeName, const std::string& timeZone) {
    const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault() : icu::Locale(localeName.c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
    // ICU returns null when it cannot build the format; the caller then gets an empty string.
    if (!format) return {};
    // The formatter takes ownership of the zone. ICU answers an unknown name with a GMT zone, not
    // null.
    if (!timeZone.empty()) format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    icu::UnicodeString text;
    // ICU counts in milliseconds: 1.5 becomes 1500.
    format->format(secondsSince1970 * 1000, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace VantryDateText

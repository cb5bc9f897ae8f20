#pragma once

#include <string>

// Moments as people read them.
namespace VantryDateText {

// The moment `secondsSince1970` as the locale's medium date and medium time: an abbreviated month
// and the time with seconds, without the time zone ("Dec 19, 2026, 2:00:00 PM" in en_US). The
// locale is named as ICU and Qt name it ("de_DE"), empty for the process's default; the time zone
// is an Olson name ("Europe/Berlin"), empty for the system's.
std::string mediumDateTime(double secondsSince1970, const std::string& localeName = {},
                           const std::string& timeZone = {});

} // namespace VantryDateText

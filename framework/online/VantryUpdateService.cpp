/*
 * Runs one update check from request to stored outcome and turns the stored time of the last check
 * into a moment. check() takes a generation from the schedule and sends the request;
 * finishRequest() hands the answer to handleResponse() or fail(), and both store the outcome
 * through finish(). parse() reads the feed into a VantryUpdate, which handleResponse() compares
 * with the product's own version. finish() writes the message and the check time to the
 * preferences, where the constructor, lastCheck() and start() pick them up. The date helpers at
 * the top serve readLastCheck() and finish().
 */
#include "framework/online/VantryUpdateService.h"

#include "framework/foundation/TextCut.h"
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "framework/foundation/VantryURLParts.h"
#include "framework/foundation/VantryXMLReader.h"
#include "framework/online/VantryAnnouncement.h"
#include "framework/online/VantryMarkupText.h"
#include "framework/online/VantryNumberText.h"
#include "framework/online/VantryPublicFeeds.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <ctime>
#include <memory>

namespace {

using Value = VantryPreferences::Value;

// Seconds from 1904-01-01 to 1970-01-01, both at midnight.
constexpr double secondsFrom1904To1970 = 2'082'844'800;
// The moments the program can write as dates: 0001-01-01T00:00:00Z up to 9999-12-31T23:59:59Z.
constexpr double earliestMoment = -62'135'596'800;
constexpr double latestMoment = 253'402'300'799;

std::optional<double> withinRange(double seconds) {
    // NaN compares false with both limits, so without the isfinite test it would pass as a moment.
    if (!std::isfinite(seconds) || seconds < earliestMoment || seconds > latestMoment) return std::nullopt;
    return seconds;
}

// A field of the product's element: none is the empty text; one without children its trimmed
// text; anything else conflicts.
std::string field(const VantryXMLNode& element, std::string_view name) {
    const VantryXMLNode* found = nullptr;
    for (const VantryXMLNode& child : element.children) {
        if (child.name != name) continue;
        // The search goes on after the first match for this test: two fields of the same name are
        // an error, not a matter of which comes first.
        if (found) throw VantryError::invalid("The software update feed has conflicting fields.");
        found = &child;
    }
    if (!found) return {};
    if (!found->children.empty()) throw VantryError::invalid("The software update feed has conflicting fields.");
    return std::string(VantryMarkupText::trimmed(found->text));
}

// ICU hands over ownership of the new zone, hence the unique_ptr. A name it does not know gives a
// zone that behaves like GMT, not null.
std::unique_ptr<icu::TimeZone> timeZoneNamed(const std::string& name) {
    if (name.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
}

// The zone's offset from UTC at the moment, in seconds.
double offsetAt(const icu::TimeZone& zone, double secondsSince1970) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t raw = 0, daylight = 0;
    // ICU counts in milliseconds; false says that the moment is UTC and not local wall time. A
    // zone one hour ahead with one hour of daylight saving gives 3,600,000 + 3,600,000, so 7,200
    // seconds. A failure counts as UTC.
    zone.getOffset(secondsSince1970 * 1000.0, false, raw, daylight, status);
    return U_SUCCESS(status) ? (raw + daylight) / 1000.0 : 0;
}

// Does not test the length: the caller must know that position + count lies within the text.
bool digitsAt(std::string_view text, std::size_t position, std::size_t count) {
    for (std::size_t index = position; index < position + count; ++index)
        if (text[index] < '0' || text[index] > '9') return false;
    return true;
}

// Expects digits that digitsAt() has already accepted. The callers read at most four of them, so
// the int cannot overflow.
int number(std::string_view text, std::size_t position, std::size_t count) {
    int value = 0;
    for (std::size_t index = position; index < position + count; ++index) value = value * 10 + (text[index] - '0');
    return value;
}

// "yyyy-MM-dd[T ]HH:mm:ss" with an optional "Z" or "+hh:mm" / "-hh:mm".
bool isDateTimeText(std::string_view text) {
    // 19 characters are the bare form, 20 the one with "Z", 25 the one with an offset. This test
    // comes first because the fixed positions below are read without further bounds checks.
    if (text.size() != 19 && text.size() != 20 && text.size() != 25) return false;
    if (!digitsAt(text, 0, 4) || text[4] != '-' || !digitsAt(text, 5, 2) || text[7] != '-' || !digitsAt(text, 8, 2))
        return false;
    if (text[10] != 'T' && text[10] != ' ') return false;
    if (!digitsAt(text, 11, 2) || text[13] != ':' || !digitsAt(text, 14, 2) || text[16] != ':' ||
        !digitsAt(text, 17, 2))
        return false;
    if (text.size() == 20) return text[19] == 'Z';
    if (text.size() == 25)
        return (text[19] == '+' || text[19] == '-') && digitsAt(text, 20, 2) && text[22] == ':' &&
               digitsAt(text, 23, 2);
    return true;
}

// Days from 1970-01-01 to the Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count as months 10 and 11 of the year before, so a leap day falls at
    // the end of the counted year. 1970-01-01 becomes year 1969: era 4, year of era 369, day of
    // year 306, day of era 135,080; 4 * 146,097 + 135,080 - 719,468 = 0.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The local date and time in the text, when it names one that exists in the Gregorian calendar
// (years 1 to 9999, no 30 February, no hour 24, no leap second).
struct LocalTime {
    int year, month, day, hour, minute, second;
};
// The text must have passed isDateTimeText(), since the digits are read here without a check.
std::optional<LocalTime> localTime(std::string_view text) {
    const LocalTime local{number(text, 0, 4),  number(text, 5, 2),  number(text, 8, 2),
                          number(text, 11, 2), number(text, 14, 2), number(text, 17, 2)};
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (local.year < 1 || local.month < 1 || local.month > 12 || local.day < 1) return std::nullopt;
    // The month is tested above, before it is used as an index. February gets 29 days in 2024 and
    // 2000, but 28 in 1900.
    const int days = monthDays[local.month - 1] + (local.month == 2 && isLeapYear(local.year) ? 1 : 0);
    if (local.day > days || local.hour > 23 || local.minute > 59 || local.second > 59) return std::nullopt;
    return local;
}

// The moment of a local time in the zone; none when the zone's clocks skip it (and for a zone
// that cannot place it). Reading it back in the zone must give the same fields.
std::optional<double> momentInZone(const LocalTime& local, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone, status);
    if (U_FAILURE(status)) return std::nullopt;
    calendar.setGregorianChange(-1e300, status); // proleptic, as the text's own rules are
    calendar.setLenient(false);
    // A new calendar holds the current time, milliseconds included; clearing it leaves just the
    // six fields set below to decide the moment.
    calendar.clear();
    // ICU counts months from 0, so March is 2; the comparison below takes off one as well.
    calendar.set(local.year, local.month - 1, local.day, local.hour, local.minute, local.second);
    const UDate milliseconds = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // Setting the moment makes the calendar work out its fields anew, so the comparison sees what
    // the zone's clocks show. Where they jump from 02:00 to 03:00, a text of 02:30 cannot come
    // back as 02:30 and gives none. The era is compared too, because year numbers repeat before
    // year 1.
    calendar.setTime(milliseconds, status);
    if (U_FAILURE(status) || calendar.get(UCAL_ERA, status) != icu::GregorianCalendar::AD ||
        calendar.get(UCAL_YEAR, status) != local.year || calendar.get(UCAL_MONTH, status) != local.month - 1 ||
        calendar.get(UCAL_DATE, status) != local.day || calendar.get(UCAL_HOUR_OF_DAY, status) != local.hour ||
        calendar.get(UCAL_MINUTE, status) != local.minute || calendar.get(UCAL_SECOND, status) != local.second ||
        U_FAILURE(status))
        return std::nullopt;
    return milliseconds / 1000.0;
}

std::optional<double> momentOfText(std::string_view text, const std::string& timeZone) {
    const auto local = localTime(text);
    if (!local) return std::nullopt;
    // Only the bare form depends on the time zone; the other two carry their own offset and are
    // worked out by arithmetic alone.
    if (text.size() == 19) {
        const auto zone = timeZoneNamed(timeZone);
        return momentInZone(*local, *zone);
    }
    double offset = 0;
    if (text.size() == 25) {
        // An offset past 18 hours or with 60 minutes or more names no time zone.
        const int hours = number(text, 20, 2), minutes = number(text, 23, 2);
        if (hours > 18 || minutes > 59) return std::nullopt;
        // The offset is how far the local clock is ahead of UTC, so it is subtracted below:
        // 12:00:00+02:00 has the offset 7,200 and means 10:00:00 UTC.
        offset = (text[19] == '-' ? -1 : 1) * (hours * 3600.0 + minutes * 60.0);
    }
    const double days = static_cast<double>(daysFromCivil(local->year, local->month, local->day));
    return days * 86'400 + local->hour * 3600.0 + local->minute * 60.0 + local->second - offset;
}

// Writes the 20-character form ending in "Z", which isDateTimeText() accepts when the value is
// read again. floor() drops a fraction downwards before 1970 as well: -0.5 becomes -1, the last
// second of 1969, where a plain cast would give 0.
std::string isoUTC(double secondsSince1970) {
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The record

std::string VantryUpdate::notes() const { return VantryPublicFeeds::plainText(releaseNotesHTML); }

bool VantryUpdate::systemRequirementsMet(const std::string& systemVersion) const {
    if (minimumSystemVersion.empty()) return true;
    const std::string running = systemVersion.empty() ? VantrySystemDescription::kernelVersion() : systemVersion;
    // The running version comes first, so ascending means that it is older than the minimum; an
    // equal version meets it.
    const auto order = compareVersions(comparisonPolicy, running, minimumSystemVersion);
    return order && *order != VantryVersionOrder::ascending;
}

// ---------------------------------------------------------------------------------------------
// Creation and settings

VantryUpdateService::VantryUpdateService(platform::MainLoop& loop, VantryProduct product,
                                         VantryPreferences& preferences, VantryFeedPolicy policy,
                                         std::shared_ptr<VantryHTTPTransport> transport, const platform::Clock& clock,
                                         std::string systemVersion)
    : product_(std::move(product)), preferences_(preferences), policy_(policy), clock_(clock),
      systemVersion_(systemVersion.empty() ? VantrySystemDescription::kernelVersion() : std::move(systemVersion)),
      lastMessage_(preferences.string(lastMessageKey, "Not checked.")),
      schedule_(loop, clock, std::move(transport), checkInterval, tickInterval,
                {[this] { return automaticChecksEnabled(); }, [this] { check(false); },
                 [this](std::int64_t generation, VantryHTTPResult result) {
                     finishRequest(generation, std::move(result));
                 }}) {}

// schedule_ is the last member declared, so it is destroyed first, while the members its callbacks
// reach through this still exist. For the same reason it is constructed after them.
VantryUpdateService::~VantryUpdateService() = default;

bool VantryUpdateService::automaticChecksEnabled() const { return preferences_.boolValue(automaticKey, true); }

void VantryUpdateService::setAutomaticChecksEnabled(bool enabled) {
    preferences_.set(Value(enabled), automaticKey);
    // Runs even when the switch already had this value.
    if (onChange) onChange();
}

std::optional<double> VantryUpdateService::lastCheck() const {
    return readLastCheck(preferences_.object(lastCheckKey), clock_.now());
}

void VantryUpdateService::ignore(const std::string& version, bool ignored) {
    if (ignored) {
        // There is one slot: ignoring 5.1 after 5.0 makes 5.0 count again.
        preferences_.set(Value(version), ignoredVersionKey);
    } else if (isIgnored(version)) {
        preferences_.set(std::nullopt, ignoredVersionKey);
    }
}

bool VantryUpdateService::isIgnored(const std::string& version) const {
    return preferences_.string(ignoredVersionKey, "") == version;
}

// ---------------------------------------------------------------------------------------------
// Schedule

void VantryUpdateService::start() {
    if (schedule_.isStarted() || !VantryCheckSchedule::checksInBuild(product_)) return;
    double firstCheck = clock_.uptime();
    // Only publicApp waits out the rest of the interval since the stored check; legacyDesktop has
    // its first check due at once.
    if (policy_ == VantryFeedPolicy::publicApp) {
        if (const auto last = lastCheck()) {
            // The time since the last check comes from the wall clock, but the due time is in
            // uptime, so only the remaining wait is carried over. A check 20 hours ago leaves
            // 86,400 - 72,000 = 14,400 seconds; one older than a day leaves none. A stored time in
            // the future gives a negative value and no wait.
            const double elapsed = clock_.now() - *last;
            if (elapsed >= 0) firstCheck += std::max(0.0, checkInterval - elapsed);
        }
    }
    schedule_.start(firstCheck);
}

void VantryUpdateService::stop() {
    if (schedule_.stop() && onChange) onChange();
}

// ---------------------------------------------------------------------------------------------
// One check

std::string VantryUpdateService::requestURL() const {
    return VantryHTTPClient::serviceURL(servicePath, {
                                                         {"activity", "0"},
                                                         {"appversion", product_.version()},
                                                         {"fullappname", product_.sku()},
                                                         {"sysplatform", "Linux"},
                                                         {"sysversion", systemVersion_},
                                                         {"type", "normal"},
                                                     });
}

void VantryUpdateService::check(bool manual, const std::function<void()>& showProgress) {
    // A manual check passes over the automatic switch, but not over the build rule.
    if (!VantryCheckSchedule::checksInBuild(product_) || (!manual && !automaticChecksEnabled())) return;
    if (schedule_.checking()) {
        // Joining can only raise the flag: an automatic call during a manual check must not take
        // the user's answer away.
        if (manual) manualResultRequested_ = true;
        if (showProgress) showProgress();
        return;
    }
    const std::int64_t generation = schedule_.begin();
    // Set anew for each accepted check, so that a manual request from an earlier one does not
    // carry over.
    manualResultRequested_ = manual;
    if (showProgress) showProgress();
    if (onChange) onChange();
    // showProgress and onChange are the caller's code and may have called stop(), which takes a
    // new generation. Then no request goes out.
    if (!schedule_.isCurrent(generation)) return;
    schedule_.send(requestURL(), responseLimit, generation);
}

void VantryUpdateService::finishRequest(std::int64_t generation, VantryHTTPResult result) {
    if (auto* error = std::get_if<VantryError>(&result)) {
        fail(error->errorDescription());
    } else if (auto* response = std::get_if<VantryHTTPResponse>(&result)) {
        try {
            handleResponse(*response);
        } catch (const VantryError& failure) {
            // onResult runs inside handleResponse(), so the exception may come from there after a
            // call to stop(); a failure of an outdated check must not replace the stored outcome.
            if (schedule_.isCurrent(generation)) fail(failure.errorDescription());
        }
    }
    // finish() and fail() do not report changes themselves; this one call covers the message and
    // the update, and it comes after onResult.
    if (schedule_.finished(generation) && onChange) onChange();
}

void VantryUpdateService::handleResponse(const VantryHTTPResponse& response) {
    if (response.status < 200 || response.status > 299) {
        VantryDiagnostics::shared().record("Software update service returned HTTP " + std::to_string(response.status) +
                                           ".");
        throw VantryError::service("The software update service is unavailable. Please try again.");
    }
    VantryUpdate update = parse(response.body, product_.family(), policy_);
    // The posted version comes first: posted 5.2 against a running 5.1 is descending, the only
    // order that means an update.
    const auto order = compareVersions(policy_, update.version, product_.version());
    if (!order) throw VantryError::invalid("The application version could not be compared with the update feed.");
    if (*order != VantryVersionOrder::descending) {
        availableUpdate_.reset();
        finish(*order == VantryVersionOrder::ascending ? "This copy is newer than the version posted on our site."
                                                       : "No new software updates were available.",
               true);
        // finish() has to run before this, as it sets the message passed on here. An automatic
        // check that finds nothing new stays silent.
        if (manualResultRequested_ && onResult) onResult(std::nullopt, lastMessage_, true);
        return;
    }
    // An empty macpath leads here under both policies. An address that parse() did not accept
    // leads here only under legacyDesktop, since publicApp has already thrown.
    if (!update.downloadURL) {
        availableUpdate_.reset();
        throw VantryError::service("Version " + update.version +
                                   " is listed, but its Linux download has not been published. Please check again "
                                   "later.");
    }
    availableUpdate_ = update;
    finish("An update to version " + update.version + " is available.", true);
    // Ignoring a version only silences the automatic report: the update is still kept in
    // availableUpdate_, and a manual check reports it regardless.
    if (manualResultRequested_ || !isIgnored(update.version)) {
        if (onResult) onResult(availableUpdate_, lastMessage_, manualResultRequested_);
    }
}

void VantryUpdateService::fail(const std::string& message) {
    // An update found by an earlier check is withdrawn too, so a failure leaves none on offer.
    availableUpdate_.reset();
    finish(message, false);
    VantryDiagnostics::shared().record(failureLine);
    if (manualResultRequested_ && onResult) onResult(std::nullopt, lastMessage_, true);
}

void VantryUpdateService::finish(const std::string& message, bool succeeded) {
    // Cut by graphemes, so that a limit inside a combined character does not leave half of it.
    lastMessage_ = TextCut::prefixGraphemes(message, messageCharacters);
    // legacyDesktop stores the time of failed checks too, as text. publicApp stores a date and
    // only after a success, so after a failure start() still counts from the last check that
    // worked. readLastCheck() understands both forms.
    if (policy_ == VantryFeedPolicy::legacyDesktop) {
        preferences_.set(Value(isoUTC(clock_.now())), lastCheckKey);
    } else if (succeeded) {
        preferences_.set(Value::date(clock_.now()), lastCheckKey);
    }
    preferences_.set(Value(lastMessage_), lastMessageKey);
}

// ---------------------------------------------------------------------------------------------
// The feed

VantryUpdate VantryUpdateService::parse(const std::vector<std::uint8_t>& body, const std::string& family,
                                        VantryFeedPolicy policy) {
    const bool isPublic = policy == VantryFeedPolicy::publicApp;
    const VantryXMLNode root = VantryXMLReader::parse(
        body, responseLimit, false, isPublic ? std::set<std::string>{"releasenotes"} : std::set<std::string>{});
    const VantryXMLNode* element = nullptr;
    int found = 0;
    for (const VantryXMLNode& child : root.children) {
        if (child.name == family) {
            element = &child;
            ++found;
        }
    }
    // Both no match and several matches end here. Only direct children of the root with exactly
    // the family's name are counted.
    if (found != 1) throw VantryError::service("This product was not found unambiguously in the software update feed.");

    VantryUpdate update;
    update.comparisonPolicy = policy;
    update.version = field(*element, "version");
    if (!versionComponents(policy, update.version)) throw VantryError::invalid("The update version is invalid.");

    const std::string requirementsVersion = field(*element, "requirements_mac_sysvers");
    const std::string minimumVersion = field(*element, "minimumSystemVersion");
    // requirements_mac_sysvers wins when both are given. Both are read beforehand, so a conflict
    // in the unused one still rejects the feed.
    update.minimumSystemVersion = requirementsVersion.empty() ? minimumVersion : requirementsVersion;
    if (!update.minimumSystemVersion.empty() && !versionComponents(policy, update.minimumSystemVersion))
        throw VantryError::invalid("The update system requirements are invalid.");

    const std::string path = field(*element, "macpath");
    // Both policies ask for https, a host and no credentials; publicApp also asks for
    // trustedURL(). An address that fails is left out here, and the next test makes that an error
    // for publicApp.
    if (const auto parts = VantryURLParts::read(path);
        parts && VantryURLText::asciiLowercased(parts->scheme) == "https" && !parts->host.empty() &&
        !parts->hasCredentials() && (!isPublic || VantryAnnouncementContent::trustedURL(path)))
        update.downloadURL = path;
    if (isPublic && !path.empty() && !update.downloadURL)
        throw VantryError::invalid("The update feed did not contain a trusted download address.");

    update.releaseNotesHTML = field(*element, "releasenotes");
    update.requirements = field(*element, "requirements_mac");
    return update;
}

// ---------------------------------------------------------------------------------------------
// The stored last check

std::optional<double> VantryUpdateService::readLastCheck(const std::optional<VantryPreferences::Value>& stored,
                                                         double now, const std::string& timeZone) {
    if (!stored) return std::nullopt;
    // The number counts local wall-clock seconds, so the zone's offset is taken off after the
    // change of epoch. In a zone one hour ahead, 2,082,848,400 - 2,082,844,800 - 3,600 = 0, which
    // is 1970-01-01T00:00:00Z.
    const auto from1904 = [&](double seconds) {
        const auto zone = timeZoneNamed(timeZone);
        return withinRange(seconds - secondsFrom1904To1970 - offsetAt(*zone, now));
    };
    if (stored->isDate()) return withinRange(stored->asDate().secondsSince1970);
    if (stored->isNumber()) {
        const double seconds = stored->asDouble();
        return std::isfinite(seconds) ? from1904(seconds) : std::nullopt;
    }
    if (!stored->isText()) return std::nullopt;
    const std::string& text = stored->asText();
    const std::string_view trimmed = VantryMarkupText::trimmed(text);
    // The shape alone decides: a text such as 2023-02-30 12:00:00 gives none and is not tried as a
    // number afterwards.
    if (isDateTimeText(trimmed)) {
        const auto moment = momentOfText(trimmed, timeZone);
        return moment ? withinRange(*moment) : std::nullopt;
    }
    if (const auto seconds = VantryNumberText::finiteNumber(text)) return from1904(*seconds);
    return std::nullopt;
}

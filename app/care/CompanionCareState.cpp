/*
 * Turns a care diary into JSON text and back, and answers questions about its contents: duties
 * done, rounded meters, captions and journal titles. Reading starts from a fresh diary, overwrites
 * it field by field, clamps or derives some values, and throws when the rest does not fit, so a
 * caller gets either a whole diary or an error. Two tables tie stored names to members, and the
 * lookups, the time shifting and the reading loops all go through them. Writing names each key by
 * hand, so its keys have to match those the reader asks for.
 */
#include "app/care/CompanionCareState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include "app/care/CareTuning.h"
#include "app/care/LegacyJSON.h"
#include "app/core/CompanionCatalog.h"
#include "app/core/RawValueTable.h"
#include "platform/core/Uuid.h"

namespace tumbletoe {

namespace {

using Problem = LegacyJSON::Problem;
using CareTuning::clampMeter;

// The reference points into `object`, so it must not outlive it. A missing key rejects the whole
// diary, because nothing in this code catches the error.
const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) throw LegacyJSON::Error(Problem::malformed, std::string(key) + " is missing");
    return *found;
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    const auto& value = requiredMember(object, key);
    if (!value.is_string()) throw LegacyJSON::Error(Problem::malformed, std::string(key) + " is not a text");
    return value.get<std::string>();
}

// Whole numbers are accepted too and converted. The finite check keeps infinities and NaN out of
// the range comparisons made later.
double requiredDouble(const nlohmann::json& object, const char* key) {
    const auto& value = requiredMember(object, key);
    if (!value.is_number()) throw LegacyJSON::Error(Problem::malformed, std::string(key) + " is not a number");
    const double number = value.get<double>();
    if (!std::isfinite(number)) throw LegacyJSON::Error(Problem::malformed, std::string(key) + " is not finite");
    return number;
}

// Returns the parsed value's own text instead of the stored spelling, so the duplicate check on
// accidents compares ids in one form.
std::string requiredUUID(const nlohmann::json& object) {
    const auto uuid = platform::Uuid::parse(requiredString(object, "id"));
    if (!uuid) throw LegacyJSON::Error(Problem::malformed, "id is not a UUID");
    return uuid->text();
}

// Takes the value itself rather than its parent, since both lists may be absent from a diary;
// `key` serves the error text alone.
const nlohmann::json& requiredList(const nlohmann::json& value, const char* key) {
    if (!value.is_array()) throw LegacyJSON::Error(Problem::malformed, std::string(key) + " is not a list");
    return value;
}

// `action` and `species` are not checked against the catalogue here; title() has a fallback for an
// action it does not know.
CareJournalEntry decodeEntry(const nlohmann::json& object) {
    if (!object.is_object()) throw LegacyJSON::Error(Problem::malformed, "a journal entry is not an object");
    CareJournalEntry entry;
    entry.id = requiredUUID(object);
    entry.timestamp = requiredDouble(object, "timestamp");
    entry.action = requiredString(object, "action");
    entry.species = requiredString(object, "species");
    entry.name = requiredString(object, "name");
    return entry;
}

// Checks presence and types, plus the kind. Ranges and duplicate ids are left to decodeLegacyJSON,
// which sees the whole list.
DogAccident decodeAccident(const nlohmann::json& object) {
    if (!object.is_object()) throw LegacyJSON::Error(Problem::malformed, "an accident is not an object");
    DogAccident accident;
    accident.id = requiredUUID(object);
    const auto kind = DogAccident::kindFromRawValue(requiredString(object, "kind"));
    if (!kind) throw LegacyJSON::Error(Problem::malformed, "unknown accident kind");
    accident.kind = *kind;
    accident.displayID = requiredString(object, "displayID");
    accident.x = requiredDouble(object, "x");
    accident.y = requiredDouble(object, "y");
    accident.size = requiredDouble(object, "size");
    return accident;
}

using S = CompanionCareState;

// The fields behind the names of meterNames and anchorNames, in the same order.
constexpr std::pair<std::string_view, double S::*> meterFields[] = {
    {"food", &S::food},
    {"water", &S::water},
    {"cleanliness", &S::cleanliness},
    {"energy", &S::energy},
    {"happiness", &S::happiness},
    {"health", &S::health},
    {"bladderFullness", &S::bladderFullness},
    {"bowelFullness", &S::bowelFullness},
};
// shiftAnchors and boundTiming walk this table, so a new time anchor has to be listed here and in
// anchorNames to be moved, bounded and read. `careStartedAt` is not in it and is handled
// separately by both.
constexpr std::pair<std::string_view, double S::*> anchorFields[] = {
    {"restUntil", &S::restUntil},       {"lastMeal", &S::lastMeal},
    {"lastWater", &S::lastWater},       {"lastAffection", &S::lastAffection},
    {"lastLitter", &S::lastLitter},     {"lastPlay", &S::lastPlay},
    {"lastBrush", &S::lastBrush},       {"lastNap", &S::lastNap},
    {"lastAutoNap", &S::lastAutoNap},   {"lastTreat", &S::lastTreat},
    {"lastMedicine", &S::lastMedicine}, {"lastFamilyInteraction", &S::lastFamilyInteraction},
};

// Compares names by position at compile time. It cannot tell whether a name is paired with the
// right member, so that pairing needs care when a row is edited.
template <std::size_t count, std::size_t names>
constexpr bool sameNames(const std::pair<std::string_view, double S::*> (&fields)[count],
                         const std::string_view (&table)[names]) {
    // Unequal lengths end the comparison before the loop could index past the shorter table.
    if (count != names) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (fields[i].first != table[i]) return false;
    return true;
}
// decodeLegacyJSON dereferences the results of meter() and anchor() without a null check; this
// assertion is what guarantees that each listed name is found.
static_assert(sameNames(meterFields, S::meterNames) && sameNames(anchorFields, S::anchorNames));

// These texts are stored in diaries. Changing one would make decodeAccident reject the accidents
// already written with the old text, and the diary with them.
constexpr RawValueTable<DogAccident::Kind, 2> accidentKinds{{{
    {DogAccident::Kind::pee, "pee"},
    {DogAccident::Kind::poop, "poop"},
}}};
static_assert(accidentKinds.inCaseOrder());

// Journal titles by action identifier: the baby's own first, then everyone's.
constexpr std::pair<std::string_view, std::string_view> babyTitles[] = {
    {"water", "Gave a bottle"},          {"baby-diaper", "Changed the diaper"}, {"baby-bath", "Gave a bath"},
    {"baby-cuddle", "Cuddled the baby"}, {"poop", "Soiled a diaper"},           {"stroll", "Crawled around"},
    {"cursor", "Followed the cursor"},
};
constexpr std::pair<std::string_view, std::string_view> titles[] = {
    {"meal", "Fed a meal"},
    {"water", "Filled the water bowl"},
    {"cleanup", "Cleaned up a desktop mess"},
    {"toilet", "Took a toilet break"},
    {"litter", "Cleaned the litter box"},
    {"brush", "Brushed fur"},
    {"medicine", "Gave medicine"},
    {"treat", "Gave a treat"},
    {"belly", "Gave a belly rub"},
    {"cursor", "Played chase the cursor"},
    {"wake", "Woke from a nap"},
    {"nap", "Settled down for a nap"},
    {"walk", "Went for a walk"},
    {"stroll", "Went for a walk"},
};

// Returns a pointer into the static table, so it stays valid for the whole run; null means that
// the table has no title for the action.
template <std::size_t count>
const std::string_view* titleIn(const std::pair<std::string_view, std::string_view> (&table)[count],
                                std::string_view action) {
    for (const auto& [candidate, title] : table)
        if (candidate == action) return &title;
    return nullptr;
}

} // namespace

std::string_view DogAccident::rawValue(Kind kind) { return accidentKinds.rawValue(kind); }
std::optional<DogAccident::Kind> DogAccident::kindFromRawValue(std::string_view text) {
    return accidentKinds.fromRawValue(text);
}

// Meters keep their defaults from the class and the anchors stay 0, meaning never.
// decodeLegacyJSON relies on these values as fallbacks for absent keys.
CompanionCareState::CompanionCareState(double now, const UserCalendar& calendar)
    : dogNeedsSince(now), updatedAt(now), careStartedAt(now), careDay(CareCalendar::dayKey(now, calendar)) {}

// The pointer refers to this very object, so writing through it changes the diary. It is null for
// an unknown name.
double* CompanionCareState::meter(std::string_view name) {
    for (const auto& [candidate, field] : meterFields)
        if (candidate == name) return &(this->*field);
    return nullptr;
}

double* CompanionCareState::anchor(std::string_view name) {
    for (const auto& [candidate, field] : anchorFields)
        if (candidate == name) return &(this->*field);
    return nullptr;
}

// Extra meals add nothing: three meals, water and play give 2 + 1 + 1 = 4. The highest result is 2
// + 4 = 6, which is dutiesOfACompleteDay.
int CompanionCareState::completedDuties() const {
    return static_cast<int>(std::clamp<std::int64_t>(mealsToday, 0, mealsCounted)) + int(waterToday) +
           int(litterToday) + int(playToday) + int(affectionToday);
}

// Zero means never and is skipped, while the floor of 1 keeps a set time from turning into never:
// an anchor at 100 moved by -500 becomes 1. `updatedAt` and `dogNeedsSince` are not moved.
void CompanionCareState::shiftAnchors(double delta) {
    if (careStartedAt > 0) careStartedAt = std::max(careStartedAt + delta, 1.0);
    for (const auto& [name, field] : anchorFields) {
        double& time = this->*field;
        if (time > 0) time = std::max(time + delta, 1.0);
    }
}

// Taking the minimum leaves earlier times and the zeros of unset anchors as they are. With t =
// 10000, a lastMeal of 12000 becomes 10000 and one of 9000 stays.
void CompanionCareState::boundTiming(double t) {
    careStartedAt = std::min(careStartedAt, t);
    for (const auto& [name, field] : anchorFields) {
        double& time = this->*field;
        // `restUntil` is the end of a rest and may rightly lie ahead, so it alone gets the extra
        // allowance.
        time = std::min(time, field == &S::restUntil ? t + CareTuning::napRest : t);
    }
}

int CompanionCareState::value(std::string_view name) const {
    // The cast reuses the non-const lookup; the field is just read through it.
    const double* field = const_cast<CompanionCareState*>(this)->meter(name);
    // A non-finite meter has to be caught here, because converting NaN to int is undefined.
    if (!field || !std::isfinite(*field)) return 0;
    // Halves round up; for values from 0 to 100 that is rounding away from zero.
    return static_cast<int>(std::round(std::clamp(*field, 0.0, 100.0)));
}

std::string CompanionCareState::familyLoveCaption(std::string_view localeID) const {
    const icu::Locale locale =
        localeID.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeID).c_str());
    UErrorCode status = U_ZERO_ERROR;
    // The number goes to ICU as decimal text, so the full unsigned 64-bit range is formatted
    // without passing through a signed or floating type.
    const std::string digits = std::to_string(familyLovePoints);
    std::string formatted;
    auto number = icu::number::NumberFormatter::withLocale(locale).formatDecimal(digits, status);
    // toString can fail as well and reports through the same status, which is why the status is
    // tested again afterwards.
    if (U_SUCCESS(status)) number.toString(status).toUTF8String(formatted);
    // Falls back to the ungrouped digits, so the caption still shows the points when formatting
    // fails.
    if (U_FAILURE(status) || formatted.empty()) formatted = digits;
    return "Family Love \u00B7 " + formatted + (familyLovePoints == 1 ? " point" : " points");
}

std::string CompanionCareState::bondCaption() const {
    if (completedCareDays <= 0) return "Bond \u00B7 Getting acquainted";
    // The bond's levels by the most completed care days that each covers.
    constexpr std::pair<std::int64_t, const char*> levels[] = {
        {6, "Friends"},
        {29, "Close friends"},
        {std::numeric_limits<std::int64_t>::max(), "Best friends"},
    };
    const char* level = levels[0].second;
    // Each limit is inclusive and the first one that fits ends the loop: 6 days give "Friends", 7
    // give "Close friends", 30 give "Best friends". The last limit is the largest possible count,
    // so a level always fits.
    for (const auto& [upTo, name] : levels) {
        level = name;
        if (completedCareDays <= upTo) break;
    }
    const std::string days = completedCareDays == 1 ? "1 care day" : std::to_string(completedCareDays) + " care days";
    return std::string("Bond \u00B7 ") + level + " \u00B7 " + days;
}

// Goes from the most specific title to the least. A human's "water" gives "Gave a bottle", while
// its "meal" is not among the baby titles and falls through to "Fed a meal". An action found
// nowhere is shown by its identifier.
std::string CareJournalEntry::title() const {
    if (companionSpeciesFromRawValue(species) == CompanionSpecies::human)
        if (auto title = titleIn(babyTitles, action)) return std::string(*title);
    if (auto title = titleIn(titles, action)) return std::string(*title);
    if (auto found = CompanionCatalog::action(species, action, false)) return "Played: " + std::string(found->caption);
    return "Played: " + action;
}

CompanionCareState CompanionCareState::decodeLegacyJSON(std::string_view text, double now,
                                                        const UserCalendar& calendar) {
    const LegacyJSON json = LegacyJSON::parse(text);

    const double schema = json.number("schema", 0.0, true);
    // A diary without a schema falls back to 0 and is refused like any other value than 1.
    if (schema != 1) throw LegacyJSON::Error(Problem::unsupportedSchema);

    CompanionCareState s(now, calendar);
    s.enabled = json.boolean("enabled", false);
    s.holiday = json.boolean("holiday", false);
    s.left = json.boolean("left", false);
    // A stored false is left unset, the same as an absent key, and encode then omits the key.
    if (json.boolean("babyMeltdown", false)) s.babyMeltdown = true;
    if (json.boolean("babyDiaperSoiled", false)) s.babyDiaperSoiled = true;

    // An absent meter keeps the fresh diary's value, such as 90 for food; a stored one is clamped.
    for (auto name : meterNames) {
        double* field = s.meter(name);
        *field = clampMeter(json.number(name, *field, true));
    }
    // A stored health of 0 is read as 1.
    s.health = std::max(s.health, 1.0);

    // Has to be read before `careStartedAt`, which falls back to it.
    s.updatedAt = json.number("updatedAt", now, true);
    s.careStartedAt = json.number("careStartedAt", s.updatedAt, true);
    // Care may start up to 300 seconds after the last update: with updatedAt 1000, a start of 1300
    // passes and 1301 throws. boundTiming below then pulls 1300 back to 1000. Negating the whole
    // condition also refuses NaN.
    if (!(s.updatedAt > 0 && s.careStartedAt > 0 && s.careStartedAt <= s.updatedAt + 300))
        throw LegacyJSON::Error(Problem::malformed, "the start of care does not fit the last update");

    s.neglectSeconds = std::min(json.number("neglectSeconds", 0.0, true), CareTuning::leavingNeglect);
    for (auto name : anchorNames) *s.anchor(name) = json.number(name, 0.0, true);

    s.careDay = json.string("careDay", s.careDay);
    // Capped while still a double, so a huge stored number cannot overflow the conversion; 7 meals
    // are read as 2.
    s.mealsToday = static_cast<std::int64_t>(std::min(json.number("mealsToday", 0.0, true), double(mealsCounted)));
    s.waterToday = json.boolean("waterToday", false);
    s.litterToday = json.boolean("litterToday", false);
    s.playToday = json.boolean("playToday", false);
    s.affectionToday = json.boolean("affectionToday", false);

    s.completedCareDays = static_cast<std::int64_t>(json.number("completedCareDays", 0.0, true));
    s.lastCompletedCareDay = json.string("lastCompletedCareDay", std::string());
    // A diary without the counter gets credit for a current day whose six duties are done.
    // Recording the day as completed matters for the points below, which would otherwise count its
    // duties twice.
    if (!json.contains("completedCareDays") && s.completedDuties() == dutiesOfACompleteDay &&
        s.lastCompletedCareDay < s.careDay) {
        s.completedCareDays += 1;
        s.lastCompletedCareDay = s.careDay;
    }

    // A pet that has left has no points, even when the diary stores some. Otherwise a stored
    // number wins over the derived one.
    if (s.left) {
        s.familyLovePoints = 0;
    } else if (auto points = json.unsignedInteger("familyLovePoints")) {
        s.familyLovePoints = *points;
    } else {
        // A point for every duty of each completed day and of today. completedCareDays is at most
        // 1e11 + 1, so this cannot overflow.
        constexpr auto pointsADay = static_cast<std::uint64_t>(dutiesOfACompleteDay);
        // Three completed days and four duties today give 6 * 3 + 4 = 22. If today is the last
        // completed day, it is already among the three, and the result is 18.
        s.familyLovePoints =
            pointsADay * static_cast<std::uint64_t>(s.completedCareDays) +
            (s.careDay == s.lastCompletedCareDay ? 0 : static_cast<std::uint64_t>(s.completedDuties()));
    }
    // The acknowledgement is dropped when the pet has not left.
    s.departureAcknowledged = s.left && json.boolean("departureAcknowledged", false);

    if (auto found = json.values.find("journal"); found != json.values.end()) {
        for (const auto& item : requiredList(*found, "journal")) s.journal.push_back(decodeEntry(item));
    }

    // A time ahead of the clock is pulled back to `now`, not to `updatedAt` as the anchors are.
    s.dogNeedsSince = std::min(json.number("dogNeedsSince", now, true), now);

    if (auto found = json.values.find("dogAccidents"); found != json.values.end()) {
        std::set<std::string> ids;
        for (const auto& item : requiredList(*found, "dogAccidents")) {
            DogAccident accident = decodeAccident(item);
            // Accidents are not repaired as meters are: a repeated id, an empty display, a
            // position outside 0 to 1 or a size of 0 or less rejects the whole diary. Positions of
            // exactly 0 and 1 pass.
            const bool valid = ids.insert(accident.id).second && !accident.displayID.empty() && accident.x >= 0 &&
                               accident.x <= 1 && accident.y >= 0 && accident.y <= 1 && std::isfinite(accident.size) &&
                               accident.size > 0;
            if (!valid) throw LegacyJSON::Error(Problem::malformed, "an accident is not valid");
            s.dogAccidents.push_back(std::move(accident));
        }
    }

    // Has to come after the anchors, `careStartedAt` and `updatedAt` are read. The bound is the
    // last update, so a diary read much later keeps its times relative to that moment.
    s.boundTiming(s.updatedAt);
    return s;
}

// Both lists are built as finished JSON text first, since the main object takes them in raw. A new
// field needs a line here and one in decodeLegacyJSON, or it is lost between saving and loading.
std::string LegacyJSON::encode(const CompanionCareState& s) {
    std::string journal = "[";
    for (std::size_t i = 0; i < s.journal.size(); ++i) {
        const auto& e = s.journal[i];
        // The comma goes before each item but the first, so an empty list becomes "[]".
        if (i) journal += ',';
        journal += ObjectWriter()
                       .add("id", e.id)
                       .add("timestamp", e.timestamp)
                       .add("action", e.action)
                       .add("species", e.species)
                       .add("name", e.name)
                       .text();
    }
    journal += ']';
    std::string accidents = "[";
    for (std::size_t i = 0; i < s.dogAccidents.size(); ++i) {
        const auto& a = s.dogAccidents[i];
        if (i) accidents += ',';
        accidents += ObjectWriter()
                         .add("id", a.id)
                         .add("kind", DogAccident::rawValue(a.kind))
                         .add("displayID", a.displayID)
                         .add("x", a.x)
                         .add("y", a.y)
                         .add("size", a.size)
                         .text();
    }
    accidents += ']';

    ObjectWriter w;
    w.addInteger("schema", s.schema).add("enabled", s.enabled).add("holiday", s.holiday).add("left", s.left);
    // Unset optionals are left out instead of being written as false.
    if (s.babyMeltdown) w.add("babyMeltdown", *s.babyMeltdown);
    if (s.babyDiaperSoiled) w.add("babyDiaperSoiled", *s.babyDiaperSoiled);
    // Values are written as they stand, without the reader's limits, so a diary can change on the
    // way back: mealsToday 3 is stored as 3 and read as 2.
    w.add("food", s.food)
        .add("water", s.water)
        .add("cleanliness", s.cleanliness)
        .add("energy", s.energy)
        .add("happiness", s.happiness)
        .add("health", s.health)
        .add("bladderFullness", s.bladderFullness)
        .add("bowelFullness", s.bowelFullness)
        .add("dogNeedsSince", s.dogNeedsSince)
        .addRaw("dogAccidents", accidents)
        .add("updatedAt", s.updatedAt)
        .add("careStartedAt", s.careStartedAt)
        .add("neglectSeconds", s.neglectSeconds)
        .add("restUntil", s.restUntil)
        .add("lastMeal", s.lastMeal)
        .add("lastWater", s.lastWater)
        .add("lastLitter", s.lastLitter)
        .add("lastAffection", s.lastAffection)
        .add("lastPlay", s.lastPlay)
        .add("lastBrush", s.lastBrush)
        .add("lastNap", s.lastNap)
        .add("lastAutoNap", s.lastAutoNap)
        .add("lastTreat", s.lastTreat)
        .add("lastMedicine", s.lastMedicine)
        .addUnsigned("familyLovePoints", s.familyLovePoints)
        .add("lastFamilyInteraction", s.lastFamilyInteraction)
        .add("departureAcknowledged", s.departureAcknowledged)
        .addInteger("completedCareDays", s.completedCareDays)
        .add("lastCompletedCareDay", s.lastCompletedCareDay)
        .addRaw("journal", journal)
        .add("careDay", s.careDay)
        .addInteger("mealsToday", s.mealsToday)
        .add("waterToday", s.waterToday)
        .add("litterToday", s.litterToday)
        .add("playToday", s.playToday)
        .add("affectionToday", s.affectionToday);
    return w.text();
}

} // namespace tumbletoe

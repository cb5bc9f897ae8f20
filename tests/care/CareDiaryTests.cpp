/*
 * Checks how a care diary is written to JSON text and read back, and what reading refuses, repairs
 * or derives. Most tests take a fresh state, patch single keys of its JSON with diaryText, and
 * pass the text to read, which decodes it against a fixed clock and UTC; refusal turns a thrown
 * error into a comparable value. The rules pinned here form three tiers: a wrong type or an
 * impossible value rejects the whole diary, an out-of-range meter or time is pulled back to its
 * limit, and an absent count is worked out from the other fields. The last two tests cover texts
 * built directly from objects in memory.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/care/CompanionCareState.h"
#include "app/care/LegacyJSON.h"

namespace tumbletoe {

namespace {

const UserCalendar utc{};
// The same moment builds the fresh state and is handed to the decoder, so clamping against the
// current time gives the same result on any machine and day.
constexpr double now = 1'797'600'000; // 2026-12-18 13:20 UTC

using Problem = LegacyJSON::Problem;

// A stored diary: a fresh one with some keys replaced (a null value removes the key).
std::string diaryText(const nlohmann::json& changes = nlohmann::json::object()) {
    auto json = nlohmann::json::parse(LegacyJSON::encode(CompanionCareState(now, utc)));
    for (const auto& [key, value] : changes.items()) {
        // Since null means removal here, a diary that really contains a JSON null has to be
        // written as raw text, as the refusal cases do. Removing a key that is absent does
        // nothing.
        if (value.is_null())
            json.erase(key);
        else
            json[key] = value;
    }
    return json.dump();
}

CompanionCareState read(const std::string& text) { return CompanionCareState::decodeLegacyJSON(text, now, utc); }

// Returns nullopt when the text is accepted. Only LegacyJSON::Error is caught, so a parser
// exception that escaped the decoder untranslated would fail the test instead of counting as a
// refusal.
std::optional<Problem> refusal(const std::string& text) {
    try {
        read(text);
        return std::nullopt;
    } catch (const LegacyJSON::Error& error) {
        return error.problem;
    }
}

} // namespace

TEST(CareDiary, WrittenReadAndWrittenAgainGivesTheSameBytes) {
    CompanionCareState fresh(now, utc);
    const std::string text = LegacyJSON::encode(fresh);
    // The 60 characters end right after the third key. They pin alphabetical key order and whole
    // numbers written without a fraction, so that equal states give equal bytes.
    EXPECT_EQ(text.substr(0, 60), R"({"affectionToday":false,"bladderFullness":0,"bowelFullness":)");
    EXPECT_EQ(text.find(' '), std::string::npos);
    // An optional without a value leaves its key out instead of writing null or false.
    EXPECT_EQ(text.find("babyMeltdown"), std::string::npos);
    EXPECT_EQ(read(text), fresh);

    CompanionCareState busy = fresh;
    busy.babyDiaperSoiled = true;
    busy.food = 42.125;
    busy.water = 0.1;
    // This is the largest unsigned 64-bit number. A detour through double would round it up to
    // 2^64, so the round trip holds only if it is written and parsed as an integer.
    busy.familyLovePoints = 18'446'744'073'709'551'615ull;
    busy.journal.push_back(
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", now - 0.5, "meal", "cat", "M\u00F6chi \"the\" \\cat\n"});
    // The timestamp lies far after the clock passed to read and still comes back unchanged, and it
    // must be written in plain digits, not as 1e11. The name checks a control character, which
    // JSON only allows escaped.
    busy.journal.push_back({"1F8FAD5B-D9CB-469F-A165-70867728950E", 1e11, "nap", "cat", "\x01"});
    busy.dogAccidents.push_back(
        {"7C9E6679-7425-40DE-944B-E07FC1F90AE7", DogAccident::Kind::poop, "primary", 0.25, 1, 1.4});
    const std::string busyText = LegacyJSON::encode(busy);
    EXPECT_NE(
        busyText.find(
            R"({"displayID":"primary","id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","kind":"poop","size":1.4,"x":0.25,"y":1})"),
        std::string::npos);
    EXPECT_NE(busyText.find(R"("food":42.125,)"), std::string::npos);
    // Quotes, the backslash and the line break are escaped, while the umlaut stays as raw UTF-8.
    EXPECT_NE(
        busyText.find("\"name\":\"M\u00F6chi \\\"the\\\" \\\\cat\\n\",\"species\":\"cat\",\"timestamp\":1797599999.5}"),
        std::string::npos);
    EXPECT_NE(busyText.find(R"("name":"\u0001","species":"cat","timestamp":100000000000})"), std::string::npos);
    const auto again = read(busyText);
    EXPECT_EQ(again, busy);
    EXPECT_EQ(LegacyJSON::encode(again), busyText);

    // Minus zero and exponent forms as a hand-edited diary may hold them settle on one text.
    const auto edited = read(diaryText({{"food", -0.0}, {"water", 1e-7}, {"updatedAt", 1.7976e9}}));
    // Encoding drops the sign of zero and the exponent of 1.7976e9. After this first pass a
    // further read and write changes nothing.
    const std::string editedText = LegacyJSON::encode(edited);
    EXPECT_NE(editedText.find(R"("food":0,)"), std::string::npos);
    EXPECT_NE(editedText.find(R"("updatedAt":1797600000,)"), std::string::npos);
    EXPECT_EQ(LegacyJSON::encode(read(editedText)), editedText);

    // JSON has no notation for NaN, so encoding must throw; a null in its place would make a diary
    // that cannot be read back.
    busy.energy = std::nan("");
    EXPECT_THROW(LegacyJSON::encode(busy), LegacyJSON::Error);
}

TEST(CareDiary, RefusesWrongKindsAndRanges) {
    struct Case {
        std::string text;
        std::optional<Problem> expected;
    };
    // A missing or numeric but unknown schema is unsupportedSchema, while a boolean there is
    // malformed. Numbers too large for a double, such as 1e999, stand in raw text because a double
    // cannot carry them into diaryText. 18446744073709551616.0 is 2^64, one more than the points
    // can hold. A care start 301 seconds after the last update is refused; 300 seconds are still
    // repaired in RepairsWhatItCan.
    const Case cases[] = {
        {"{}", Problem::unsupportedSchema},
        {diaryText({{"schema", 2}}), Problem::unsupportedSchema},
        {diaryText({{"schema", 1.5}}), Problem::unsupportedSchema},
        {diaryText({{"schema", -1}}), Problem::unsupportedSchema},
        {diaryText({{"schema", true}}), Problem::malformed},
        {"[1]", Problem::malformed},
        {"not json", Problem::malformed},
        {diaryText({{"enabled", 1}}), Problem::malformed},
        {diaryText({{"food", true}}), Problem::malformed},
        {diaryText({{"food", "90"}}), Problem::malformed},
        {diaryText({{"updatedAt", 2e11}}), Problem::malformed},
        {diaryText({{"lastMeal", 1e300}}), Problem::malformed},
        {R"({"schema":1,"food":1e999})", Problem::malformed},
        {diaryText({{"careDay", 5}}), Problem::malformed},
        {diaryText({{"updatedAt", 1000}, {"careStartedAt", 1301}}), Problem::malformed},
        {diaryText({{"updatedAt", 0}}), Problem::malformed},
        {diaryText({{"familyLovePoints", 12.5}}), Problem::malformed},
        {diaryText({{"familyLovePoints", -1}}), Problem::malformed},
        {diaryText({{"familyLovePoints", "12"}}), Problem::malformed},
        {diaryText({{"familyLovePoints", 18446744073709551616.0}}), Problem::malformed},
        {diaryText({{"journal", nullptr}}), std::nullopt}, // removes the key
        {R"({"schema":1,"journal":null})", Problem::malformed},
        {R"({"schema":1,"journal":{}})", Problem::malformed},
        {diaryText({{"journal",
                     {{{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                       {"timestamp", 5},
                       {"action", "meal"},
                       {"species", "cat"}}}}}),
         Problem::malformed},
        {diaryText(
             {{"journal",
               {{{"id", "not-a-uuid"}, {"timestamp", 5}, {"action", "meal"}, {"species", "cat"}, {"name", "M"}}}}}),
         Problem::malformed},
    };
    // The start of the diary text is printed on failure, since the cases have no names.
    for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.expected) << c.text.substr(0, 120);
}

TEST(CareDiary, RefusesInvalidAccidents) {
    const nlohmann::json good = {{"id", "7C9E6679-7425-40DE-944B-E07FC1F90AE7"},
                                 {"kind", "pee"},
                                 {"displayID", "d"},
                                 {"x", 0.5},
                                 {"y", 0.5},
                                 {"size", 1}};
    // The unchanged accident must pass first; otherwise the refusals below could come from
    // something other than the one field each of them alters.
    EXPECT_EQ(refusal(diaryText({{"dogAccidents", {good}}})), std::nullopt);
    auto with = [&](const char* key, nlohmann::json value) {
        auto accident = good;
        accident[key] = std::move(value);
        return diaryText({{"dogAccidents", {accident}}});
    };
    // Two accidents may not share an id.
    EXPECT_EQ(refusal(diaryText({{"dogAccidents", {good, good}}})), Problem::malformed);
    // Coordinates outside 0 to 1 are refused here, not clamped as the meters are.
    EXPECT_EQ(refusal(with("x", 1.2)), Problem::malformed);
    EXPECT_EQ(refusal(with("y", -0.1)), Problem::malformed);
    EXPECT_EQ(refusal(with("displayID", "")), Problem::malformed);
    EXPECT_EQ(refusal(with("size", 0)), Problem::malformed);
    EXPECT_EQ(refusal(with("kind", "puddle")), Problem::malformed);
}

TEST(CareDiary, RepairsWhatItCan) {
    // Meters are held between 0 and 100, but health has a floor of 1. Meals stop at 2 and lose
    // their fraction, so 1.7 reads as 1, and neglect stops at 172,800 seconds, which is 48 hours.
    EXPECT_EQ(read(diaryText({{"food", -5}})).food, 0);
    EXPECT_EQ(read(diaryText({{"food", 150}})).food, 100);
    EXPECT_EQ(read(diaryText({{"health", 0}})).health, 1);
    EXPECT_EQ(read(diaryText({{"mealsToday", 7}})).mealsToday, 2);
    EXPECT_EQ(read(diaryText({{"mealsToday", 1.7}})).mealsToday, 1);
    EXPECT_EQ(read(diaryText({{"neglectSeconds", 500000}})).neglectSeconds, 172'800);
    // A whole number written as 12.0 is fine for the points, whereas 12.5 is refused.
    EXPECT_EQ(read(diaryText({{"familyLovePoints", 12.0}})).familyLovePoints, 12u);
    EXPECT_EQ(read(diaryText({{"dogNeedsSince", now + 500}})).dogNeedsSince, now);
    // A stored false reads as no value, so the next write leaves the key out. An acknowledged
    // departure is dropped while the pet has not left.
    EXPECT_FALSE(read(diaryText({{"babyMeltdown", false}})).babyMeltdown.has_value());
    EXPECT_FALSE(read(diaryText({{"departureAcknowledged", true}})).departureAcknowledged);

    // Times are bounded by updatedAt, not by the clock: with 1000 as the last update, the start
    // and the meal fall back to 1000, and rest may end at most 7200 seconds later, at 8200.
    const auto bounded =
        read(diaryText({{"updatedAt", 1000}, {"careStartedAt", 1300}, {"lastMeal", 5000}, {"restUntil", 9000}}));
    EXPECT_EQ(bounded.careStartedAt, 1000);
    EXPECT_EQ(bounded.lastMeal, 1000);
    EXPECT_EQ(bounded.restUntil, 8200);
}

TEST(CareDiary, DerivesMissingCounts) {
    const nlohmann::json fullDay = {{"careDay", "2026-12-18"},
                                    {"mealsToday", 2},
                                    {"waterToday", true},
                                    {"litterToday", true},
                                    {"playToday", true},
                                    {"affectionToday", true},
                                    {"lastCompletedCareDay", "2026-12-17"},
                                    {"familyLovePoints", nullptr}};
    auto withDays = fullDay;
    withDays["completedCareDays"] = 3;
    // The 24 points match 3 completed days at 6 each plus 6 for the tasks of the 18th, which is
    // not yet among them because the last completed day is the 17th.
    EXPECT_EQ(read(diaryText(withDays)).familyLovePoints, 24u);
    // A departed pet has no points, whatever its counts say.
    withDays["left"] = true;
    EXPECT_EQ(read(diaryText(withDays)).familyLovePoints, 0u);

    auto withoutDays = fullDay;
    withoutDays["completedCareDays"] = nullptr;
    withoutDays["lastCompletedCareDay"] = "";
    // With no day count and no last completed day, the full care day itself counts as the first
    // one. Its 6 points are then not added a second time.
    const auto derived = read(diaryText(withoutDays));
    EXPECT_EQ(derived.completedCareDays, 1);
    EXPECT_EQ(derived.lastCompletedCareDay, "2026-12-18");
    EXPECT_EQ(derived.familyLovePoints, 6u);
}

TEST(CareDiary, DerivedValuesAndCaptions) {
    CompanionCareState s(now, utc);
    s.food = 42.5;
    // The displayed value is rounded, with halves going up, and stays within 100. NaN and an
    // unknown meter name give 0.
    EXPECT_EQ(s.value("food"), 43);
    s.food = 100.4;
    EXPECT_EQ(s.value("food"), 100);
    s.food = std::nan("");
    EXPECT_EQ(s.value("food"), 0);
    EXPECT_EQ(s.value("mood"), 0);

    struct Bond {
        std::int64_t days;
        const char* caption;
    };
    // The level changes at 1, 7 and 30 days, so 6 and 7 as well as 29 and 30 stand on either side
    // of a step. Zero days show no count, and one day takes the singular.
    const Bond bonds[] = {
        {0, "Bond \u00B7 Getting acquainted"},
        {1, "Bond \u00B7 Friends \u00B7 1 care day"},
        {6, "Bond \u00B7 Friends \u00B7 6 care days"},
        {7, "Bond \u00B7 Close friends \u00B7 7 care days"},
        {12, "Bond \u00B7 Close friends \u00B7 12 care days"},
        {29, "Bond \u00B7 Close friends \u00B7 29 care days"},
        {30, "Bond \u00B7 Best friends \u00B7 30 care days"},
    };
    for (const auto& b : bonds) {
        SCOPED_TRACE(b.caption);
        s.completedCareDays = b.days;
        EXPECT_EQ(s.bondCaption(), b.caption);
    }
    s.familyLovePoints = 1;
    EXPECT_EQ(s.familyLoveCaption("en_US"), "Family Love \u00B7 1 point");
    s.familyLovePoints = 1234567;
    EXPECT_EQ(s.familyLoveCaption("en_US"), "Family Love \u00B7 1,234,567 points");
    // Only the digit grouping follows the locale; the words stay English.
    EXPECT_EQ(s.familyLoveCaption("de_DE"), "Family Love \u00B7 1.234.567 points");
}

TEST(CareDiary, JournalTitles) {
    struct Case {
        const char* species;
        const char* action;
        const char* title;
    };
    // Water and strolls are worded by species. An action without a known title falls back to its
    // raw text, so an entry from elsewhere still shows something.
    const Case cases[] = {
        {"human", "water", "Gave a bottle"},
        {"cat", "water", "Filled the water bowl"},
        {"dog", "stroll", "Went for a walk"},
        {"human", "stroll", "Crawled around"},
        {"human", "meal", "Fed a meal"},
        {"cat", "yarn", "Played: Play with yarn"},
        {"human", "baby-toy", "Played: Play with a rattle"},
        {"cat", "moonwalk", "Played: moonwalk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The extra parentheses keep the commas inside the braces from splitting the macro
        // arguments.
        EXPECT_EQ((CareJournalEntry{"", 0, c.action, c.species, "M"}.title()), c.title);
    }
}

} // namespace tumbletoe

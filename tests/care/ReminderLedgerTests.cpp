/*
 * Checks the reminder history as plain data: which reservations it allows, how it follows the
 * clock, and how strictly it reads its saved text. Times are passed in as numbers, so no service
 * or loop is needed. canReserve() decides, while reserve() records without asking, which lets a
 * test build any history it likes. reconcileClock() sets the budget day and has to be called
 * whenever the test moves to another day. Saved text goes out through legacyJSON() and back
 * through decodeLegacyJSON(), which refuses, repairs or accepts each field.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/care/CompanionReminderLedger.h"
#include "app/care/LegacyJSON.h"

namespace tumbletoe {

namespace {

const UserCalendar utc{};
constexpr double today9 = 1'797'584'400; // 2026-12-18 09:00 UTC
constexpr double hour = 3600;

// A new ledger has no budget day until it has seen a time, so each test starts from one that is
// already reconciled.
CompanionReminderLedger ledgerAt(double now) {
    CompanionReminderLedger ledger;
    ledger.reconcileClock(now, utc);
    return ledger;
}

using Problem = LegacyJSON::Problem;

// Turns the decoder's exception into a value that a table can compare; no value means the text was
// accepted. An exception of another type is not caught here and fails the test.
std::optional<Problem> refusal(const std::string& text, double now = today9) {
    try {
        CompanionReminderLedger::decodeLegacyJSON(text, now, utc);
        return std::nullopt;
    } catch (const LegacyJSON::Error& error) {
        return error.problem;
    }
}

} // namespace

TEST(ReminderLedger, NormalisesNeedLists) {
    struct Case {
        std::string input, expected;
    };
    // The order is fixed but not alphabetical, since litter comes before health. Repeats are
    // merged, while one empty, unknown or wrongly cased word voids the whole list instead of being
    // dropped from it.
    const Case cases[] = {
        {"water,food,water", "food,water"},
        {"health,litter", "litter,health"},
        {"food,,water", ""},
        {"Food", ""},
        {"", ""},
        {"food,", ""},
        {std::string(130, 'a'), ""},
        {"toilet", "toilet"},
    };
    for (const auto& c : cases) EXPECT_EQ(CompanionReminderLedger::normalizeNeeds(c.input), c.expected) << c.input;
}

// The quiet time includes 22:00 and ends just before 08:00, so both edges are tested on each side.
TEST(ReminderLedger, QuietHours) {
    const double midnight = 1'797'552'000;
    EXPECT_TRUE(CompanionReminderLedger::quietHours(midnight + 7 * hour + 59 * 60, utc));
    EXPECT_FALSE(CompanionReminderLedger::quietHours(midnight + 8 * hour, utc));
    EXPECT_FALSE(CompanionReminderLedger::quietHours(midnight + 21 * hour + 59 * 60, utc));
    EXPECT_TRUE(CompanionReminderLedger::quietHours(midnight + 22 * hour, utc));
    // Zurich is an hour ahead of UTC in December, so these are 23:00 and 13:00 local time. The
    // second is in the daytime, so the two cannot both be quiet.
    EXPECT_FALSE(CompanionReminderLedger::quietHours(midnight + 22 * hour, UserCalendar{"Europe/Zurich"}) &&
                 CompanionReminderLedger::quietHours(midnight + 12 * hour, UserCalendar{"Europe/Zurich"}));
}

TEST(ReminderLedger, SpacingAndBudget) {
    auto ledger = ledgerAt(today9);
    ledger.reserve(today9, false, "food");
    EXPECT_FALSE(ledger.canReserve(today9 + 2 * hour, false, "water"));
    // The spacing holds for urgent reminders too. Five hours later urgency does get past the rule
    // that a need already covered is not new.
    EXPECT_FALSE(ledger.canReserve(today9 + 2 * hour, true, "water"));
    EXPECT_TRUE(ledger.canReserve(today9 + 5 * hour, false, "water"));
    EXPECT_FALSE(ledger.canReserve(today9 + 5 * hour, false, "food"));
    EXPECT_FALSE(ledger.canReserve(today9 + 5 * hour, false, ""));
    EXPECT_TRUE(ledger.canReserve(today9 + 5 * hour, true, "food"));
    // Comparisons with NaN are false, so a time that is not a number needs its own refusal or it
    // could slip past the limits.
    EXPECT_FALSE(ledger.canReserve(std::nan(""), true, "food"));
    ledger.reserve(today9 + 5 * hour, false, "water");
    EXPECT_FALSE(ledger.canReserve(today9 + 10 * hour, false, "play")); // two routine today

    // Once the user has cared for it, a need no longer blocks a routine reminder for it.
    auto retired = ledgerAt(today9);
    retired.reserve(today9, false, "food,water");
    // The argument is the list of needs still open. Food is no longer among them and is removed,
    // and the result is true because something changed.
    EXPECT_TRUE(retired.retireResolvedNeeds("water"));
    EXPECT_EQ(retired.reservations[0].needs, "water");
    // Play is open but was never part of this reservation. Retiring only removes words, so nothing
    // changes and the result is false.
    EXPECT_FALSE(retired.retireResolvedNeeds("water,play"));
    EXPECT_TRUE(retired.retireResolvedNeeds(""));
    // Only the words are gone. The reservation itself stays and still counts for spacing and
    // budget.
    EXPECT_EQ(retired.reservations[0].needs, "");
    EXPECT_TRUE(retired.canReserve(today9 + 5 * hour, false, "water"));
}

TEST(ReminderLedger, YesterdaysReminderCountsAgainstTheLast24Hours) {
    const double yesterday23 = today9 - 10 * hour, yesterday18 = today9 - 15 * hour;
    auto urgent = ledgerAt(yesterday23);
    urgent.reserve(yesterday23, true, "food");
    urgent.reconcileClock(today9, utc);
    EXPECT_EQ(urgent.budgetDay, "2026-12-18");
    EXPECT_FALSE(urgent.canReserve(today9, true, "water"));
    // At exactly 24 hours a reservation stops counting. That moment is 23:00, so canReserve() does
    // not look at quiet hours; they are a separate check.
    EXPECT_TRUE(urgent.canReserve(yesterday23 + 24 * hour, true, "water"));
    EXPECT_FALSE(urgent.canReserve(today9, false, "food")); // still covered by a recent reminder
    EXPECT_TRUE(urgent.canReserve(today9, false, "water"));

    auto routine = ledgerAt(yesterday18);
    routine.reserve(yesterday18, false, "food");
    routine.reserve(yesterday23, false, "water");
    routine.reconcileClock(today9, utc);
    EXPECT_FALSE(routine.canReserve(today9, false, "play"));
    // At 18:00 the older reservation is exactly 24 hours old and drops out, leaving one of the two
    // routine places free.
    EXPECT_TRUE(routine.canReserve(yesterday18 + 24 * hour, false, "play"));
}

// When the clock is set back, stored times would lie in the future. Moving all of them by the same
// amount keeps the waiting times unchanged: the reminder sent at 01:00 moves to 23:00 and is still
// zero hours old.
TEST(ReminderLedger, ClockGoingBackShiftsReservations) {
    const double tomorrow1 = today9 + 16 * hour; // 01:00 the next day
    auto ledger = ledgerAt(today9);
    ledger.reserve(today9, false, "food");
    ledger.reconcileClock(tomorrow1, utc);
    ledger.reserve(tomorrow1, false, "water");
    ledger.retryAfter = tomorrow1 + 600;
    EXPECT_TRUE(ledger.reconcileClock(tomorrow1 - 2 * hour, utc));
    EXPECT_EQ(ledger.reservations[0].time, today9 - 2 * hour);
    EXPECT_EQ(ledger.reservations[0].day, "2026-12-18");
    EXPECT_EQ(ledger.reservations[1].time, tomorrow1 - 2 * hour);
    EXPECT_EQ(ledger.reservations[1].day, "2026-12-18"); // today's reservation takes the new day key
    EXPECT_EQ(ledger.retryAfter, tomorrow1 + 600 - 2 * hour);
    // The same time again is no step back, so nothing moves a second time and the result is false.
    EXPECT_FALSE(ledger.reconcileClock(tomorrow1 - 2 * hour, utc));
}

TEST(ReminderLedger, CapAndRejection) {
    auto ledger = ledgerAt(today9);
    // Nine reservations, five hours apart, from 0 to 40 hours. The history keeps eight, so the
    // oldest goes and the one at five hours becomes the first.
    for (int i = 0; i < 9; ++i) ledger.reserve(today9 + i * 5 * hour, false, "food");
    ASSERT_EQ(ledger.reservations.size(), 8u);
    EXPECT_EQ(ledger.reservations.front().time, today9 + 5 * hour);

    ledger.cardNeeds = "food";
    ledger.cardUrgency = CompanionReminderLedger::CardUrgency::soon;
    const double t = today9 + 41 * hour;
    ledger.rejectLatestReservation(t, utc);
    EXPECT_EQ(ledger.reservations.size(), 7u);
    EXPECT_EQ(ledger.cardNeeds, "");
    EXPECT_EQ(ledger.retryAfter, t + 900);
    // The newest reservation left is six hours old and none was urgent, so neither spacing nor
    // budget refuses here; only the fifteen minute hold does.
    EXPECT_FALSE(ledger.canReserve(t + 899, true, "food"));
}

TEST(ReminderLedger, WritesAndReadsItsFlatForm) {
    auto ledger = ledgerAt(today9);
    ledger.reserve(today9 - 5 * hour, true, "food,water");
    ledger.reconcileClock(today9, utc);
    ledger.retryAfter = today9 + 300;
    ledger.cardNeeds = "food,water";
    ledger.cardUrgency = CompanionReminderLedger::CardUrgency::urgent;
    const std::string text = ledger.legacyJSON();
    // The whole text is compared because the saved form is flat: each reservation becomes a group
    // of keys numbered from sent0, the keys are in alphabetical order and whole seconds are
    // written without a decimal point.
    EXPECT_EQ(text, R"({"budgetDay":"2026-12-18","cardNeeds":"food,water","cardUrgency":"urgent","count":1,)"
                    R"("observedAt":1797584400,"retryAfter":1797584700,"schema":1,"sent0At":1797566400,)"
                    R"("sent0Day":"2026-12-18","sent0Needs":"food,water","sent0Urgent":true})");
    const auto read = CompanionReminderLedger::decodeLegacyJSON(text, today9, utc);
    EXPECT_EQ(read, ledger);
    EXPECT_EQ(read.legacyJSON(), text);
    // With no hold set, the key is left out rather than written as zero.
    EXPECT_EQ(ledgerAt(today9).legacyJSON().find("retryAfter"), std::string::npos);
}

TEST(ReminderLedger, RefusesAnythingNotExactlyRight) {
    // A valid text from which each case changes one field. The times are doubles and are written
    // with a trailing ".0", so the reader must accept that form as well.
    const nlohmann::json base = {
        {"schema", 1},          {"observedAt", today9},      {"budgetDay", "2026-12-18"}, {"count", 1},
        {"cardNeeds", ""},      {"cardUrgency", ""},         {"sent0At", today9},         {"sent0Day", "2026-12-18"},
        {"sent0Urgent", false}, {"sent0Needs", "food,water"}};
    auto with = [&](const char* key, nlohmann::json value) {
        auto json = base;
        // A null value stands for a missing key; it is never written as JSON null.
        if (value.is_null())
            json.erase(key);
        else
            json[key] = std::move(value);
        return json.dump();
    };
    EXPECT_EQ(refusal(base.dump()), std::nullopt);
    struct Case {
        const char* key;
        nlohmann::json value;
        std::optional<Problem> expected;
    };
    // No problem in the third column means the text is accepted. Needs out of order are refused in
    // a reservation but accepted for the card, where they are put in order. The budget day has to
    // be a real date, so 29 February passes in 2024 and fails in 2023, but it need not match the
    // observed time.
    const Case cases[] = {
        {"schema", 2, Problem::unsupportedSchema},
        {"schema", nullptr, Problem::malformed},
        {"count", 8.5, Problem::malformed},
        {"count", 9, Problem::malformed},
        {"count", -1, Problem::malformed},
        {"count", 2, Problem::malformed}, // sent1 keys missing
        {"sent0Needs", "water,food", Problem::malformed},
        {"sent0Needs", "", std::nullopt},
        {"sent0Urgent", 0, Problem::malformed},
        {"sent0At", 0, Problem::malformed},
        {"sent0Day", "2026-02-30", Problem::malformed},
        {"sent0Day", "2026-2-03x", Problem::malformed},
        {"budgetDay", "2024-02-29", std::nullopt},
        {"budgetDay", "2023-02-29", Problem::malformed},
        {"cardUrgency", "later", Problem::malformed},
        {"cardNeeds", "water,food", std::nullopt},
        {"observedAt", 0, Problem::malformed},
        {"observedAt", 1e12, Problem::malformed},
        {"retryAfter", -5, Problem::malformed},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(with(c.key, c.value)), c.expected) << c.key << " " << c.value.dump();

    // Values that are merely too large are pulled back instead of refused: a hold ends at most 900
    // seconds from now, and a reminder dated in the future counts as sent now.
    auto clamped = base;
    clamped["cardNeeds"] = "water,food";
    clamped["retryAfter"] = today9 + 5000;
    clamped["sent0At"] = today9 + 100;
    const auto read = CompanionReminderLedger::decodeLegacyJSON(clamped.dump(), today9, utc);
    EXPECT_EQ(read.cardNeeds, "food,water");
    EXPECT_EQ(read.retryAfter, today9 + 900);
    EXPECT_EQ(read.reservations[0].time, today9);

    std::string padded = base.dump();
    // The key, its punctuation and the closing quote take nine characters, so the filler brings
    // the text to exactly 8,193.
    padded.insert(padded.size() - 1, ",\"pad\":\"" + std::string(8'193 - padded.size() - 9, 'x') + "\"");
    ASSERT_EQ(padded.size(), 8'193u);
    EXPECT_EQ(refusal(padded), Problem::malformed);
    // Removes one filler character, the third from the end, before the quote and brace. At 8,192
    // the same text is accepted, so the size alone caused the refusal and an unknown key does no
    // harm.
    padded.erase(padded.size() - 3, 1);
    EXPECT_EQ(refusal(padded), std::nullopt);
}

} // namespace tumbletoe

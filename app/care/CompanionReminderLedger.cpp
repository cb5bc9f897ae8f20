/*
 * Keeps the history of sent reminders and decides from it whether another may go out. Reservations
 * record time, day, urgency and needs; canReserve checks them against the spacing, the budgets per
 * day and per 24 hours, and the needs already mentioned. reconcileClock has to run first, since it
 * sets the day that reserve and canReserve work with and moves the history along when the clock is
 * set back. legacyJSON and decodeLegacyJSON store the ledger as one flat object, and decoding
 * throws on malformed data instead of guessing.
 */
#include "app/care/CompanionReminderLedger.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/care/CareTuning.h"
#include "app/care/LegacyJSON.h"
#include "app/core/RawValueTable.h"
#include "framework/foundation/TextCut.h"

namespace tumbletoe {

namespace {

using Problem = LegacyJSON::Problem;
using CareTuning::hour;
using CareTuning::minute;

// The budget of reminders.
constexpr double spacing = 4 * hour;       // between any two reminders
constexpr double recent = CareTuning::day; // the 24-hour budget counts reminders this recent
constexpr int urgentPerBudget = 1;         // a day and 24 hours each
constexpr int routinePerBudget = 2;
constexpr double retryHold = 15 * minute;     // after a reminder that could not be delivered
constexpr int quietFrom = 22, quietUntil = 8; // hours
constexpr std::size_t longestNeedList = 128;
constexpr std::size_t longestText = 8'192; // of the stored form, in characters

constexpr RawValueTable<CompanionReminderLedger::CardUrgency, 3> cardUrgencies{{{
    {CompanionReminderLedger::CardUrgency::none, ""},
    {CompanionReminderLedger::CardUrgency::soon, "soon"},
    {CompanionReminderLedger::CardUrgency::urgent, "urgent"},
}}};
static_assert(cardUrgencies.inCaseOrder());

// "food,,water" gives three pieces and an empty text gives one empty piece, so normalizeNeeds
// looks up empty pieces too instead of passing over them.
std::vector<std::string> splitKeepingEmpty(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        pieces.emplace_back(
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

// Here an empty text gives no words at all, so a reservation without needs covers nothing.
std::vector<std::string> words(std::string_view text) {
    auto pieces = splitKeepingEmpty(text);
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::string readDay(const LegacyJSON& json, std::string_view key) {
    std::string text = json.string(key, std::nullopt);
    auto bad = [&] { return LegacyJSON::Error(Problem::malformed, std::string(key) + " is not a day"); };
    // The exact shape is checked first, so the std::stoi calls below see digits alone and cannot
    // throw.
    if (text.size() != 10) throw bad();
    for (std::size_t i = 0; i < 10; ++i) {
        if (i == 4 || i == 7) {
            if (text[i] != '-') throw bad();
        } else if (text[i] < '0' || text[i] > '9') {
            throw bad();
        }
    }
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) throw bad();
    // February gets its 29th day in leap years: "2024-02-29" passes, while "2023-02-29" is
    // rejected because last is 28.
    const int last = days[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
    if (day > last) throw bad();
    return text;
}

} // namespace

std::string_view CompanionReminderLedger::rawValue(CardUrgency urgency) { return cardUrgencies.rawValue(urgency); }
std::optional<CompanionReminderLedger::CardUrgency>
CompanionReminderLedger::cardUrgencyFromRawValue(std::string_view text) {
    return cardUrgencies.fromRawValue(text);
}

// Gives the canonical form: known words, once each, in the order of allCareNeeds.
// "water,food,water" becomes "food,water". One unknown word, or a list of more than 128 bytes,
// empties the whole result, so callers can test a list by comparing it with its normalized form.
std::string CompanionReminderLedger::normalizeNeeds(std::string_view needs) {
    if (needs.empty() || needs.size() > longestNeedList) return {};
    std::set<CareNeed> present;
    for (const auto& piece : splitKeepingEmpty(needs)) {
        const auto need = careNeedFromRawValue(piece);
        if (!need) return {};
        present.insert(*need);
    }
    std::string result;
    for (auto need : allCareNeeds) {
        if (!present.contains(need)) continue;
        if (!result.empty()) result += ',';
        result += tumbletoe::rawValue(need);
    }
    return result;
}

bool CompanionReminderLedger::quietHours(double at, const UserCalendar& calendar) {
    const int clockHour = CareCalendar::hour(at, calendar);
    // The range runs over midnight, hence the "or": hours 22 to 23 and 0 to 7 are quiet, 8 to 21
    // are not.
    return clockHour < quietUntil || clockHour >= quietFrom;
}

// Returns whether something worth saving changed. A later observedAt alone does not count, which
// spares evaluate a save on each call.
bool CompanionReminderLedger::reconcileClock(double now, const UserCalendar& calendar) {
    if (!std::isfinite(now)) return false;
    const double t = now;
    const std::string today = CareCalendar::dayKey(t, calendar);
    bool changed = false;
    if (t < observedAt) {
        // When the clock was set back, the history moves with it and reservations keep their age.
        // With observedAt 10000 and now 4000, a reservation at 9000 moves to 3000 and is still
        // 1000 seconds old. Without the shift it would lie in the future and block reminders until
        // the clock caught up.
        const double delta = t - observedAt;
        if (retryAfter > 0) retryAfter = std::max(retryAfter + delta, 0.0);
        for (auto& reservation : reservations) {
            // Times stay at 1 or above because decodeLegacyJSON rejects a reservation time that is
            // not positive.
            reservation.time = std::max(reservation.time + delta, 1.0);
            // A reservation that counted against the current budget day goes on counting against
            // it, even if its shifted time falls on another date.
            reservation.day = reservation.day == budgetDay ? today : CareCalendar::dayKey(reservation.time, calendar);
        }
        changed = true;
        if (retryAfter > 0 && t >= retryAfter) retryAfter = 0;
    } else if (retryAfter > 0 && t >= retryAfter) {
        retryAfter = 0;
        changed = true;
    }
    if (today != budgetDay) changed = true;
    budgetDay = today;
    observedAt = t;
    return changed;
}

// Drops from past reservations the needs that are no longer due. After "food,water" with only
// "water" still open, "food" is forgotten and counts as new when it returns. The reservations
// themselves stay and go on using the budget.
bool CompanionReminderLedger::retireResolvedNeeds(std::string_view currentNeeds) {
    const auto current = words(currentNeeds);
    const std::set<std::string> open(current.begin(), current.end());
    if (reservations.empty()) return false;
    bool changed = false;
    for (auto& reservation : reservations) {
        std::string kept;
        for (const auto& word : words(reservation.needs)) {
            if (!open.contains(word)) continue;
            if (!kept.empty()) kept += ',';
            kept += word;
        }
        if (kept != reservation.needs) {
            reservation.needs = std::move(kept);
            changed = true;
        }
    }
    return changed;
}

bool CompanionReminderLedger::canReserve(double now, bool urgent, std::string_view needs) const {
    const double t = now;
    // A time that is not a number would pass every spacing and budget comparison.
    if (!std::isfinite(t) || t < retryAfter) return false;
    int urgentToday = 0, urgentRecent = 0, routineToday = 0, routineRecent = 0;
    std::set<std::string> covered;
    for (const auto& reservation : reservations) {
        // Holds for urgent reminders too. Exactly four hours after the last one the way is free.
        if (t - reservation.time < spacing) return false;
        // Both counts are needed. After routine reminders at 08:00 and 13:00, a third at 18:00 is
        // refused. At 09:00 the next day none is of today and one is within 24 hours, so a routine
        // reminder fits again.
        const bool ofToday = reservation.day == budgetDay;
        const bool ofLate = t - reservation.time < recent;
        if (reservation.urgent) {
            urgentToday += ofToday;
            urgentRecent += ofLate;
        } else {
            routineToday += ofToday;
            routineRecent += ofLate;
        }
        if (ofToday || ofLate)
            for (auto& word : words(reservation.needs)) covered.insert(std::move(word));
    }
    // Urgent reminders have their own budget and may repeat needs already mentioned; routine ones
    // below need at least one word that no counted reservation covers.
    if (urgent) return urgentToday < urgentPerBudget && urgentRecent < urgentPerBudget;
    if (routineToday >= routinePerBudget || routineRecent >= routinePerBudget) return false;
    const auto wanted = words(needs);
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& word) { return !covered.contains(word); });
}

// Checks neither budget nor spacing; that is the task of canReserve beforehand. Beyond
// maximumReservations the oldest entries are dropped.
void CompanionReminderLedger::reserve(double now, bool urgent, std::string_view needs) {
    if (!std::isfinite(now)) return;
    reservations.push_back({now, budgetDay, urgent, std::string(needs)});
    if (reservations.size() > maximumReservations)
        reservations.erase(reservations.begin(), reservations.end() - maximumReservations);
    observedAt = now;
}

void CompanionReminderLedger::rejectLatestReservation(double now, const UserCalendar& calendar) {
    if (reservations.empty() || !std::isfinite(now)) return;
    // Reconciled before the new hold is set, or a clock set back would shift that hold as well.
    reconcileClock(now, calendar);
    reservations.pop_back();
    cardNeeds.clear();
    cardUrgency = CardUrgency::none;
    // The failed reminder costs no budget and no four-hour spacing, just a hold of 15 minutes,
    // which applies to urgent reminders as well.
    retryAfter = now + retryHold;
}

std::string CompanionReminderLedger::legacyJSON() const {
    LegacyJSON::ObjectWriter w;
    w.addInteger("schema", 1)
        .add("observedAt", observedAt)
        .add("budgetDay", budgetDay)
        .addInteger("count", static_cast<std::int64_t>(reservations.size()))
        .add("cardNeeds", cardNeeds)
        .add("cardUrgency", rawValue(cardUrgency));
    // Zero means no hold and is left out; decoding falls back to 0.
    if (retryAfter > 0) w.add("retryAfter", retryAfter);
    for (std::size_t i = 0; i < reservations.size(); ++i) {
        const std::string prefix = "sent" + std::to_string(i);
        const auto& r = reservations[i];
        w.add(prefix + "At", r.time)
            .add(prefix + "Day", r.day)
            .add(prefix + "Urgent", r.urgent)
            .add(prefix + "Needs", r.needs);
    }
    return w.text();
}

CompanionReminderLedger CompanionReminderLedger::decodeLegacyJSON(std::string_view text, double now,
                                                                  const UserCalendar& calendar) {
    // A text has at least as many bytes as graphemes, so the costlier count runs only when the
    // byte size exceeds the limit.
    if (text.size() > longestText && TextCut::graphemeCount(text) > longestText)
        throw LegacyJSON::Error(Problem::malformed, "the text is too long");
    const LegacyJSON json = LegacyJSON::parse(text);
    auto malformed = [](const char* why) { return LegacyJSON::Error(Problem::malformed, why); };

    if (json.number("schema", std::nullopt, false) != 1) throw LegacyJSON::Error(Problem::unsupportedSchema);

    CompanionReminderLedger ledger;
    ledger.observedAt = now;
    ledger.budgetDay = CareCalendar::dayKey(now, calendar);

    const double observedAt = json.number("observedAt", std::nullopt, false);
    if (!(observedAt > 0)) throw malformed("observedAt is not positive");
    ledger.observedAt = observedAt;
    // The hold can end at most 15 minutes after the last observation, so a damaged value cannot
    // silence reminders for long.
    ledger.retryAfter = std::min(json.number("retryAfter", 0.0, false), observedAt + retryHold);
    ledger.budgetDay = readDay(json, "budgetDay");

    const double count = json.number("count", std::nullopt, false);
    if (count != std::trunc(count) || count > static_cast<double>(maximumReservations))
        throw malformed("count is not 0 to 8");
    for (int i = 0; i < static_cast<int>(count); ++i) {
        const std::string prefix = "sent" + std::to_string(i);
        Reservation r;
        const double at = json.number(prefix + "At", std::nullopt, false);
        if (!(at > 0)) throw malformed("a reservation time is not positive");
        // A reservation cannot be later than the last observation; a time in the future would have
        // a negative age and fail the spacing check.
        r.time = std::min(at, observedAt);
        r.day = readDay(json, prefix + "Day");
        r.urgent = json.boolean(prefix + "Urgent", std::nullopt);
        r.needs = json.string(prefix + "Needs", std::nullopt);
        // Empty needs are valid: retireResolvedNeeds and a change of pet leave them behind.
        if (!r.needs.empty() && normalizeNeeds(r.needs) != r.needs)
            throw malformed("a reservation's needs are not canonical");
        ledger.reservations.push_back(std::move(r));
    }
    // More lenient than for reservations: card needs that are not canonical are reordered, or
    // emptied if unknown, without rejecting the ledger.
    ledger.cardNeeds = normalizeNeeds(json.string("cardNeeds", std::string()));
    const auto cardUrgency = cardUrgencyFromRawValue(json.string("cardUrgency", std::string()));
    if (!cardUrgency) throw malformed("cardUrgency is not known");
    ledger.cardUrgency = *cardUrgency;
    // Comes last, when the stored times are in place, to catch up with a day change or a clock set
    // back since the ledger was saved.
    ledger.reconcileClock(now, calendar);
    return ledger;
}

} // namespace tumbletoe

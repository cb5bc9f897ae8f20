#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/care/CareCalendar.h"
#include "app/care/CompanionCareSummary.h"

namespace tumbletoe {

// The persisted memory of care reminders: what was sent recently, the clock last observed, and
// what the reminder on screen says. Times are seconds since 1970.
struct CompanionReminderLedger {
    struct Reservation {
        double time = 0;
        std::string day;
        bool urgent = false;
        std::string needs;
        bool operator==(const Reservation&) const = default;
    };

    // How urgent the reminder on screen is; none while no reminder is shown.
    enum class CardUrgency { none, soon, urgent };
    // "" for none, otherwise the case name.
    static std::string_view rawValue(CardUrgency urgency);
    static std::optional<CardUrgency> cardUrgencyFromRawValue(std::string_view rawValue);

    static constexpr std::size_t maximumReservations = 8;

    double observedAt = 0;
    std::string budgetDay;
    std::vector<Reservation> reservations; // oldest first
    double retryAfter = 0;
    std::string cardNeeds;
    CardUrgency cardUrgency = CardUrgency::none;

    bool reconcileClock(double now, const UserCalendar& calendar);
    bool retireResolvedNeeds(std::string_view currentNeeds);
    bool canReserve(double now, bool urgent, std::string_view needs) const;
    void reserve(double now, bool urgent, std::string_view needs);
    void rejectLatestReservation(double now, const UserCalendar& calendar);

    // The stored text under "CatNotificationState". Throws LegacyJSON::Error.
    std::string legacyJSON() const;
    // Reads a stored ledger; refuses (LegacyJSON::Error) anything not exactly right.
    static CompanionReminderLedger decodeLegacyJSON(std::string_view text, double now, const UserCalendar& calendar);

    // The need words (raw values of CareNeed) in canonical order, each once; empty for any unknown
    // or empty word.
    static std::string normalizeNeeds(std::string_view needs);
    // 22:00 up to 07:59 in the calendar's time zone.
    static bool quietHours(double at, const UserCalendar& calendar);

    bool operator==(const CompanionReminderLedger&) const = default;
};

} // namespace tumbletoe

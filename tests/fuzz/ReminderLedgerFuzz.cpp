// Reads arbitrary bytes as a stored reminder ledger. A ledger that reads must write and read
// back equal, and its operations must run over it without fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/care/CompanionReminderLedger.h"
#include "app/care/LegacyJSON.h"

using tumbletoe::CompanionReminderLedger;
using tumbletoe::LegacyJSON;
using tumbletoe::UserCalendar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const UserCalendar calendar{"America/New_York"};
    constexpr double now = 1'797'600'000;
    CompanionReminderLedger ledger;
    try {
        ledger = CompanionReminderLedger::decodeLegacyJSON(text, now, calendar);
    } catch (const LegacyJSON::Error&) {
        return 0;
    }
    const std::string written = ledger.legacyJSON();
    const auto again = CompanionReminderLedger::decodeLegacyJSON(written, now, calendar);
    if (!(again == ledger) || again.legacyJSON() != written) std::abort();

    (void)ledger.canReserve(now + 20'000, false, ledger.cardNeeds);
    (void)ledger.canReserve(now + 20'000, true, "food");
    ledger.retireResolvedNeeds("water,play");
    ledger.reconcileClock(now - 7'200, calendar);
    ledger.reserve(now, true, "food");
    ledger.rejectLatestReservation(now + 60, calendar);
    (void)ledger.legacyJSON();
    return 0;
}

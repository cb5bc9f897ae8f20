// Reads arbitrary bytes as a stored care diary. A diary that reads must write, read back equal
// and write the same bytes again, and the engine must run over it without fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/care/CompanionCareEngine.h"
#include "app/care/LegacyJSON.h"

using tumbletoe::allCompanionSpecies;
using tumbletoe::CompanionCareEngine;
using tumbletoe::CompanionCareState;
using tumbletoe::CompanionSpecies;
using tumbletoe::DogPlacement;
using tumbletoe::LegacyJSON;
using tumbletoe::UserCalendar;

// Replays each input under one fixed time and zone, so a failing diary fails again the same way.
// An unreadable input ends quietly, while the second decode sits outside the try, so an error on
// the program's own output escapes as a failure. The accepted state then starts a new engine for
// each species.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const UserCalendar calendar{"Europe/Zurich"};
    constexpr double now = 1'797'600'000;
    CompanionCareState state;
    try {
        state = CompanionCareState::decodeLegacyJSON(text, now, calendar);
    } catch (const LegacyJSON::Error&) {
        return 0;
    }
    const std::string written = LegacyJSON::encode(state);
    const auto again = CompanionCareState::decodeLegacyJSON(written, now, calendar);
    // Both tests count: equal states could still print differently, for instance in another field
    // order.
    if (!(again == state) || LegacyJSON::encode(again) != written) std::abort();

    for (const CompanionSpecies species : allCompanionSpecies) {
        CompanionCareEngine engine(state, calendar);
        engine.advance(now + 3'600, true, species, DogPlacement{"display", 0.5, 0.5, 1});
        engine.applyCare("meal", species, now + 3'600, true);
        engine.applyCare("baby-diaper", species, now + 3'600, true);
        (void)engine.reminderSummary(species, now + 3'600);
        (void)engine.statusText(species);
        (void)engine.state.familyLoveCaption("en_US");
        for (const auto& entry : engine.state.journal) (void)entry.title();
        // Sets the clock back 25 hours, from an hour after now to a day before it, and drops the
        // placement.
        engine.advance(now - 86'400, true, species, std::nullopt);
        (void)LegacyJSON::encode(engine.state);
    }
    return 0;
}

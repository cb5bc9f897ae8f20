#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/care/CareCalendar.h"
#include "app/care/CareEffects.h"
#include "app/care/CompanionCareState.h"
#include "app/care/CompanionCareSummary.h"
#include "app/core/CareMood.h"
#include "app/core/CompanionCatalog.h"

namespace tumbletoe {

// Where a shown dog is, for the messes it makes.
struct DogPlacement {
    std::string displayID;
    double x = 0; // fraction of the display, 0 to 1
    double y = 0;
    double size = 1;
};

// The rules of the care mode over one diary. Never reads the clock: every operation takes `now`
// in seconds since 1970.
class CompanionCareEngine {
public:
    // One meter's fall over an interval that starts at a known moment.
    struct MeterDecay {
        struct Limit {
            double startsIn = 0; // hours until the ceiling applies
            double startingValue = 0;
            double hourlyLoss = 0;
        };
        double initial = 0;
        double hourlyLoss = 0;
        std::vector<Limit> limits;

        double value(double afterHours) const;
        double hoursAbove(double threshold) const;
    };

    // The answer to a care action: what became of it, whether the diary changed, and what to
    // tell the user (the text of careMessage for the outcome; empty: nothing to say).
    struct CareResult {
        CareOutcome outcome = CareOutcome::ignored;
        bool changed = false;
        std::string message;
        bool operator==(const CareResult&) const = default;
    };

    CompanionCareState state;
    bool decayAllowed = true;
    UserCalendar calendar;

    CompanionCareEngine() = default;
    CompanionCareEngine(CompanionCareState state, UserCalendar calendar)
        : state(std::move(state)), calendar(std::move(calendar)) {}

    // Moves the diary to `now`: day change, clock going back, frozen states, decay, neglect, the
    // dog's toilet needs and the baby's diaper.
    void advance(double now, bool allowDecay, CompanionSpecies species,
                 const std::optional<DogPlacement>& dogPlacement);
    // Soils the baby's diaper when care runs and it is clean; true when it did.
    bool soilBabyDiaper();
    // The mood the renderer configuration carries.
    CareMood mood() const;

    // A care action chosen by the user (`earnsFamilyLove`) or recorded for the pet's interaction
    // mode: the effect of the catalogue's action, its cooldown and its answer.
    CareResult applyCare(std::string_view actionID, CompanionSpecies species, double now, bool earnsFamilyLove);
    // An activity the pet chose by itself; true when it changed the diary.
    bool observeActivity(std::string_view activity, double now);

    CompanionCareSummary reminderSummary(CompanionSpecies species, double now) const;
    // The pet's condition, and the one sentence that says it.
    CareStatus status(CompanionSpecies species) const;
    std::string statusText(CompanionSpecies species) const;
};

} // namespace tumbletoe

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/behaviour/PetCatalog.h"

namespace tumbletoe {

// Which cue belongs to which moment of an activity: an entry beat timed from the start of the
// activity, and the cue of a contact a rig reports.
struct PetActionAudio {
    struct Beat {
        // Seconds after the start of the activity (compared with the action's age).
        double delay = 0;
        std::string cue;
        // The pet's travel speed must be at least this for the beat to fire.
        double minimumSpeed = 0;
    };

    static std::optional<Beat> entryBeat(PetAction action, CompanionSpecies species);
    // `contact` is the name of the contact the rig reports ("crunch", "chirp", "woof").
    static std::optional<std::string> contactCue(std::string_view contact, PetAction action, CompanionSpecies species);
};

} // namespace tumbletoe

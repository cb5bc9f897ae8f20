#pragma once

#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "app/behaviour/PetModelValue.h"
#include "app/core/CompanionSettings.h"

namespace tumbletoe {

// Everything a renderer needs to show one pet. The controller builds it from the settings, the
// care mood and the desktop icon positions; the desktop surface hands it to its renderers. A plain
// value: copied, never shared.
struct PetRendererConfiguration {
    std::string name = "Mochi";
    // "cat", "dog" or "human" (the baby); other texts are normalised by the appearance preparation.
    std::string species = "cat";
    // The dog breed id; only a dog reads it.
    std::string breed = "golden-retriever";
    // The coat id; for a dog the coat colour id of its breed.
    std::string coat = "orange-tabby";
    bool cursorPlay = false;
    // The automatic activities the user allows. None passes no restriction to the behaviour; an
    // empty list lets the pet only rest.
    std::optional<std::vector<std::string>> automaticActivities;
    double activityRestSeconds = 15;
    double size = 1.0;
    double energy = 0.55;
    bool autoPlay = true;
    bool audio = true;
    double volume = 0.3;
    // A quality name; "low", "efficient" and "economy" lower the frame rate.
    std::string quality = "high";
    bool careMode = false;
    // A care mood name.
    std::string careMood = "content";
    BabyProfile baby;
    bool babyMeltdown = false;
    bool babyDiaperSoiled = false;
    // The window placement id, read by the desktop surface alone; the scene never sees it.
    std::string seasonalPlacement = "above-icons";
    // Desktop icon positions in the surface's coordinates, travel targets of the behaviour.
    std::vector<glm::dvec2> iconTargets;

    // The configuration flattened for the behaviour's settings merge, made afresh on every call:
    // one key per field except seasonalPlacement, the baby profile passed whole, each icon point
    // as a dictionary of exactly "x" and "y", and "automaticActivities" present only when set.
    PetModelValues modelValues() const;

    bool operator==(const PetRendererConfiguration&) const = default;
};

} // namespace tumbletoe

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "app/behaviour/PetCatalog.h"
#include "app/behaviour/PetModelValue.h"
#include "app/core/CareMood.h"
#include "app/core/CompanionSettings.h"

namespace tumbletoe {

// The renderer's quality setting; "low", "efficient" and "economy" lower the frame rate.
enum class RenderQuality { high, balanced, medium, low, efficient, economy };

std::string_view rawValue(RenderQuality quality);
std::optional<RenderQuality> renderQualityFromRawValue(std::string_view rawValue);

// The behaviour's and rigs' view of the settings, merged key by key from model values.
struct CatSettings {
    std::string name = "Mochi";
    // A text that names no species leaves it as it was.
    CompanionSpecies species = CompanionSpecies::cat;
    // Kept whatever the species.
    DogBreed breed = DogBreed::goldenRetriever;
    // Valid for the species (and a dog's breed); the texts are appearance and file names.
    std::string coat = "orange-tabby";
    double size = 1.0;
    double energy = 0.55;
    bool autoPlay = true;
    double activityRestSeconds = 15;
    bool cursorPlay = false;
    // The activities the user allows for automatic choice, as the settings hold them (a name the
    // species cannot perform is kept and simply never chosen). None: no restriction; an empty
    // list: the pet only rests.
    std::optional<std::vector<std::string>> automaticActivities;
    bool audio = true;
    double volume = 0.35;
    RenderQuality quality = RenderQuality::high;
    bool careMode = false;
    // "tired" and "unwell" slow the pet down.
    CareMood careMood = CareMood::happy;
    BabyProfile baby;
    bool babyMeltdown = false;
    bool babyDiaperSoiled = false;
    // Desktop icon positions in stage pixels, at most 256.
    std::vector<glm::dvec2> iconTargets;

    // Applies an update; each key is validated on its own and a bad value leaves the old one.
    void merge(const PetModelValues& values);

    // Whether the allowed list lets `action` run on its own; true without a list.
    bool allowsAutomatically(PetAction action) const;

    bool operator==(const CatSettings&) const = default;
};

// xorshift64* generator for animation variety.
struct CatRandom {
    std::uint64_t state = 0;

    // The next number in [0, 1) with 53 random bits.
    double next();
};

// The phase of the current action.
enum class CatPhase {
    enter,    // the action has just begun; its weight rises over 0.9 s
    active,   // full weight
    approach, // walking to the place of the action; weight 0
    settle,   // another action waits; the weight falls over 0.9 s
};

std::string_view rawValue(CatPhase phase);
std::optional<CatPhase> catPhaseFromRawValue(std::string_view rawValue);

} // namespace tumbletoe

#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tumbletoe {

// One selectable look.
struct CompanionAppearance {
    std::string_view identifier;
    std::string_view speciesID;
    std::string_view breedID; // empty for the cat and the baby
    std::string_view coatID;
    std::string_view title;
    std::string_view description;

    bool operator==(const CompanionAppearance&) const = default;
};

// The three companions. Their raw values are the species identifiers of the settings record, of
// the care journal and of the behaviour's settings and status.
enum class CompanionSpecies {
    cat,   // "cat"
    dog,   // "dog"
    human, // "human": the baby
};

inline constexpr std::array<CompanionSpecies, 3> allCompanionSpecies{CompanionSpecies::cat, CompanionSpecies::dog,
                                                                     CompanionSpecies::human};

std::string_view rawValue(CompanionSpecies species);
// The species for exactly "cat", "dog" or "human"; none for any other text.
std::optional<CompanionSpecies> companionSpeciesFromRawValue(std::string_view rawValue);
// The species a stored or passed species identifier names, decoded once where the text enters:
// "dog" and "human" name theirs, any other text is the cat (as the settings record normalises it).
CompanionSpecies companionSpecies(std::string_view speciesID);

// What a care action does to the care diary. The care engine holds the rules of each effect.
enum class CareEffect {
    none,
    meal,
    water,
    hygiene,
    cleanup,
    brush,
    affection,
    play,
    nap,
    medicine,
    treat,
    soilDiaper,
    fuss
};

inline constexpr std::array<CareEffect, 13> allCareEffects{
    CareEffect::none,  CareEffect::meal,       CareEffect::water, CareEffect::hygiene, CareEffect::cleanup,
    CareEffect::brush, CareEffect::affection,  CareEffect::play,  CareEffect::nap,     CareEffect::medicine,
    CareEffect::treat, CareEffect::soilDiaper, CareEffect::fuss};

// "" for none, "soil-diaper" for soilDiaper, otherwise the case name.
std::string_view rawValue(CareEffect effect);
std::optional<CareEffect> careEffectFromRawValue(std::string_view rawValue);

// One manual or care action.
struct CompanionAction {
    std::string_view identifier;
    std::string_view caption;
    std::string_view symbol;
    std::string_view animationID; // empty: plays nothing
    CareEffect careEffect = CareEffect::none;

    bool operator==(const CompanionAction&) const = default;
};

// The fixed catalogue of looks and actions. Every table is a constant of the program.
struct CompanionCatalog {
    // The raw values of allCompanionSpecies, in the same order.
    static constexpr std::array<std::string_view, 3> speciesIDs{"cat", "dog", "human"};
    // The cat's and dog's manual actions that do not run on their own until turned on.
    static constexpr std::array<std::string_view, 4> defaultDisabledActivities{"cursor", "treat", "belly", "paw"};

    static const std::vector<CompanionAppearance>& allAppearances();

    static std::vector<CompanionAppearance> appearances(std::string_view speciesID);
    static std::optional<CompanionAppearance> appearance(std::string_view identifier);
    static std::optional<CompanionAppearance> appearance(std::string_view speciesID, std::string_view breedID,
                                                         std::string_view coatID);
    static const std::vector<CompanionAction>& manualActions(std::string_view speciesID);
    static const std::vector<CompanionAction>& careActions(std::string_view speciesID);
    static std::optional<CompanionAction> action(std::string_view speciesID, std::string_view identifier,
                                                 bool careOnly);
};

} // namespace tumbletoe

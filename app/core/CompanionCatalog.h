#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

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

// One manual or care action.
struct CompanionAction {
    std::string_view identifier;
    std::string_view caption;
    std::string_view symbol;
    std::string_view animationID; // empty: plays nothing
    std::string_view careEffect;  // empty: no care effect

    bool operator==(const CompanionAction&) const = default;
};

// The fixed catalogue of looks and actions. Every table is a constant of the program.
struct CompanionCatalog {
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
